/*
 * A single-shot timer on the boot-time clock. A non-blocking timerfd, watched by a
 * QSocketNotifier, emits timeout when it expires. When no timerfd can be made, a precise
 * single-shot QTimer stands in. start and stop arm or disarm whichever one the constructor chose.
 */
#include "Tarnwick/platform/BootTimer.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace tarnwick::platform {

BootTimer::BootTimer(QObject* parent)
    : QObject(parent)
{
    fd_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &BootTimer::onReadable);
    } else {
        fallback_ = new QTimer(this);
        fallback_->setSingleShot(true);
        fallback_->setTimerType(Qt::PreciseTimer);
        connect(fallback_, &QTimer::timeout, this, &BootTimer::timeout);
    }
}

BootTimer::~BootTimer()
{
    if (notifier_)
        notifier_->setEnabled(false);
    if (fd_ >= 0)
        ::close(fd_);
}

void BootTimer::start(std::chrono::nanoseconds delay)
{
    // timerfd treats an all-zero value as "disarm": fire after 1 ns instead.
    if (delay.count() <= 0)
        delay = std::chrono::nanoseconds(1);
    if (fallback_) {
        // Rounds up to whole milliseconds, so 1 ns becomes 1 ms and the fallback never fires
        // early.
        fallback_->start(std::chrono::duration_cast<std::chrono::milliseconds>(delay + std::chrono::nanoseconds(999'999)));
        return;
    }
    // A zero interval makes the timer fire once; starting again replaces any pending expiry.
    itimerspec spec {};
    spec.it_value.tv_sec = time_t(delay.count() / 1'000'000'000);
    spec.it_value.tv_nsec = long(delay.count() % 1'000'000'000);
    ::timerfd_settime(fd_, 0, &spec, nullptr);
}

void BootTimer::stop()
{
    if (fallback_) {
        fallback_->stop();
        return;
    }
    itimerspec spec {};
    ::timerfd_settime(fd_, 0, &spec, nullptr);
}

void BootTimer::onReadable()
{
    uint64_t expirations = 0;
    // Reading takes the expiry count, so the notifier stops reporting it. A failed or short read
    // emits nothing.
    if (::read(fd_, &expirations, sizeof expirations) == sizeof expirations && expirations > 0)
        Q_EMIT timeout();
}

} // namespace tarnwick::platform
