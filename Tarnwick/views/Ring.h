#pragma once
#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace tarnwick::views {

// A progress ring: a faint full circle and, over it, an arc from the top
// running clockwise over `fraction` of the circle. A change of fraction
// animates over about half a second without overshoot; a change under one
// percent of the circle is taken at once, and one too small to see (under
// a pixel along the circle) isn't even drawn. The animation draws only
// the frames whose arc differs: a figure that wobbles with every refresh
// costs next to nothing, and a frame repaints only the stretch of the ring
// that moved. The caller sizes it. Main thread only.
class Ring : public QWidget {
    Q_OBJECT
public:
    Ring(double fraction, QColor color, double lineWidth, QWidget* parent = nullptr);

    void setFraction(double fraction);
    void setColor(const QColor& color);
    double fraction() const { return target_; }
    // The fraction drawn at this moment of the animation.
    double shownFraction() const { return shown_; }
    bool isAnimating() const;
    // The arc's extent in whole pixels along the circle at the current size.
    int visibleSteps(double fraction) const;

    // The part of the widget the arc's drawing differs in between two fractions.
    QRect arcArea(double from, double to) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double target_;
    double shown_;
    QColor color_;
    double lineWidth_;
    QVariantAnimation* animation_ = nullptr;
    int paintedSteps_ = -1; // what the last paint drew; -1 before the first
    double paintedFraction_ = 0;

    QRectF circle() const; // the pen's centre line
    void repaintArc();     // asks for the frame of `shown_`, where it differs from the last one drawn
};

} // namespace tarnwick::views
