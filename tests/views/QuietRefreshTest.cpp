// A refresh that changes nothing a user could see paints nothing and lays
// nothing out again: the figures of the memory screen and the status strip
// move by a few bytes every three seconds.
#include "Tarnwick/StatusStrip.h"
#include "Tarnwick/views/ProcessesSummary.h"
#include "Tarnwick/views/UsageBar.h"
#include "ViewFakes.h"

#include <QApplication>
#include <QLabel>
#include <QUuid>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Counts the paint events and layout requests that reach a widget and everything in it.
class EventCount : public QObject {
public:
    explicit EventCount(QWidget* root) : root_(root) { qApp->installEventFilter(this); }
    ~EventCount() override { qApp->removeEventFilter(this); }
    int paints = 0;
    int layouts = 0;
    void reset() { paints = layouts = 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == root_ || root_->isAncestorOf(widget))) {
            paints += event->type() == QEvent::Paint;
            layouts += event->type() == QEvent::LayoutRequest;
        }
        return false;
    }

private:
    QWidget* root_;
};

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

monitor::MemStats stats(uint64_t cached)
{
    monitor::MemStats s;
    s.total = 16'000'000'000;
    s.app = 5'000'000'000;
    s.wired = 2'000'000'000;
    s.compressed = 100'000'000;
    s.cached = cached;
    s.pressure = 1;
    return s;
}

} // namespace

TEST(QuietRefresh, ABarRepaintsOnlyWhenItsDrawingChanges)
{
    views::UsageBar bar({{QUuid::createUuid(), 0.5, Qt::blue, {}}}, 12);
    bar.resize(200, 12);
    bar.show();
    settle();
    EventCount count(&bar);
    // A millionth of the total is far below a pixel's 1/256.
    bar.setSegments({{QUuid::createUuid(), 0.500001, Qt::blue, {}}});
    settle();
    EXPECT_EQ(count.paints, 0);
    bar.setSegments({{QUuid::createUuid(), 0.6, Qt::blue, {}}});
    settle();
    EXPECT_EQ(count.paints, 1);
    count.reset();
    bar.setSegments({{QUuid::createUuid(), 0.6, Qt::red, {}}});
    settle();
    EXPECT_EQ(count.paints, 1) << "a new colour is drawn";
    EXPECT_DOUBLE_EQ(bar.segments()[0].fraction, 0.6);
}

// (The figure of memory in use wraps in a narrow window, so it may lay out
// when it changes; the legend's figures and the ring's don't.)
TEST(QuietRefresh, TheSummaryLaysOutOnlyWhenAFigureNeedsAnotherSize)
{
    views::ProcessesSummary summary;
    summary.resize(900, 200);
    summary.QWidget::show();
    summary.show(stats(3'010'000'000));
    settle();
    EventCount count(&summary);
    // The same stats again, then figures that read alike in width.
    summary.show(stats(3'010'000'000));
    settle();
    EXPECT_EQ(count.paints, 0);
    EXPECT_EQ(count.layouts, 0);
    summary.show(stats(3'020'000'000));
    settle();
    EXPECT_EQ(count.layouts, 0) << "\"3.02 GB\" takes the width of \"3.01 GB\"";
    EXPECT_GT(count.paints, 0) << "the figures that changed are drawn";
    EXPECT_EQ(summary.legendFigure(3)->text(), QStringLiteral("3.02 GB"));
    count.reset();
    summary.show(stats(13'020'000'000));
    settle();
    EXPECT_GT(count.layouts, 0) << "a wider figure gets its room";
    EXPECT_EQ(summary.legendFigure(3)->width(), summary.legendFigure(3)->sizeHint().width());
}

TEST(QuietRefresh, TheStatusStripRedrawsOnlyWhatChanged)
{
    Harness model;
    MonitorHarness memory;
    model.disk.total = 500'000'000'000;
    model.disk.available = 200'000'000'000;
    model.start(model.dependencies());
    StatusStrip strip(*model.app, *memory.monitor);
    strip.resize(900, 80);
    strip.show();
    settle();
    EventCount count(&strip);
    Q_EMIT memory.monitor->statsChanged(); // the same figures again
    settle();
    EXPECT_EQ(count.paints, 0);
    EXPECT_EQ(count.layouts, 0);
}
