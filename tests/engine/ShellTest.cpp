#include "Tarnwick/engine/Shell.h"
#include "support/Fixture.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace tarnwick::engine;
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
} // namespace

TEST(Shell, ExitStatusAndOutput)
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

TEST(Shell, ArgumentsPassVerbatimWithoutAShell)
{
    const auto result = Shell::run("/bin/echo", {"a b", "$HOME", "*", "; rm -rf /"}, 10);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "a b $HOME * ; rm -rf /\n");
}

TEST(Shell, MissingProgramGivesMinusOneAndNoOutput)
{
    for (const char* path : {"/nonexistent/program", "", "/etc/hostname" /* not executable */, "/tmp" /* a folder */}) {
        const auto result = Shell::run(path, {}, 5);
        EXPECT_EQ(result.status, -1) << path;
        EXPECT_EQ(result.output, "") << path;
    }
}

TEST(Shell, FloodOfStandardErrorDoesNotStall)
{
    const auto start = Clock::now();
    const auto result = sh("head -c 5000000 /dev/zero >&2; exit 7", 30);
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(result.output, "");
    EXPECT_LT(secondsSince(start), 20);
}

TEST(Shell, LargeStandardOutputIsReadWhole)
{
    const auto result = sh("head -c 3000000 /dev/zero | tr '\\0' 'a'", 30);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.size(), 3'000'000u);
}

TEST(Shell, ChildPastItsTimeoutIsTerminatedAndNeverReportsZero)
{
    const auto start = Clock::now();
    const auto result = sh("echo started; sleep 30", 0.5);
    const double took = secondsSince(start);
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.output, "started\n");
    EXPECT_GE(took, 0.45);
    EXPECT_LT(took, 0.5 + Shell::terminationGraceSeconds + 1.0);
}

TEST(Shell, TimedOutChildThatExitsZeroOnTerminateStillFails)
{
    const auto result = sh("trap 'exit 0' TERM; while :; do sleep 0.05; done", 0.3);
    EXPECT_EQ(result.status, -1);
}

TEST(Shell, ChildIgnoringTerminateIsKilledAfterTheGrace)
{
    const auto start = Clock::now();
    const auto result = sh("trap '' TERM; while :; do sleep 0.05; done", 0.3, 0.5);
    const double took = secondsSince(start);
    EXPECT_NE(result.status, 0);
    EXPECT_LT(took, 0.3 + 0.5 + 1.0);
}

TEST(Shell, GrandchildHoldingThePipeDoesNotHoldTheRun)
{
    // The child exits at once; its grandchild keeps the output pipe open.
    const auto start = Clock::now();
    const auto result = sh("echo parent; (sleep 20; echo late) & exit 0", 0.5, 0.5);
    const double took = secondsSince(start);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "parent\n");
    EXPECT_LT(took, 0.5 + 0.5 + 1.0);

    // The same when the child itself outlives its deadline.
    const auto start2 = Clock::now();
    const auto stuck = sh("(setsid sleep 20 &) ; sleep 20", 0.4, 0.4);
    EXPECT_NE(stuck.status, 0);
    EXPECT_LT(secondsSince(start2), 0.4 + 0.4 + 1.0);
}

TEST(Shell, InvalidUtf8IsReplacedNotAnError)
{
    const auto result = sh("printf 'ok \\377\\376 end'", 10);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "ok \xEF\xBF\xBD\xEF\xBF\xBD end");
}
