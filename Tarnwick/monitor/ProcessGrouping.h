#pragma once
#include "Tarnwick/monitor/ProcGroup.h"
#include "Tarnwick/monitor/ProcInfo.h"
#include "Tarnwick/platform/RunningApplications.h"

#include <unordered_map>
#include <vector>

// The pure half of applying a snapshot: naming the processes of applications,
// indexing them by pid, and forming the rows the processes view shows.
// Plain functions of their arguments; any thread.
namespace tarnwick::monitor::ProcessGrouping {

using ByPID = std::unordered_map<int32_t, ProcInfo>;

// Sets each process's appName: the running application's name for its pid,
// else its bundle's display name with every ".app" removed, else absent.
void nameApplications(std::vector<ProcInfo>& processes, const std::vector<platform::RunningApplication>& running);

// The processes by pid; on a repeated pid the first record counts.
ByPID index(const std::vector<ProcInfo>& processes);

// Makes `byPID` what `index(processes)` gives, changing only the records that
// differ (their strings keep their storage); whether anything changed.
bool reindex(ByPID& byPID, const std::vector<ProcInfo>& processes);

// One group per application bundle ("app:" + bundle path) or program name
// ("name:" + name), in order of first appearance. A service (path containing
// ".xpc/") whose responsible process is in `byPID` with a bundle joins that
// process's group. The first process of a key names the group; members are
// sorted by memory, largest first; groups by total memory, largest first.
// Both sorts are stable: ties keep the order of the snapshot.
// Takes the records (moved into the groups).
std::vector<ProcGroup> group(std::vector<ProcInfo> processes, const ByPID& byPID);

// Stable sort by total memory, largest first.
void sortByTotal(std::vector<ProcGroup>& groups);

} // namespace tarnwick::monitor::ProcessGrouping
