#pragma once
#include <functional>
#include <memory>

namespace tarnwick::state {

// Timers of the application model, injectable so that tests drive time by
// hand. Every callback runs on the thread that owns the scheduler (the main
// thread); none runs once the scheduler is gone.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Calls `fn` every `seconds`, from now until the scheduler goes.
    virtual void every(double seconds, std::function<void()> fn) = 0;
    // Calls `fn` once after `seconds`, measured on a clock that keeps counting
    // while the machine sleeps.
    virtual void after(double seconds, std::function<void()> fn) = 0;
};

// Qt timers on the calling thread's event loop (repeating: QTimer; once:
// a boot-clock timer).
std::unique_ptr<Scheduler> makeEventLoopScheduler();

} // namespace tarnwick::state
