#include "Tarnwick/views/Style.h"

#include "Tarnwick/platform/Symbols.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <set>

namespace tarnwick::views {

QColor color(Tint tint)
{
    switch (tint) {
    case Tint::blue: return QColor(0, 122, 255);
    case Tint::purple: return QColor(175, 82, 222);
    case Tint::teal: return QColor(48, 176, 199);
    case Tint::pink: return QColor(255, 45, 85);
    case Tint::green: return QColor(52, 199, 89);
    case Tint::orange: return QColor(255, 149, 0);
    case Tint::red: return QColor(255, 59, 48);
    }
    return QColor(0, 122, 255);
}

QColor primaryColor()
{
    return QApplication::palette().color(QPalette::WindowText);
}

QColor secondaryColor()
{
    return QApplication::palette().color(QPalette::PlaceholderText);
}

namespace {

double scale(TextStyle style)
{
    switch (style) {
    case TextStyle::title: return 1.5;
    case TextStyle::title2: return 1.3;
    case TextStyle::title3: return 1.15;
    case TextStyle::headline: return 1.0;
    case TextStyle::body: return 1.0;
    case TextStyle::callout: return 0.95;
    case TextStyle::caption: return 0.85;
    case TextStyle::caption2: return 0.77;
    }
    return 1.0;
}

QFont styled(QFont base, TextStyle style, QFont::Weight weight)
{
    const QFont app = QApplication::font();
    const qreal points = app.pointSizeF() > 0 ? app.pointSizeF() : 10.0;
    base.setPointSizeF(points * scale(style));
    base.setWeight(style == TextStyle::headline && weight == QFont::Normal ? QFont::Bold : weight);
    return base;
}

} // namespace

QFont textFont(TextStyle style, QFont::Weight weight)
{
    return styled(QApplication::font(), style, weight);
}

QFont monospacedDigitsFont(TextStyle style, QFont::Weight weight)
{
    return styled(QFontDatabase::systemFont(QFontDatabase::FixedFont), style, weight);
}

namespace {

// A rounded square with a dot: clearly a stand-in, never an empty space.
QIcon placeholderIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 5));
    painter.drawRoundedRect(QRectF(6, 6, 52, 52), 12, 12);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QPointF(32, 32), 8, 8);
    return QIcon(pixmap);
}

} // namespace

void useApplicationIconTheme()
{
    // A platform without a desktop theme (offscreen, a bare X session) knows
    // no folders of installed themes; add the standard ones it lacks.
    QStringList paths = QIcon::themeSearchPaths();
    for (const std::string& folder : platform::Symbols::themeFolders()) {
        const QString path = QString::fromStdString(folder);
        if (!paths.contains(path))
            paths << path;
    }
    QIcon::setThemeSearchPaths(paths);
    const QString theme = QIcon::themeName();
    if (theme.isEmpty() || theme == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

namespace {

std::set<std::string>& drawn()
{
    static std::set<std::string> symbols;
    return symbols;
}

} // namespace

std::vector<std::string> drawnSymbols()
{
    return {drawn().begin(), drawn().end()};
}

QIcon symbolIcon(std::string_view symbol)
{
    if (!symbol.empty()) // an empty name is no symbol: the inspector of no item
        drawn().emplace(symbol);
    for (const std::string& name : platform::Symbols::iconNames(symbol)) {
        QIcon icon = QIcon::fromTheme(QString::fromStdString(name));
        if (!icon.isNull())
            return icon;
    }
    static const QIcon fallback = placeholderIcon();
    return fallback;
}

QPixmap symbolPixmap(std::string_view symbol, int size, const QColor& tint, qreal devicePixelRatio)
{
    const int pixels = std::max(1, qRound(size * devicePixelRatio));
    QPixmap source = symbolIcon(symbol).pixmap(QSize(pixels, pixels));
    QPixmap out(pixels, pixels);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Centre what the theme gave (it may be smaller than asked), then colour it.
    const QRect target(QPoint(0, 0), source.size().scaled(out.size(), Qt::KeepAspectRatio));
    painter.drawPixmap(target.translated((out.width() - target.width()) / 2, (out.height() - target.height()) / 2),
                       source);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), tint);
    painter.end();
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

void setTextColor(QWidget* widget, const QColor& tint)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, tint);
    palette.setColor(QPalette::Text, tint);
    palette.setColor(QPalette::ButtonText, tint);
    widget->setPalette(palette);
}

} // namespace tarnwick::views
