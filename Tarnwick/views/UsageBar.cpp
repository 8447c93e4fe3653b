/*
 * Draws a rounded usage bar of coloured segments over a faint track. layout turns fractions into
 * spans of absolute position and width, and segmentWidth clamps each share. paint clips to a
 * capsule and fills the spans. drawnAlike compares two segment lists at sub-pixel resolution, so
 * setSegments repaints only on a visible change.
 */
#include "Tarnwick/views/UsageBar.h"

#include "Tarnwick/views/Style.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarnwick::views {

UsageBar::UsageBar(std::vector<Segment> segments, int height, QWidget* parent)
    : QWidget(parent), segments_(std::move(segments)), height_(height)
{
    // The height is fixed at construction, while the width follows the layout.
    setFixedHeight(height_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UsageBar::setSegments(std::vector<Segment> segments)
{
    // Figures refreshed every few seconds mostly draw the same bar again: a
    // few bytes more of many gigabytes move no edge by a step the rasterizer
    // draws (1/256 of a pixel).
    const bool same = drawnAlike(segments, segments_, width());
    segments_ = std::move(segments);
    if (!same)
        update();
}

std::vector<UsageBar::Span> UsageBar::layout(const std::vector<Segment>& segments, double width)
{
    std::vector<Span> spans;
    double x = 0;
    for (const Segment& segment : segments) {
        // Example for width 100 and two halves: each is 50 − 1.5 = 48.5 wide, giving spans (0,
        // 48.5) and (50, 48.5).
        const double w = segmentWidth(segment.fraction, width);
        spans.push_back({x, w});
        x += w + spacing;
    }
    return spans;
}

bool UsageBar::drawnAlike(const std::vector<Segment>& a, const std::vector<Segment>& b, double width)
{
    if (a.size() != b.size())
        return false;
    const auto spansA = layout(a, width);
    const auto spansB = layout(b, width);
    // Positions are rounded to 1/256 pixel, so smaller changes count as alike.
    auto steps = [](double x) { return std::llround(x * 256); };
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].color != b[i].color || steps(spansA[i].x) != steps(spansB[i].x)
            || steps(spansA[i].width) != steps(spansB[i].width))
            return false;
    return true;
}

double UsageBar::segmentWidth(double fraction, double width)
{
    // A NaN fraction (0 ÷ 0 from a caller) draws nothing rather than garbage.
    const double f = std::isnan(fraction) ? 0.0 : std::min(fraction, 1.0);
    // A negative fraction, or a share narrower than the spacing, yields 0.
    return std::max(0.0, f * width - spacing);
}

QSize UsageBar::sizeHint() const
{
    // 120 is only the hint; the expanding policy lets the bar take more.
    return QSize(120, height_);
}

QColor UsageBar::trackColor()
{
    QColor track = primaryColor();
    track.setAlphaF(0.08);
    return track;
}

void UsageBar::paint(QPainter& painter, const QRectF& bounds, const std::vector<Segment>& segments,
                     const QColor& track)
{
    // save and restore leave the caller's clip and render hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // A radius of half the height makes the ends semicircles, and clipping to it rounds the outer
    // segments' ends too.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.setClipPath(capsule);
    painter.fillRect(bounds, track);
    const auto spans = layout(segments, bounds.width());
    for (size_t i = 0; i < spans.size(); ++i) {
        // Empty spans are skipped rather than painted as slivers.
        if (spans[i].width <= 0)
            continue;
        const QRectF area(bounds.x() + spans[i].x, bounds.y(), spans[i].width, bounds.height());
        QLinearGradient gradient(area.topLeft(), area.bottomLeft());
        // Lighter at the top, the segment's own colour at the bottom.
        gradient.setColorAt(0, segments[i].color.lighter(115));
        gradient.setColorAt(1, segments[i].color);
        painter.fillRect(area, gradient);
    }
    painter.restore();
}

void UsageBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), segments_, trackColor());
}

} // namespace tarnwick::views
