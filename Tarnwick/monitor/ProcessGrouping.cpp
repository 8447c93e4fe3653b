#include "Tarnwick/monitor/ProcessGrouping.h"

#include <algorithm>
#include <string_view>

namespace tarnwick::monitor::ProcessGrouping {

namespace {

std::string withoutAppSuffixes(std::string name)
{
    constexpr std::string_view suffix = ".app";
    for (size_t at = name.find(suffix); at != std::string::npos; at = name.find(suffix, at))
        name.erase(at, suffix.size());
    return name;
}

} // namespace

void nameApplications(std::vector<ProcInfo>& processes, const std::vector<platform::RunningApplication>& running)
{
    std::unordered_map<int32_t, const platform::RunningApplication*> byPid;
    for (const auto& app : running)
        byPid.emplace(app.pid, &app); // the first of a repeated pid counts
    for (ProcInfo& p : processes) {
        const auto app = byPid.find(p.pid);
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

std::vector<ProcGroup> group(std::vector<ProcInfo> processes, const ByPID& byPID)
{
    std::vector<ProcGroup> groups;
    // Never more groups than processes: reserved, the groups never move, so
    // the keys below can look at their strings without copies.
    groups.reserve(processes.size());
    std::unordered_map<std::string_view, size_t> byBundle; // views of groups[i].iconPath
    std::unordered_map<std::string_view, size_t> byName;   // views of groups[i].name (groups by name)
    for (ProcInfo& p : processes) {
        const ProcInfo* attributed = &p;
        if (p.path.find(".xpc/") != std::string::npos && p.responsiblePID != p.pid) {
            const auto responsible = byPID.find(p.responsiblePID);
            if (responsible != byPID.end() && responsible->second.bundlePath)
                attributed = &responsible->second;
        }
        auto& slots = attributed->bundlePath ? byBundle : byName;
        const std::string_view key = attributed->bundlePath ? std::string_view(*attributed->bundlePath)
                                                            : std::string_view(attributed->name);
        auto found = slots.find(key);
        if (found == slots.end()) {
            if (attributed->bundlePath) {
                groups.push_back({"app:" + *attributed->bundlePath, attributed->appName.value_or(attributed->name),
                                  attributed->bundlePath, {}});
                found = slots.emplace(std::string_view(*groups.back().iconPath), groups.size() - 1).first;
            } else {
                groups.push_back({"name:" + attributed->name, attributed->name, std::nullopt, {}});
                found = slots.emplace(std::string_view(groups.back().name), groups.size() - 1).first;
            }
        }
        groups[found->second].processes.push_back(std::move(p));
    }
    for (ProcGroup& g : groups)
        std::stable_sort(g.processes.begin(), g.processes.end(),
                         [](const ProcInfo& a, const ProcInfo& b) { return a.memory > b.memory; });
    sortByTotal(groups);
    return groups;
}

void sortByTotal(std::vector<ProcGroup>& groups)
{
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
