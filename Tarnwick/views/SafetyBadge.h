#pragma once
#include "Tarnwick/engine/Safety.h"

#include <QWidget>

class QPainter;

namespace tarnwick::views {

// The rating capsule: the safety's symbol and title in its colour on a faint
// capsule of the same colour (padding 7 left and right, 3 above and below),
// with the advice as hover help. `compact` changes nothing in the drawing.
// The widget and the category rows draw it through `paint`. Main thread only.
class SafetyBadge : public QWidget {
    Q_OBJECT
public:
    SafetyBadge(engine::Safety safety, bool compact = false, QWidget* parent = nullptr);

    void setSafety(engine::Safety safety);
    engine::Safety safety() const { return safety_; }
    QString text() const;

    QSize sizeHint() const override { return badgeSize(safety_); }
    QSize minimumSizeHint() const override { return badgeSize(safety_); }

    // The badge's size for `safety`: it never shrinks.
    static QSize badgeSize(engine::Safety safety);
    // Draws the badge of `safety` at `bounds` (its size from badgeSize).
    static void paint(QPainter& painter, const QRect& bounds, engine::Safety safety, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    engine::Safety safety_;
};

} // namespace tarnwick::views
