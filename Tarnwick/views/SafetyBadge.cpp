#include "Tarnwick/views/SafetyBadge.h"

#include "Tarnwick/views/DisplayTables.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace tarnwick::views {

SafetyBadge::SafetyBadge(engine::Safety safety, bool /*compact*/, QWidget* parent)
    : QWidget(parent), safety_(safety)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(7, 3, 7, 3);
    row->setSpacing(4);
    symbol_ = new QLabel(this);
    title_ = new QLabel(this);
    title_->setFont(textFont(TextStyle::caption, QFont::DemiBold));
    row->addWidget(symbol_);
    row->addWidget(title_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSafety(safety);
}

void SafetyBadge::setSafety(engine::Safety safety)
{
    safety_ = safety;
    const QColor c = color(tint(safety));
    const int size = QFontMetrics(title_->font()).height();
    symbol_->setPixmap(symbolPixmap(icon(safety), size, c, devicePixelRatioF()));
    title_->setText(title(safety));
    setTextColor(title_, c);
    setToolTip(advice(safety));
    update();
}

QString SafetyBadge::text() const
{
    return title_->text();
}

void SafetyBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = color(tint(safety_));
    fill.setAlphaF(0.13);
    QPainterPath capsule;
    const QRectF bounds = rect();
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, fill);
}

} // namespace tarnwick::views
