/*
 * Builds demo mode's fixed memory picture and its sample process groups. `sample` fills one
 * process record as a lone process of a bundled app under /Applications, and `appGroup` wraps such
 * records into a row whose id, name and icon come from the app. `processGroups` puts six groups
 * together and sorts them by total memory.
 */
#include "Tarnwick/monitor/DemoMemory.h"

#include "Tarnwick/monitor/ProcessGrouping.h"

#include <string>
#include <unistd.h>

namespace tarnwick::monitor::Demo {

namespace {

// Bytes per MiB: 410 MiB becomes 429,916,160 bytes.
constexpr uint64_t mebibyte = 1'048'576;
constexpr int64_t sampleElapsedSeconds = 9'000;

ProcInfo sample(uint32_t uid, int32_t pid, const std::string& app, const std::string& name, uint64_t mib, double cpu)
{
    ProcInfo p;
    p.pid = pid;
    // With parent pid 1 and a bundle path, every sample qualifies for ProcGroup::main(), so each
    // group's first member represents it.
    p.ppid = 1;
    p.uid = uid;
    p.name = name;
    p.path = "/Applications/" + app + ".app/Contents/MacOS/" + name;
    p.memory = mib * mebibyte;
    p.cpu = cpu;
    p.elapsed = sampleElapsedSeconds;
    p.bundlePath = "/Applications/" + app + ".app";
    p.responsiblePID = pid;
    p.appName = app;
    return p;
}

ProcGroup appGroup(const std::string& app, std::vector<ProcInfo> members)
{
    return ProcGroup{app, app, "/Applications/" + app + ".app", std::move(members)};
}

} // namespace

const MemStats& memory()
{
    // A function-local static: built at the first call, then shared.
    static const MemStats stats = [] {
        MemStats s;
        s.total = 17'179'869'184;
        s.app = 7'100'000'000;
        s.wired = 2'000'000'000;
        s.compressed = 2'600'000'000;
        s.cached = 3'900'000'000;
        s.free = 600'000'000;
        s.swapUsed = 1'300'000'000;
        s.pressure = 2;
        return s;
    }();
    return stats;
}

std::vector<ProcGroup> processGroups(uint32_t uid)
{
    std::vector<ProcInfo> chrome{sample(uid, 501, "Google Chrome", "Google Chrome", 410, 2.1)};
    // Fourteen renderers, pids 600 to 613, from 160 MiB down to 82 MiB (160 - 6 * 13).
    for (int i = 0; i < 14; ++i)
        chrome.push_back(sample(uid, 600 + i, "Google Chrome", "Google Chrome Helper (Renderer)",
                                static_cast<uint64_t>(160 - 6 * i), 0.4));

    ProcInfo node = sample(uid, 901, "node", "node", 640, 3.3);
    node.path = "/usr/local/bin/node";
    // Without a bundle path, node's row takes Terminal's bundle as its icon.
    node.bundlePath.reset();
    node.appName.reset();

    std::vector<ProcGroup> groups{
        appGroup("Google Chrome", std::move(chrome)),
        appGroup("Xcode", {sample(uid, 701, "Xcode", "Xcode", 1'400, 4.2),
                           sample(uid, 702, "Xcode", "SourceKitService", 1'100, 11.0)}),
        appGroup("Slack", {sample(uid, 801, "Slack", "Slack", 380, 0.6),
                           sample(uid, 802, "Slack", "Slack Helper (Renderer)", 520, 0.9)}),
        ProcGroup{"node", "node", "/System/Applications/Utilities/Terminal.app", {std::move(node)}},
        appGroup("Simulator", {sample(uid, 951, "Simulator", "Simulator", 310, 1.0)}),
        appGroup("Music", {sample(uid, 981, "Music", "Music", 210, 0.2)}),
    };
    // Xcode's 2,500 MiB tops Chrome's 2,104 MiB (410 plus the renderers' 1,694).
    ProcessGrouping::sortByTotal(groups);
    return groups;
}

std::vector<ProcGroup> processGroups()
{
    return processGroups(static_cast<uint32_t>(::getuid()));
}

} // namespace tarnwick::monitor::Demo
