#pragma once
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>

#include <string>
#include <string_view>
#include <vector>

class QWidget;

// The look every view shares: the named colours, the text styles and the
// pictures behind system symbol names. Main thread only (fonts and icons
// need the application object).
namespace tarnwick::views {

// The named colours the views use; one table gives their values.
enum class Tint { blue, purple, teal, pink, green, orange, red };

QColor color(Tint tint);

// A fill in `tint`'s hue that white text and symbols read on at a contrast
// of at least 4.5:1: `tint` itself where it already is, else `tint` darkened
// just enough. The prominent buttons are filled with it.
QColor fillForWhite(const QColor& tint);
// The contrast of two colours by their relative luminance (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

// Primary and secondary text colours of the current palette (they follow a
// light or dark appearance).
QColor primaryColor();
QColor secondaryColor();

// Text styles, as the application font scaled: title ≈ 1.5×, title2 ≈ 1.3×,
// title3 ≈ 1.15×, headline bold, body and callout as is, caption ≈ 0.85×,
// caption2 ≈ 0.77×.
enum class TextStyle { title, title2, title3, headline, body, callout, caption, caption2 };

QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal);
// The same style with steady (tabular) digits, so figures line up and don't
// jitter as they change. Qt 6.4 can't ask a font for its tabular-figures
// feature, so this is the text font itself when its digits are all equally
// wide (DejaVu Sans, Noto Sans and most desktop faces), else the first
// installed sans face whose digits are, and only failing that the fixed-pitch
// face.
QFont monospacedDigitsFont(TextStyle style, QFont::Weight weight = QFont::Normal);

// Whether some installed font has a glyph for `codePoint` (Qt falls back
// through them). Cached per code point.
bool fontsCanShow(char32_t codePoint);
// `text` with each character no installed font can draw replaced by a
// plain glyph that exists ("🎉" by "✓"), so no empty box is ever drawn.
QString showableText(const QString& text);

// Chooses the icon theme the symbols are drawn from: the desktop's own, or
// Adwaita where the session names none (or only hicolor); Adwaita is also
// where a symbol missing from the desktop's theme is looked for. Call once
// after the application object exists.
void useApplicationIconTheme();

// Every symbol name drawn so far in this process (symbolIcon and
// symbolPixmap), so that a check can ask whether each has a picture.
std::vector<std::string> drawnSymbols();

// The picture for a system symbol name from the icon theme (see
// platform::Symbols), or a neutral drawn placeholder when the theme has none
// of its names. Never a null icon.
QIcon symbolIcon(std::string_view symbol);

// The symbol drawn at `size` device-independent pixels in one colour
// (`tint` fills every opaque pixel), as the views show symbols in colour.
QPixmap symbolPixmap(std::string_view symbol, int size, const QColor& tint, qreal devicePixelRatio = 1.0);

// Sets a widget's text colour through its palette.
void setTextColor(QWidget* widget, const QColor& tint);

} // namespace tarnwick::views
