#pragma once
#include <chrono>
#include <cstdint>
#include <limits>

namespace tarnwick::platform {

// Points in time read from files and other programs' output can lie far
// outside what std::chrono::system_clock holds (its nanoseconds in 64 bits
// span 1677 to 2262): a file dated 2300, a bookmark dated 9999. Those are
// clamped to the clock's first or last moment, never overflowed.

// `seconds` (and `nanoseconds`, 0 to 999,999,999) since 1970-01-01T00:00:00Z.
constexpr std::chrono::system_clock::time_point clampedTime(int64_t seconds, int64_t nanoseconds = 0)
{
    using namespace std::chrono;
    using TimePoint = system_clock::time_point;
    using Ticks = system_clock::duration;
    constexpr int64_t ticksPerSecond = Ticks::period::den / Ticks::period::num;
    constexpr int64_t maxTicks = std::numeric_limits<Ticks::rep>::max();
    constexpr int64_t minTicks = std::numeric_limits<Ticks::rep>::min();
    if (seconds > maxTicks / ticksPerSecond)
        return TimePoint::max();
    if (seconds < minTicks / ticksPerSecond)
        return TimePoint::min();
    const int64_t whole = seconds * ticksPerSecond;
    const int64_t part = duration_cast<Ticks>(std::chrono::nanoseconds(nanoseconds)).count();
    if (part > 0 && whole > maxTicks - part)
        return TimePoint::max();
    if (part < 0 && whole < minTicks - part)
        return TimePoint::min();
    return TimePoint(Ticks(whole + part));
}

// `milliseconds` since 1970-01-01T00:00:00Z.
constexpr std::chrono::system_clock::time_point clampedTimeFromMilliseconds(int64_t milliseconds)
{
    const int64_t seconds = milliseconds / 1000;
    const int64_t rest = milliseconds % 1000; // same sign as milliseconds
    return clampedTime(seconds, rest * 1'000'000);
}

} // namespace tarnwick::platform
