#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tarnwick::monitor {

// Which process a mark or a quit means: the pid and the kernel's start time
// of the process that held it. A pid that ends and is reused names another
// process with another start time, so a key never moves to a newcomer.
struct ProcessKey {
    int32_t pid = 0;
    uint64_t startTime = 0;
    friend auto operator<=>(const ProcessKey&, const ProcessKey&) = default;
};

// One process as one snapshot saw it. A plain value handed whole between the
// refresh thread and the main thread. `id` is the pid; equality compares every
// field, so a record in which any figure changed is a different record.
struct ProcInfo {
    int32_t pid = 0;
    int32_t ppid = 0;
    uint32_t uid = 0;
    std::string name;    // "kernel_task" for pid 0, a kernel thread's whole name, else the path's last component
    std::string path;    // the executable's full path; ps's command text when unreadable
    uint64_t memory = 0; // bytes: footprint for the current user's processes, else resident size
    double cpu = 0;      // percent, as ps reports it
    int64_t elapsed = 0; // seconds since start
    std::optional<std::string> bundlePath; // outermost "….app" holding the executable
    int32_t responsiblePID = 0;            // the process's own pid when none is known
    std::optional<std::string> appName;    // absent in a snapshot; the monitor fills it
    // Identity for signalling: the kernel's start time (clock ticks after boot),
    // 0 when it couldn't be read (such a process is never signalled).
    uint64_t startTime = 0;
    bool kernelThread = false;

    int32_t id() const { return pid; }
    ProcessKey key() const { return {pid, startTime}; }
    friend bool operator==(const ProcInfo&, const ProcInfo&) = default;
};

} // namespace tarnwick::monitor

template <>
struct std::hash<tarnwick::monitor::ProcInfo> {
    size_t operator()(const tarnwick::monitor::ProcInfo& p) const noexcept
    {
        size_t h = 0;
        auto mix = [&h](size_t value) { h ^= value + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        auto optional = [&](const std::optional<std::string>& text) {
            mix(text.has_value());
            if (text)
                mix(std::hash<std::string>{}(*text));
        };
        mix(std::hash<int32_t>{}(p.pid));
        mix(std::hash<int32_t>{}(p.ppid));
        mix(std::hash<uint32_t>{}(p.uid));
        mix(std::hash<std::string>{}(p.name));
        mix(std::hash<std::string>{}(p.path));
        mix(std::hash<uint64_t>{}(p.memory));
        mix(std::hash<double>{}(p.cpu == 0 ? 0.0 : p.cpu)); // -0 and 0 are equal, so they hash alike
        mix(std::hash<int64_t>{}(p.elapsed));
        optional(p.bundlePath);
        mix(std::hash<int32_t>{}(p.responsiblePID));
        optional(p.appName);
        mix(std::hash<uint64_t>{}(p.startTime));
        mix(std::hash<bool>{}(p.kernelThread));
        return h;
    }
};
