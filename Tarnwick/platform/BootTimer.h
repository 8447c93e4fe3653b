#pragma once
#include <QObject>

#include <chrono>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace tarnwick::platform {

// A single-shot timer measured on CLOCK_BOOTTIME, so that a wait keeps
// counting while the machine sleeps (a QTimer's monotonic clock pauses).
// Lives on the thread that created it and fires there; falls back to a
// QTimer when the kernel offers no boot-time timer.
class BootTimer : public QObject {
    Q_OBJECT
public:
    explicit BootTimer(QObject* parent = nullptr);
    ~BootTimer() override;

    // (Re)starts the timer; a delay ≤ 0 fires at the next turn of the event loop.
    void start(std::chrono::nanoseconds delay);
    void stop();

Q_SIGNALS:
    void timeout();

private:
    void onReadable();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* fallback_ = nullptr;
};

} // namespace tarnwick::platform
