#include "Tarnwick/engine/Shell.h"

#include "Tarnwick/engine/ShellKeeper.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
    // A socket pair in place of a pipe: writing to it after the reader has
    // gone fails with EPIPE (MSG_NOSIGNAL) instead of raising SIGPIPE here.
    bool openSocket()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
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

int millisecondsUntil(Clock::time_point when, int atMost)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, atMost));
}

Clock::duration seconds(double value)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, value)));
}

// What the keeper reported so far.
struct Reports {
    int fd = -1;
    std::string pending;
    bool closed = false;
    bool failedToStart = false;
    std::optional<int> waitStatus;

    void take()
    {
        char buffer[64];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                closed = got == 0 || errno != EAGAIN;
                return;
            }
            pending.append(buffer, size_t(got));
            while (pending.size() >= sizeof(KeeperReport)) {
                KeeperReport report;
                std::copy_n(pending.data(), sizeof report, reinterpret_cast<char*>(&report));
                pending.erase(0, sizeof report);
                if (report.kind == KeeperReport::failed)
                    failedToStart = true;
                else if (report.kind == KeeperReport::ended)
                    waitStatus = report.value;
            }
        }
    }
    bool done() const { return closed || failedToStart || waitStatus.has_value(); }
};

bool isProgram(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string findKeeperProgram()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string installed(self, size_t(length));
        installed.erase(installed.rfind('/') + 1);
        installed += std::string("../libexec/tarnwick/") + keeperProgramName;
        if (isProgram(installed))
            return installed;
    }
#ifdef TARNWICK_KEEPER_BUILT
    if (isProgram(TARNWICK_KEEPER_BUILT))
        return TARNWICK_KEEPER_BUILT;
#endif
    return {};
}

struct KeeperChoice {
    std::mutex lock;
    std::optional<std::string> program; // looked up at first use
};

KeeperChoice& keeperChoice()
{
    static KeeperChoice choice;
    return choice;
}

// Starts the keeper program with the pipes of `setup` at its descriptors;
// -1 when it couldn't be started.
pid_t spawnKeeper(const std::string& program, const KeeperSetup& setup)
{
    // Each pipe first goes above the keeper's numbers, so that putting one in
    // place can't overwrite another still to be moved.
    const int from[] = {setup.outputWrite, setup.errorWrite, setup.commands, setup.reports};
    const int to[] = {keeperOutputFd, keeperErrorFd, keeperCommandsFd, keeperReportsFd};
    int high[4] = {-1, -1, -1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    bool ready = true;
    for (int i = 0; i < 4 && ready; ++i) {
        high[i] = ::fcntl(from[i], F_DUPFD_CLOEXEC, keeperReportsFd + 1);
        ready = high[i] >= 0 && ::posix_spawn_file_actions_adddup2(&actions, high[i], to[i]) == 0;
    }
    // The program's signal mask and ignored signals are none of the keeper's.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ready = ready && ::posix_spawnattr_setsigmask(&attributes, &none) == 0
        && ::posix_spawnattr_setsigdefault(&attributes, &all) == 0
        && ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;

    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(setup.path)};
    for (char* const* argument = setup.argv; *argument; ++argument)
        argv.push_back(*argument);
    argv.push_back(nullptr);
    pid_t keeper = -1;
    if (ready && ::posix_spawn(&keeper, program.c_str(), &actions, &attributes, argv.data(), setup.envp) != 0)
        keeper = -1;
    for (const int fd : high)
        if (fd >= 0)
            ::close(fd);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    return keeper;
}

void tell(int fd, char command)
{
    if (fd >= 0)
        ::send(fd, &command, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace

std::string keeperProgram()
{
    KeeperChoice& choice = keeperChoice();
    const std::lock_guard hold(choice.lock);
    if (!choice.program)
        choice.program = findKeeperProgram();
    return *choice.program;
}

void setKeeperProgram(std::string path)
{
    KeeperChoice& choice = keeperChoice();
    const std::lock_guard hold(choice.lock);
    choice.program = std::move(path);
}

Result run(const std::string& executable, const std::vector<std::string>& arguments, double timeoutSeconds,
           double graceSeconds)
{
    Pipe out, err, reports, commands;
    if (!out.open() || !err.open() || !reports.open() || !commands.openSocket())
        return {};
    ::fcntl(reports.read, F_SETFL, O_NONBLOCK);

    // Everything the keeper needs is ready before it starts: a forked keeper
    // may only make calls that are safe in a copy of a threaded program.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const KeeperSetup setup {executable.c_str(), argv.data(), environ, out.write, err.write, commands.read, reports.write};

    const auto started = Clock::now();
    const std::string program = keeperProgram();
    pid_t keeper = program.empty() ? -1 : spawnKeeper(program, setup);
    if (keeper < 0) {
        keeper = ::fork();
        if (keeper < 0)
            return {};
        if (keeper == 0)
            runKeeper(setup); // never returns
    }
    out.closeWrite();
    err.closeWrite();
    reports.closeWrite();
    commands.closeRead();

    const auto deadline = started + seconds(timeoutSeconds);
    const auto grace = seconds(graceSeconds);
    const auto hardStop = deadline + grace;
    constexpr int tickMs = 20;

    std::string output;
    Reports keeperSaid;
    keeperSaid.fd = reports.read;
    bool timedOut = false;
    bool killed = false;
    Clock::time_point killAt;

    // Run until the child ends, draining both pipes. At the deadline the
    // polite signal, after the grace the kill.
    while (!keeperSaid.done()) {
        const auto now = Clock::now();
        if (!timedOut && now >= deadline) {
            timedOut = true;
            tell(commands.write, keeperTerminate);
            killAt = now + grace;
        }
        if (timedOut && !killed && now >= killAt) {
            killed = true;
            tell(commands.write, keeperKill);
        }
        if (killed && now >= hardStop + seconds(keeperExitSeconds))
            break; // the keeper doesn't answer: it is killed below
        const auto next = !timedOut ? deadline : !killed ? killAt : hardStop + seconds(keeperExitSeconds);
        pollfd watch {reports.read, POLLIN, 0};
        if (::poll(&watch, 1, 0) > 0)
            keeperSaid.take();
        if (!keeperSaid.done())
            pump(out, err, output, millisecondsUntil(next, tickMs));
    }

    if (keeperSaid.waitStatus && !timedOut) {
        // The child ended by itself. Take what is in the pipe and what its
        // descendants still write, but only for a moment: one that holds the
        // pipe open doesn't hold the run. Then the keeper kills them all.
        // (A run that timed out fails; its output counts for nothing.)
        const auto drainUntil = std::min(Clock::now() + seconds(drainSeconds), std::max(hardStop, Clock::now()));
        while (out.read >= 0 && Clock::now() < drainUntil)
            pump(out, err, output, millisecondsUntil(drainUntil, tickMs));
    }

    // Closing the command channel tells the keeper to kill what the child left
    // behind; it ends once nothing it can reach is left. One that doesn't end
    // in time is killed.
    commands.closeWrite();
    const auto keeperDeadline = Clock::now() + seconds(keeperExitSeconds);
    while (!keeperSaid.closed && Clock::now() < keeperDeadline) {
        pollfd watch {reports.read, POLLIN, 0};
        if (::poll(&watch, 1, millisecondsUntil(keeperDeadline, tickMs)) > 0)
            keeperSaid.take();
    }
    if (!keeperSaid.closed)
        ::kill(keeper, SIGKILL);
    int keeperStatus = 0;
    while (::waitpid(keeper, &keeperStatus, 0) < 0 && errno == EINTR) {
    }

    Result result;
    if (keeperSaid.failedToStart || !keeperSaid.waitStatus)
        return result;
    result.status = statusOf(*keeperSaid.waitStatus);
    if (timedOut && result.status == 0)
        result.status = -1;
    result.output = decodeUtf8(output);
    return result;
}

} // namespace tarnwick::engine::Shell
