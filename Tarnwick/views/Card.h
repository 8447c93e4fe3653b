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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
};

} // namespace tarnwick::views
