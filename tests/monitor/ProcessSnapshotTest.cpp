#include "Tarnwick/monitor/ProcessSnapshot.h"
#include "Tarnwick/platform/Processes.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

using namespace tarnwick::monitor;
using namespace tarnwick::test;
using tarnwick::platform::Processes;

namespace {

// A fake proc tree: one folder per pid with the files the snapshot reads.
struct FakeProc {
    TempDir dir;
    void add(int pid, uint64_t startTime, const std::string& exe = {}, const std::string& status = {},
             bool kernelThread = false, const std::string& comm = "x")
    {
        const std::string base = dir / std::to_string(pid);
        makeDir(base);
        setStat(pid, startTime, 'S', 0, 0, kernelThread, comm);
        if (!exe.empty())
            makeSymlink(exe, base + "/exe");
        if (!status.empty())
            writeFile(base + "/status", status);
    }
    // The stat line with a state and processor times (user, system; clock ticks).
    void setStat(int pid, uint64_t startTime, char state, uint64_t utime, uint64_t stime, bool kernelThread = false,
                 const std::string& comm = "x")
    {
        const unsigned flags = kernelThread ? 0x00208040u : 0x00400100u;
        writeFile(dir / (std::to_string(pid) + "/stat"),
                  std::to_string(pid) + " (" + comm + ") " + state + " 1 1 1 0 -1 " + std::to_string(flags)
                      + " 0 0 0 0 " + std::to_string(utime) + " " + std::to_string(stime) + " 0 0 20 0 1 0 "
                      + std::to_string(startTime) + " 0 0\n");
    }
    void setCommandLine(int pid, const std::string& arguments) { writeFile(dir / (std::to_string(pid) + "/cmdline"), arguments); }
    Processes processes() const { return Processes(dir.path()); }
};

} // namespace

TEST(ProcessSnapshot, ParsesLinesAsPsPrintsThem)
{
    struct Case {
        const char* line;
        bool parsed;
        int32_t pid, ppid;
        uint32_t uid;
        uint64_t rss;
        double cpu;
        int64_t elapsed;
        const char* command;
    };
    const Case cases[] = {
        {"  123     1   501  2048  0,5       01:02 /usr/bin/foo bar", true, 123, 1, 501, 2048, 0.5, 62, "/usr/bin/foo bar"},
        {"1 0 0 13856 0.5 09:39 process_api", true, 1, 0, 0, 13856, 0.5, 579, "process_api"},
        {"   7     2     0     0  0.0    01:02:03 kworker/0:1-events", true, 7, 2, 0, 0, 0, 3723, "kworker/0:1-events"},
        {"9 1 1000 10 12.5 2-01:02:03 Google Chrome Helper (Renderer)", true, 9, 1, 1000, 10, 12.5, 176523,
         "Google Chrome Helper (Renderer)"},
        {"9 1 1000 10 abc 05:06 name", true, 9, 1, 1000, 10, 0, 306, "name"},       // cpu not a number: 0
        {"9 1 1000 10 1.5 05:06 two  spaces", true, 9, 1, 1000, 10, 1.5, 306, "two  spaces"},
        {"9 1 1000 10 1.5 05:06  lead", true, 9, 1, 1000, 10, 1.5, 306, " lead"},    // rest kept as is
        {"+9 1 1000 10 +1.5 05:06 plus", true, 9, 1, 1000, 10, 1.5, 306, "plus"},
        {"-5 1 0 10 0 00:01 negative", true, -5, 1, 0, 10, 0, 1, "negative"},
        {"9 1 1000 10 nan 05:06 nan", true, 9, 1, 1000, 10, 0, 306, "nan"},
        {"9 1 1000 10 1.5 05:06", false},                          // six pieces
        {"9 1 1000 10 1.5 05:06 ", false},                         // nothing after the sixth separator
        {"abc 1 1000 10 1.5 05:06 letters", false},                // letters as pid
        {"9 x 1000 10 1.5 05:06 letters", false},
        // procps prints a uid of 2^31 or more as a negative number.
        {"9 1 -1 10 1.5 05:06 negative uid", true, 9, 1, 4294967295u, 10, 1.5, 306, "negative uid"},
        {"9 1 -2 10 1.5 05:06 nobody's overflow uid", true, 9, 1, 4294967294u, 10, 1.5, 306, "nobody's overflow uid"},
        {"9 1 -2147483648 10 1.5 05:06 lowest", true, 9, 1, 2147483648u, 10, 1.5, 306, "lowest"},
        {"9 1 2147483648 10 1.5 05:06 unsigned form", true, 9, 1, 2147483648u, 10, 1.5, 306, "unsigned form"},
        {"9 1 -2147483649 10 1.5 05:06 below int32", false},
        {"9 1 -0x1 10 1.5 05:06 not decimal", false},
        {"9 1 1000 1k 1.5 05:06 rss", false},
        {"9 1 4294967296 10 1.5 05:06 uid too big", false},
        {"2147483648 1 0 10 1.5 05:06 pid too big", false},
        {"9\t1 1000 10 1.5 05:06 tabbed", false},                  // only spaces separate
        {"", false},
    };
    for (const Case& c : cases) {
        const auto line = ProcessSnapshot::parseLine(c.line);
        ASSERT_EQ(line.has_value(), c.parsed) << c.line;
        if (!line)
            continue;
        EXPECT_EQ(line->pid, c.pid) << c.line;
        EXPECT_EQ(line->ppid, c.ppid) << c.line;
        EXPECT_EQ(line->uid, c.uid) << c.line;
        EXPECT_EQ(line->residentKiB, c.rss) << c.line;
        EXPECT_DOUBLE_EQ(line->cpu, c.cpu) << c.line;
        EXPECT_EQ(line->elapsed, c.elapsed) << c.line;
        EXPECT_EQ(line->command, c.command) << c.line;
    }
}

TEST(ProcessSnapshot, ParsesElapsedForms)
{
    struct Case { const char* text; int64_t seconds; };
    const Case cases[] = {
        {"05:06", 306},
        {"01:02:03", 3723},
        {"2-01:02:03", 176523},
        {"", 0},
        {"59", 59},
        {"-01:00", 60},           // empty days
        {"x-01:00", 60},          // unreadable days
        {"01:xx:03", 63},         // an unreadable piece is dropped, not counted as 0
        {"01::03", 63},           // empty pieces dropped
        {"3-", 259200},
        {"106751991167301-00:00:00", INT64_MAX}, // saturates
        {"99999999999999999999:00", 0},          // a piece too large to read is dropped
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessSnapshot::parseElapsed(c.text), c.seconds) << c.text;
}

TEST(ProcessSnapshot, OwnProcessWithUnreadablePathKeepsCommandAndResidentSize)
{
    FakeProc proc; // no exe link, no status
    proc.add(123, 500);
    const auto list = ProcessSnapshot::fromPsOutput("  123     1   501  2048  0,5       01:02 /usr/bin/foo bar\n",
                                                    proc.processes(), 501);
    ASSERT_EQ(list.size(), 1u);
    const ProcInfo& p = list[0];
    EXPECT_EQ(p.pid, 123);
    EXPECT_EQ(p.ppid, 1);
    EXPECT_EQ(p.uid, 501u);
    EXPECT_DOUBLE_EQ(p.cpu, 0.5);
    EXPECT_EQ(p.elapsed, 62);
    EXPECT_EQ(p.path, "/usr/bin/foo bar");
    EXPECT_EQ(p.name, "foo bar");
    EXPECT_EQ(p.memory, 2'097'152u);
    EXPECT_EQ(p.responsiblePID, 123);
    EXPECT_EQ(p.startTime, 500u);
    EXPECT_FALSE(p.appName);
    EXPECT_FALSE(p.bundlePath);
}

TEST(ProcessSnapshot, EnrichesFromTheProcessTable)
{
    FakeProc proc;
    const std::string status = "Name:\tx\nVmRSS:\t  900 kB\nRssAnon:\t  300 kB\nVmSwap:\t   20 kB\n";
    proc.add(10, 100, "/opt/tool/bin/tool (deleted)", status);
    proc.add(11, 100, "/Applications/Xcode.app/Contents/Developer/Applications/Simulator.app/Contents/MacOS/Simulator",
             status);
    proc.add(12, 100, "/srv/Thing.app", status);
    proc.add(13, 100, "/usr/bin/other", status); // another user's: resident size stays
    proc.add(14, 100, {}, {}, true, "kworker/0:1-events");
    proc.add(15, 100, "/bin/own-no-status");
    const std::string output = "10 1 500 4 0 00:01 tool\n"
                               "11 1 500 4 0 00:01 Simulator\n"
                               "12 1 500 4 0 00:01 Thing\n"
                               "13 1 0 4 0 00:01 other\n"
                               "14 2 0 0 0 00:01 kworker/0:1-events\n"
                               "15 1 500 4 0 00:01 own\n"
                               "16 2 0 0 0 00:01 kworker/1:2-gone\n"
                               "\n\n"
                               "0 0 0 0 0 00:01 /some/where/sched\n";
    const auto list = ProcessSnapshot::fromPsOutput(output, proc.processes(), 500);
    // Kernel threads are left out: 14 by its flags, 16 (gone before its
    // flags were read) as a child of kthreadd without an executable.
    ASSERT_EQ(list.size(), 6u);

    EXPECT_EQ(list[0].path, "/opt/tool/bin/tool"); // " (deleted)" dropped
    EXPECT_EQ(list[0].name, "tool");
    EXPECT_EQ(list[0].memory, 320u * 1024);         // RssAnon + VmSwap for the current user

    EXPECT_EQ(list[1].bundlePath, "/Applications/Xcode.app"); // the outermost bundle
    EXPECT_EQ(list[1].name, "Simulator");
    EXPECT_FALSE(list[2].bundlePath);                          // ".app" without a following "/"

    EXPECT_EQ(list[3].memory, 4u * 1024);                      // another user's: resident size

    for (const ProcInfo& p : list)
        EXPECT_FALSE(p.kernelThread) << p.pid;

    EXPECT_EQ(list[4].pid, 15);
    EXPECT_EQ(list[4].memory, 4u * 1024);                      // footprint unreadable: resident size

    EXPECT_EQ(list[5].pid, 0);
    EXPECT_EQ(list[5].name, "kernel_task");
    EXPECT_EQ(list[5].startTime, 0u);                          // not in the table: listed as ps said
}

TEST(ProcessSnapshot, PidTakenByANewcomerGetsNoneOfItsDetails)
{
    FakeProc proc;
    proc.add(20, 5000, "/usr/bin/newcomer", "RssAnon:\t1 kB\n");
    const auto list = ProcessSnapshot::fromPsOutput("20 1 500 8 0 00:01 old\n", proc.processes(), 500, 4000);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, "old");
    EXPECT_EQ(list[0].memory, 8u * 1024);
    EXPECT_EQ(list[0].startTime, 0u); // never signalled
}

TEST(ProcessSnapshot, LeavesOutZombiesAndItsOwnPsRuns)
{
    FakeProc proc;
    proc.add(30, 100, "/usr/bin/python3.11");
    proc.add(31, 100, "/usr/bin/python3.11");
    proc.setStat(31, 100, 'Z', 5, 5); // ended, not yet collected by its parent
    proc.add(32, 100, "/usr/bin/ps");   // a ps run of the program (parent 777)
    proc.add(33, 100, "/usr/bin/ps");   // someone else's ps run
    proc.add(34, 100, "/usr/bin/sleep");
    proc.setStat(34, 100, 'T', 0, 0);   // stopped: still a process
    const std::string output = "30 777 500 4 0 00:01 python3.11\n"
                               "31 777 500 0 0 00:01 python3.11\n"
                               "32 777 500 4 0 00:01 ps\n"
                               "33 1 500 4 0 00:01 ps\n"
                               "34 777 500 4 0 00:01 sleep\n"
                               "36 777 500 4 0 00:01 ps\n"            // the run that printed this, ended
                               "777 1 500 4 0 00:01 tarnwick\n"        // the program
                               "778 777 500 4 0 00:01 tarnwick\n"      // its copy that ran ps
                               "779 778 500 4 0 00:01 ps\n"
                               "780 33 500 4 0 00:01 ps\n"             // under someone else's ps: stays
                               "781 777 500 4 0 00:01 tarnwick\n"      // a copy running no ps: stays
                               "782 777 500 4 0 00:01 tarnwick-keeper\n" // its keeper program that ran ps
                               "783 782 500 4 0 00:01 ps\n"
                               "784 1 500 4 0 00:01 tarnwick-keeper\n"   // another program's keeper: stays
                               "785 784 500 4 0 00:01 ps\n";
    ProcessSnapshot::Context context;
    context.currentUid = 500;
    context.ownPid = 777;
    std::vector<int32_t> pids;
    for (const ProcInfo& p : ProcessSnapshot::fromPsOutput(output, proc.processes(), context))
        pids.push_back(p.pid);
    EXPECT_EQ(pids, (std::vector<int32_t>{30, 33, 34, 777, 780, 781, 784, 785}));
    // Without the program's own pid only the zombies go.
    pids.clear();
    for (const ProcInfo& p : ProcessSnapshot::fromPsOutput(output, proc.processes(), 500))
        pids.push_back(p.pid);
    EXPECT_EQ(pids, (std::vector<int32_t>{30, 32, 33, 34, 36, 777, 778, 779, 780, 781, 782, 783, 784, 785}));
}

TEST(ProcessSnapshot, UnreadableExecutableIsNamedByAnAbsoluteFirstArgument)
{
    FakeProc proc;
    using namespace std::string_literals;
    struct Case {
        int pid;
        std::optional<std::string> cmdline; // absent: no cmdline file
        const char* comm;
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {40, "/usr/libexec/gvfs-udisks2-volume-monitor\0--replace\0"s, "gvfs-udisks2-vo",
         "/usr/libexec/gvfs-udisks2-volume-monitor", "gvfs-udisks2-volume-monitor"},
        {41, "/usr/sbin/sshd\0-D\0"s, "sshd", "/usr/sbin/sshd", "sshd"},
        {42, "sshd: admin [priv]\0"s, "sshd", "sshd", "sshd"},      // not a path: ps's command
        {43, ""s, "x-empty", "x-empty", "x-empty"},                 // no arguments
        {44, std::nullopt, "x-none", "x-none", "x-none"},           // unreadable
        {45, "/usr/bin/python3.11"s, "python3.11", "/usr/bin/python3.11", "python3.11"}, // no NUL at the end
    };
    std::string output;
    for (const Case& c : cases) {
        proc.add(c.pid, 100); // no exe link: another user's process
        if (c.cmdline)
            proc.setCommandLine(c.pid, *c.cmdline);
        output += std::to_string(c.pid) + " 1 0 4 0 00:01 " + c.comm + "\n";
    }
    const auto list = ProcessSnapshot::fromPsOutput(output, proc.processes(), 500);
    ASSERT_EQ(list.size(), std::size(cases));
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].path, cases[i].path) << cases[i].pid;
        EXPECT_EQ(list[i].name, cases[i].name) << cases[i].pid;
    }
    // A program started through a link reads as the file itself, as its exe link would.
    const std::string real = proc.dir / "python3.11";
    writeFile(real, "");
    makeSymlink(real, proc.dir / "python3");
    proc.add(47, 100);
    proc.setCommandLine(47, proc.dir / "python3");
    EXPECT_EQ(ProcessSnapshot::fromPsOutput("47 1 0 4 0 00:01 python3\n", proc.processes(), 500).at(0).path, real);
    // A readable exe link still comes first.
    proc.add(46, 100, "/usr/bin/real");
    proc.setCommandLine(46, "/usr/bin/claimed");
    EXPECT_EQ(ProcessSnapshot::fromPsOutput("46 1 0 4 0 00:01 real\n", proc.processes(), 500).at(0).path, "/usr/bin/real");
}

TEST(ProcessSnapshot, ProcessorShareIsSinceThePreviousSnapshot)
{
    FakeProc proc;
    proc.add(50, 100, "/usr/bin/spinner");
    proc.add(51, 100, "/usr/bin/idler");
    proc.setStat(50, 100, 'R', 4000, 1000);
    proc.setStat(51, 100, 'S', 9000, 1000);
    double now = 1000;
    ProcessSnapshot::CpuHistory history([&now] { return now; });
    ProcessSnapshot::Context context;
    context.currentUid = 500;
    context.cpu = &history;
    auto cpuOf = [&](const std::string& output) {
        std::map<int32_t, double> shares;
        for (const ProcInfo& p : ProcessSnapshot::fromPsOutput(output, proc.processes(), context))
            shares[p.pid] = p.cpu;
        return shares;
    };
    // Lifetime averages as ps prints them: the idle one read high, the busy one low.
    const std::string ps = "50 1 500 4 0.4 00:01 spinner\n51 1 500 4 42.0 00:01 idler\n";

    // New to the snapshot: ps's figure.
    auto shares = cpuOf(ps);
    EXPECT_DOUBLE_EQ(shares[50], 0.4);
    EXPECT_DOUBLE_EQ(shares[51], 42.0);

    // Two seconds later: the spinner used two seconds (one whole processor), the idler nothing.
    now += 2;
    const uint64_t twoSeconds = static_cast<uint64_t>(Processes::ticksPerSecond()) * 2;
    proc.setStat(50, 100, 'R', 4000 + twoSeconds / 2, 1000 + twoSeconds / 2);
    shares = cpuOf(ps);
    EXPECT_NEAR(shares[50], 100.0, 1e-9);
    EXPECT_NEAR(shares[51], 0.0, 1e-9);

    // Then two seconds in four: half a processor.
    now += 4;
    proc.setStat(50, 100, 'S', 4000 + twoSeconds / 2 + twoSeconds, 1000 + twoSeconds / 2);
    shares = cpuOf(ps);
    EXPECT_NEAR(shares[50], 50.0, 1e-9);

    // A process that took a pid another left (another start time) is new: ps's figure.
    proc.setStat(51, 200, 'R', 10, 0);
    now += 1;
    shares = cpuOf(ps);
    EXPECT_DOUBLE_EQ(shares[51], 42.0);
    // A process seen once, then missing from one snapshot, is new again when it comes back.
    now += 1;
    cpuOf("51 1 500 4 42.0 00:01 idler\n");
    now += 1;
    EXPECT_DOUBLE_EQ(cpuOf(ps)[50], 0.4);
}

TEST(ProcInfo, EqualityAndHashCoverEveryField)
{
    ProcInfo a;
    a.pid = 5;
    a.name = "n";
    a.path = "/n";
    a.appName = "A";
    ProcInfo b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ProcInfo>{}(a), std::hash<ProcInfo>{}(b));
    const std::function<void(ProcInfo&)> changes[] = {
        [](ProcInfo& p) { p.cpu = 0.1; },
        [](ProcInfo& p) { p.memory = 1; },
        [](ProcInfo& p) { p.elapsed = 1; },
        [](ProcInfo& p) { p.appName.reset(); },
        [](ProcInfo& p) { p.bundlePath = ""; },
        [](ProcInfo& p) { p.responsiblePID = 9; },
        [](ProcInfo& p) { p.startTime = 9; },
        [](ProcInfo& p) { p.kernelThread = true; },
        [](ProcInfo& p) { p.uid = 9; },
    };
    for (const auto& change : changes) {
        ProcInfo c = a;
        change(c);
        EXPECT_NE(a, c);
    }
    b.cpu = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ProcInfo>{}(a), std::hash<ProcInfo>{}(b));
}

TEST(ProcessSnapshot, OnlyASuccessfulPsRunCounts)
{
    TempDir dir;
    auto script = [&](const std::string& name, const std::string& body) {
        const std::string path = dir / name;
        writeFile(path, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
        return path;
    };
    // A pid no process here has (a real one might be a kernel thread, left out).
    const std::string line = "echo '2147480042     1     0   100  0.0       00:05 /usr/bin/x'\n";
    struct Case { std::string program; size_t count; };
    const Case cases[] = {
        {script("ok", line + "exit 0\n"), 1},
        {script("fails", line + "exit 1\n"), 0},         // output of a failed run is not used
        {script("killed", line + "kill -9 $$\n"), 0},
        {script("arguments", "[ \"$1\" = -axo ] && [ \"$2\" = '" + std::string(ProcessSnapshot::psColumns)
                                 + "' ] || exit 3\n" + line), 1},
        {dir / "missing", 0},
        {"/bin/false", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessSnapshot::take(0, c.program).size(), c.count) << c.program;
}
