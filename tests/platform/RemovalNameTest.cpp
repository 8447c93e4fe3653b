// The private name a removal gives an entry says which run made it, so that a
// later run can tell a leftover of a run that has ended from one still at work.
#include "Tarnwick/platform/RemovalName.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick::platform;

namespace {

// The pid of a child that has ended and been reaped.
int32_t endedPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return int32_t(child);
}

} // namespace

TEST(RemovalName, SaysWhichRunMadeIt)
{
    const RemovalRun& own = thisRemovalRun();
    EXPECT_EQ(own.pid, int32_t(::getpid()));
    EXPECT_GT(own.startTime, 0u);
    EXPECT_EQ(own.boot.size(), 8u);
    const std::string name = removalName(own, 3);
    EXPECT_TRUE(isRemovalName(name));
    EXPECT_EQ(removalRunOf(name), own);
    EXPECT_TRUE(liesUnderRemovalName("/h/proj/" + name + "/lib/a.js"));
    EXPECT_TRUE(liesUnderRemovalName("/h/proj/" + name));
    EXPECT_FALSE(liesUnderRemovalName("/h/proj/x" + name + "/a.js"));
    EXPECT_FALSE(liesUnderRemovalName("/h/proj/node_modules"));
}

TEST(RemovalName, EndedRunsAndRunsStillAlive)
{
    const RemovalRun& own = thisRemovalRun();
    RemovalRun reused = own;
    reused.startTime += 1; // the pid now names another process
    RemovalRun earlierBoot = own;
    earlierBoot.boot = own.boot == "00000000" ? "11111111" : "00000000";
    RemovalRun ended = own;
    ended.pid = endedPid();
    const std::string endedPidText = std::to_string(ended.pid);
    const struct Case {
        const char* what;
        std::string name;
        bool ended;
    } cases[] = {
        {"this run", removalName(own, 1), false},
        {"a reused pid", removalName(reused, 1), true},
        {"an earlier boot", removalName(earlierBoot, 1), true},
        {"a process that ended", removalName(ended, 1), true},
        {"the older form, its process ended", ".tarnwick-removing-" + endedPidText + "-1", true},
        {"the older form, its pid alive", ".tarnwick-removing-" + std::to_string(::getpid()) + "-1", false},
        {"not a private name", "node_modules", false},
        {"a private name that says nothing", ".tarnwick-removing-x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(removalRunEnded(c.name), c.ended) << c.what << ": " << c.name;
}
