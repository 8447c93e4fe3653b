#include "Tarnwick/monitor/ProcessMonitor.h"

#include "Tarnwick/engine/Demo.h"
#include "Tarnwick/monitor/DemoMemory.h"
#include "Tarnwick/monitor/ProcessKnowledge.h"
#include "Tarnwick/monitor/ProcessSnapshot.h"
#include "Tarnwick/platform/Home.h"

#include <QMetaObject>
#include <QPointer>

#include <csignal>
#include <system_error>
#include <sys/resource.h>
#include <unistd.h>

namespace tarnwick::monitor {

namespace {

// Background refreshes yield to the user's work.
constexpr int refreshNiceness = 10;

} // namespace

ProcessMonitor::ProcessMonitor(QObject* parent) : ProcessMonitor(Options{}, parent) {}

ProcessMonitor::ProcessMonitor(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), stats_(MemStats::initial())
{
    uid_ = options_.currentUid.value_or(static_cast<uint32_t>(::getuid()));
    ownPid_ = options_.ownPid.value_or(static_cast<int32_t>(::getpid()));
    demo_ = options_.demo.value_or(engine::Demo::enabled());
    if (options_.home.empty())
        options_.home = platform::homeDirectory();
    // Asked for every row the views draw: made once, not per question.
    caller_ = {uid_, ownPid_, options_.home, demo_, {}};
    if (!options_.read)
        // The processor times of the previous snapshot live with the reading
        // itself: one refresh at a time uses them, on the refresh thread.
        options_.read = [uid = uid_, own = ownPid_, history = std::make_shared<ProcessSnapshot::CpuHistory>()] {
            Reading reading;
            reading.stats = MemStats::current();
            reading.processes = ProcessSnapshot::take(uid, ProcessSnapshot::psPath, own, history.get());
            return reading;
        };
    if (!options_.loadLaunchItems)
        options_.loadLaunchItems = [] { return ProcessKnowledge::loadLaunchItems(); };
    if (!options_.runningApplications)
        options_.runningApplications = [] { return platform::runningApplications(); };
    if (!options_.terminateApplication)
        options_.terminateApplication = [](int32_t pid, bool force) { return platform::terminateApplication(pid, force); };
    if (!options_.sendSignal)
        options_.sendSignal = [](const ProcInfo& p, int signal) {
            return platform::Processes().signal(p.pid, p.startTime, signal);
        };
    if (!options_.scheduler)
        options_.scheduler = RefreshScheduler::timers();
    if (!options_.watchSession)
        options_.watchSession = [](std::function<void(platform::SessionPrograms)> changed) -> std::shared_ptr<void> {
            auto places = platform::DesktopPlaces::fromEnvironment();
            if (places.empty())
                return nullptr;
            return std::make_shared<platform::DesktopSessionWatcher>(std::move(places), std::move(changed));
        };
}

ProcessMonitor::~ProcessMonitor()
{
    // Stops the watch's thread first: nothing is posted to a monitor that goes.
    sessionWatch_.reset();
    if (worker_.joinable())
        worker_.join();
}

std::vector<ProcInfo> ProcessMonitor::snapshot()
{
    return ProcessSnapshot::take(static_cast<uint32_t>(::getuid()), ProcessSnapshot::psPath,
                                 static_cast<int32_t>(::getpid()));
}

void ProcessMonitor::start()
{
    if (started_)
        return;
    started_ = true;
    if (demo_) {
        stats_ = Demo::memory();
        groups_ = Demo::processGroups(uid_);
        ByPID demoByPID;
        for (const ProcGroup& g : groups_)
            for (const ProcInfo& p : g.processes)
                demoByPID.emplace(p.pid, p);
        const bool changed = demoByPID != byPID_;
        byPID_ = std::move(demoByPID);
        Q_EMIT statsChanged();
        Q_EMIT groupsChanged();
        if (changed)
            Q_EMIT byPIDChanged();
        return;
    }
    // The launch items come with the first refresh: reading them touches the
    // disk, which the main thread never waits for.
    launchItemsPending_ = true;
    sessionWatch_ = options_.watchSession([this](platform::SessionPrograms programs) {
        // The watch's thread; the monitor outlives the watch (its destructor ends it first).
        QMetaObject::invokeMethod(
            this,
            [this, programs = std::move(programs)]() mutable {
                caller_.session = std::move(programs);
                Q_EMIT sessionChanged();
            },
            Qt::QueuedConnection);
    });
    refresh();
    options_.scheduler->every(refreshInterval, [self = QPointer<ProcessMonitor>(this)] {
        if (self)
            self->refresh();
    });
}

void ProcessMonitor::refresh()
{
    if (refreshing_)
        return;
    refreshing_ = true;
    Q_EMIT refreshingChanged();
    // The previous worker posted its result and ended; reap it.
    if (worker_.joinable())
        worker_.join();
    try {
        startWorker();
    } catch (const std::system_error&) {
        // No thread to be had: this refresh is lost, the next tick tries again.
        refreshing_ = false;
        Q_EMIT refreshingChanged();
    }
}

void ProcessMonitor::startWorker()
{
    Work work{options_.read, options_.runningApplications,
              launchItemsPending_ ? options_.loadLaunchItems : std::function<LaunchItems()>()};
    worker_ = std::thread([this, work = std::move(work)] {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), refreshNiceness);
        std::optional<Prepared> prepared;
        try {
            prepared = prepare(work);
        } catch (...) {
            // Nothing escapes the thread: a failed reading only ends the refresh.
        }
        // Runs on the monitor's thread; dropped if the monitor is gone by then
        // (the destructor waits for this thread, so `this` is valid here).
        QMetaObject::invokeMethod(
            this, [this, prepared = std::move(prepared)]() mutable { finishRefresh(std::move(prepared)); },
            Qt::QueuedConnection);
    });
}

ProcessMonitor::Prepared ProcessMonitor::prepare(const Work& work)
{
    // Everything but publishing happens here, off the main thread: reading,
    // naming, indexing and grouping.
    Prepared prepared;
    if (work.loadLaunchItems)
        prepared.launchItems = work.loadLaunchItems();
    Reading reading = work.read();
    prepared.stats = reading.stats;
    ProcessGrouping::nameApplications(reading.processes, work.runningApplications());
    prepared.byPID = ProcessGrouping::index(reading.processes);
    prepared.groups = ProcessGrouping::group(std::move(reading.processes), prepared.byPID);
    return prepared;
}

void ProcessMonitor::finishRefresh(std::optional<Prepared> prepared)
{
    bool byPIDChangedNow = false;
    const bool launchItemsNow = prepared && prepared->launchItems;
    if (prepared) {
        stats_ = prepared->stats;
        if (launchItemsNow) {
            launchItems_ = std::move(*prepared->launchItems);
            launchItemsPending_ = false;
        }
        byPIDChangedNow = prepared->byPID != byPID_;
        if (byPIDChangedNow)
            byPID_.swap(prepared->byPID);
        groups_.swap(prepared->groups);
    }
    refreshing_ = false;
    if (prepared) {
        if (launchItemsNow)
            Q_EMIT launchItemsChanged();
        Q_EMIT statsChanged();
        if (byPIDChangedNow)
            Q_EMIT byPIDChanged();
        Q_EMIT groupsChanged();
    }
    Q_EMIT refreshingChanged();
    // The replaced lists go with `prepared`, after the views have redrawn.
}

void ProcessMonitor::apply(std::vector<ProcInfo> snapshot)
{
    if (storeSnapshot(std::move(snapshot)))
        Q_EMIT byPIDChanged();
    Q_EMIT groupsChanged();
}

bool ProcessMonitor::storeSnapshot(std::vector<ProcInfo> snapshot)
{
    ProcessGrouping::nameApplications(snapshot, options_.runningApplications());
    const bool changed = ProcessGrouping::reindex(byPID_, snapshot);
    groups_ = ProcessGrouping::group(std::move(snapshot), byPID_);
    return changed;
}

std::optional<platform::RunningApplication> ProcessMonitor::runningApplication(int32_t pid) const
{
    for (auto& app : options_.runningApplications())
        if (app.pid == pid)
            return app;
    return std::nullopt;
}

const ProcessKnowledge::Caller& ProcessMonitor::caller() const
{
    return caller_;
}

bool ProcessMonitor::mayQuit(const ProcInfo& process) const
{
    return ProcessKnowledge::mayQuit(process, caller());
}

ProcessMonitor::QuitResult ProcessMonitor::quit(const std::vector<ProcessKey>& keys, bool force)
{
    QuitResult result;
    if (demo_) {
        result.failed = static_cast<int>(keys.size());
        return result;
    }
    const int signal = force ? SIGKILL : SIGTERM;
    const ProcessKnowledge::Caller& who = caller();
    for (const ProcessKey& key : keys) {
        const auto found = byPID_.find(key.pid);
        // The pid now names another process than the one marked: refused.
        if (found == byPID_.end() || found->second.startTime != key.startTime
            || !ProcessKnowledge::mayQuit(found->second, who)) {
            ++result.failed;
            continue;
        }
        const ProcInfo& p = found->second;
        if (const auto app = runningApplication(p.pid); app && app->regular) {
            ++(options_.terminateApplication(p.pid, force) ? result.ok : result.failed);
            continue;
        }
        ++(options_.sendSignal(p, signal) == platform::SignalOutcome::sent ? result.ok : result.failed);
    }
    options_.scheduler->after(refreshAfterQuit, [self = QPointer<ProcessMonitor>(this)] {
        if (self)
            self->refresh();
    });
    return result;
}

ProcessExplanation ProcessMonitor::explain(const ProcInfo& process) const
{
    const auto app = runningApplication(process.pid);
    const bool isApp = app && app->regular;
    std::optional<ProcInfo> responsible;
    if (process.responsiblePID != process.pid)
        if (const auto r = byPID_.find(process.responsiblePID); r != byPID_.end())
            responsible = r->second;
    std::optional<ProcInfo> parent;
    if (const auto p = byPID_.find(process.ppid); p != byPID_.end())
        parent = p->second;
    std::optional<std::string> appName = process.appName;
    if (!appName && responsible)
        appName = responsible->appName;
    std::optional<LaunchItem> launch;
    if (const auto l = launchItems_.find(process.path); l != launchItems_.end())
        launch = l->second;
    return ProcessKnowledge::explain(process, parent, responsible, isApp, appName, launch, caller());
}

} // namespace tarnwick::monitor
