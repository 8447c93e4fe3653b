#include "Tarnwick/engine/Shell.h"
#include "Tarnwick/engine/ShellKeeper.h"
#include "support/Fixture.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <cstring>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick::engine;
using namespace tarnwick::test;
using Clock = std::chrono::steady_clock;

namespace {
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}
Shell::Result sh(const std::string& script, double timeout, double grace = Shell::terminationGraceSeconds)
{
    return Shell::run("/bin/sh", {"-c", script}, timeout, grace);
}

// The pid a script wrote to `file`; 0 when none.
pid_t recordedPid(const std::string& file)
{
    for (int i = 0; i < 50; ++i) {
        if (exists(file)) {
            const std::string text = readFile(file);
            if (!text.empty() && text.back() == '\n')
                return pid_t(std::atol(text.c_str()));
        }
        ::usleep(10'000);
    }
    return 0;
}

// Whether the process ends (or is only a zombie left to be reaped) within a second.
bool goneSoon(pid_t pid)
{
    for (int i = 0; i < 100; ++i) {
        if (::kill(pid, 0) != 0)
            return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z')
            return true;
        ::usleep(10'000);
    }
    return false;
}

// Tidies up after a case: kills what the scripts recorded, if still there.
void killRecorded(const std::vector<std::string>& pidFiles)
{
    for (const auto& file : pidFiles)
        if (exists(file))
            if (const pid_t pid = pid_t(std::atol(readFile(file).c_str())); pid > 1)
                ::kill(pid, SIGKILL);
}

// The keeper program built with this copy, as looked up before any case chose one.
const std::string builtKeeper = Shell::keeperProgram();

// Every case runs twice: with the keeper program, and with the keeper forked
// from this process, as where no keeper program is found.
class ShellRun : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { Shell::setKeeperProgram(GetParam() ? builtKeeper : std::string()); }
    void TearDown() override { Shell::setKeeperProgram(builtKeeper); }
};

INSTANTIATE_TEST_SUITE_P(Keeper, ShellRun, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) { return param.param ? "program" : "forked"; });

} // namespace

// A run leaves the caller's memory alone. A keeper forked from the program
// would make every page it holds copy-on-write, and the next write to each
// would fault: on a window's backing store and heap, at every refresh.
TEST(Shell, RunsDontMakeTheCallersMemoryCopyOnWrite)
{
    ASSERT_FALSE(builtKeeper.empty()) << "the keeper program built with the tests isn't found";
    constexpr size_t size = size_t(32) << 20;
    const long pages = long(size) / ::sysconf(_SC_PAGESIZE);
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    ::madvise(block, size, MADV_NOHUGEPAGE); // a fault per page, not per huge page
    std::memset(block, 1, size);             // every page in place
    const auto faultsWriting = [&](int value) {
        rusage before {}, after {};
        ::getrusage(RUSAGE_THREAD, &before);
        std::memset(block, value, size);
        ::getrusage(RUSAGE_THREAD, &after);
        return after.ru_minflt - before.ru_minflt;
    };
    EXPECT_LT(faultsWriting(2), pages / 8) << "the pages weren't in place to begin with";
    ASSERT_EQ(Shell::run("/bin/echo", {"hello"}, 10).output, "hello\n");
    EXPECT_LT(faultsWriting(3), pages / 8) << "writing " << pages << " pages after a run faulted";
    ::munmap(block, size);
}

TEST_P(ShellRun, ExitStatusAndOutput)
{
    struct Case { const char* script; int status; const char* output; };
    const Case cases[] = {
        {"printf 'hello\\nworld'", 0, "hello\nworld"},
        {"echo out; echo err >&2; exit 3", 3, "out\n"},
        {"kill -9 $$", 9, ""},
        {"read line; echo \"[$line]\"", 0, "[]\n"}, // standard input is empty
    };
    for (const Case& c : cases) {
        const auto result = sh(c.script, 10);
        EXPECT_EQ(result.status, c.status) << c.script;
        EXPECT_EQ(result.output, c.output) << c.script;
    }
}

TEST_P(ShellRun, ArgumentsPassVerbatimWithoutAShell)
{
    const auto result = Shell::run("/bin/echo", {"a b", "$HOME", "*", "; rm -rf /"}, 10);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "a b $HOME * ; rm -rf /\n");
}

TEST_P(ShellRun, MissingProgramGivesMinusOneAndNoOutput)
{
    for (const char* path : {"/nonexistent/program", "", "/etc/hostname" /* not executable */, "/tmp" /* a folder */}) {
        const auto result = Shell::run(path, {}, 5);
        EXPECT_EQ(result.status, -1) << path;
        EXPECT_EQ(result.output, "") << path;
    }
}

TEST_P(ShellRun, FloodOfStandardErrorDoesNotStall)
{
    const auto start = Clock::now();
    const auto result = sh("head -c 5000000 /dev/zero >&2; exit 7", 30);
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(result.output, "");
    EXPECT_LT(secondsSince(start), 20);
}

TEST_P(ShellRun, LargeStandardOutputIsReadWhole)
{
    const auto result = sh("head -c 3000000 /dev/zero | tr '\\0' 'a'", 30);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.size(), 3'000'000u);
}

TEST_P(ShellRun, ChildPastItsTimeoutIsTerminatedAndNeverReportsZero)
{
    const auto start = Clock::now();
    const auto result = sh("echo started; sleep 30", 0.5);
    const double took = secondsSince(start);
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.output, "started\n");
    EXPECT_GE(took, 0.45);
    EXPECT_LT(took, 0.5 + Shell::terminationGraceSeconds + 1.0);
}

TEST_P(ShellRun, TimedOutChildThatExitsZeroOnTerminateStillFails)
{
    const auto result = sh("trap 'exit 0' TERM; while :; do sleep 0.05; done", 0.3);
    EXPECT_EQ(result.status, -1);
}

TEST_P(ShellRun, ChildIgnoringTerminateIsKilledAfterTheGrace)
{
    const auto start = Clock::now();
    const auto result = sh("trap '' TERM; while :; do sleep 0.05; done", 0.3, 0.5);
    const double took = secondsSince(start);
    EXPECT_NE(result.status, 0);
    EXPECT_LT(took, 0.3 + 0.5 + 1.0);
}

TEST_P(ShellRun, GrandchildHoldingThePipeDoesNotHoldTheRun)
{
    // The child exits at once; its grandchild keeps the output pipe open.
    const auto start = Clock::now();
    const auto result = sh("echo parent; (sleep 20; echo late) & exit 0", 0.5, 0.5);
    const double took = secondsSince(start);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "parent\n");
    EXPECT_LT(took, 0.5 + 0.5 + 1.0);

    // The same when the child itself outlives its deadline, and its
    // grandchild left the process group (nothing can stop that one but us).
    TempDir dir;
    const std::string pidFile = dir / "escaped";
    const auto start2 = Clock::now();
    const auto stuck = sh("(setsid sh -c 'echo $$ > " + pidFile + "; exec sleep 20' &) ; sleep 20", 0.4, 0.4);
    EXPECT_NE(stuck.status, 0);
    EXPECT_LT(secondsSince(start2), 0.4 + 0.4 + 1.0);
    killRecorded({pidFile});
}

// After a run, no process of the child's group is left, however the child
// ended: by itself, of the polite signal at its deadline, or killed after the
// grace because it ignored it.
TEST_P(ShellRun, NoProcessOfTheGroupIsLeftBehind)
{
    struct Case {
        const char* what;
        std::string script; // $1, $2: files to write the group's pids to
        double timeout;
        bool timesOut;
    };
    const Case cases[] = {
        {"the child exits, its background job runs on",
         "sleep 30 >/dev/null & echo $! > $1; sleep 30 >/dev/null & echo $! > $2; exit 0", 5, false},
        {"the child dies of the polite signal", "sleep 30 & echo $! > $1; sleep 30 & echo $! > $2; wait", 0.5, true},
        {"the child ignores the polite signal",
         "trap '' TERM; sleep 30 & echo $! > $1; sleep 30 & echo $! > $2; while :; do sleep 0.05; done", 0.5, true},
        {"a grandchild ignores the polite signal",
         "sh -c 'trap \"\" TERM; while :; do sleep 0.05; done' & echo $! > $1; sleep 30 & echo $! > $2; wait", 0.5,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::vector<std::string> pidFiles = {dir / "1", dir / "2"};
        const auto start = Clock::now();
        const auto result = Shell::run("/bin/sh", {"-c", c.script, "sh", pidFiles[0], pidFiles[1]}, c.timeout, 0.5);
        EXPECT_LT(secondsSince(start), c.timeout + 0.5 + 1.0);
        if (c.timesOut)
            EXPECT_NE(result.status, 0);
        else
            EXPECT_EQ(result.status, 0);
        for (const auto& file : pidFiles) {
            const pid_t pid = recordedPid(file);
            ASSERT_GT(pid, 1) << file;
            EXPECT_TRUE(goneSoon(pid)) << "left behind: " << pid;
        }
        killRecorded(pidFiles);
    }
}

// A descendant that left the child's process group and session
// (`setsid … &`) and holds the output pipe neither holds the run nor outlives
// it, however deep it sits and whether the child ended by itself or at its
// deadline. The program doesn't become a subreaper itself.
TEST_P(ShellRun, EscapedDescendantsNeitherHoldTheRunNorSurviveIt)
{
    // $1: the file the escaped process writes its pid to; the child waits for it.
    const std::string waitForPid = "\nwhile [ ! -s \"$1\" ]; do sleep 0.01; done";
    struct Case {
        const char* what;
        std::string script;
        double timeout;
        bool timesOut;
    };
    const Case cases[] = {
        {"a grandchild in its own session holds the pipe",
         "setsid sh -c 'echo $$ > \"$0\"; exec sleep 3600' \"$1\" &" + waitForPid + "; echo done; exit 0", 20, false},
        {"a grandchild in its own session, output closed",
         "setsid sh -c 'echo $$ > \"$0\"; exec sleep 3600' \"$1\" >/dev/null 2>&1 &" + waitForPid + "; exit 0", 20,
         false},
        {"its child, left behind when it is killed",
         "setsid sh -c 'sleep 3600 & echo $! > \"$0\"; exec sleep 3600' \"$1\" &" + waitForPid + "; exit 0", 20,
         false},
        {"started through a subshell that exits (a daemon's double fork)",
         "(setsid sh -c 'echo $$ > \"$0\"; exec sleep 3600' \"$1\" &)" + waitForPid + "; exit 0", 20, false},
        {"the child runs past its deadline",
         "setsid sh -c 'echo $$ > \"$0\"; exec sleep 3600' \"$1\" &" + waitForPid + "; sleep 3600", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string pidFile = dir / "escaped";
        const auto start = Clock::now();
        const auto result = Shell::run("/bin/sh", {"-c", c.script, "sh", pidFile}, c.timeout, 0.5);
        const double took = secondsSince(start);
        if (c.timesOut) {
            EXPECT_NE(result.status, 0);
            EXPECT_LT(took, c.timeout + 0.5 + 1.5);
        } else {
            EXPECT_EQ(result.status, 0);
            EXPECT_LT(took, 3.0) << "waited for the escaped process";
        }
        const pid_t escaped = recordedPid(pidFile);
        ASSERT_GT(escaped, 1);
        EXPECT_TRUE(goneSoon(escaped)) << "left behind: " << escaped;
        killRecorded({pidFile});
    }
    int subreaper = -1;
    ASSERT_EQ(::prctl(PR_GET_CHILD_SUBREAPER, &subreaper, 0, 0, 0), 0);
    EXPECT_EQ(subreaper, 0) << "the program itself became a subreaper";
}

// The program's own children are none of a run's business: a run neither
// collects them nor signals them.
TEST_P(ShellRun, RunsLeaveTheProgramsOwnChildrenAlone)
{
    const pid_t own = ::fork();
    ASSERT_GE(own, 0);
    if (own == 0) {
        ::pause();
        ::_exit(0);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sh("sleep 0.01 & exit 0", 10).status, 0);
    EXPECT_EQ(::waitpid(own, nullptr, WNOHANG), 0) << "still running, not collected by a run";
    ::kill(own, SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(own, &status, 0), own);
    EXPECT_TRUE(WIFSIGNALED(status));
}

// Runs on other threads at the same time hold none of each other's pipes: a
// short run ends at once while a long one started around it goes on.
TEST_P(ShellRun, ConcurrentRunsDontHoldEachOthersPipes)
{
    std::atomic<bool> stop = false;
    std::vector<std::thread> longRuns;
    for (int i = 0; i < 3; ++i)
        longRuns.emplace_back([&] {
            while (!stop)
                sh("sleep 2", 10);
        });
    for (int i = 0; i < 10; ++i) {
        const auto start = Clock::now();
        const auto result = sh("echo " + std::to_string(i), 10);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, std::to_string(i) + "\n");
        // Held pipes would keep it a second or more (until the other runs end).
        EXPECT_LT(secondsSince(start), 0.9);
    }
    stop = true;
    for (std::thread& run : longRuns)
        run.join();
}

// Output that keeps coming, from the child or from a grandchild that holds
// the pipe, neither keeps the run past deadline + grace nor fills memory.
TEST_P(ShellRun, FloodingOutputIsCappedAndEndsByDeadlinePlusGrace)
{
    struct Case {
        const char* what;
        std::string script; // $1: a file to write an escaped writer's pid to
        bool timesOut;
    };
    const Case cases[] = {
        {"the child floods past its deadline", "exec yes", true},
        {"a grandchild floods after the child exits", "yes & exit 0", false},
        {"a grandchild outside the group floods", "setsid sh -c 'echo $$ > $0; exec yes' $1 & exit 0", false},
        {"a grandchild outside the group floods past the deadline",
         "setsid sh -c 'echo $$ > $0; exec yes' $1 & sleep 30", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string pidFile = dir / "escaped";
        const auto start = Clock::now();
        const auto result = Shell::run("/bin/sh", {"-c", c.script, "sh", pidFile}, 0.5, 0.5);
        EXPECT_LT(secondsSince(start), 0.5 + 0.5 + 0.5);
        EXPECT_LE(result.output.size(), Shell::maxOutputBytes);
        EXPECT_GT(result.output.size(), 0u);
        if (c.timesOut)
            EXPECT_NE(result.status, 0);
        else
            EXPECT_EQ(result.status, 0);
        killRecorded({pidFile});
    }
}

TEST_P(ShellRun, InvalidUtf8IsReplacedNotAnError)
{
    const auto result = sh("printf 'ok \\377\\376 end'", 10);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "ok \xEF\xBF\xBD\xEF\xBF\xBD end");
}
