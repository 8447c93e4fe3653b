/*
 * Provides the machine's clocks as one static instance: boot time from CLOCK_BOOTTIME, with
 * CLOCK_MONOTONIC when that read fails, and wall time from system_clock.
 */
#include "Tarnwick/platform/Clock.h"

#include <ctime>

namespace tarnwick::platform {
namespace {

class SystemClock final : public Clock {
public:
    std::chrono::nanoseconds sinceBoot() const override
    {
        timespec ts {};
        if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
            ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
};

} // namespace

const Clock& systemClock()
{
    static const SystemClock clock;
    return clock;
}

} // namespace tarnwick::platform
