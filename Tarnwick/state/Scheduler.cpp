/*
 * Runs the Scheduler calls on Qt's event loop. Repeating calls use a QTimer and one-shot calls use
 * a platform::BootTimer. Every timer is a child of one private QObject, which is also the context
 * of each connection. Destroying the scheduler therefore deletes its timers and cuts their
 * callbacks.
 */
#include "Tarnwick/state/Scheduler.h"

#include "Tarnwick/platform/BootTimer.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace tarnwick::state {
namespace {

class EventLoopScheduler final : public Scheduler {
public:
    void every(double seconds, std::function<void()> fn) override
    {
        auto* timer = new QTimer(&owner_);
        // The interval is rounded to whole milliseconds: 0.25 s gives 250 ms, and 0.0004 s gives 0
        // ms, which fires whenever the event loop is idle.
        timer->setInterval(std::chrono::milliseconds(std::llround(seconds * 1000)));
        QObject::connect(timer, &QTimer::timeout, &owner_, std::move(fn));
        timer->start();
    }

    void after(double seconds, std::function<void()> fn) override
    {
        auto* timer = new platform::BootTimer(&owner_);
        QObject::connect(timer, &platform::BootTimer::timeout, &owner_, [timer, fn = std::move(fn)] {
            // The deletion is deferred to the event loop, so the lambda and its captured `fn`,
            // owned by the timer's connection, stay alive while `fn` runs.
            timer->deleteLater();
            fn();
        });
        // For example, 1.5 s becomes 1,500,000,000 ns.
        timer->start(std::chrono::nanoseconds(std::llround(seconds * 1e9)));
    }

private:
    QObject owner_; // parent of every timer: they go with the scheduler
};

} // namespace

std::unique_ptr<Scheduler> makeEventLoopScheduler()
{
    return std::make_unique<EventLoopScheduler>();
}

} // namespace tarnwick::state
