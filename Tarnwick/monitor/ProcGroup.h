#pragma once
#include "Tarnwick/monitor/ProcInfo.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::monitor {

// The processes shown as one row: those of one application bundle ("app:" +
// bundle path) or those sharing a program name ("name:" + name).
struct ProcGroup {
    std::string id;                      // the group key; the identity
    std::string name;                    // shown for the group
    std::optional<std::string> iconPath; // bundle whose icon stands for the group; absent for groups by name
    std::vector<ProcInfo> processes;     // never empty; largest memory first as the monitor forms them

    // The representative process: the first member that has a bundle path and
    // whose parent is pid 1, else the first member. Requires a non-empty group.
    const ProcInfo& main() const
    {
        for (const ProcInfo& p : processes)
            if (p.bundlePath && p.ppid == 1)
                return p;
        return processes.front();
    }

    // Sum of the members' memory (saturating).
    uint64_t totalMemory() const
    {
        uint64_t total = 0;
        for (const ProcInfo& p : processes)
            total = p.memory > UINT64_MAX - total ? UINT64_MAX : total + p.memory;
        return total;
    }

    friend bool operator==(const ProcGroup&, const ProcGroup&) = default;
};

} // namespace tarnwick::monitor
