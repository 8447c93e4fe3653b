#pragma once
#include "Tarnwick/monitor/ProcInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform { class Processes; }

// One reading of the process table: "/bin/ps -axo
// pid=,ppid=,uid=,rss=,%cpu=,etime=,comm=" turned into records and enriched
// from the proc file system. Keeps no state of its own (the previous
// snapshot's processor times are the caller's `CpuHistory`); any thread.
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

// The processor time of each process at the previous snapshot, so that a
// snapshot tells the share of one processor each used since then (ps's figure
// is an average over the process's whole life). Kept by whoever takes the
// snapshots; one snapshot at a time uses it (not thread-safe).
class CpuHistory {
public:
    // `now` reads a steady clock in seconds; tests pass their own.
    explicit CpuHistory(std::function<double()> now = {});

    // Starts a new snapshot: its time is now.
    void begin();
    // The share in percent of one processor that the process `key` used since
    // the previous snapshot, now that its processor time is `cpuTicks`;
    // `fallback` for a process new to the snapshot (or when no time passed).
    double share(const ProcessKey& key, uint64_t cpuTicks, double fallback);
    // Ends the snapshot: what it recorded is the previous snapshot now, and
    // processes it didn't see are forgotten.
    void end();

private:
    std::function<double()> now_;
    std::map<ProcessKey, uint64_t> previous_, current_;
    std::optional<double> previousTime_;
    double time_ = 0;
};

// What a snapshot needs to know beyond the process table.
struct Context {
    uint32_t currentUid = 0; // whose processes get their footprint
    // A process whose stat shows a start after this (clock ticks after boot)
    // is a newcomer that took a pid ps listed, and gets none of its details.
    std::optional<uint64_t> startedBefore;
    // The program's own process: its own ps runs (named "ps", its children or
    // children of its forked copies that run commands) and those copies
    // (children with its own command name) are left out. 0: none left out.
    int32_t ownPid = 0;
    // The previous snapshot's processor times; without it, ps's figure stands.
    CpuHistory* cpu = nullptr;
};

// The records of every well-formed line of `output`, in its order, enriched
// from `processes`: path (the exe link, else an absolute first argument of
// the command line, else ps's command), footprint for processes of the
// current user, start time, the kernel-thread flag and the recent processor
// share. Kernel threads, zombies and the program's own ps runs are left out.
std::vector<ProcInfo> fromPsOutput(std::string_view output, const platform::Processes& processes,
                                   const Context& context);
std::vector<ProcInfo> fromPsOutput(std::string_view output, const platform::Processes& processes,
                                   uint32_t currentUid, std::optional<uint64_t> startedBefore = std::nullopt);

// Runs ps (10 s time-out) and builds the records; empty when ps can't run,
// exits with any status but 0 or is stopped at its time-out. `program`
// replaces ps in tests. Leaves out its own ps runs when `ownPid` is given. Blocks:
// never on the UI thread.
std::vector<ProcInfo> take(uint32_t currentUid, const std::string& program = psPath, int32_t ownPid = 0,
                           CpuHistory* cpu = nullptr);

} // namespace tarnwick::monitor::ProcessSnapshot
