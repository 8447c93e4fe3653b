#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::engine::Shell {

struct Result {
    int32_t status = -1;  // exit code; the signal number for a child ended by a signal; -1 when it couldn't start
    std::string output;   // standard output, UTF-8 with invalid bytes replaced by U+FFFD
};

// How long a child that ignores the polite terminate signal at its deadline
// is given before its whole process group is killed.
inline constexpr double terminationGraceSeconds = 2.0;

// Runs `executable` (a path; no shell, no search path) with `arguments`,
// standard input from /dev/null, standard error read and dropped. The child
// leads a process group of its own. `timeoutSeconds` bounds the whole run,
// reading included: at the deadline a child still running is sent SIGTERM,
// then after the grace its group is sent SIGKILL, and such a run never
// reports 0. A run returns by deadline + grace even when a grandchild still
// holds the output pipe. Blocks the caller: never call it on the UI thread.
Result run(const std::string& executable, const std::vector<std::string>& arguments, double timeoutSeconds,
           double graceSeconds = terminationGraceSeconds);

} // namespace tarnwick::engine::Shell
