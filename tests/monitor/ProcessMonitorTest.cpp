/*
 * Exercises ProcessMonitor through fakes only. FakeMachine builds the Options whose read,
 * launch-item, application, signal, scheduler and session-watch hooks record each call the monitor
 * makes, so tests check calls, counts and emitted signals without touching real processes. Timers
 * run only when a test calls ManualScheduler::fire. Refresh results arrive through the Qt event
 * loop, so tests call waitForRefresh to pump it until refreshing turns off. Tests that need a
 * table without a background read install one with apply, and the hold flag with release keeps a
 * read blocked so overlapping requests and destruction mid-read can be observed.
 */
#include "Tarnwick/monitor/DemoMemory.h"
#include "Tarnwick/monitor/ProcessMonitor.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace tarnwick::monitor;
using tarnwick::platform::RunningApplication;
using tarnwick::platform::SignalOutcome;

namespace {

// The uid the fake monitor runs as; processes built with it belong to the current user, while
// tests use me + 1 for another user and 0 for root.
constexpr uint32_t me = 4321;

// Timers that fire only when the test says so.
class ManualScheduler final : public RefreshScheduler {
public:
    // when holds the interval or delay exactly as passed, and fire matches on it by equality, so a
    // repeating tick and a one-shot delay with the same value would run together.
    struct Entry { std::chrono::milliseconds when; std::function<void()> task; bool repeats; };
    void every(std::chrono::milliseconds interval, std::function<void()> tick) override
    {
        entries.push_back({interval, std::move(tick), true});
    }
    void after(std::chrono::milliseconds delay, std::function<void()> task) override
    {
        entries.push_back({delay, std::move(task), false});
    }
    // Fires every entry scheduled for `when`; one-shot entries go.
    void fire(std::chrono::milliseconds when)
    {
        // Works from a copy so one-shot entries removed on the next line still run this once, and
        // a task that schedules again cannot disturb the loop over entries.
        auto due = entries;
        std::erase_if(entries, [&](const Entry& e) { return !e.repeats && e.when == when; });
        // In the quit test the four one-shot entries at the after-quit delay all run in this loop
        // in a single call.
        for (auto& e : due)
            if (e.when == when)
                e.task();
    }
    std::vector<Entry> entries;
};

// Gives each process the start time 1000 + pid, which keys() repeats, so keys({100}) matches
// proc(100, ...) unless a test changes startTime; ppid is 1 and responsiblePID is the pid itself
// unless overridden.
ProcInfo proc(int32_t pid, uint32_t uid, const std::string& name, uint64_t memory = 1)
{
    ProcInfo p;
    p.pid = pid;
    p.ppid = 1;
    p.uid = uid;
    p.name = name;
    p.path = "/usr/bin/" + name;
    p.memory = memory;
    p.responsiblePID = pid;
    // For pid 100 this is 1100; a test setting startTime to 0 or 9000 makes the key built by
    // keys() no longer match.
    p.startTime = 1000 + static_cast<uint64_t>(pid);
    return p;
}

// The keys of the processes `proc` makes.
std::vector<ProcessKey> keys(std::initializer_list<int32_t> pids)
{
    std::vector<ProcessKey> out;
    // For pid 102 this gives {102, 1102}, the identity of proc(102, ...).
    for (int32_t pid : pids)
        out.push_back({pid, 1000 + static_cast<uint64_t>(pid)});
    return out;
}

// The machine as the monitor sees it, all fake.
struct FakeMachine {
    // Default table: two current-user processes, an editor with memory 50 and a shell with 5; the
    // tests expect the editor's group to come first.
    std::vector<ProcInfo> processes{proc(100, me, "editor", 50), proc(101, me, "zsh", 5)};
    // Atomic because the read hook runs off the test thread while the test thread reads the count.
    std::atomic<int> reads{0};
    // One (pid, signal) pair per sendSignal call, in call order.
    std::vector<std::pair<int32_t, int>> signals;
    // One (pid, force) pair per terminateApplication call, in call order.
    std::vector<std::pair<int32_t, bool>> terminations;
    std::vector<RunningApplication> running;
    // The answer terminateApplication gives; false makes that quit count in the second QuitResult
    // field.
    bool applicationAgrees = true;
    // The result sendSignal returns; setting vanished makes every later signalled quit count as
    // failed.
    SignalOutcome outcome = SignalOutcome::sent;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    // When set, the background read waits until `release` is called.
    bool hold = false;
    // What the monitor's desktop watch reports to (from any thread).
    std::function<void(tarnwick::platform::SessionPrograms)> sessionChanged;
    // mutex, released and open form a one-way gate: once release sets open, every held read passes
    // and later reads no longer wait.
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;

    // Sets open under the lock before notifying; because the wait checks open as its predicate, a
    // release that happens before the read starts waiting is not lost.
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        released.notify_all();
    }

    ProcessMonitor::Options options(bool demo = false)
    {
        ProcessMonitor::Options o;
        o.currentUid = me;
        o.demo = demo;
        o.home = "/home/someone";
        o.read = [this] {
            // Counted before any blocking, so a read that is still held already shows in reads.
            ++reads;
            if (hold) {
                std::unique_lock lock(mutex);
                released.wait(lock, [this] { return open; });
            }
            MemStats s;
            s.total = 1000;
            // The app figure carries the read count, so the stats differ on every read, e.g. 1 on
            // the first and 2 on the second.
            s.app = static_cast<uint64_t>(reads.load());
            return ProcessMonitor::Reading{s, processes};
        };
        o.loadLaunchItems = [] {
            // One launch item keyed by the editor's path; explain for pid 100 draws its Launch
            // Agent wording from it.
            return LaunchItems{{"/usr/bin/editor", LaunchItem{"org.editor", "/home/someone/Library/LaunchAgents/e.plist",
                                                              "user Launch Agent"}}};
        };
        // Reads running at call time, so a test can set it before a quit or refresh.
        o.runningApplications = [this] { return running; };
        o.terminateApplication = [this](int32_t pid, bool force) {
            terminations.emplace_back(pid, force);
            return applicationAgrees;
        };
        o.sendSignal = [this](const ProcInfo& p, int signal) {
            signals.emplace_back(p.pid, signal);
            return outcome;
        };
        o.scheduler = scheduler;
        // Keeps the callback so a test can report session programs later from any thread, and
        // returns a non-null shared_ptr as the watch's result.
        o.watchSession = [this](std::function<void(tarnwick::platform::SessionPrograms)> changed) {
            sessionChanged = std::move(changed);
            return std::make_shared<int>(0);
        };
        return o;
    }
};

// Pumps the Qt event loop in slices of up to 50 ms, for at most 30 seconds, so a posted refresh
// result can be delivered; the assertion then fails the calling test if refreshing never turned
// off.
void waitForRefresh(ProcessMonitor& monitor)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (monitor.isRefreshing() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(monitor.isRefreshing());
}

} // namespace

// Before start, the monitor has the initial stats with pressure 1, empty lists, no refresh running
// and no reads.
TEST(ProcessMonitor, StartsEmptyWithThePhysicalMemory)
{
    FakeMachine machine;
    ProcessMonitor monitor(machine.options());
    EXPECT_EQ(monitor.stats().total, MemStats::initial().total);
    EXPECT_EQ(monitor.stats().pressure, 1);
    EXPECT_TRUE(monitor.groups().empty());
    EXPECT_TRUE(monitor.byPID().empty());
    EXPECT_TRUE(monitor.launchItems().empty());
    EXPECT_FALSE(monitor.isRefreshing());
    EXPECT_EQ(machine.reads, 0);
}

TEST(ProcessMonitor, StartLoadsLaunchItemsRefreshesAndSchedulesEveryThreeSeconds)
{
    FakeMachine machine;
    ProcessMonitor monitor(machine.options());
    QSignalSpy launch(&monitor, &ProcessMonitor::launchItemsChanged);
    QSignalSpy stats(&monitor, &ProcessMonitor::statsChanged);
    QSignalSpy groups(&monitor, &ProcessMonitor::groupsChanged);
    QSignalSpy byPID(&monitor, &ProcessMonitor::byPIDChanged);
    monitor.start();
    // The launch items are read on the first refresh's thread, not here.
    EXPECT_EQ(launch.count(), 0);
    // start begins the first refresh at once, so refreshing is already on when it returns.
    EXPECT_TRUE(monitor.isRefreshing());
    waitForRefresh(monitor);
    EXPECT_EQ(launch.count(), 1);
    EXPECT_EQ(monitor.launchItems().size(), 1u);
    EXPECT_EQ(machine.reads, 1);
    EXPECT_EQ(monitor.stats().total, 1000u);
    EXPECT_EQ(monitor.byPID().size(), 2u);
    ASSERT_EQ(monitor.groups().size(), 2u);
    EXPECT_EQ(monitor.groups()[0].id, "name:editor");
    EXPECT_EQ(stats.count(), 1);
    EXPECT_EQ(groups.count(), 1);
    EXPECT_EQ(byPID.count(), 1);

    // After the first refresh exactly one repeating entry is registered, at the refresh interval.
    ASSERT_EQ(machine.scheduler->entries.size(), 1u);
    EXPECT_TRUE(machine.scheduler->entries[0].repeats);
    EXPECT_EQ(machine.scheduler->entries[0].when, ProcessMonitor::refreshInterval);
    EXPECT_EQ(ProcessMonitor::refreshInterval, std::chrono::milliseconds(3000));

    // A tick with an unchanged table announces stats and groups but not byPID.
    machine.scheduler->fire(ProcessMonitor::refreshInterval);
    waitForRefresh(monitor);
    EXPECT_EQ(machine.reads, 2);
    EXPECT_EQ(stats.count(), 2);
    EXPECT_EQ(groups.count(), 2);
    EXPECT_EQ(byPID.count(), 1);

    // Any changed figure of any process is a change.
    machine.processes[1].cpu = 0.5;
    machine.scheduler->fire(ProcessMonitor::refreshInterval);
    waitForRefresh(monitor);
    EXPECT_EQ(byPID.count(), 2);
    EXPECT_DOUBLE_EQ(monitor.byPID().at(101).cpu, 0.5);

    monitor.start(); // once only
    // A second start reloads no launch items and adds no second timer.
    EXPECT_EQ(launch.count(), 1);
    EXPECT_EQ(machine.scheduler->entries.size(), 1u);
}

// Each handler reads the getter while its signal is being handled, so the monitor must store each
// new value before emitting it.
TEST(ProcessMonitor, ObserversReadTheNewValueWhenAnnounced)
{
    FakeMachine machine;
    ProcessMonitor monitor(machine.options());
    size_t groupsSeen = 0, byPIDSeen = 0;
    uint64_t statsSeen = 0;
    // Starts true so that a final false shows the last refreshingChanged seen was the off edge.
    bool refreshingSeen = true;
    QObject::connect(&monitor, &ProcessMonitor::groupsChanged, [&] { groupsSeen = monitor.groups().size(); });
    QObject::connect(&monitor, &ProcessMonitor::byPIDChanged, [&] { byPIDSeen = monitor.byPID().size(); });
    QObject::connect(&monitor, &ProcessMonitor::statsChanged, [&] { statsSeen = monitor.stats().total; });
    QObject::connect(&monitor, &ProcessMonitor::refreshingChanged, [&] { refreshingSeen = monitor.isRefreshing(); });
    monitor.refresh();
    // refreshingChanged is already delivered, with isRefreshing true, by the time refresh returns.
    EXPECT_TRUE(refreshingSeen);
    waitForRefresh(monitor);
    EXPECT_EQ(groupsSeen, 2u);
    EXPECT_EQ(byPIDSeen, 2u);
    EXPECT_EQ(statsSeen, 1000u);
    EXPECT_FALSE(refreshingSeen);
}

TEST(ProcessMonitor, RefreshAskedForWhileOneRunsIsDropped)
{
    FakeMachine machine;
    machine.hold = true;
    ProcessMonitor monitor(machine.options());
    QSignalSpy refreshing(&monitor, &ProcessMonitor::refreshingChanged);
    monitor.refresh();
    monitor.refresh();
    machine.scheduler->fire(ProcessMonitor::refreshInterval);
    monitor.refresh();
    machine.release();
    waitForRefresh(monitor);
    EXPECT_EQ(machine.reads, 1);
    EXPECT_EQ(refreshing.count(), 2); // on, off
    // Once the first refresh has finished, a new one is accepted and reads again.
    monitor.refresh();
    waitForRefresh(monitor);
    EXPECT_EQ(machine.reads, 2);
}

TEST(ProcessMonitor, DestroyingWhileARefreshRunsWaitsForIt)
{
    FakeMachine machine;
    machine.hold = true;
    std::thread releaser;
    {
        ProcessMonitor monitor(machine.options());
        monitor.refresh();
        // Released from elsewhere while (or before) the destructor waits.
        releaser = std::thread([&] { machine.release(); });
    }
    releaser.join();
    QCoreApplication::processEvents(); // the posted result finds no monitor
    EXPECT_EQ(machine.reads, 1);
}

// An empty process list clears groups and byPID yet still emits statsChanged once.
TEST(ProcessMonitor, FailedSnapshotEmptiesTheListsButPublishesStats)
{
    FakeMachine machine;
    ProcessMonitor monitor(machine.options());
    monitor.refresh();
    waitForRefresh(monitor);
    ASSERT_EQ(monitor.groups().size(), 2u);
    machine.processes.clear();
    QSignalSpy stats(&monitor, &ProcessMonitor::statsChanged);
    monitor.refresh();
    waitForRefresh(monitor);
    EXPECT_TRUE(monitor.groups().empty());
    EXPECT_TRUE(monitor.byPID().empty());
    EXPECT_EQ(stats.count(), 1);
}

// Demo start publishes the built-in samples synchronously: no read, no timer, no launch items, and
// refreshing stays off.
TEST(ProcessMonitor, DemoPublishesTheSamplesOnceAndQuitsNothing)
{
    FakeMachine machine;
    ProcessMonitor monitor(machine.options(true));
    QSignalSpy launch(&monitor, &ProcessMonitor::launchItemsChanged);
    monitor.start();
    EXPECT_EQ(monitor.stats().app, Demo::memory().app);
    EXPECT_EQ(monitor.stats().pressure, 2);
    ASSERT_EQ(monitor.groups().size(), 6u);
    EXPECT_EQ(monitor.groups()[0].id, "Xcode");
    EXPECT_EQ(monitor.byPID().size(), 22u);
    for (int32_t pid : {501, 600, 613, 701, 702, 801, 802, 901, 951, 981})
        EXPECT_TRUE(monitor.byPID().contains(pid)) << pid;
    EXPECT_EQ(monitor.byPID().at(501).uid, me);
    EXPECT_EQ(launch.count(), 0);
    EXPECT_TRUE(monitor.launchItems().empty());
    EXPECT_FALSE(monitor.isRefreshing());
    EXPECT_TRUE(machine.scheduler->entries.empty());
    EXPECT_EQ(machine.reads, 0);

    // The first QuitResult field counts quits carried out, the second the rest; in demo mode all
    // three keys, including the unknown 9999, fall in the second and nothing is signalled.
    EXPECT_EQ(monitor.quit(keys({501, 600, 9999}), true), (ProcessMonitor::QuitResult{0, 3}));
    EXPECT_TRUE(machine.signals.empty());
    EXPECT_TRUE(machine.scheduler->entries.empty()); // no refresh after a demo quit
}

TEST(ProcessMonitor, QuitRefusesWithoutASignal)
{
    FakeMachine machine;
    // The test process's own pid, so quitting it would end the test run.
    const int32_t self = static_cast<int32_t>(::getpid());
    ProcInfo kernelThread = proc(300, me, "kworker/0:1");
    kernelThread.kernelThread = true;
    ProcInfo unconfirmed = proc(301, me, "vanished");
    // startTime 0, while keys({301}) asks for start time 1301.
    unconfirmed.startTime = 0;
    machine.processes = {proc(1, me, "init"),           proc(200, me + 1, "other"), proc(201, 0, "rootd"),
                         proc(202, me, "kernel_task"), proc(203, me, "WindowServer"), proc(204, me, "Tarnwick"),
                         proc(self, me, "tests"),       kernelThread,              unconfirmed,
                         proc(0, me, "sched")};
    ProcessMonitor monitor(machine.options());
    // apply installs the table directly, without a background read or the scheduler.
    monitor.apply(machine.processes);
    struct Case { const char* why; int32_t pid; };
    const Case cases[] = {
        {"not in the snapshot", 99999},     {"pid 1", 1},           {"pid 0", 0},
        {"another user", 200},              {"root", 201},          {"kernel_task", 202},
        {"WindowServer", 203},              {"Tarnwick", 204},      {"this process", self},
        {"kernel thread", 300},             {"identity unknown", 301},
    };
    for (const Case& c : cases) {
        for (bool force : {false, true}) {
            EXPECT_EQ(monitor.quit(keys({c.pid}), force), (ProcessMonitor::QuitResult{0, 1})) << c.why;
        }
    }
    EXPECT_TRUE(machine.signals.empty());
    EXPECT_TRUE(machine.terminations.empty());
}

TEST(ProcessMonitor, QuitSignalsOnlyTheProcessThatWasMarked)
{
    struct Case {
        const char* why;
        std::vector<ProcInfo> now; // the snapshot when the quit runs
    };
    ProcInfo newcomer = proc(100, me, "editor");
    newcomer.startTime = 9000; // the marked editor ended; its pid went to a new process
    ProcInfo stranger = proc(100, me + 1, "editor"); // the pid now names another user's process
    ProcInfo strangerLater = stranger;
    strangerLater.startTime = 9000;
    const Case cases[] = {
        {"same pid, new start time", {newcomer}},
        {"pid gone", {proc(101, me, "zsh")}},
        {"pid of another user", {stranger}},
        {"pid of another user, started later", {strangerLater}},
    };
    for (const Case& c : cases) {
        for (bool force : {false, true}) {
            // A fresh machine and monitor for each case and force value, so recorded signals never
            // carry over.
            FakeMachine machine;
            ProcessMonitor monitor(machine.options());
            monitor.apply({proc(100, me, "editor")});
            // Taken from the monitor's table, so the key carries start time 1100.
            const std::vector<ProcessKey> marked{monitor.byPID().at(100).key()};
            monitor.apply(c.now);
            EXPECT_EQ(monitor.quit(marked, force), (ProcessMonitor::QuitResult{0, 1})) << c.why;
            EXPECT_TRUE(machine.signals.empty()) << c.why;
        }
    }
}

TEST(ProcessMonitor, RunningAsRootQuitsNoRootProcess)
{
    FakeMachine machine;
    machine.processes = {proc(500, 0, "rootjob")};
    auto options = machine.options();
    options.currentUid = 0;
    ProcessMonitor monitor(std::move(options));
    monitor.apply(machine.processes);
    EXPECT_EQ(monitor.quit(keys({500}), true), (ProcessMonitor::QuitResult{0, 1}));
    EXPECT_TRUE(machine.signals.empty());
    EXPECT_FALSE(monitor.mayQuit(monitor.byPID().at(500)));
    EXPECT_FALSE(monitor.explain(monitor.byPID().at(500)).canQuit);
}

TEST(ProcessMonitor, DemoSamplesAreQuittableAlsoAsRoot)
{
    for (const uint32_t uid : {0u, me}) {
        FakeMachine machine;
        auto options = machine.options(true);
        options.currentUid = uid;
        ProcessMonitor monitor(std::move(options));
        monitor.start();
        ASSERT_EQ(monitor.byPID().size(), 22u);
        for (const auto& [pid, p] : monitor.byPID()) {
            EXPECT_EQ(p.uid, uid);
            EXPECT_TRUE(monitor.mayQuit(p)) << pid;
            const auto e = monitor.explain(p);
            EXPECT_TRUE(e.canQuit) << pid;
            EXPECT_EQ(e.loss.find("Owned by"), std::string::npos) << e.loss;
        }
        // Quitting them still does nothing.
        EXPECT_EQ(monitor.quit({monitor.byPID().at(501).key()}, false), (ProcessMonitor::QuitResult{0, 1}));
        EXPECT_TRUE(machine.signals.empty());
    }
}

TEST(ProcessMonitor, QuitSignalsInOrderAndRefreshesLater)
{
    FakeMachine machine;
    machine.processes = {proc(100, me, "a"), proc(101, me, "b"), proc(102, me, "c")};
    ProcessMonitor monitor(machine.options());
    monitor.apply(machine.processes);
    EXPECT_EQ(monitor.quit(keys({102, 100}), false), (ProcessMonitor::QuitResult{2, 0}));
    EXPECT_EQ(monitor.quit(keys({101}), true), (ProcessMonitor::QuitResult{1, 0}));
    EXPECT_EQ(machine.signals,
              (std::vector<std::pair<int32_t, int>>{{102, SIGTERM}, {100, SIGTERM}, {101, SIGKILL}}));

    machine.outcome = SignalOutcome::vanished; // ended, or its pid reused, since the snapshot
    EXPECT_EQ(monitor.quit(keys({100, 101}), false), (ProcessMonitor::QuitResult{0, 2}));

    // Every quit schedules one refresh 1.5 s later, the empty one too.
    EXPECT_EQ(monitor.quit(keys({}), false), (ProcessMonitor::QuitResult{0, 0}));
    size_t delayed = 0;
    // Adds one for each one-shot entry at the after-quit delay; the four quit calls above leave
    // four.
    for (const auto& e : machine.scheduler->entries)
        delayed += !e.repeats && e.when == ProcessMonitor::refreshAfterQuit;
    EXPECT_EQ(delayed, 4u);
    EXPECT_EQ(ProcessMonitor::refreshAfterQuit, std::chrono::milliseconds(1500));
    machine.scheduler->fire(ProcessMonitor::refreshAfterQuit);
    // The first fired task starts a refresh; the other three arrive while it is running.
    EXPECT_TRUE(monitor.isRefreshing());
    waitForRefresh(monitor);
    EXPECT_EQ(machine.reads, 1); // the four fired together; three were dropped
}

TEST(ProcessMonitor, DelayedRefreshOutlivingTheMonitorDoesNothing)
{
    FakeMachine machine;
    {
        ProcessMonitor monitor(machine.options());
        monitor.quit(keys({}), false);
    }
    machine.scheduler->fire(ProcessMonitor::refreshAfterQuit);
    EXPECT_EQ(machine.reads, 0);
}

TEST(ProcessMonitor, RegularApplicationsAreAskedToQuitInsteadOfSignalled)
{
    FakeMachine machine;
    machine.processes = {proc(100, me, "App"), proc(101, me, "agent")};
    machine.running = {{100, "App", true}, {101, "Agent", false}};
    ProcessMonitor monitor(machine.options());
    monitor.apply(machine.processes);
    EXPECT_EQ(monitor.quit(keys({100}), true), (ProcessMonitor::QuitResult{1, 0}));
    machine.applicationAgrees = false;
    // An application that declines to quit counts as a failed quit.
    EXPECT_EQ(monitor.quit(keys({100}), false), (ProcessMonitor::QuitResult{0, 1}));
    EXPECT_EQ(machine.terminations, (std::vector<std::pair<int32_t, bool>>{{100, true}, {100, false}}));
    EXPECT_EQ(monitor.quit(keys({101}), false), (ProcessMonitor::QuitResult{1, 0})); // not regular: a signal
    EXPECT_EQ(machine.signals, (std::vector<std::pair<int32_t, int>>{{101, SIGTERM}}));
}

TEST(ProcessMonitor, ExplainGathersFromTheLatestSnapshot)
{
    FakeMachine machine;
    ProcInfo shell = proc(50, me, "zsh");
    ProcInfo app = proc(60, me, "Foo");
    app.bundlePath = "/Applications/Foo.app";
    app.path = "/Applications/Foo.app/Contents/MacOS/Foo";
    ProcInfo service = proc(61, me, "Svc");
    service.path = "/opt/x/Svc.xpc/Contents/MacOS/Svc";
    service.responsiblePID = 60;
    ProcInfo typed = proc(70, me, "tool");
    typed.ppid = 50;
    typed.path = "/home/someone/bin/tool";
    ProcInfo editor = proc(100, me, "editor");
    machine.processes = {shell, app, service, typed, editor};
    machine.running = {{60, "Foo", true}};
    ProcessMonitor monitor(machine.options());
    monitor.start();
    waitForRefresh(monitor);

    const auto forService = monitor.explain(monitor.byPID().at(61));
    EXPECT_EQ(forService.who, "Spawned for Foo (PID 60) — it counts toward that app.");
    EXPECT_EQ(forService.what, "Process at /opt/x/Svc.xpc/Contents/MacOS/Svc."); // no bundle of its own

    const auto forApp = monitor.explain(monitor.byPID().at(60));
    EXPECT_EQ(forApp.what, "Foo — an app you have open.");
    EXPECT_EQ(forApp.safety, tarnwick::engine::Safety::caution);

    // ppid 50 points at the shell, so the parent is named; the path under home /home/someone is
    // shown as ~/bin/tool.
    EXPECT_EQ(monitor.explain(monitor.byPID().at(70)).who, "A command typed in a terminal (parent: zsh, PID 50).");
    EXPECT_EQ(monitor.explain(monitor.byPID().at(70)).what,
              "A program running from your home folder (~/bin/tool) — likely a dev tool or something you built.");
    EXPECT_EQ(monitor.explain(monitor.byPID().at(100)).who,
              "launchd, from the user Launch Agent “org.editor” (~/Library/LaunchAgents/e.plist). It starts "
              "automatically at login.");
    EXPECT_TRUE(monitor.explain(monitor.byPID().at(100)).canQuit);
}

TEST(ProcessMonitor, ReadingThatThrowsOnlyEndsTheRefresh)
{
    FakeMachine machine;
    auto options = machine.options();
    options.read = []() -> ProcessMonitor::Reading { throw std::runtime_error("unreadable"); };
    ProcessMonitor monitor(std::move(options));
    monitor.apply(machine.processes);
    QSignalSpy stats(&monitor, &ProcessMonitor::statsChanged);
    QSignalSpy groups(&monitor, &ProcessMonitor::groupsChanged);
    monitor.refresh();
    waitForRefresh(monitor);
    EXPECT_EQ(stats.count(), 0);
    EXPECT_EQ(groups.count(), 0);
    EXPECT_EQ(monitor.byPID().size(), 2u); // the last good table stays
    EXPECT_EQ(monitor.stats().total, MemStats::initial().total);
}

// The programs that the desktop names for its session reach the monitor from
// the watch's own thread; from then on they are neither marked nor quit, and
// explained by their role.
TEST(ProcessMonitor, ProgramsTheDesktopNamesAreNeverQuit)
{
    using tarnwick::platform::SessionRole;
    FakeMachine machine;
    machine.processes.push_back(proc(102, me, "mytray", 7));
    ProcessMonitor monitor(machine.options());
    QSignalSpy session(&monitor, &ProcessMonitor::sessionChanged);
    monitor.start();
    waitForRefresh(monitor);
    // A copy taken before the session report, so mayQuit, explain and quit are asked about the
    // very process the desktop names, with the same start time.
    const ProcInfo tray = monitor.byPID().at(102);
    EXPECT_TRUE(monitor.mayQuit(tray));
    ASSERT_TRUE(machine.sessionChanged);
    // Calls the stored callback on a separate thread, then waits up to 5 s for sessionChanged to
    // be delivered through the event loop.
    std::thread([&] { machine.sessionChanged({{102, tray.startTime, SessionRole::trayHost}}); }).join();
    EXPECT_TRUE(session.wait(5000));
    EXPECT_FALSE(monitor.mayQuit(tray));
    EXPECT_EQ(monitor.explain(tray).safety, tarnwick::engine::Safety::risky);
    EXPECT_EQ(monitor.explain(tray).what, ProcessKnowledge::roleTexts(SessionRole::trayHost).what);
    EXPECT_EQ(monitor.quit({tray.key()}, false), (ProcessMonitor::QuitResult{0, 1}));
    EXPECT_TRUE(machine.signals.empty());
}

// Demo mode watches no desktop.
TEST(ProcessMonitor, DemoWatchesNoDesktop)
{
    FakeMachine machine;
    ProcessMonitor monitor(machine.options(true));
    monitor.start();
    // watchSession was never called, so the stored callback stays empty.
    EXPECT_FALSE(machine.sessionChanged);
}
