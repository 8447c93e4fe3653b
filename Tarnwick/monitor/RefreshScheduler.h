#pragma once
#include <chrono>
#include <functional>
#include <memory>

namespace tarnwick::monitor {

// Runs the monitor's timed work on the thread that owns the monitor (the main
// thread). Tests replace it with one they fire by hand, so nothing waits.
// Work scheduled here stops when the scheduler goes.
class RefreshScheduler {
public:
    virtual ~RefreshScheduler() = default;
    // Calls `tick` every `interval`, first after one interval.
    virtual void every(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
    // Calls `task` once after `delay`.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> task) = 0;

    // Qt timers in the calling thread's event loop.
    static std::shared_ptr<RefreshScheduler> timers();
};

} // namespace tarnwick::monitor
