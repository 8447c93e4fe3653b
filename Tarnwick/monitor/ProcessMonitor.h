#pragma once
#include "Tarnwick/monitor/LaunchItem.h"
#include "Tarnwick/monitor/MemStats.h"
#include "Tarnwick/monitor/ProcGroup.h"
#include "Tarnwick/monitor/ProcInfo.h"
#include "Tarnwick/monitor/ProcessExplanation.h"
#include "Tarnwick/monitor/ProcessGrouping.h"
#include "Tarnwick/monitor/ProcessKnowledge.h"
#include "Tarnwick/monitor/RefreshScheduler.h"
#include "Tarnwick/platform/Processes.h"
#include "Tarnwick/platform/RunningApplications.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::monitor {

// The observable model of the memory side. One instance, created and started
// by the application model, lives on the main thread: every property is read
// and written there, and every change is announced by its signal after the
// new value is stored. `stats`, `groups` and `launchItems` announce every
// write; `byPID` only a different map.
//
// Every three seconds a refresh reads the memory figures and a process
// snapshot on a background thread (one at a time: a refresh asked for while
// one runs is dropped), names, indexes and groups the processes there, and
// only publishes the result here. The destructor waits for a
// running refresh, so no thread outlives the monitor.
class ProcessMonitor final : public QObject {
    Q_OBJECT

public:
    using ByPID = ProcessGrouping::ByPID;

    // What one background refresh reads.
    struct Reading {
        MemStats stats;
        std::vector<ProcInfo> processes;
    };

    struct QuitResult {
        int ok = 0;     // processes asked to end
        int failed = 0; // refused, or the request failed
        friend bool operator==(const QuitResult&, const QuitResult&) = default;
    };

    // The seams to the machine; each empty member takes the real one.
    struct Options {
        std::optional<uint32_t> currentUid; // whose processes may be quit; getuid()
        std::optional<int32_t> ownPid;      // the program's own process, never quit; getpid()
        std::optional<bool> demo;           // engine::Demo::enabled()
        std::string home;                   // for explanations; the platform's home folder
        std::function<Reading()> read;      // background thread; MemStats::current + snapshot
        std::function<LaunchItems()> loadLaunchItems;
        std::function<std::vector<platform::RunningApplication>()> runningApplications;
        std::function<bool(int32_t pid, bool force)> terminateApplication;
        // Signals the process with the identity of the record.
        std::function<platform::SignalOutcome(const ProcInfo&, int signal)> sendSignal;
        std::shared_ptr<RefreshScheduler> scheduler; // Qt timers
        // Starts watching the desktop for the programs it names for its
        // session; `changed` is called with every new answer, on any thread,
        // until the returned handle goes. By default the desktop of the
        // environment (nothing when there is none).
        std::function<std::shared_ptr<void>(std::function<void(platform::SessionPrograms)> changed)> watchSession;
    };

    static constexpr std::chrono::milliseconds refreshInterval{3000};
    static constexpr std::chrono::milliseconds refreshAfterQuit{1500};

    explicit ProcessMonitor(QObject* parent = nullptr);
    explicit ProcessMonitor(Options options, QObject* parent = nullptr);
    ~ProcessMonitor() override;

    // One reading of the process table for the current user (blocks up to
    // ps's time-out; any thread but the main one).
    static std::vector<ProcInfo> snapshot();

    // Called once. Demo mode publishes the sample figures and groups and stops
    // there; otherwise refreshes now and every 3 s. The launch items are read
    // on the first refresh's thread and published with its result; the
    // desktop's session programs are watched on a thread of their own, so a
    // slow X server or bus never holds up a refresh.
    void start();

    // Starts a background refresh unless one is running.
    void refresh();

    // The main-thread half of a refresh: names the processes, replaces `byPID`
    // and `groups`.
    void apply(std::vector<ProcInfo> snapshot);

    // Asks each process to end (SIGTERM, or SIGKILL when `force`), in order.
    // Refused without a signal: a key whose pid `byPID` doesn't hold, or holds
    // for a process with another start time (the pid was reused), and every
    // process `mayQuit` refuses; a process whose identity no longer matches
    // when the signal goes out is not signalled either. Refreshes 1.5 s later.
    // Demo mode quits nothing: (0, keys.size()) and no refresh.
    QuitResult quit(const std::vector<ProcessKey>& keys, bool force);

    // Whether `quit` would ask `process` to end (ProcessKnowledge::mayQuit for
    // this caller; the demo's samples by the plain tests). The views offer
    // marks only where this holds.
    bool mayQuit(const ProcInfo& process) const;

    // The explanation of `process` from the latest snapshot and launch items.
    ProcessExplanation explain(const ProcInfo& process) const;

    const MemStats& stats() const { return stats_; }
    const std::vector<ProcGroup>& groups() const { return groups_; }
    const ByPID& byPID() const { return byPID_; }
    const LaunchItems& launchItems() const { return launchItems_; }
    // The programs the running desktop names for its session (never quit).
    const platform::SessionPrograms& sessionPrograms() const { return caller_.session; }
    bool isRefreshing() const { return refreshing_; }
    uint32_t currentUid() const { return uid_; }

Q_SIGNALS:
    void statsChanged();
    void groupsChanged();
    void byPIDChanged();
    void launchItemsChanged();
    void sessionChanged();
    void refreshingChanged();

private:
    // What a refresh thread is given, copied so that it touches nothing of the monitor.
    struct Work {
        std::function<Reading()> read;
        std::function<std::vector<platform::RunningApplication>()> runningApplications;
        std::function<LaunchItems()> loadLaunchItems; // empty once they are loaded
    };
    // What a refresh thread hands the main thread: the new values whole.
    struct Prepared {
        MemStats stats;
        ByPID byPID;
        std::vector<ProcGroup> groups;
        std::optional<LaunchItems> launchItems;
    };
    static Prepared prepare(const Work& work);
    void startWorker();
    void finishRefresh(std::optional<Prepared> prepared);
    bool storeSnapshot(std::vector<ProcInfo> snapshot); // whether byPID changed
    std::optional<platform::RunningApplication> runningApplication(int32_t pid) const;
    const ProcessKnowledge::Caller& caller() const;

    Options options_;
    uint32_t uid_ = 0;
    int32_t ownPid_ = 0;
    bool demo_ = false;
    bool started_ = false;
    MemStats stats_;
    std::vector<ProcGroup> groups_;
    ByPID byPID_;
    LaunchItems launchItems_;
    ProcessKnowledge::Caller caller_; // who asks, with the desktop's session programs
    std::shared_ptr<void> sessionWatch_;
    bool refreshing_ = false;
    bool launchItemsPending_ = false;
    std::thread worker_;
};

} // namespace tarnwick::monitor
