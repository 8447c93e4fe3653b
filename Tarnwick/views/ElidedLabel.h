#pragma once
#include <QLabel>

namespace tarnwick::views {

// A one-line label that cuts its text to the width it is given, with an
// ellipsis at the end or in the middle, instead of growing. `fullText` is the
// text as set; hover help shows it when it is cut. Main thread only.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString full_;
    Qt::TextElideMode mode_;
};

} // namespace tarnwick::views
