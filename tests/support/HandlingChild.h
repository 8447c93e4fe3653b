#pragma once
#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace tarnwick::test {

// A child process that handles the terminate request itself, as most servers
// and interpreters do: on SIGTERM it exits with `handledExitCode`. It runs as
// `uid` (group too, no supplementary groups) when one is given, which needs
// root. Returns once the child is ready; -1 when it can't be made. The caller
// ends it (`waitForEnd`, or SIGKILL and a reap).
inline constexpr int handledExitCode = 7;
pid_t startHandlingChild(std::optional<uint32_t> uid = std::nullopt);

// Waits up to `seconds` (a generous bound, not a timing) for the child to
// end and reaps it; its wait status, or absent when it still ran (it is then
// killed and reaped).
std::optional<int> waitForEnd(pid_t pid, int seconds);

} // namespace tarnwick::test
