#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The private name a removal gives an entry before it removes it. A removal
// cut short (the program killed, the machine off) leaves that name behind;
// the name says which run made it, so that a later run knows when its maker
// is gone, and nothing under such a name is ever offered, kept or compared.
namespace tarnwick::platform {

inline constexpr std::string_view removalNamePrefix = ".tarnwick-removing-";

// Which run made a private name: this boot (the first eight hexadecimal
// digits of the kernel's boot id), the process and the time it started (clock
// ticks after boot, as /proc/PID/stat gives it).
struct RemovalRun {
    std::string boot;
    int32_t pid = 0;
    uint64_t startTime = 0;
    bool operator==(const RemovalRun&) const = default;
};

// The run of this process.
const RemovalRun& thisRemovalRun();

// ".tarnwick-removing-<boot>-<pid>-<start time>-<n>".
std::string removalName(const RemovalRun& run, uint64_t n);

// Whether `name` (one path component) is a private removal name, of any run
// or form, so that scans pass it over with everything below it.
bool isRemovalName(std::string_view name);

// Whether some component of the absolute `path` is a private removal name.
bool liesUnderRemovalName(std::string_view path);

// The run a private name says made it; absent when the name is none, or of
// an older form that names only the process.
std::optional<RemovalRun> removalRunOf(std::string_view name);

// Whether the run that made the private name `name` has ended: made in an
// earlier boot, or its pid now names no process or one that started at
// another time (a reused pid). A name of the older form counts as ended only
// when no process has its pid. A name that is none is never ended.
bool removalRunEnded(std::string_view name);

} // namespace tarnwick::platform
