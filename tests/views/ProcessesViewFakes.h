/*
 * Builds a fake process machine for the memory-screen tests, plus `process()`, which makes one
 * ProcInfo with fixed defaults. The monitor reads `stats` and `processes` through a callback that
 * captures the machine, so changing them and then calling `refresh()` changes what the monitor
 * sees. Sent signals are recorded as pid and signal pairs and never delivered. The scheduler only
 * records delays, so nothing refreshes unless a test calls `refresh()` or `start()`.
 */
#pragma once
// A process monitor and an application model wired to fakes, for the memory
// screens: no real process is read or signalled, no real setting touched.
#include "Tarnwick/monitor/ProcessMonitor.h"
#include "Tarnwick/monitor/RefreshScheduler.h"
#include "state/StateFakes.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace tarnwick::test {

inline constexpr uint32_t myUid = 501;
inline constexpr int32_t myPid = 4242;

// Timers that never fire by themselves; records the one-shot delays asked for.
class RecordingRefreshScheduler final : public monitor::RefreshScheduler {
public:
    void every(std::chrono::milliseconds, std::function<void()>) override {}
    void after(std::chrono::milliseconds delay, std::function<void()>) override { delays.push_back(delay); }
    std::vector<std::chrono::milliseconds> delays;
};

// The path depends on the bundle: with bundle "B" and name "n" it is "B/Contents/MacOS/n",
// otherwise "/usr/bin/n". The start time is 5000 plus the pid, so each pid gets its own start
// time.
inline monitor::ProcInfo process(int32_t pid, const std::string& name, uint64_t memory, uint32_t uid = myUid,
                                 std::optional<std::string> bundle = std::nullopt)
{
    monitor::ProcInfo p;
    p.pid = pid;
    p.ppid = 1;
    p.uid = uid;
    p.name = name;
    p.path = bundle ? *bundle + "/Contents/MacOS/" + name : "/usr/bin/" + name;
    p.memory = memory;
    p.cpu = 1.5;
    p.elapsed = 125;
    p.bundlePath = bundle;
    p.responsiblePID = pid;
    p.startTime = 5000 + static_cast<uint64_t>(pid);
    return p;
}

struct FakeProcessMachine {
    std::vector<monitor::ProcInfo> processes;
    monitor::MemStats stats;
    std::vector<std::pair<int32_t, int>> signals;
    std::shared_ptr<RecordingRefreshScheduler> scheduler = std::make_shared<RecordingRefreshScheduler>();
    std::unique_ptr<monitor::ProcessMonitor> monitor;

    monitor::ProcessMonitor& make(bool demo = false, uint32_t uid = myUid)
    {
        monitor::ProcessMonitor::Options o;
        o.currentUid = uid;
        o.ownPid = myPid;
        o.demo = demo;
        o.home = "/home/someone";
        // This captures `this`, so the machine must outlive the monitor. It does, because the
        // machine owns it.
        o.read = [this] { return monitor::ProcessMonitor::Reading{stats, processes}; };
        o.loadLaunchItems = [] { return monitor::LaunchItems{}; };
        o.runningApplications = [] { return std::vector<platform::RunningApplication>{}; };
        o.terminateApplication = [](int32_t, bool) { return false; };
        o.sendSignal = [this](const monitor::ProcInfo& p, int signal) {
            signals.emplace_back(p.pid, signal);
            return platform::SignalOutcome::sent;
        };
        o.scheduler = scheduler;
        monitor = std::make_unique<monitor::ProcessMonitor>(std::move(o));
        // Only the demo monitor is started here. A non-demo machine gets its first reading from
        // `refresh()`.
        if (demo)
            monitor->start();
        return *monitor;
    }

    // One refresh with the current `stats` and `processes`, waited for.
    void refresh()
    {
        monitor->refresh();
        // This waits up to 20 seconds for the reading to finish. A failed ASSERT returns from
        // `refresh()` only, not from the calling test.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !monitor->isRefreshing(); }, 20000));
    }
};

} // namespace tarnwick::test
