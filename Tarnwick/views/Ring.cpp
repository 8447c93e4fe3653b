#include "Tarnwick/views/Ring.h"

#include "Tarnwick/views/Style.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tarnwick::views {

namespace {

constexpr double minimumAnimatedStep = 0.01;
constexpr double arcPiece = 45; // degrees

} // namespace

Ring::Ring(double fraction, QColor color, double lineWidth, QWidget* parent)
    : QWidget(parent), target_(fraction), shown_(fraction), color_(std::move(color)), lineWidth_(lineWidth)
{
    animation_ = new QVariantAnimation(this);
    // A critically damped spring of response 0.5 s: fast start, no overshoot.
    animation_->setDuration(500);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        repaintArc();
    });
}

bool Ring::isAnimating() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

int Ring::visibleSteps(double fraction) const
{
    const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    const double side = std::min(width(), height());
    const double circumference = M_PI * std::max(0.0, side - lineWidth_);
    return static_cast<int>(std::lround(f * circumference));
}

void Ring::setFraction(double fraction)
{
    if (fraction == target_)
        return;
    target_ = fraction;
    animation_->stop();
    // A step under a whole percent (what the figures beside a ring show) is
    // taken at once: a figure that moves a little with every refresh would
    // otherwise keep the ring animating for good.
    if (!isVisible() || std::abs(fraction - shown_) < minimumAnimatedStep) {
        shown_ = fraction;
        repaintArc();
        return;
    }
    animation_->setStartValue(shown_);
    animation_->setEndValue(fraction);
    animation_->start();
}

QRectF Ring::circle() const
{
    const double side = std::min(width(), height());
    return QRectF((width() - side) / 2 + lineWidth_ / 2, (height() - side) / 2 + lineWidth_ / 2, side - lineWidth_,
                  side - lineWidth_);
}

namespace {

double drawable(double fraction)
{
    return std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
}

} // namespace

QRect Ring::arcArea(double from, double to) const
{
    // The circle's points between the two ends, a few degrees apart, bound
    // the stretch; the pen's half width (and the round cap) plus a pixel for
    // the antialiased edge surround it. The gradient turns with the angle
    // only, so nothing outside this stretch changes colour.
    const QRectF c = circle();
    // The piece the shorter arc ends in is drawn anew from its start.
    const double piece = arcPiece / 360;
    const double a = std::floor(drawable(std::min(from, to)) / piece) * piece * 2 * M_PI;
    const double b = drawable(std::max(from, to)) * 2 * M_PI;
    const double radius = c.width() / 2;
    double left = 0, right = 0, top = 0, bottom = 0;
    auto take = [&](double angle) {
        const QPointF p = c.center() + QPointF(radius * std::sin(angle), -radius * std::cos(angle));
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    };
    left = right = c.center().x() + radius * std::sin(a);
    top = bottom = c.center().y() - radius * std::cos(a);
    constexpr double step = M_PI / 36;
    for (double angle = a + step; angle < b; angle += step)
        take(angle);
    take(b);
    const double margin = lineWidth_ / 2 + 2;
    return QRectF(QPointF(left - margin, top - margin), QPointF(right + margin, bottom + margin)).toAlignedRect()
        & rect();
}

void Ring::repaintArc()
{
    // Frames that move the arc by less than can be seen aren't drawn; the
    // others repaint only the stretch of the ring that changed, leaving the
    // figures inside it and the widgets beneath alone.
    if (visibleSteps(shown_) == paintedSteps_)
        return;
    if (paintedSteps_ < 0)
        update();
    else
        update(arcArea(paintedFraction_, shown_));
}

void Ring::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    update();
}

void Ring::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = this->circle();

    QColor track = primaryColor();
    track.setAlphaF(0.08);
    painter.setPen(QPen(track, lineWidth_, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);

    paintedSteps_ = visibleSteps(shown_);
    paintedFraction_ = shown_;
    const double f = drawable(shown_);
    if (f <= 0)
        return;
    QConicalGradient gradient(circle.center(), 90);
    gradient.setColorAt(0, color_.lighter(115));
    gradient.setColorAt(1, color_);
    painter.setPen(QPen(QBrush(gradient), lineWidth_, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are counter-clockwise from three o'clock; the sweep keeps
    // drawArc's sixteenths of a degree. The arc is built from pieces that
    // start at fixed angles, so a longer or shorter arc draws its unchanged
    // stretch to the same pixels and a frame need repaint only what moved.
    const double sweep = qRound(f * 360 * 16) / 16.0;
    QPainterPath arc;
    arc.arcMoveTo(circle, 90);
    for (double done = 0; done < sweep; done += arcPiece)
        arc.arcTo(circle, 90 - done, -std::min(arcPiece, sweep - done));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arc);
}

} // namespace tarnwick::views
