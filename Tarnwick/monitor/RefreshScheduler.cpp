/*
 * Backs the scheduler interface with Qt timers. Each callback runs in the creating thread's event
 * loop with one private QObject as its context, so destroying the scheduler drops both repeating
 * and pending one-shot work.
 */
#include "Tarnwick/monitor/RefreshScheduler.h"

#include <QObject>
#include <QTimer>

namespace tarnwick::monitor {

namespace {

class TimerScheduler final : public RefreshScheduler {
public:
    void every(std::chrono::milliseconds interval, std::function<void()> tick) override
    {
        auto* timer = new QTimer(&context_);
        // Passing the context object makes Qt disconnect the tick when the context goes.
        QObject::connect(timer, &QTimer::timeout, &context_, std::move(tick));
        timer->start(interval);
    }

    void after(std::chrono::milliseconds delay, std::function<void()> task) override
    {
        QTimer::singleShot(delay, &context_, std::move(task));
    }

private:
    QObject context_; // owns the timers; its going cancels what is pending
};

} // namespace

std::shared_ptr<RefreshScheduler> RefreshScheduler::timers()
{
    return std::make_shared<TimerScheduler>();
}

} // namespace tarnwick::monitor
