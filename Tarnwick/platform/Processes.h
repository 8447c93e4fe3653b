#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::platform {

// What the kernel says about one process beyond what ps prints.
struct ProcessStat {
    uint64_t startTime = 0;    // clock ticks after boot; with the pid, the process's identity
    bool kernelThread = false; // a kernel thread: no executable, never signalled
    char state = 0;            // 'R', 'S', 'D', 'T' (stopped), 'Z' (zombie), …
    uint64_t cpuTicks = 0;     // processor time used so far (utime + stime), clock ticks
};

enum class SignalOutcome {
    sent,     // the process with that identity was sent the signal
    vanished, // no process has the pid any more, or the pid now names another process
    refused,  // a kernel thread or pid ≤ 1: never signalled
    failed,   // the kernel refused (permission)
};

// The process table read from a proc file system. The root is injectable so
// tests can read a fixture tree; every read fails softly (a process can end
// at any moment) and returns nothing rather than an error. All functions may
// run on any thread; the object holds only its root.
class Processes {
public:
    explicit Processes(std::string procRoot = "/proc");
    const std::string& root() const { return root_; }

    // The executable's full path (readlink of PID/exe, a trailing " (deleted)"
    // removed); absent for kernel threads, ended processes and unreadable links.
    std::optional<std::string> executablePath(int32_t pid) const;

    // The first argument of PID/cmdline when it is an absolute path, resolved
    // through links as the exe link is where it exists: readable for other
    // users' processes, whose exe link isn't, and not cut to 15 characters as
    // the kernel's command name is. Absent otherwise.
    std::optional<std::string> commandPath(int32_t pid) const;

    // Memory that would be freed by ending the process: RssAnon + VmSwap of
    // PID/status, in bytes (VmSwap counts 0 when missing); absent when RssAnon
    // can't be read, as for kernel threads and ended processes.
    std::optional<uint64_t> footprint(int32_t pid) const;

    // Start time, kernel-thread flag, state and processor time from PID/stat;
    // absent when unreadable.
    std::optional<ProcessStat> stat(int32_t pid) const;

    // Seconds since boot (uptime), in clock ticks; absent when unreadable.
    std::optional<uint64_t> uptimeTicks() const;

    // Sends `signal` to the process `pid` only when it is still the one that
    // started at `startTime`: the pid is pinned with a pidfd first and its
    // identity checked afterwards, so a reused pid is never signalled. Pids
    // ≤ 1 and kernel threads are refused. A stopped process (state T) that is
    // sent SIGTERM is sent SIGCONT after it: stopped, it would never act on
    // the request. Always uses the real /proc of this
    // system for the check (a pidfd can't be pinned in a fixture tree), so
    // only the default root may signal; another root refuses.
    SignalOutcome signal(int32_t pid, uint64_t startTime, int signal) const;

    static long ticksPerSecond();

private:
    std::string pidPath(int32_t pid, const char* leaf) const;
    std::string root_;
};

} // namespace tarnwick::platform
