/*
 * Turns a process snapshot into the rows of the processes view. nameApplications fills each
 * record's appName, and index and reindex keep a pid-keyed map of the records. group reads that
 * map only to find each XPC service's responsible process, then takes the records by value, moves
 * them into their groups and sorts the members and the groups. None of the functions keeps state
 * between calls.
 */
#include "Tarnwick/monitor/ProcessGrouping.h"

#include <algorithm>
#include <string_view>

namespace tarnwick::monitor::ProcessGrouping {

namespace {

// Rescans from the erase point, so a ".app" formed by the join is caught too: "x..appapp" loses
// the ".app" at index 1 to give "x.app", then loses it again to give "x".
std::string withoutAppSuffixes(std::string name)
{
    constexpr std::string_view suffix = ".app";
    for (size_t at = name.find(suffix); at != std::string::npos; at = name.find(suffix, at))
        name.erase(at, suffix.size());
    return name;
}

// Stable sort by memory, largest first. Groups are mostly small: an insertion
// sort (stable, no buffer) serves them; large ones take the library's.
void sortMembers(std::vector<ProcInfo>& members)
{
    constexpr size_t small = 16;
    // Strictly greater: equal memory never counts as larger, which keeps both branches stable.
    const auto larger = [](const ProcInfo& a, const ProcInfo& b) { return a.memory > b.memory; };
    if (members.size() > small) {
        std::stable_sort(members.begin(), members.end(), larger);
        return;
    }
    // Each element moves left past strictly smaller ones and stops at an equal one. Memories 5,
    // 9a, 9b become 9a, 5, 9b, then 9a, 9b, 5, with the two 9s in snapshot order.
    for (size_t i = 1; i < members.size(); ++i) {
        if (!larger(members[i], members[i - 1]))
            continue;
        ProcInfo moving = std::move(members[i]);
        size_t j = i;
        for (; j > 0 && larger(moving, members[j - 1]); --j)
            members[j] = std::move(members[j - 1]);
        members[j] = std::move(moving);
    }
}

} // namespace

void nameApplications(std::vector<ProcInfo>& processes, const std::vector<platform::RunningApplication>& running)
{
    // The map points into `running`, so it is only valid for this call.
    std::unordered_map<int32_t, const platform::RunningApplication*> byPid;
    for (const auto& app : running)
        byPid.emplace(app.pid, &app); // the first of a repeated pid counts
    for (ProcInfo& p : processes) {
        const auto app = byPid.find(p.pid);
        // A record with neither a running name nor a bundle is reset, so a name set before doesn't
        // linger.
        if (app != byPid.end() && app->second->localizedName)
            p.appName = app->second->localizedName;
        else if (p.bundlePath)
            p.appName = withoutAppSuffixes(platform::displayName(*p.bundlePath));
        else
            p.appName.reset();
    }
}

ByPID index(const std::vector<ProcInfo>& processes)
{
    ByPID map;
    map.reserve(processes.size());
    for (const ProcInfo& p : processes)
        map.emplace(p.pid, p);
    return map;
}

bool reindex(ByPID& byPID, const std::vector<ProcInfo>& processes)
{
    std::vector<int32_t> pids;
    pids.reserve(processes.size());
    for (const ProcInfo& p : processes)
        pids.push_back(p.pid);
    // The sorted pids serve twice: adjacent_find spots a repeated pid, and binary_search below
    // finds stale keys.
    std::sort(pids.begin(), pids.end());
    if (std::adjacent_find(pids.begin(), pids.end()) != pids.end()) {
        // A repeated pid (rare): the whole index again, the first record counting.
        ByPID fresh = index(processes);
        if (fresh == byPID)
            return false;
        byPID = std::move(fresh);
        return true;
    }
    bool changed = false;
    for (const ProcInfo& p : processes) {
        // New pids are inserted, and an existing record is overwritten only when it differs, so
        // unchanged records are left alone.
        const auto [at, added] = byPID.try_emplace(p.pid, p);
        if (added) {
            changed = true;
        } else if (at->second != p) {
            at->second = p;
            changed = true;
        }
    }
    // With unique pids, every pid is now a key, so a size mismatch means stale keys. Map {1,2,3}
    // and snapshot {2,4} grow to {1,2,3,4}; 4 ≠ 2, so 1 and 3 are erased.
    if (byPID.size() != pids.size()) {
        changed = true;
        for (auto it = byPID.begin(); it != byPID.end();)
            it = std::binary_search(pids.begin(), pids.end(), it->first) ? std::next(it) : byPID.erase(it);
    }
    return changed;
}

std::vector<ProcGroup> group(std::vector<ProcInfo> processes, const ByPID& byPID)
{
    std::vector<ProcGroup> groups;
    // Never more groups than processes: reserved, the groups never move, so
    // the keys below can look at their strings without copies.
    groups.reserve(processes.size());
    std::unordered_map<std::string_view, size_t> byBundle; // views of groups[i].iconPath
    std::unordered_map<std::string_view, size_t> byName;   // views of groups[i].name (groups by name)
    byBundle.reserve(processes.size());
    byName.reserve(processes.size());
    // First each process's group, so that every group's members are moved in
    // once, into room reserved for all of them.
    std::vector<size_t> groupOf;
    groupOf.reserve(processes.size());
    std::vector<size_t> sizes;
    sizes.reserve(processes.size());
    for (const ProcInfo& p : processes) {
        const ProcInfo* attributed = &p;
        // A service whose responsible record is missing or has no bundle groups by its own bundle
        // or name.
        if (p.responsiblePID != p.pid && p.path.find(".xpc/") != std::string::npos) {
            const auto responsible = byPID.find(p.responsiblePID);
            if (responsible != byPID.end() && responsible->second.bundlePath)
                attributed = &responsible->second;
        }
        // Bundle keys and name keys live in separate maps, so a name equal to some bundle path
        // never merges with that bundle's group.
        auto& slots = attributed->bundlePath ? byBundle : byName;
        const std::string_view key = attributed->bundlePath ? std::string_view(*attributed->bundlePath)
                                                            : std::string_view(attributed->name);
        auto found = slots.find(key);
        if (found == slots.end()) {
            if (attributed->bundlePath) {
                groups.push_back({"app:" + *attributed->bundlePath, attributed->appName.value_or(attributed->name),
                                  attributed->bundlePath, {}});
                // The key views the group's own copy of the path, because `attributed` may point
                // into a record that is moved out later.
                found = slots.emplace(std::string_view(*groups.back().iconPath), groups.size() - 1).first;
            } else {
                groups.push_back({"name:" + attributed->name, attributed->name, std::nullopt, {}});
                found = slots.emplace(std::string_view(groups.back().name), groups.size() - 1).first;
            }
            sizes.push_back(0);
        }
        // For example, A (bundle X), B (no bundle, name b) and C (bundle X) give groups [X, b],
        // groupOf [0, 1, 0] and sizes [2, 1].
        groupOf.push_back(found->second);
        ++sizes[found->second];
    }
    for (size_t g = 0; g < groups.size(); ++g)
        groups[g].processes.reserve(sizes[g]);
    // Records move only after the first pass, which still reads them through `attributed`.
    for (size_t i = 0; i < processes.size(); ++i)
        groups[groupOf[i]].processes.push_back(std::move(processes[i]));
    for (ProcGroup& g : groups)
        sortMembers(g.processes);
    // sortByTotal moves the groups into a new vector, so byBundle and byName must not be used
    // after this call.
    sortByTotal(groups);
    return groups;
}

void sortByTotal(std::vector<ProcGroup>& groups)
{
    // Each total is computed once into a (total, index) pair. The pairs are stable-sorted,
    // descending, so equal totals keep first-appearance order, and then each group is moved once.
    std::vector<std::pair<uint64_t, size_t>> order;
    order.reserve(groups.size());
    for (size_t i = 0; i < groups.size(); ++i)
        order.emplace_back(groups[i].totalMemory(), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<ProcGroup> sorted;
    sorted.reserve(groups.size());
    for (const auto& [total, i] : order)
        sorted.push_back(std::move(groups[i]));
    groups = std::move(sorted);
}

} // namespace tarnwick::monitor::ProcessGrouping
