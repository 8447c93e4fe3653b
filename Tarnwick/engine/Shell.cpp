#include "Tarnwick/engine/Shell.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarnwick::engine::Shell {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    int read = -1;
    int write = -1;
    bool open()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    void closeRead() { if (read >= 0) ::close(read); read = -1; }
    void closeWrite() { if (write >= 0) ::close(write); write = -1; }
    ~Pipe() { closeRead(); closeWrite(); }
};

std::string decodeUtf8(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return WTERMSIG(waitStatus);
    return -1;
}

// Reads what is ready on the open pipes, waiting at most `waitMs`. Returns
// whether anything was read.
bool pump(Pipe& out, Pipe& err, std::string& output, int waitMs)
{
    pollfd fds[2];
    nfds_t n = 0;
    if (out.read >= 0)
        fds[n++] = {out.read, POLLIN, 0};
    if (err.read >= 0)
        fds[n++] = {err.read, POLLIN, 0};
    if (n == 0) {
        ::usleep(static_cast<useconds_t>(waitMs) * 1000);
        return false;
    }
    if (::poll(fds, n, waitMs) <= 0)
        return false;
    bool read = false;
    char buffer[65536];
    for (nfds_t i = 0; i < n; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        const bool isOut = fds[i].fd == out.read;
        if (got <= 0) {
            isOut ? out.closeRead() : err.closeRead();
            continue;
        }
        read = true;
        if (isOut && output.size() < maxOutputBytes)
            output.append(buffer, std::min(static_cast<size_t>(got), maxOutputBytes - output.size()));
    }
    return read;
}

// Whether the child has ended, without reaping it: while its zombie holds
// the pid, the pid can't be reused, so its process group can still be
// signalled safely.
bool hasEnded(pid_t pid)
{
    siginfo_t info {};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

int millisecondsUntil(Clock::time_point when, int atMost)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, atMost));
}

} // namespace

Result run(const std::string& executable, const std::vector<std::string>& arguments, double timeoutSeconds,
           double graceSeconds)
{
    Pipe out, err;
    if (!out.open() || !err.open())
        return {};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const auto started = Clock::now();
    pid_t pid = -1;
    const int spawnError = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0)
        return {};
    out.closeWrite();
    err.closeWrite();

    const auto timeout = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
    const auto grace = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, graceSeconds)));
    const auto deadline = started + timeout;
    constexpr int tickMs = 20;

    std::string output;
    bool timedOut = false;

    // Run until the child ends or the deadline passes, draining both pipes.
    while (!hasEnded(pid) && Clock::now() < deadline)
        pump(out, err, output, millisecondsUntil(deadline, tickMs));

    if (!hasEnded(pid)) {
        // The polite signal, then the grace for the child to end.
        timedOut = true;
        ::kill(pid, SIGTERM);
        const auto killAt = Clock::now() + grace;
        while (!hasEnded(pid) && Clock::now() < killAt)
            pump(out, err, output, millisecondsUntil(killAt, tickMs));
    } else {
        // The child ended: take what is left in the pipe, but never wait past the
        // deadline for a grandchild that still holds it open.
        while (out.read >= 0 && Clock::now() < deadline)
            pump(out, err, output, millisecondsUntil(deadline, tickMs));
    }
    // Nothing of the child's group outlives the run: not the child, nor what
    // it left behind (also when it died of the polite signal). The zombie
    // child still holds the group's id here.
    ::kill(-pid, SIGKILL);
    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    // What is already buffered (a pipe holds at most 1 MiB) is still ours, but
    // a writer outside the group that keeps writing doesn't keep the run going.
    const auto hardStop = deadline + grace;
    for (int i = 0; i < 16 && out.read >= 0 && Clock::now() < hardStop && pump(out, err, output, 0); ++i) {
    }

    Result result;
    result.status = statusOf(waitStatus);
    if (timedOut && result.status == 0)
        result.status = -1;
    result.output = decodeUtf8(output);
    return result;
}

} // namespace tarnwick::engine::Shell
