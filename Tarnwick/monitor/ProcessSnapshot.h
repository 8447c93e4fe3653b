#pragma once
#include "Tarnwick/monitor/ProcInfo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform { class Processes; }

// One reading of the process table: "/bin/ps -axo
// pid=,ppid=,uid=,rss=,%cpu=,etime=,comm=" turned into records and enriched
// from the proc file system. Stateless; any thread.
namespace tarnwick::monitor::ProcessSnapshot {

inline constexpr const char* psPath = "/bin/ps";
inline constexpr const char* psColumns = "pid=,ppid=,uid=,rss=,%cpu=,etime=,comm=";
inline constexpr double psTimeoutSeconds = 10;

// One line of ps's output as ps printed it.
struct PsLine {
    int32_t pid = 0;
    int32_t ppid = 0;
    uint32_t uid = 0;
    uint64_t residentKiB = 0;
    double cpu = 0;
    int64_t elapsed = 0;
    std::string command;
};

// Splits at spaces into at most seven pieces (runs of spaces are one
// separator; the seventh is the rest of the line, inner spaces kept) and reads
// them. Absent when there aren't seven pieces or the pid, parent, uid or
// resident size isn't a decimal number of its type. An unreadable processor
// share is 0.
std::optional<PsLine> parseLine(std::string_view line);

// ps's elapsed time ([[dd-]hh:]mm:ss) in seconds; unreadable parts are left
// out, so "" is 0. Saturates instead of overflowing.
int64_t parseElapsed(std::string_view text);

// The records of every well-formed line of `output`, in its order, enriched
// from `processes`: path, footprint for processes of `currentUid`, start time
// and the kernel-thread flag. A process whose stat shows a start after
// `startedBefore` (clock ticks after boot) is a newcomer that took a pid ps
// listed, and gets none of its details.
std::vector<ProcInfo> fromPsOutput(std::string_view output, const platform::Processes& processes,
                                   uint32_t currentUid, std::optional<uint64_t> startedBefore = std::nullopt);

// Runs ps (10 s time-out) and builds the records; empty when ps can't run,
// exits with any status but 0 or is stopped at its time-out. `program`
// replaces ps in tests. Blocks: never on the UI thread.
std::vector<ProcInfo> take(uint32_t currentUid, const std::string& program = psPath);

} // namespace tarnwick::monitor::ProcessSnapshot
