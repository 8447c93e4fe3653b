#pragma once
#include <QLabel>

namespace tarnwick::views {

// A plain-text label that cuts its text to the width it is given instead of
// growing: on one line with an ellipsis at the end or in the middle, or
// wrapped onto at most `maximumLines` lines with an ellipsis ending the last
// one. `fullText` is the text as set; hover help shows it (literally) when
// it is cut. Main thread only.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    // Wraps onto up to `lines` lines (1: one line, cut by the elide mode).
    void setMaximumLines(int lines);
    int maximumLines() const { return maximumLines_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return maximumLines_ > 1; }
    int heightForWidth(int width) const override;

    // The height one line of `font` needs to be drawn whole, glyphs that
    // reach past the ascent or descent (an underscore) included.
    static int lineHeight(const QFont& font);

    // `text` cut to fit `width` on at most `lines` lines of `metrics`' font,
    // the lines joined by line breaks; the last shown line ends in "…" when
    // text was left over.
    static QString elided(const QString& text, const QFont& font, int width, int lines, Qt::TextElideMode mode);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString full_;
    Qt::TextElideMode mode_;
    int maximumLines_ = 1;
};

} // namespace tarnwick::views
