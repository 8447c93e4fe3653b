#include "Tarnwick/views/ElidedLabel.h"

#include "Tarnwick/views/ViewParts.h"

#include <QResizeEvent>
#include <QTextLayout>

namespace tarnwick::views {

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text)
{
    full_ = text;
    elide();
    updateGeometry();
}

void ElidedLabel::setMaximumLines(int lines)
{
    maximumLines_ = std::max(1, lines);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(maximumLines_ > 1);
    setSizePolicy(policy);
    elide();
    updateGeometry();
}

int ElidedLabel::lineHeight(const QFont& font)
{
    // The font's height is ascent plus descent, but in common faces at small
    // sizes some glyphs reach past them: the underscore lies below the
    // descent, so a label exactly that tall drops its row of pixels. The line
    // grows by the overshoot on both sides, as the label centres its text.
    const QFontMetrics metrics(font);
    int overshoot = 0;
    for (const QChar c : QStringLiteral("_gjpqy|ÅÉ")) {
        const QRect ink = metrics.boundingRect(c);
        overshoot = std::max({overshoot, ink.bottom() + 1 - metrics.descent(), -ink.top() - metrics.ascent()});
    }
    return metrics.height() + 2 * overshoot;
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(0, lineHeight(font()));
}

QSize ElidedLabel::sizeHint() const
{
    QString oneLine = full_;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QSize(fontMetrics().horizontalAdvance(oneLine) + 2, lineHeight(font()));
}

int ElidedLabel::heightForWidth(int width) const
{
    const QString shown = elided(full_, font(), width, maximumLines_, mode_);
    const int lines = static_cast<int>(shown.count(QLatin1Char('\n'))) + 1;
    // Every line but the last is a line apart; the last is drawn whole.
    return (lines - 1) * fontMetrics().lineSpacing() + std::max(lineHeight(font()), fontMetrics().lineSpacing());
}

QString ElidedLabel::elided(const QString& text, const QFont& font, int width, int lines, Qt::TextElideMode mode)
{
    // Line breaks in names would make one line two.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    const QFontMetrics metrics(font);
    width = std::max(0, width);
    if (lines <= 1)
        return metrics.elidedText(flat, mode, width);
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList shown;
    layout.beginLayout();
    for (int n = 0; n < lines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (n == lines - 1) {
            // The last line takes the rest, cut with an ellipsis.
            shown << metrics.elidedText(flat.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        shown << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return shown.join(QLatin1Char('\n'));
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    const QString shown = elided(full_, font(), contentsRect().width(), maximumLines_, mode_);
    setText(shown);
    QString flat = shown;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QString whole = full_;
    whole.replace(QLatin1Char('\n'), QLatin1Char(' '));
    setToolTip(flat.simplified() == whole.simplified() ? QString() : plainToolTip(full_));
}

} // namespace tarnwick::views
