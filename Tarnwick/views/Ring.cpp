#include "Tarnwick/views/Ring.h"

#include "Tarnwick/views/Style.h"

#include <QConicalGradient>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tarnwick::views {

namespace {

constexpr double minimumAnimatedStep = 0.01;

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
        // Frames that move the arc by less than can be seen aren't drawn.
        if (visibleSteps(shown_) != paintedSteps_)
            update();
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
        if (visibleSteps(shown_) != paintedSteps_)
            update();
        return;
    }
    animation_->setStartValue(shown_);
    animation_->setEndValue(fraction);
    animation_->start();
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
    const double side = std::min(width(), height());
    const QRectF circle((width() - side) / 2 + lineWidth_ / 2, (height() - side) / 2 + lineWidth_ / 2,
                        side - lineWidth_, side - lineWidth_);

    QColor track = primaryColor();
    track.setAlphaF(0.08);
    painter.setPen(QPen(track, lineWidth_, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(circle);

    paintedSteps_ = visibleSteps(shown_);
    const double f = std::isnan(shown_) ? 0.0 : std::clamp(shown_, 0.0, 1.0);
    if (f <= 0)
        return;
    QConicalGradient gradient(circle.center(), 90);
    gradient.setColorAt(0, color_.lighter(115));
    gradient.setColorAt(1, color_);
    painter.setPen(QPen(QBrush(gradient), lineWidth_, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in 1/16 degree, counter-clockwise from three o'clock.
    painter.drawArc(circle, 90 * 16, -qRound(f * 360 * 16));
}

} // namespace tarnwick::views
