#include "Tarnwick/engine/Shell.h"

#include <QString>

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

// More than any command we run prints; beyond it the output is drained and dropped
// so that a runaway child can't exhaust memory.
constexpr size_t maxOutputBytes = 256u << 20;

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

// Reads what is ready on the open pipes, waiting at most `waitMs`.
void pump(Pipe& out, Pipe& err, std::string& output, int waitMs)
{
    pollfd fds[2];
    nfds_t n = 0;
    if (out.read >= 0)
        fds[n++] = {out.read, POLLIN, 0};
    if (err.read >= 0)
        fds[n++] = {err.read, POLLIN, 0};
    if (n == 0) {
        ::usleep(static_cast<useconds_t>(waitMs) * 1000);
        return;
    }
    if (::poll(fds, n, waitMs) <= 0)
        return;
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
        if (isOut && output.size() < maxOutputBytes)
            output.append(buffer, static_cast<size_t>(got));
    }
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
    int waitStatus = 0;
    bool ended = false;
    bool timedOut = false;

    auto reap = [&] {
        if (ended)
            return true;
        const pid_t r = ::waitpid(pid, &waitStatus, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
            ended = true;
        return ended;
    };

    // Run until the child ends or the deadline passes, draining both pipes.
    while (!reap() && Clock::now() < deadline)
        pump(out, err, output, tickMs);

    if (!ended) {
        timedOut = true;
        ::kill(pid, SIGTERM);
        const auto killAt = Clock::now() + grace;
        while (!reap() && Clock::now() < killAt)
            pump(out, err, output, tickMs);
        if (!ended) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
            }
            ended = true;
        }
    } else {
        // The child ended: take what is left in the pipe, but never wait past the
        // deadline for a grandchild that still holds it open.
        while (out.read >= 0 && Clock::now() < deadline)
            pump(out, err, output, tickMs);
    }
    // Anything already buffered is still ours to read without waiting.
    while (out.read >= 0) {
        const size_t before = output.size();
        pump(out, err, output, 0);
        if (output.size() == before)
            break;
    }

    Result result;
    result.status = statusOf(waitStatus);
    if (timedOut && result.status == 0)
        result.status = -1;
    result.output = decodeUtf8(output);
    return result;
}

} // namespace tarnwick::engine::Shell
