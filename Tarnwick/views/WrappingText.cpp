/*
 * A read-only QTextEdit set up to draw like a label, with plain, selectable text whose height
 * follows its width. heightForWidth lays the text out on a separate document at the asked width
 * and remembers the last width and height. setText and a font change clear that memory, and
 * resizeEvent asks the layout again only when the measured height changes.
 */
#include "Tarnwick/views/WrappingText.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include <cmath>

namespace tarnwick::views {

WrappingText::WrappingText(const QString& text, QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    document()->setDocumentMargin(0);
    setViewportMargins(0, 0, 0, 0);
    // Drawn on whatever is behind it, like a label.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette clear = palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    // A preferred width with a minimum height, plus height-for-width, lets the layout pick the
    // width and then ask heightForWidth for the height.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text);
}

void WrappingText::setText(const QString& text)
{
    // An equal text is skipped only once the document holds something, so the constructor's first
    // call still sets it.
    if (text == text_ && !document()->isEmpty())
        return;
    text_ = text;
    // Forces the next heightForWidth to measure the new text.
    measuredWidth_ = -1;
    setPlainText(text);
    updateGeometry();
}

void WrappingText::setTextColor(const QColor& color)
{
    QPalette p = palette();
    if (p.color(QPalette::Text) == color)
        return;
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

int WrappingText::heightForWidth(int width) const
{
    if (width == measuredWidth_)
        return measuredHeight_;
    // Measured on a copy, so the shown document keeps its own width.
    QTextDocument measure;
    measure.setDefaultFont(font());
    measure.setDocumentMargin(0);
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    measure.setDefaultTextOption(option);
    measure.setPlainText(text_);
    // A width of zero or less is measured at one pixel.
    measure.setTextWidth(std::max(1, width));
    measuredWidth_ = width;
    // Rounds the fractional height up, so 37.2 becomes 38 and the last line isn't cut.
    measuredHeight_ = static_cast<int>(std::ceil(measure.size().height()));
    return measuredHeight_;
}

void WrappingText::changeEvent(QEvent* event)
{
    // A new font changes line heights, so the remembered measurement is dropped.
    if (event->type() == QEvent::FontChange)
        measuredWidth_ = -1;
    QTextEdit::changeEvent(event);
}

QSize WrappingText::sizeHint() const
{
    // Thirty 'x' advances: at 7 pixels each, a width of 210.
    const int width = std::max(1, QFontMetrics(font()).horizontalAdvance(QLatin1Char('x')) * 30);
    return QSize(width, heightForWidth(this->width() > 1 ? this->width() : width));
}

QSize WrappingText::minimumSizeHint() const
{
    return QSize(QFontMetrics(font()).horizontalAdvance(QLatin1Char('W')) * 2, QFontMetrics(font()).height());
}

void WrappingText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    const int height = heightForWidth(width());
    // Asking for a new layout only when the height changes keeps a resize from setting off another
    // layout pass.
    if (height != lastHeight_) {
        lastHeight_ = height;
        updateGeometry();
    }
}

} // namespace tarnwick::views
