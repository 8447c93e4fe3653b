// Against this machine's real process table: children of the test are found,
// quit and refused through the monitor.
#include "Tarnwick/engine/Shell.h"
#include "Tarnwick/monitor/MemStats.h"
#include "Tarnwick/monitor/ProcessMonitor.h"
#include "Tarnwick/monitor/ProcessSnapshot.h"
#include "Tarnwick/platform/Processes.h"
#include "support/Fixture.h"
#include "support/HandlingChild.h"

#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <sstream>
#include <spawn.h>
#include <grp.h>
#include <sys/resource.h>
#include <algorithm>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace tarnwick::monitor;
using tarnwick::platform::Processes;
using tarnwick::platform::SignalOutcome;

namespace {

constexpr uint32_t nobody = 65534;

// A `sleep` child, run as `uid` through setpriv when this test runs as root.
// Killed and reaped when it goes.
class SleepChild {
public:
    // `program` is run with "600"; a link to sleep under another name serves too.
    explicit SleepChild(std::optional<uint32_t> uid, const std::string& program = "/bin/sleep")
    {
        std::vector<std::string> argv;
        if (uid) {
            const std::string id = std::to_string(*uid);
            argv = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
        }
        argv.insert(argv.end(), {program, "600"});
        std::vector<char*> raw;
        for (auto& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        if (::posix_spawn(&pid_, raw[0], nullptr, nullptr, raw.data(), environ) != 0)
            pid_ = -1;
        // setpriv replaces itself with sleep under the same pid: wait for that.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline
               && Processes().executablePath(pid_).value_or("").find("sleep") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // polling for the exec, not for timing
    }
    ~SleepChild()
    {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            reap();
        }
    }
    int32_t pid() const { return pid_; }
    // Waits for the child to end; the signal that ended it (0 when it exited).
    int reap()
    {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    bool running() const { return ::kill(pid_, 0) == 0; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

class ManualScheduler final : public RefreshScheduler {
public:
    void every(std::chrono::milliseconds, std::function<void()>) override {}
    void after(std::chrono::milliseconds, std::function<void()> task) override { pending.push_back(std::move(task)); }
    void fireAll()
    {
        auto due = std::move(pending);
        pending.clear();
        for (auto& task : due)
            task();
    }
    std::vector<std::function<void()>> pending;
};

void waitForRefresh(ProcessMonitor& monitor)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (monitor.isRefreshing() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(monitor.isRefreshing());
}

std::set<int32_t> psPids()
{
    const auto ps = tarnwick::engine::Shell::run("/bin/ps", {"-e", "-o", "pid="}, 10);
    std::set<int32_t> pids;
    std::istringstream in(ps.output);
    for (int32_t pid; in >> pid;)
        pids.insert(pid);
    return pids;
}

} // namespace

TEST(LiveProcesses, QuitsOwnChildrenPolitelyAndByForceAndRefusesOthers)
{
    const bool root = tarnwick::test::isRoot();
    const uint32_t user = root ? nobody : static_cast<uint32_t>(::getuid());
    SleepChild polite(root ? std::optional<uint32_t>(nobody) : std::nullopt);
    SleepChild forced(root ? std::optional<uint32_t>(nobody) : std::nullopt);
    std::optional<SleepChild> stranger;
    if (root)
        stranger.emplace(nobody - 1);
    ASSERT_GT(polite.pid(), 0);
    ASSERT_GT(forced.pid(), 0);

    auto scheduler = std::make_shared<ManualScheduler>();
    std::vector<int32_t> signalled;
    ProcessMonitor::Options options;
    options.currentUid = user;
    options.demo = false;
    options.scheduler = scheduler;
    options.loadLaunchItems = [] { return LaunchItems{}; };
    options.sendSignal = [&](const ProcInfo& p, int signal) {
        signalled.push_back(p.pid);
        return Processes().signal(p.pid, p.startTime, signal);
    };
    ProcessMonitor monitor(std::move(options));
    monitor.refresh();
    waitForRefresh(monitor);

    for (const SleepChild* child : {&polite, &forced}) {
        ASSERT_TRUE(monitor.byPID().contains(child->pid())) << child->pid();
        const ProcInfo& p = monitor.byPID().at(child->pid());
        EXPECT_EQ(p.uid, user);
        EXPECT_EQ(p.name, "sleep");
        EXPECT_EQ(p.ppid, static_cast<int32_t>(::getpid()));
        EXPECT_GT(p.startTime, 0u);
        EXPECT_TRUE(monitor.explain(p).canQuit);
    }
    const uint64_t politeStart = monitor.byPID().at(polite.pid()).startTime;
    const uint64_t forcedStart = monitor.byPID().at(forced.pid()).startTime;

    // Refused without a signal: pid 1, this test (root's, or the monitor's own), another user's child.
    std::vector<int32_t> refused{1, static_cast<int32_t>(::getpid())};
    if (stranger) {
        ASSERT_TRUE(monitor.byPID().contains(stranger->pid()));
        refused.push_back(stranger->pid());
    }
    auto keyOf = [&monitor](int32_t pid) {
        const auto found = monitor.byPID().find(pid);
        return found == monitor.byPID().end() ? ProcessKey{pid, 0} : found->second.key();
    };
    for (int32_t pid : refused)
        EXPECT_EQ(monitor.quit({keyOf(pid)}, true), (ProcessMonitor::QuitResult{0, 1})) << pid;
    EXPECT_TRUE(signalled.empty());
    if (stranger) {
        EXPECT_TRUE(stranger->running());
    }

    EXPECT_EQ(monitor.quit({{polite.pid(), politeStart}}, false), (ProcessMonitor::QuitResult{1, 0}));
    EXPECT_EQ(monitor.quit({{forced.pid(), forcedStart}}, true), (ProcessMonitor::QuitResult{1, 0}));
    EXPECT_EQ(polite.reap(), SIGTERM);
    EXPECT_EQ(forced.reap(), SIGKILL);

    // The refresh that follows a quit no longer lists them.
    ASSERT_FALSE(scheduler->pending.empty());
    scheduler->fireAll();
    EXPECT_TRUE(monitor.isRefreshing());
    waitForRefresh(monitor);
    ASSERT_FALSE(monitor.byPID().empty());
    for (const auto& [pid, start] : {std::pair{polite.pid(), politeStart}, std::pair{forced.pid(), forcedStart}}) {
        const auto found = monitor.byPID().find(pid);
        EXPECT_TRUE(found == monitor.byPID().end() || found->second.startTime != start) << pid;
    }
    // A stale record (its process gone) is refused by identity, not signalled blindly.
    signalled.clear();
    ProcInfo stale;
    stale.pid = polite.pid();
    stale.uid = user;
    stale.name = "sleep";
    stale.startTime = politeStart;
    monitor.apply({stale});
    EXPECT_EQ(monitor.quit({{polite.pid(), politeStart}}, true), (ProcessMonitor::QuitResult{0, 1}));
}

TEST(LiveProcesses, SnapshotAgreesWithPs)
{
    const auto before = psPids();
    const auto snapshot = ProcessMonitor::snapshot();
    const auto after = psPids();
    ASSERT_FALSE(snapshot.empty());
    std::set<int32_t> seen;
    for (const ProcInfo& p : snapshot) {
        EXPECT_TRUE(seen.insert(p.pid).second) << "pid twice: " << p.pid;
        EXPECT_FALSE(p.name.empty()) << p.pid;
        EXPECT_FALSE(p.path.empty()) << p.pid;
    }
    // Every process that lived through both ps runs and still lives (not a
    // zombie: one that has ended since may have been one when the snapshot
    // looked, and zombies are left out) is in the snapshot, kernel threads apart.
    const Processes table;
    for (int32_t pid : before) {
        const auto stat = table.stat(pid);
        if (after.contains(pid) && stat && !stat->kernelThread && stat->state != 'Z') {
            EXPECT_TRUE(seen.contains(pid)) << pid << " " << (stat ? stat->state : '?');
        }
    }
    // Beyond those, only short-lived ones (the ps runs themselves among them):
    // a pid that neither ps run saw ended before the second one, so it is gone
    // now. Counting them would fail on a busy machine; their being gone doesn't.
    for (int32_t pid : seen) {
        if (before.contains(pid) || after.contains(pid))
            continue;
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "pid " << pid << " seen only by the snapshot is still alive";
    }

    const auto self = std::find_if(snapshot.begin(), snapshot.end(),
                                   [](const ProcInfo& p) { return p.pid == ::getpid(); });
    ASSERT_NE(self, snapshot.end());
    EXPECT_EQ(self->path, Processes().executablePath(::getpid()));
    EXPECT_EQ(self->name, "tarnwick_monitor_tests");
    EXPECT_GT(self->memory, 0u);
    EXPECT_GT(self->startTime, 0u);
}

TEST(LiveProcesses, KernelThreadsAreLeftOut)
{
    // The kernel threads running now: flagged by the kernel, or children of kthreadd.
    const Processes table;
    std::set<int32_t> kernelThreads;
    for (int32_t pid : psPids())
        if (const auto stat = table.stat(pid); stat && stat->kernelThread)
            kernelThreads.insert(pid);
    if (kernelThreads.empty())
        GTEST_SKIP() << "no kernel thread is visible here";
    const auto snapshot = ProcessMonitor::snapshot();
    ASSERT_FALSE(snapshot.empty());
    for (const ProcInfo& p : snapshot) {
        EXPECT_FALSE(p.kernelThread) << p.pid << " " << p.name;
        EXPECT_FALSE(kernelThreads.contains(p.pid)) << p.pid << " " << p.name;
        if (p.ppid == 2) {
            const auto stat = table.stat(p.pid);
            EXPECT_FALSE(stat && stat->kernelThread) << p.pid;
        }
    }
}

TEST(LiveProcesses, MemoryFiguresAgreeWithFree)
{
    const auto free = tarnwick::engine::Shell::run("/usr/bin/free", {"-b"}, 10);
    const MemStats stats = MemStats::current();
    if (free.status != 0)
        GTEST_SKIP() << "free is not available";
    std::istringstream in(free.output);
    std::string line;
    uint64_t memTotal = 0, swapUsed = 0;
    bool haveMem = false, haveSwap = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string label;
        fields >> label;
        uint64_t total = 0, used = 0;
        if (label == "Mem:" && (fields >> total))
            memTotal = total, haveMem = true;
        if (label == "Swap:" && (fields >> total >> used))
            swapUsed = used, haveSwap = true;
    }
    ASSERT_TRUE(haveMem && haveSwap) << free.output;
    EXPECT_EQ(stats.total, memTotal);
    const uint64_t slack = 16u << 20; // swap can move between the two reads
    EXPECT_LE(stats.swapUsed, swapUsed + slack);
    EXPECT_GE(stats.swapUsed + slack, swapUsed);
    EXPECT_GE(stats.pressure, 1);
    EXPECT_GT(stats.app, 0u);
    EXPECT_GT(stats.free, 0u);
}

namespace {

// Polls (for the kernel, not for timing) until the process's state is `state`.
bool waitForState(int32_t pid, char state)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto stat = Processes().stat(pid); stat && stat->state == state)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A monitor with the real snapshot, for `user` (the caller's own when absent), after one refresh.
std::unique_ptr<ProcessMonitor> refreshedMonitor(std::optional<uint32_t> user)
{
    ProcessMonitor::Options options;
    options.currentUid = user;
    options.demo = false;
    options.scheduler = std::make_shared<ManualScheduler>();
    options.loadLaunchItems = [] { return LaunchItems{}; };
    auto monitor = std::make_unique<ProcessMonitor>(std::move(options));
    monitor->refresh();
    waitForRefresh(*monitor);
    return monitor;
}

const ProcInfo* find(const std::vector<ProcInfo>& snapshot, int32_t pid)
{
    for (const ProcInfo& p : snapshot)
        if (p.pid == pid)
            return &p;
    return nullptr;
}

} // namespace

TEST(LiveProcesses, ZombieChildIsLeftOut)
{
    // A child that ended and that this test doesn't collect yet.
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    pid_t zombie = -1;
    ASSERT_EQ(::posix_spawn(&zombie, argv[0], nullptr, nullptr, argv, environ), 0);
    ASSERT_TRUE(waitForState(zombie, 'Z'));
    const auto snapshot = ProcessMonitor::snapshot();
    ASSERT_FALSE(snapshot.empty());
    EXPECT_EQ(find(snapshot, zombie), nullptr);
    EXPECT_NE(find(snapshot, static_cast<int32_t>(::getpid())), nullptr);
    int status = 0;
    ::waitpid(zombie, &status, 0);
}

TEST(LiveProcesses, StoppedChildEndsOnQuit)
{
    // A child that handles the terminate request itself (a stopped one that
    // doesn't is ended by the kernel anyway); as nobody when this test runs
    // as root.
    const bool root = tarnwick::test::isRoot();
    const uint32_t user = root ? nobody : static_cast<uint32_t>(::getuid());
    const pid_t child = tarnwick::test::startHandlingChild(root ? std::optional<uint32_t>(nobody) : std::nullopt);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    const bool stopped = waitForState(child, 'T');

    const auto monitor = refreshedMonitor(user);
    const auto found = monitor->byPID().find(child);
    ProcessMonitor::QuitResult result;
    if (stopped && found != monitor->byPID().end())
        result = monitor->quit({found->second.key()}, false);
    // Asked politely, it acts on the request: stopped, it would hold it forever.
    const auto status = tarnwick::test::waitForEnd(child, 30);
    ASSERT_TRUE(stopped);
    ASSERT_NE(found, monitor->byPID().end());
    EXPECT_EQ(result, (ProcessMonitor::QuitResult{1, 0}));
    ASSERT_TRUE(status) << "still stopped";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == tarnwick::test::handledExitCode) << *status;
}

TEST(LiveProcesses, ProcessorShareIsRecentNotALifetimeAverage)
{
    // A child that spins for a while, then sleeps.
    constexpr double spinSeconds = 4;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        timespec start{}, now{};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        do
            ::clock_gettime(CLOCK_MONOTONIC, &now);
        while (double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9 < spinSeconds);
        ::sleep(600);
        ::_exit(0);
    }
    struct Reaper {
        pid_t pid;
        ~Reaper()
        {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{child};
    // As root, the child gets its processor even on a busy machine.
    if (tarnwick::test::isRoot())
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(child), -20);

    const auto uid = static_cast<uint32_t>(::getuid());
    const auto self = static_cast<int32_t>(::getpid());
    ProcessSnapshot::CpuHistory history;
    auto cpuOf = [&] {
        const auto snapshot = ProcessSnapshot::take(uid, ProcessSnapshot::psPath, self, &history);
        const ProcInfo* p = find(snapshot, child);
        return p ? std::optional<double>(p->cpu) : std::nullopt;
    };
    ASSERT_TRUE(cpuOf()); // new to the snapshot: ps's figure
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto spinning = cpuOf();
    ASSERT_TRUE(spinning);
    EXPECT_GT(*spinning, 50.0);
    EXPECT_LT(*spinning, 110.0);

    ASSERT_TRUE(waitForState(child, 'S')); // done spinning
    cpuOf();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto sleeping = cpuOf();
    ASSERT_TRUE(sleeping);
    EXPECT_LT(*sleeping, 5.0);
}

TEST(LiveProcesses, AnotherUsersProcessIsNamedByItsCommandLine)
{
    if (!tarnwick::test::isRoot())
        GTEST_SKIP() << "needs root to run a child as another user and to observe it as a third";
    // A program whose name the kernel cuts to 15 characters, run as nobody.
    tarnwick::test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string program = dir / "a-long-named-sleep-program";
    tarnwick::test::writeFile(program, tarnwick::test::readFile("/bin/sleep"));
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    SleepChild stranger(nobody, program);
    ASSERT_GT(stranger.pid(), 0);

    // Observed by an ordinary user (not nobody), who can't read its exe link.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t observer = ::fork();
    ASSERT_GE(observer, 0);
    if (observer == 0) {
        ::close(pipe[0]);
        const gid_t other = nobody - 1;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(other, other, other) != 0 || ::setresuid(other, other, other) != 0)
            ::_exit(3);
        const Processes table;
        const std::string line = std::to_string(stranger.pid()) + " 1 " + std::to_string(nobody)
            + " 100 0.0 00:01 a-long-named-sl";
        const auto seen = ProcessSnapshot::fromPsOutput(line, table, other);
        std::string answer = table.executablePath(stranger.pid()) ? "readable\n" : "";
        if (seen.size() == 1)
            answer += seen[0].path + "\n" + seen[0].name + "\n";
        (void)!::write(pipe[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<size_t>(got));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(observer, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(answer, program + "\na-long-named-sleep-program\n");
}

TEST(LiveProcesses, NoPsRunOfItsOwnIsListed)
{
    const auto self = static_cast<int32_t>(::getpid());
    // The program's own ps runs: ps under this process, or under a copy of it
    // (a child with its name) or its keeper program that runs the command;
    // and those copies and keepers.
    auto own = [self](const std::vector<ProcInfo>& snapshot) {
        const auto me = std::find_if(snapshot.begin(), snapshot.end(), [self](const ProcInfo& p) { return p.pid == self; });
        std::set<int32_t> psParents, copies;
        for (const ProcInfo& p : snapshot)
            if (p.name == "ps")
                psParents.insert(p.ppid);
        for (const ProcInfo& p : snapshot)
            // One that ended before it was read carries ps's name, cut to 15 characters.
            if (me != snapshot.end() && p.ppid == self && psParents.contains(p.pid)
                && (p.name.substr(0, 15) == me->name.substr(0, 15) || p.name == "tarnwick-keeper"))
                copies.insert(p.pid);
        return copies.size() + std::count_if(snapshot.begin(), snapshot.end(), [&](const ProcInfo& p) {
                   return p.name == "ps" && (p.ppid == self || copies.contains(p.ppid));
               });
    };
    // ps lists itself: without the program's own pid it shows.
    EXPECT_GE(own(ProcessSnapshot::take(static_cast<uint32_t>(::getuid()))), 1u);
    EXPECT_EQ(own(ProcessMonitor::snapshot()), 0u);

    const auto monitor = refreshedMonitor(std::nullopt);
    ASSERT_FALSE(monitor->byPID().empty());
    std::vector<ProcInfo> listed;
    for (const auto& [pid, p] : monitor->byPID())
        listed.push_back(p);
    EXPECT_EQ(own(listed), 0u);
}
