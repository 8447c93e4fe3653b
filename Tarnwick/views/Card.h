#pragma once
#include <QWidget>

namespace tarnwick::views {

// A rounded panel (radius 14, faint border) that holds one content widget,
// padded 16 on every side and stretched to the full width. Takes ownership
// of `content`. Main thread only.
class Card : public QWidget {
    Q_OBJECT
public:
    explicit Card(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }

    // A card that acts as a button shows where the keyboard is: its border
    // in the highlight colour, two points wide, while it has the focus.
    void setFocusShown(bool shown);
    bool focusShown() const { return focusShown_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
    bool focusShown_ = false;
};

} // namespace tarnwick::views
