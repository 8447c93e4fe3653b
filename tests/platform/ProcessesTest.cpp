/*
 * Checks Processes, which reads a process's executable path, stat fields, memory footprint and
 * command path from a proc root, and signals a process only when its pid and start time still
 * match. It also checks the procValueBytes and readProcFile helpers, runningApplications and
 * lastPathComponent. Real children are started with posix_spawn, polled until their exec has
 * happened, then killed and reaped. Tests built on a TempDir hand Processes that folder as its
 * root and write fake stat and cmdline files into it.
 */
#include "Tarnwick/platform/MemoryInfo.h"
#include "Tarnwick/platform/ProcFile.h"
#include "Tarnwick/platform/Processes.h"
#include "Tarnwick/platform/RunningApplications.h"
#include "support/Fixture.h"
#include "support/HandlingChild.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawn so each child inherits this test's environment.
extern char** environ;

using namespace tarnwick::platform;
using namespace tarnwick::test;

namespace {

// Returns -1 when posix_spawn fails. args is taken by value so that inserting the program as
// argv[0] leaves the caller's vector alone.
pid_t spawn(const std::string& program, std::vector<std::string> args)
{
    args.insert(args.begin(), program);
    // raw holds pointers into the strings of args, so args must not change size after this loop.
    std::vector<char*> raw;
    for (auto& a : args)
        raw.push_back(a.data());
    // posix_spawn needs argv to end with a null pointer.
    raw.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, raw.data(), environ) != 0)
        return -1;
    return pid;
}

// Retries waitpid when it is interrupted by a signal. Returns the signal that killed the child, or
// 0 if it exited normally, so a child ended by SIGTERM yields SIGTERM.
int reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Polls until the child runs a program named like `program` (exec done).
void waitForExec(const Processes& processes, pid_t pid, const std::string& program)
{
    // On timeout the loop just stops, and the caller's later checks report the failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Before exec, the child still runs this test binary, so the names differ and polling
    // continues. Only last components are compared, which tolerates a resolved path such as a
    // symlinked /bin. A missing path becomes "" and keeps the loop going.
    while (lastPathComponent(processes.executablePath(pid).value_or("")) != lastPathComponent(program)
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

TEST(Processes, ReadsThisProcess)
{
    const Processes processes;
    const auto self = static_cast<int32_t>(::getpid());
    // readlink doesn't NUL-terminate, so the buffer starts zeroed and one byte is held back for
    // the terminator.
    char link[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", link, sizeof link - 1), 0);
    EXPECT_EQ(processes.executablePath(self), std::string(link));
    const auto stat = processes.stat(self);
    ASSERT_TRUE(stat);
    EXPECT_GT(stat->startTime, 0u);
    EXPECT_FALSE(stat->kernelThread);
    // Start time and uptime are both in clock ticks, read one after the other, so one tick of
    // slack is allowed.
    EXPECT_LE(stat->startTime, processes.uptimeTicks().value_or(0) + 1);
    EXPECT_GT(processes.footprint(self).value_or(0), 0u);
    // A negative pid and a pid above any real one must both give nullopt, not an error.
    EXPECT_EQ(processes.executablePath(-1), std::nullopt);
    EXPECT_EQ(processes.stat(999'999'999), std::nullopt);
}

TEST(Processes, RecognisesKernelThreads)
{
    // On Linux, pid 2 is normally kthreadd, but inside a container or pid namespace it may be
    // another process or absent, so the test skips there.
    const auto comm = readProcFile("/proc/2/comm");
    if (!comm || *comm != "kthreadd\n")
        GTEST_SKIP() << "the kernel's thread daemon is not visible here";
    const Processes processes;
    const auto stat = processes.stat(2);
    ASSERT_TRUE(stat);
    EXPECT_TRUE(stat->kernelThread);
    EXPECT_EQ(processes.executablePath(2), std::nullopt);
    EXPECT_EQ(processes.footprint(2), std::nullopt);
    // Even signal 0, which only probes, is refused for a kernel thread.
    EXPECT_EQ(processes.signal(2, stat->startTime, 0), SignalOutcome::refused);
}

TEST(Processes, ExecutableRemovedSinceStartKeepsItsPath)
{
    TempDir dir;
    const std::string copy = dir / "sleeper";
    // A private copy of sleep lets the test unlink the executable while it runs.
    writeFile(copy, readFile("/bin/sleep"));
    ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
    const pid_t pid = spawn(copy, {"600"});
    ASSERT_GT(pid, 0);
    const Processes processes;
    waitForExec(processes, pid, copy);
    // Once the file is gone, the kernel's exe link reads as the old path with " (deleted)"
    // appended.
    ASSERT_EQ(::unlink(copy.c_str()), 0);
    EXPECT_EQ(processes.executablePath(pid), copy); // without " (deleted)"
    ::kill(pid, SIGKILL);
    reap(pid);
}

TEST(Processes, SignalsOnlyTheProcessWithThatIdentity)
{
    const Processes processes;
    const pid_t pid = spawn("/bin/sleep", {"600"});
    ASSERT_GT(pid, 0);
    waitForExec(processes, pid, "/bin/sleep");
    const auto stat = processes.stat(pid);
    ASSERT_TRUE(stat);

    // A start time one tick later stands for the pid now belonging to another process, so nothing
    // is sent and the child stays alive, as the kill 0 check confirms.
    EXPECT_EQ(processes.signal(pid, stat->startTime + 1, SIGKILL), SignalOutcome::vanished); // a reused pid
    EXPECT_EQ(::kill(pid, 0), 0);
    // Pid 1, 0 and negative pids are refused; for kill, 0 and negatives would address process
    // groups.
    EXPECT_EQ(processes.signal(1, 1, SIGKILL), SignalOutcome::refused);
    EXPECT_EQ(processes.signal(0, 0, SIGKILL), SignalOutcome::refused);
    EXPECT_EQ(processes.signal(-5, 0, SIGKILL), SignalOutcome::refused);
    // A Processes reading a root other than the real proc is refused, so fake files can never
    // drive a real signal.
    EXPECT_EQ(Processes("/tmp").signal(pid, stat->startTime, SIGKILL), SignalOutcome::refused); // a fixture root

    EXPECT_EQ(processes.signal(pid, stat->startTime, SIGTERM), SignalOutcome::sent);
    EXPECT_EQ(reap(pid), SIGTERM);
    // After the reap, the pid no longer names that process, so a repeat send reports vanished.
    EXPECT_EQ(processes.signal(pid, stat->startTime, SIGTERM), SignalOutcome::vanished);
}

// A program that handles the terminate request itself (as most servers and
// interpreters do): stopped, the request waits until it runs again.
TEST(Processes, StoppedProcessActsOnTerminate)
{
    const pid_t pid = startHandlingChild();
    ASSERT_GT(pid, 0);
    const Processes processes;
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    auto stat = processes.stat(pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // 'T' is the stopped state in the stat line; polling stops once it appears, the process
    // disappears, or ten seconds pass.
    while (stat && stat->state != 'T' && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // polling for the stop, not for timing
        stat = processes.stat(pid);
    }
    const bool stopped = stat && stat->state == 'T';
    // The signal and waitForEnd both run before any ASSERT, so a failed check can't leave the
    // child unwaited.
    const SignalOutcome outcome = stat ? processes.signal(pid, stat->startTime, SIGTERM) : SignalOutcome::failed;
    // It runs again and acts on the request.
    const auto status = waitForEnd(pid, 30);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(outcome, SignalOutcome::sent);
    ASSERT_TRUE(status) << "still stopped";
    // handledExitCode, rather than death by SIGTERM, shows that the child's own handler acted on
    // the request.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == handledExitCode) << *status;
}

TEST(Processes, ReadsStateProcessorTimeAndCommandPath)
{
    TempDir dir;
    makeDir(dir / "7");
    // The command name "a (b) c" holds spaces and parentheses, so fields must be found after the
    // last ')'. Traced: state Z, utime 250 plus stime 50 gives cpuTicks 300, and the start time is
    // 12345.
    writeFile(dir / "7/stat", "7 (a (b) c) Z 1 1 1 0 -1 4194560 0 0 0 0 250 50 0 0 20 0 1 0 12345 0 0\n");
    const auto stat = Processes(dir.path()).stat(7);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->state, 'Z');
    EXPECT_EQ(stat->cpuTicks, 300u);
    EXPECT_EQ(stat->startTime, 12345u);
    EXPECT_FALSE(stat->kernelThread);

    struct Case {
        std::string cmdline;
        std::optional<std::string> path;
    };
    const std::string missing = "/no/such/folder/tool";
    // The first cmdline keeps its embedded NULs through the length-8 string constructor; the path
    // is the text before the first NUL. An unresolvable absolute path is kept as written, a
    // relative or empty one gives nullopt, and 5000 slashes exceed any path length.
    const Case cases[] = {
        {missing + std::string("\0--flag\0", 8), missing}, // kept as it is when it can't be resolved
        {"tool\0", std::nullopt},                           // not absolute
        {"", std::nullopt},
        {std::string(5000, '/'), std::nullopt},             // longer than any path: cut short
    };
    for (const Case& c : cases) {
        writeFile(dir / "7/cmdline", c.cmdline);
        // The size is printed rather than the text, because cmdline holds NULs.
        EXPECT_EQ(Processes(dir.path()).commandPath(7), c.path) << c.cmdline.size();
    }
    // Pid 8 has no folder under the fake root.
    EXPECT_EQ(Processes(dir.path()).commandPath(8), std::nullopt); // no such process
}

TEST(ProcFile, ReadsKeyValueLines)
{
    struct Case { const char* text; const char* key; std::optional<uint64_t> bytes; };
    // Values in kB are multiplied by 1024 and unitless counts are kept as they are. The key must
    // match a whole name, so MemTotalX is passed over. A missing number, a negative number, an
    // absent key or an unparseable value gives nullopt, while 2^54 kB times 1024 is 2^64, which
    // saturates.
    const Case cases[] = {
        {"MemTotal:       16 kB\n", "MemTotal", 16 * 1024},
        {"HugePages_Total:       3\n", "HugePages_Total", 3},
        {"RssAnon:\t    7 kB\nVmSwap:\t 1 kB\n", "VmSwap", 1024},
        {"MemTotalX: 5 kB\nMemTotal: 6 kB\n", "MemTotal", 6 * 1024},
        {"MemTotal: kB\n", "MemTotal", std::nullopt},
        {"MemTotal: -5 kB\n", "MemTotal", std::nullopt},
        {"MemFree: 5 kB", "MemTotal", std::nullopt},
        {"MemTotal: 99999999999999999999 kB\n", "MemTotal", std::nullopt},
        {"MemTotal: 18014398509481984 kB\n", "MemTotal", UINT64_MAX}, // 2^54 kB saturates
    };
    for (const Case& c : cases)
        EXPECT_EQ(procValueBytes(c.text, c.key), c.bytes) << c.text;

    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Opening a FIFO for reading would normally block until a writer appears, so the expected
    // empty result shows that readProcFile avoids that wait.
    EXPECT_EQ(readProcFile(dir / "fifo"), "");          // doesn't block on a FIFO without a writer
    EXPECT_EQ(readProcFile(dir / "missing"), std::nullopt);
}

TEST(RunningApplications, NoneOnLinuxAndNamesAreLastComponents)
{
    // On Linux no applications are listed, and terminating one fails even for this process.
    EXPECT_TRUE(runningApplications().empty());
    EXPECT_FALSE(terminateApplication(static_cast<int32_t>(::getpid()), false));
    struct Case { const char* path; const char* name; };
    // Trailing slashes are dropped before taking the last component, while "/" and "" come back
    // unchanged.
    const Case cases[] = {
        {"/Applications/Foo.app", "Foo.app"}, {"/a/b/", "b"}, {"plain", "plain"}, {"/", "/"}, {"", ""}, {"//x//", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lastPathComponent(c.path), c.name) << c.path;
}
