/*
 * Exercises ProcessGrouping on hand-built process lists. Records are named after running
 * applications or bundle paths, then collected into groups keyed by bundle or name, with groups
 * and members ordered by memory and ties kept in snapshot order. Services are folded into their
 * responsible application. Other tests cover ProcGroup::main, the fixed demo figures and groups,
 * and reindex, which must update a pid index to the state a fresh index gives while reporting
 * whether anything changed.
 */
#include "Tarnwick/monitor/DemoMemory.h"
#include "Tarnwick/monitor/ProcessGrouping.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace tarnwick::monitor;
using tarnwick::platform::RunningApplication;

namespace {

// Names the record after the last slash; a path without one keeps whole, because rfind's npos plus
// one wraps to 0. bundlePath is cut at the first ".app/", so a helper nested inside another bundle
// gets the outer "/Applications/Foo.app". A zero responsible makes the process its own.
ProcInfo proc(int32_t pid, const std::string& path, uint64_t memory, int32_t responsible = 0)
{
    ProcInfo p;
    p.pid = pid;
    p.ppid = 1;
    p.path = path;
    p.name = path.substr(path.rfind('/') + 1);
    p.memory = memory;
    p.responsiblePID = responsible ? responsible : pid;
    if (const size_t at = path.find(".app/"); at != std::string::npos)
        p.bundlePath = path.substr(0, at) + ".app";
    return p;
}

// Names applications before indexing and grouping so the groups see those names. The list is taken
// by value because nameApplications rewrites it.
std::vector<ProcGroup> grouped(std::vector<ProcInfo> list, const std::vector<RunningApplication>& running = {})
{
    ProcessGrouping::nameApplications(list, running);
    return ProcessGrouping::group(list, ProcessGrouping::index(list));
}

// This helper and pids below reduce groups to ids and members to pids, so an order can be compared
// in one expectation.
std::vector<std::string> ids(const std::vector<ProcGroup>& groups)
{
    std::vector<std::string> out;
    for (const auto& g : groups)
        out.push_back(g.id);
    return out;
}

std::vector<int32_t> pids(const ProcGroup& g)
{
    std::vector<int32_t> out;
    for (const auto& p : g.processes)
        out.push_back(p.pid);
    return out;
}

} // namespace

TEST(ProcessGrouping, NamesApplicationsFromRunningAppsThenBundles)
{
    std::vector<ProcInfo> list{
        proc(1, "/Applications/Foo.app/Contents/MacOS/Foo", 1),
        proc(2, "/Applications/My.appliance.app/Contents/MacOS/x", 1),
        proc(3, "/usr/bin/zsh", 1),
        proc(4, "/Applications/Bar.app/Contents/MacOS/Bar", 1),
        proc(5, "/usr/bin/named", 1),
    };
    list[2].appName = "stale"; // a snapshot record never keeps an old name
    // Pid 4 appears twice and pid 1 has no name, covering the first-entry rule and the bundle-name
    // fallback. Pid 3 has no entry, so its stale name must be cleared.
    const std::vector<RunningApplication> running{
        {4, "Bar Localised", true}, {4, "Second", true}, {5, "Daemon", false}, {1, std::nullopt, true}};
    ProcessGrouping::nameApplications(list, running);
    EXPECT_EQ(list[0].appName, "Foo");          // app without a name: bundle's name
    EXPECT_EQ(list[1].appName, "Myliance");     // every ".app" removed
    EXPECT_EQ(list[2].appName, std::nullopt);
    EXPECT_EQ(list[3].appName, "Bar Localised"); // first of a repeated pid
    EXPECT_EQ(list[4].appName, "Daemon");
}

TEST(ProcessGrouping, GroupsByBundleOrNameAndSortsByMemory)
{
    const auto groups = grouped({
        proc(10, "/usr/bin/zsh", 5),
        proc(11, "/Applications/Foo.app/Contents/MacOS/Foo", 100),
        proc(12, "/Applications/Foo.app/Contents/Frameworks/Foo Helper.app/Contents/MacOS/Foo Helper", 300),
        proc(13, "/bin/zsh", 7),
        proc(14, "/usr/bin/zsh", 7),
    });
    // Ids are "app:" plus the bundle path, or "name:" plus the name. /bin/zsh and /usr/bin/zsh
    // share a group despite their paths. The bundle group totals 400 against 19, so it comes
    // first.
    ASSERT_EQ(ids(groups), (std::vector<std::string>{"app:/Applications/Foo.app", "name:zsh"}));
    EXPECT_EQ(groups[0].name, "Foo"); // named after the first in ps order
    EXPECT_EQ(groups[0].iconPath, "/Applications/Foo.app");
    EXPECT_EQ(pids(groups[0]), (std::vector<int32_t>{12, 11})); // largest first
    EXPECT_EQ(groups[1].name, "zsh");
    EXPECT_EQ(groups[1].iconPath, std::nullopt);
    EXPECT_EQ(pids(groups[1]), (std::vector<int32_t>{13, 14, 10})); // ties keep snapshot order
}

TEST(ProcessGrouping, EqualTotalsKeepOrderOfFirstAppearance)
{
    const auto groups = grouped({
        proc(1, "/bin/c", 10), proc(2, "/bin/a", 10), proc(3, "/bin/big", 50), proc(4, "/bin/b", 4),
        proc(5, "/bin/b", 6), proc(6, "/bin/d", 10),
    });
    // Totals are c 10, a 10, big 50, b 4 + 6 = 10 and d 10. Big leads, and the tied groups follow
    // their first members' pids 1, 2, 4 and 6.
    EXPECT_EQ(ids(groups), (std::vector<std::string>{"name:big", "name:c", "name:a", "name:b", "name:d"}));
}

TEST(ProcessGrouping, TiesKeepSnapshotOrderInLargeTables)
{
    // Enough rows that an unstable sort would reorder equal keys.
    std::vector<ProcInfo> list;
    for (int i = 0; i < 60; ++i)
        list.push_back(proc(100 + i, "/bin/n" + std::to_string(i), static_cast<uint64_t>(i % 3)));
    for (int i = 0; i < 40; ++i)
        list.push_back(proc(200 + i, "/bin/same", static_cast<uint64_t>(i % 2)));
    // The same group's 40 members of memory 0 or 1 total 20, beating every single process (at most
    // 2). Singles then follow by memory 2, 1, 0, each level in index order.
    const auto groups = grouped(list);
    std::vector<std::string> expected{"name:same"}; // total 20
    for (uint64_t level : {2u, 1u, 0u})
        for (int i = 0; i < 60; ++i)
            if (static_cast<uint64_t>(i % 3) == level)
                expected.push_back("name:n" + std::to_string(i));
    EXPECT_EQ(ids(groups), expected);
    std::vector<int32_t> members;
    for (int parity : {1, 0})
        for (int i = 0; i < 40; ++i)
            if (i % 2 == parity)
                members.push_back(200 + i);
    // Within that group the odd indices (memory 1) precede the even ones, each in ascending pid
    // order.
    EXPECT_EQ(pids(groups[0]), members);
}

TEST(ProcessGrouping, ServicesJoinTheirResponsibleApplication)
{
    struct Case {
        const char* name;
        std::vector<ProcInfo> list;
        std::vector<std::string> expected;
    };
    const std::string app = "/Applications/Foo.app/Contents/MacOS/Foo";
    const std::string service = "/System/Library/Frameworks/X.framework/XPCServices/Svc.xpc/Contents/MacOS/Svc";
    // The joining case puts the service inside an ".xpc" bundle and makes a bundled process its
    // responsible one. Each variation below breaks one of those conditions and leaves the service
    // in its own name group.
    const Case cases[] = {
        {"joins a bundled responsible process", {proc(1, app, 10), proc(2, service, 5, 1)},
         {"app:/Applications/Foo.app"}},
        {"responsible process without a bundle", {proc(1, "/usr/bin/host", 10), proc(2, service, 5, 1)},
         {"name:host", "name:Svc"}},
        {"responsible process not in the snapshot", {proc(1, app, 10), proc(2, service, 5, 77)},
         {"app:/Applications/Foo.app", "name:Svc"}},
        {"its own responsible process", {proc(1, app, 10), proc(2, service, 5)},
         {"app:/Applications/Foo.app", "name:Svc"}},
        {"not a service path", {proc(1, app, 10), proc(2, "/usr/libexec/helper", 5, 1)},
         {"app:/Applications/Foo.app", "name:helper"}},
    };
    for (const Case& c : cases) {
        const auto groups = grouped(c.list);
        EXPECT_EQ(ids(groups), c.expected) << c.name;
        if (c.expected.size() == 1) {
            // A joined service sits second because its 5 is less than the application's 10.
            ASSERT_EQ(groups[0].processes.size(), 2u) << c.name;
            EXPECT_EQ(groups[0].processes[1].path, service) << c.name; // keeps its own record
        }
    }
}

TEST(ProcessGrouping, ServiceFirstNamesTheGroupAfterTheApplication)
{
    // The service comes first in list order, yet the group takes the application's name rather
    // than its first member's.
    const auto groups = grouped({proc(2, "/x/Svc.xpc/Contents/MacOS/Svc", 5, 1),
                                 proc(1, "/Applications/Foo.app/Contents/MacOS/Foo", 10)});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].name, "Foo");
}

TEST(ProcGroup, MainIsFirstBundledChildOfPidOneElseFirst)
{
    // All three start with ppid 1 from proc, and the first has no bundle, so pid 2 is main until
    // its ppid changes.
    ProcGroup g{"name:x", "x", std::nullopt, {proc(1, "/bin/x", 9), proc(2, "/A.app/Contents/MacOS/x", 5),
                                               proc(3, "/A.app/Contents/MacOS/y", 4)}};
    g.processes[1].ppid = 7;
    // Pid 2 is no longer a child of 1, so pid 3 becomes the first bundled child of pid 1.
    EXPECT_EQ(g.main().pid, 3);
    g.processes[2].ppid = 8;
    // No bundled child of pid 1 remains, so main falls back to the first member.
    EXPECT_EQ(g.main().pid, 1);
}

TEST(DemoMemory, FiguresAndGroupsAsShown)
{
    const MemStats& m = Demo::memory();
    EXPECT_EQ(m.total, 17'179'869'184u);
    EXPECT_EQ(m.app + m.wired + m.compressed, 11'700'000'000u);
    EXPECT_EQ(m.cached, 3'900'000'000u);
    EXPECT_EQ(m.free, 600'000'000u);
    EXPECT_EQ(m.swapUsed, 1'300'000'000u);
    EXPECT_EQ(m.pressure, 2);

    // Every demo record takes 4242 as its uid; the call without an argument at the end uses the
    // caller's uid.
    const auto groups = Demo::processGroups(4242);
    struct Expected { const char* id; uint64_t total; size_t count; int32_t main; };
    const Expected expected[] = {
        {"Xcode", 2'621'440'000, 2, 701},    {"Google Chrome", 2'206'203'904, 15, 501},
        {"Slack", 943'718'400, 2, 801},      {"node", 671'088'640, 1, 901},
        {"Simulator", 325'058'560, 1, 951},  {"Music", 220'200'960, 1, 981},
    };
    // Member counts add up to 2 + 15 + 2 + 1 + 1 + 1 = 22, checked after the loop.
    ASSERT_EQ(groups.size(), std::size(expected));
    size_t processes = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        EXPECT_EQ(groups[i].id, expected[i].id);
        EXPECT_EQ(groups[i].name, expected[i].id);
        EXPECT_EQ(groups[i].totalMemory(), expected[i].total) << expected[i].id;
        EXPECT_EQ(groups[i].processes.size(), expected[i].count) << expected[i].id;
        EXPECT_EQ(groups[i].main().pid, expected[i].main) << expected[i].id;
        for (const ProcInfo& p : groups[i].processes) {
            EXPECT_EQ(p.uid, 4242u);
            EXPECT_EQ(p.ppid, 1);
            EXPECT_EQ(p.elapsed, 9000);
            EXPECT_EQ(p.responsiblePID, p.pid);
        }
        processes += groups[i].processes.size();
    }
    EXPECT_EQ(processes, 22u);

    const ProcGroup& slack = groups[2];
    EXPECT_EQ(slack.processes[0].name, "Slack"); // members keep table order, not memory order
    // The group totals 943,718,400, so the first member holds 398,458,880, less than this one,
    // which shows members aren't re-sorted by memory.
    EXPECT_EQ(slack.processes[1].memory, 545'259'520u);
    const ProcGroup& chrome = groups[1];
    EXPECT_EQ(chrome.iconPath, "/Applications/Google Chrome.app");
    EXPECT_EQ(chrome.processes[1].name, "Google Chrome Helper (Renderer)");
    EXPECT_EQ(chrome.processes[1].pid, 600);
    EXPECT_EQ(chrome.processes[1].memory, 160u * 1'048'576);
    // Members at indices 1 to 14 of this group carry pids 600 to 613.
    EXPECT_EQ(chrome.processes[14].pid, 613);
    EXPECT_EQ(chrome.processes[14].memory, 82u * 1'048'576);
    EXPECT_EQ(chrome.processes[14].path,
              "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome Helper (Renderer)");
    EXPECT_EQ(chrome.processes[14].appName, "Google Chrome");
    const ProcInfo& node = groups[3].processes[0];
    EXPECT_EQ(node.path, "/usr/local/bin/node");
    // This record has neither bundle nor application name, yet its group's icon path names another
    // application's bundle.
    EXPECT_FALSE(node.bundlePath);
    EXPECT_FALSE(node.appName);
    EXPECT_EQ(groups[3].iconPath, "/System/Applications/Utilities/Terminal.app");
    EXPECT_EQ(Demo::processGroups()[0].processes[0].uid, static_cast<uint32_t>(::getuid()));
}

// Updating an index in place ends where indexing afresh would, and says
// whether anything differs.
TEST(ProcessGrouping, ReindexMatchesAFreshIndex)
{
    const std::vector<ProcInfo> before{proc(1, "/usr/bin/a", 10), proc(2, "/usr/bin/b", 20), proc(3, "/usr/bin/c", 30)};
    // Grown keeps pid 2 with a larger memory figure; other reuses pid 2 with a different path.
    ProcInfo grown = proc(2, "/usr/bin/b", 25);
    ProcInfo other = proc(2, "/usr/bin/other", 5);
    struct Case {
        const char* what;
        std::vector<ProcInfo> after;
        bool changed;
    };
    const std::vector<Case> cases{
        {"the same", before, false},
        {"a figure changed", {before[0], grown, before[2]}, true},
        {"one ended", {before[0], before[2]}, true},
        {"one began", {before[0], before[1], before[2], proc(4, "/usr/bin/d", 1)}, true},
        {"a repeated pid, the first counting", {before[0], other, before[1], before[2]}, true},
        {"a repeated pid, the same first", {before[0], before[1], other, before[2]}, false},
        {"all gone", {}, true},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh index of before, so cases don't affect one another.
        ProcessGrouping::ByPID byPID = ProcessGrouping::index(before);
        // With pid 2 repeated, only its first occurrence counts, so putting other after the
        // original reports no change.
        EXPECT_EQ(ProcessGrouping::reindex(byPID, c.after), c.changed) << c.what;
        EXPECT_EQ(byPID, ProcessGrouping::index(c.after)) << c.what;
    }
}
