#pragma once
// What the screen benchmarks share: a model and a monitor that post nothing
// and schedule nothing, and the main thread's own time.
#include "Tarnwick/monitor/RefreshScheduler.h"
#include "Tarnwick/platform/Notifier.h"
#include "Tarnwick/state/AppState.h"
#include "Tarnwick/state/Scheduler.h"

#include <QSettings>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace tarnwick::bench {

struct QuietNotifier final : platform::Notifier {
    void requestPermission() override {}
    void post(const std::string&, const std::string&, const std::string&) override {}
};

struct IdleScheduler final : state::Scheduler {
    void every(double, std::function<void()>) override {}
    void after(double, std::function<void()>) override {}
};

struct IdleRefresh final : monitor::RefreshScheduler {
    void every(std::chrono::milliseconds, std::function<void()>) override {}
    void after(std::chrono::milliseconds, std::function<void()>) override {}
};

// A model over `home` that reads a half-full disk and settings from
// `settingsFile`, posts nothing, schedules nothing and starts no monitor.
inline state::AppStateDependencies quietDependencies(const std::string& home, const QString& settingsFile)
{
    state::AppStateDependencies deps;
    deps.home = home;
    deps.trashFolder = home + "/.local/share/Trash";
    deps.launchArguments = std::vector<std::string> {"tarnwick"};
    deps.demo = false;
    deps.installedBundle = false;
    deps.readDisk = [] { return engine::DiskStatus {1'000'000'000'000, 500'000'000'000, 500'000'000'000}; };
    deps.scheduler = std::make_unique<IdleScheduler>();
    deps.notifier = std::make_unique<QuietNotifier>();
    deps.settings = [settingsFile] { return std::make_unique<QSettings>(settingsFile, QSettings::IniFormat); };
    deps.startMonitor = [] {};
    deps.memory = [] { return state::MemoryReading {}; };
    return deps;
}

// CPU time of this thread: what the work itself costs, whatever else the
// machine is running (wall time on a busy shared machine also counts waits).
inline double threadMilliseconds()
{
    timespec t {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace tarnwick::bench
