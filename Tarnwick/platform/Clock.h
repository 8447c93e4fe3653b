#pragma once
#include <chrono>

namespace tarnwick::platform {

// The two clocks the application model reads, behind an interface so that
// tests drive time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    // Time since boot that keeps counting while the machine sleeps
    // (CLOCK_BOOTTIME): intervals such as notification throttles.
    virtual std::chrono::nanoseconds sinceBoot() const = 0;
    // Wall-clock time: dates recorded and shown to the user.
    virtual std::chrono::system_clock::time_point now() const = 0;
};

// The machine's clocks. Stateless; any thread.
const Clock& systemClock();

} // namespace tarnwick::platform
