#pragma once
#include <chrono>
#include <functional>
#include <memory>

namespace tarnwick::views {

// A one-shot wait that the views use for messages that go by themselves.
// Fires `fired` on the thread that owns it (the main thread); restarting
// replaces the running wait, stopping ends it without firing. Tests give the
// views a countdown they fire by hand.
class Countdown {
public:
    virtual ~Countdown() = default;
    virtual void start(std::chrono::nanoseconds delay) = 0;
    virtual void stop() = 0;

    std::function<void()> fired;
};

// Measured on the boot clock, so the wait keeps counting while the machine sleeps.
std::unique_ptr<Countdown> makeBootCountdown();

} // namespace tarnwick::views
