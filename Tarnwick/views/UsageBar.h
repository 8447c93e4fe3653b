#pragma once
#include <QColor>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <vector>

class QPainter;

namespace tarnwick::views {

// One coloured share of a UsageBar. Every Segment made gets a fresh id, so a
// bar rebuilt from new segments has new identities. `label` is never drawn.
struct Segment {
    QUuid id = QUuid::createUuid();
    double fraction = 0; // share of the bar's width; drawn clamped to at most 1
    QColor color;
    QString label;
};

// A capsule-shaped bar: the segments side by side from the leading edge with
// 1.5 between them, each max(0, min(fraction, 1) × W − 1.5) wide, over a faint
// track. Takes the full width offered, `height` high. Main thread only.
class UsageBar : public QWidget {
    Q_OBJECT
public:
    static constexpr double spacing = 1.5;

    UsageBar(std::vector<Segment> segments, int height, QWidget* parent = nullptr);

    // Repaints only when what the bar draws (shares and colours) changed.
    void setSegments(std::vector<Segment> segments);
    const std::vector<Segment>& segments() const { return segments_; }

    // Where each segment is drawn in a bar `width` wide: its left edge and width.
    struct Span {
        double x = 0;
        double width = 0;
    };
    static std::vector<Span> layout(const std::vector<Segment>& segments, double width);
    // The drawn width of one segment of `fraction` in a bar `width` wide.
    static double segmentWidth(double fraction, double width);
    // Whether two lists of segments draw the same bar `width` wide.
    static bool drawnAlike(const std::vector<Segment>& a, const std::vector<Segment>& b, double width);
    // Draws a bar into `bounds` of any painter: the track in `track`, then
    // the segments. The widget and the list rows draw through it.
    static void paint(QPainter& painter, const QRectF& bounds, const std::vector<Segment>& segments,
                      const QColor& track);
    // The track colour: the primary colour at opacity 0.08.
    static QColor trackColor();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Segment> segments_;
    int height_;
};

} // namespace tarnwick::views
