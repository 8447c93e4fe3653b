#pragma once
#include <QColor>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// Small pieces the disk views share: texts from model values, the divider
// and the button forms. Main thread only.
namespace tarnwick::views {

// A model text (UTF-8) for display.
QString displayText(const std::string& text);
// Hover help that shows `text` literally: Qt reads a tool tip that looks
// like markup as rich text, so such a text is escaped.
QString plainToolTip(const QString& text);
// Fmt::bytes of `count` for display.
QString bytesText(int64_t count);
// `text` with every `placeholder` (a "%lld"/"%d" of a translated text)
// replaced by `n` in decimal.
QString withNumber(QString text, const char* placeholder, long long n);

// A thin horizontal line in the primary colour, faint.
QFrame* divider(QWidget* parent);

// Sets a one-line label's text and holds the label at the size the text
// needs: a figure refreshed every few seconds mostly keeps its width
// (monospaced digits), and then nothing around it is laid out again. For
// labels that sit at their own size in their layout.
void setFigureText(QLabel* label, const QString& text);

// A button showing `text` with the system symbol `symbol` (the one label form
// of the inspectors' and cards' buttons).
QPushButton* labelledButton(const QString& text, std::string_view symbol, QWidget* parent = nullptr);

// Gives `button` the filled, prominent look in `tint` (white text and symbol
// on the colour, deepened where white wouldn't read on it at 4.5:1; a faded
// fill while disabled); `large` is the large control size. Set the button's
// icon first: it is redrawn in white.
void makeProminent(QPushButton* button, const QColor& tint, bool large = false);

// `tint` at `alpha` as a style-sheet colour.
QString styleColor(const QColor& tint, double alpha);

} // namespace tarnwick::views
