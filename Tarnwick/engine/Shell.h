#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::engine::Shell {

struct Result {
    int32_t status = -1;  // exit code; the signal number for a child ended by a signal; -1 when it couldn't start
    std::string output;   // standard output, UTF-8 with invalid bytes replaced by U+FFFD
};

// How long a child still running at its deadline is given to end after the
// polite terminate signal before its whole process group is killed.
inline constexpr double terminationGraceSeconds = 2.0;

// More than any command we run prints; what comes beyond it is read and dropped.
inline constexpr size_t maxOutputBytes = size_t(4) << 20;

// Runs `executable` (a path; no shell, no search path) with `arguments`,
// standard input from /dev/null, standard error read and dropped, standard
// output kept up to maxOutputBytes. The child leads a process group of its
// own and is started by a keeper process (see ShellKeeper.h) that collects
// whatever the child leaves behind. `timeoutSeconds` bounds the whole run,
// reading included: at the deadline a child still running is sent SIGTERM
// and, once it ended or after the grace at the latest, its whole group is sent
// SIGKILL; such a run never reports 0. Once the child ended, however it ended,
// every descendant it left is killed, also one that left its group or session
// (`setsid … &`), and the output is read for a short moment more (what the
// child wrote is in the pipe already): a descendant that held the pipe doesn't
// hold the run. It returns by deadline + grace (plus at most a second for
// the keeper to end). Blocks the caller: never call it on the UI thread.
Result run(const std::string& executable, const std::vector<std::string>& arguments, double timeoutSeconds,
           double graceSeconds = terminationGraceSeconds);

} // namespace tarnwick::engine::Shell
