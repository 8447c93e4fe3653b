#include "Tarnwick/views/Ring.h"

#include "Tarnwick/views/Style.h"

#include <QConicalGradient>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tarnwick::views {

Ring::Ring(double fraction, QColor color, double lineWidth, QWidget* parent)
    : QWidget(parent), target_(fraction), shown_(fraction), color_(std::move(color)), lineWidth_(lineWidth)
{
    animation_ = new QVariantAnimation(this);
    // A critically damped spring of response 0.5 s: fast start, no overshoot.
    animation_->setDuration(500);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toDouble();
        update();
    });
}

void Ring::setFraction(double fraction)
{
    if (fraction == target_)
        return;
    target_ = fraction;
    animation_->stop();
    if (!isVisible()) {
        shown_ = fraction;
        update();
        return;
    }
    animation_->setStartValue(shown_);
    animation_->setEndValue(fraction);
    animation_->start();
}

void Ring::setColor(const QColor& color)
{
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
