#pragma once
// A model and a monitor wired to fakes for the view tests: nothing touches
// the real home folder, settings, desktop or process table.
#include "Tarnwick/monitor/ProcessMonitor.h"
#include "Tarnwick/views/Countdown.h"
#include "state/StateFakes.h"

#include <QCoreApplication>

#include <atomic>
#include <mutex>

namespace tarnwick::test {

// Scheduled work of the monitor never runs by itself.
class IdleRefreshScheduler final : public monitor::RefreshScheduler {
public:
    void every(std::chrono::milliseconds, std::function<void()>) override {}
    void after(std::chrono::milliseconds, std::function<void()>) override {}
};

// A monitor whose readings the test sets.
struct MonitorHarness {
    std::mutex mutex;
    monitor::MemStats next = [] {
        monitor::MemStats s;
        s.total = 16'000'000'000;
        return s;
    }();
    std::vector<monitor::ProcInfo> processes; // what the next refresh finds
    std::unique_ptr<monitor::ProcessMonitor> monitor;

    MonitorHarness()
    {
        monitor::ProcessMonitor::Options o;
        o.currentUid = 1000;
        o.demo = false;
        o.home = "/home/someone";
        o.read = [this] {
            std::lock_guard lock(mutex);
            return monitor::ProcessMonitor::Reading{next, processes};
        };
        o.loadLaunchItems = [] { return monitor::LaunchItems{}; };
        o.runningApplications = [] { return std::vector<platform::RunningApplication>{}; };
        o.terminateApplication = [](int32_t, bool) { return false; };
        o.sendSignal = [](const monitor::ProcInfo&, int) { return platform::SignalOutcome::sent; };
        o.scheduler = std::make_shared<IdleRefreshScheduler>();
        o.watchSession = [](std::function<void(platform::SessionPrograms)>) { return std::shared_ptr<void>(); };
        monitor = std::make_unique<monitor::ProcessMonitor>(std::move(o));
    }

    // Publishes `stats` through one refresh and waits for it.
    void publish(const monitor::MemStats& stats)
    {
        {
            std::lock_guard lock(mutex);
            next = stats;
        }
        monitor->refresh();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (monitor->isRefreshing() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

// A scan the test holds open: it publishes `first` at once, then waits until
// released or stopped, then publishes `rest`. Any thread.
struct HeldScan {
    std::vector<engine::DiskCategory> first;
    std::vector<engine::DiskCategory> rest;
    std::string progressText;
    std::atomic<bool> released{false};
    std::atomic<bool> sawCancel{false};
    std::atomic<int> runs{0};

    state::ScanFn fn()
    {
        return [this](const std::string&, const engine::DiskScanner::Options&, engine::DiskScanner::Progress progress,
                      engine::DiskScanner::Publish publish, engine::DiskScanner::IsCancelled isCancelled) {
            ++runs;
            if (!progressText.empty())
                progress(progressText);
            for (auto c : first)
                publish(c, {fileItem("/h/" + std::string(engine::categoryValue(c)), c, 1'500'000)});
            while (!released.load()) {
                if (isCancelled()) {
                    sawCancel = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            for (auto c : rest)
                publish(c, {fileItem("/h/" + std::string(engine::categoryValue(c)), c, 2'500'000)});
        };
    }
};

// A countdown the test fires by hand.
class ManualCountdown final : public views::Countdown {
public:
    struct Log {
        int starts = 0;
        int stops = 0;
        bool running = false;
        std::chrono::nanoseconds delay{0};
    };
    explicit ManualCountdown(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    ~ManualCountdown() override { log_->running = false; }
    void start(std::chrono::nanoseconds delay) override
    {
        ++log_->starts;
        log_->running = true;
        log_->delay = delay;
    }
    void stop() override
    {
        ++log_->stops;
        log_->running = false;
    }
    // Fires when running, as the timer would at the end of its wait.
    static void fire(const std::shared_ptr<Log>& log, ManualCountdown* countdown)
    {
        if (log->running) {
            log->running = false;
            if (countdown->fired)
                countdown->fired();
        }
    }

private:
    std::shared_ptr<Log> log_;
};

inline engine::DiskStatus diskOf(int64_t total, int64_t available)
{
    return engine::DiskStatus{total, available, available};
}

} // namespace tarnwick::test
