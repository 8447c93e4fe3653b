/*
 * Backs the views' Countdown with a platform BootTimer. start and stop pass straight to the timer,
 * and each timeout calls `fired` when a handler is set.
 */
#include "Tarnwick/views/Countdown.h"

#include "Tarnwick/platform/BootTimer.h"

namespace tarnwick::views {

namespace {

class BootCountdown final : public Countdown {
public:
    BootCountdown()
    {
        QObject::connect(&timer_, &platform::BootTimer::timeout, [this] {
            // An unset `fired` is skipped, because calling an empty std::function throws.
            if (fired)
                fired();
        });
    }
    void start(std::chrono::nanoseconds delay) override { timer_.start(delay); }
    void stop() override { timer_.stop(); }

private:
    platform::BootTimer timer_;
};

} // namespace

std::unique_ptr<Countdown> makeBootCountdown()
{
    return std::make_unique<BootCountdown>();
}

} // namespace tarnwick::views
