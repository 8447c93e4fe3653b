#pragma once
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace tarnwick::views {

// The transient message card: a green "sparkles" symbol, the text (wrapping,
// never cut), and a close button that calls `dismiss` and does nothing else.
// At most 560 wide, padded 12, on a rounded card with a soft shadow. It has
// no timer: how long it stays is its owner's business. Main thread only.
class Toast : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumCardWidth = 560;

    Toast(const QString& text, std::function<void()> dismiss, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    // The close button (for keyboard focus and tests).
    QToolButton* dismissButton() const { return dismissButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> dismiss_;
    QLabel* label_ = nullptr;
    QToolButton* dismissButton_ = nullptr;
};

} // namespace tarnwick::views
