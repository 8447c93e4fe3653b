/*
 * Provides the shared look: fixed tint values, contrast checks, text styles scaled from the
 * application font, and tinted symbol pictures from the icon theme. Several functions hold
 * process-wide statics: the digit face, the glyph cache, the set of drawn symbols and the
 * rendered-pixmap cache. A symbol goes from its name, through platform::Symbols' candidate names,
 * to a theme icon, then to a tinted pixmap cached by name, size, colour and pixel ratio. Each
 * symbol name passing through is recorded for drawnSymbols.
 */
#include "Tarnwick/views/Style.h"

#include "Tarnwick/platform/Symbols.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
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
    // Reached only by a value outside the enum; it falls back to blue.
    return QColor(0, 122, 255);
}

namespace {

// Relative luminance of an sRGB colour (0 black, 1 white).
double luminance(const QColor& c)
{
    // Decodes sRGB to linear light, then weights each channel by how bright it looks, as WCAG
    // relative luminance does.
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 offset keeps the ratio finite: black against white gives 1.05 / 0.05 = 21, and
    // equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor fillForWhite(const QColor& tint)
{
    // The named colours are bright: white on the system red reads at about
    // 3.5:1. Darkening keeps the hue and the saturation, so the red stays
    // the destructive red, a step deeper.
    QColor fill = tint.toRgb();
    // contrastRatio reads only the colour channels, so the fill is made opaque to be drawn as it
    // was measured.
    fill.setAlpha(255);
    // Lowers the HSV value one step at a time until white reaches 4.5:1. Value 0 is black, whose
    // contrast with white is 21:1.
    for (int value = fill.value(); value > 0 && contrastRatio(fill, Qt::white) < 4.5; --value)
        fill.setHsv(fill.hsvHue(), fill.hsvSaturation(), value - 1);
    return fill.toRgb();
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
    // A font sized in pixels reports a point size of -1, so 10 points is assumed. A caption on 10
    // points becomes 8.5.
    const qreal points = app.pointSizeF() > 0 ? app.pointSizeF() : 10.0;
    base.setPointSizeF(points * scale(style));
    // Only a headline at Normal weight is made bold; any weight given explicitly is kept.
    base.setWeight(style == TextStyle::headline && weight == QFont::Normal ? QFont::Bold : weight);
    return base;
}

} // namespace

QFont textFont(TextStyle style, QFont::Weight weight)
{
    return styled(QApplication::font(), style, weight);
}

namespace {

bool steadyDigits(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit)
        if (metrics.horizontalAdvance(QLatin1Char(digit)) != zero)
            return false;
    return true;
}

// The face figures are drawn in (see the header), chosen once.
QFont digitsFace()
{
    // Built on the first call only, so a later change of the application font doesn't reach it.
    static const QFont face = [] {
        const QFont text = QApplication::font();
        if (steadyDigits(text))
            return text;
        for (const char* family : {"DejaVu Sans", "Noto Sans", "Liberation Sans", "Cantarell", "Ubuntu"}) {
            QFont candidate = text;
            candidate.setFamilies({QString::fromLatin1(family)});
            // QFontInfo reports the face Qt actually matched, so a family that isn't installed,
            // which Qt would replace with another face, fails this check.
            if (QFontInfo(candidate).family() == QLatin1String(family) && steadyDigits(candidate))
                return candidate;
        }
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }();
    return face;
}

} // namespace

QFont monospacedDigitsFont(TextStyle style, QFont::Weight weight)
{
    return styled(digitsFace(), style, weight);
}

bool fontsCanShow(char32_t codePoint)
{
    // Gains one entry for each distinct code point asked about and is never cleared.
    static std::map<char32_t, bool> known;
    if (auto found = known.find(codePoint); found != known.end())
        return found->second;
    bool can = false;
    // Tries installed families until one has the glyph. A code point that no font can show walks
    // all of them, once.
    for (const QString& family : QFontDatabase::families()) {
        if (QFontMetrics(QFont(family)).inFontUcs4(codePoint)) {
            can = true;
            break;
        }
    }
    known.emplace(codePoint, can);
    return can;
}

QString showableText(const QString& text)
{
    // Plain stand-ins that the common text faces have.
    static const std::map<char32_t, char32_t> standIns {{U'\U0001F389', U'\u2713'}};
    QString out;
    for (char32_t codePoint : text.toUcs4()) {
        // Only code points from U+2000 upward are checked, so ordinary text needs no font lookup.
        // An unshowable code point with no entry in the table is kept unchanged.
        if (codePoint >= 0x2000 && !fontsCanShow(codePoint))
            if (auto standIn = standIns.find(codePoint); standIn != standIns.end())
                codePoint = standIn->second;
        out += QString::fromUcs4(&codePoint, 1);
    }
    return out;
}

namespace {

// A rounded square with a dot: clearly a stand-in, never an empty space.
QIcon placeholderIcon()
{
    // Drawn in black on transparent: renderSymbol recolours every opaque pixel, so this
    // placeholder takes any tint.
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
        // Existing paths keep their order, and only folders not already listed are appended.
        if (!paths.contains(path))
            paths << path;
    }
    QIcon::setThemeSearchPaths(paths);
    const QString theme = QIcon::themeName();
    // A theme the session names is kept; only an empty name or bare hicolor is replaced.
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
    // Candidate names are tried in order, and the first one the theme has wins.
    for (const std::string& name : platform::Symbols::iconNames(symbol)) {
        QIcon icon = QIcon::fromTheme(QString::fromStdString(name));
        if (!icon.isNull())
            return icon;
    }
    static const QIcon fallback = placeholderIcon();
    return fallback;
}

namespace {
QPixmap renderSymbol(std::string_view symbol, int size, const QColor& tint, qreal devicePixelRatio);
} // namespace

QPixmap symbolPixmap(std::string_view symbol, int size, const QColor& tint, qreal devicePixelRatio)
{
    // Rows draw their symbols at every paint: each picture is rendered once.
    static QHash<QString, QPixmap> rendered;
    // The colour enters the key as rgba, so the same hue at another alpha gets its own entry.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())))
                            .arg(size)
                            .arg(tint.rgba())
                            .arg(devicePixelRatio);
    if (auto found = rendered.constFind(key); found != rendered.constEnd()) {
        // A cache hit skips renderSymbol, and with it symbolIcon, which records names, so the name
        // is recorded here instead.
        if (!symbol.empty())
            drawn().emplace(symbol);
        return *found;
    }
    // Past 4000 entries the whole cache is dropped at once, which bounds its memory; later calls
    // render and cache their pictures again.
    if (rendered.size() > 4000)
        rendered.clear();
    QPixmap out = renderSymbol(symbol, size, tint, devicePixelRatio);
    rendered.insert(key, out);
    return out;
}

namespace {

QPixmap renderSymbol(std::string_view symbol, int size, const QColor& tint, qreal devicePixelRatio)
{
    // Always at least one device pixel; 16 at a ratio of 1.5 gives 24 pixels.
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
    // SourceIn keeps each pixel's alpha from the icon and takes the colour from tint, so
    // antialiased edges survive while the icon's own colours are replaced.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), tint);
    painter.end();
    // Marks the pixmap so it paints at `size` logical pixels rather than at its device-pixel
    // width.
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

} // namespace

void setTextColor(QWidget* widget, const QColor& tint)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, tint);
    // Labels use WindowText, item views Text and buttons ButtonText, so all three are set.
    palette.setColor(QPalette::Text, tint);
    palette.setColor(QPalette::ButtonText, tint);
    widget->setPalette(palette);
}

} // namespace tarnwick::views
