/*
 * Draws the safety rating capsule, either as a widget or through the static paint into any
 * painter, such as a category row's. badgeSize and paint share the padding constants and the
 * caption font, so a size from one fits the drawing of the other. The widget only keeps its safety
 * and hands paint a band of its own rect.
 */
#include "Tarnwick/views/SafetyBadge.h"

#include "Tarnwick/views/DisplayTables.h"

#include <QPainter>
#include <QPainterPath>

namespace tarnwick::views {

namespace {

constexpr int padX = 7;
constexpr int padY = 3;
constexpr int gap = 4;

QFont badgeFont()
{
    return textFont(TextStyle::caption, QFont::DemiBold);
}

} // namespace

SafetyBadge::SafetyBadge(engine::Safety safety, bool /*compact*/, QWidget* parent) : QWidget(parent), safety_(safety)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Called from the constructor so the tooltip and accessible name are set from the start.
    setSafety(safety);
}

void SafetyBadge::setSafety(engine::Safety safety)
{
    safety_ = safety;
    setToolTip(advice(safety));
    setAccessibleName(title(safety));
    // The width follows the title, so a new safety can change the size hint.
    updateGeometry();
    update();
}

QString SafetyBadge::text() const
{
    return title(safety_);
}

QSize SafetyBadge::badgeSize(engine::Safety safety)
{
    const QFontMetrics metrics(badgeFont());
    const int symbol = metrics.height();
    // The symbol is a square as high as a text line. With a 13-pixel line and a 40-pixel title: 7
    // + 13 + 4 + 40 + 7 = 71 wide, and 3 + 13 + 3 = 19 high.
    return QSize(padX + symbol + gap + metrics.horizontalAdvance(title(safety)) + padX, padY + metrics.height() + padY);
}

void SafetyBadge::paint(QPainter& painter, const QRect& bounds, engine::Safety safety, qreal devicePixelRatio)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tinted = color(tint(safety));
    QColor fill = tinted;
    fill.setAlphaF(0.13);
    QPainterPath capsule;
    // A radius of half the height turns each end into a half circle.
    capsule.addRoundedRect(QRectF(bounds), bounds.height() / 2.0, bounds.height() / 2.0);
    painter.fillPath(capsule, fill);

    const QFont font = badgeFont();
    const QFontMetrics metrics(font);
    const int symbol = metrics.height();
    const QRect symbolRect(bounds.x() + padX, bounds.y() + (bounds.height() - symbol) / 2, symbol, symbol);
    painter.drawPixmap(symbolRect, symbolPixmap(icon(safety), symbol, tinted, devicePixelRatio));
    painter.setFont(font);
    painter.setPen(tinted);
    const QRect textRect(symbolRect.right() + 1 + gap, bounds.y(), bounds.right() + 1 - padX - (symbolRect.right() + 1 + gap),
                         bounds.height());
    // TextDontClip lets a title wider than textRect run past it instead of being cut off.
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, title(safety));
    painter.restore();
}

void SafetyBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QSize size = badgeSize(safety_);
    // The badge keeps its own height, centred vertically in the widget, and takes the widget's
    // full width.
    paint(painter, QRect(QPoint(0, (height() - size.height()) / 2), QSize(width(), size.height())), safety_,
          devicePixelRatioF());
}

} // namespace tarnwick::views
