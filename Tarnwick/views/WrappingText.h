#pragma once
#include <QTextEdit>

namespace tarnwick::views {

// A paragraph of plain text that wraps at word boundaries, or anywhere when a
// single word (a path, say) is wider than the line, so it never asks for more
// width than it is given; its height follows its width. The text is
// selectable, and setting the text it already shows changes nothing, so a
// selection survives a refresh with the same text. Main thread only.
class WrappingText : public QTextEdit {
    Q_OBJECT
public:
    explicit WrappingText(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    void setTextColor(const QColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    int lastHeight_ = -1;
    // The last height asked for, by width: layouts ask again and again.
    mutable int measuredWidth_ = -1;
    mutable int measuredHeight_ = 0;
};

} // namespace tarnwick::views
