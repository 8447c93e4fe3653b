/*
 * Starts a child that sits paused until SIGTERM, and reaps a child within a time bound.
 * startHandlingChild returns only after the child has written one byte on a pipe, which it does
 * after dropping to `uid` and installing its handler. waitForEnd polls without blocking, then
 * kills and reaps on time-out.
 */
#include "support/HandlingChild.h"

#include <chrono>
#include <csignal>
#include <grp.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarnwick::test {

pid_t startHandlingChild(std::optional<uint32_t> uid)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        // Groups go first, then the gid, then the uid, since once the uid is dropped the other two
        // calls are no longer allowed.
        if (uid && (::setgroups(0, nullptr) != 0 || ::setresgid(*uid, *uid, *uid) != 0
                    || ::setresuid(*uid, *uid, *uid) != 0))
            ::_exit(3);
        ::signal(SIGTERM, [](int) { ::_exit(handledExitCode); });
        (void)!::write(ready[1], "r", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // When the child exits before writing, read sees end of file and returns 0. It can, because
    // the parent has already closed its own write end.
    const bool started = child > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (child > 0 && !started) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

std::optional<int> waitForEnd(pid_t pid, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
}

} // namespace tarnwick::test
