#include "Tarnwick/engine/ShellKeeper.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnwick::engine::Shell {

namespace {

void report(int fd, int32_t kind, int32_t value)
{
    const KeeperReport message {kind, value};
    while (::write(fd, &message, sizeof message) < 0 && errno == EINTR) {
    }
}

int64_t nowMs()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Signal handlers and the mask come from the program (Qt's child handler
// among them): none of them belongs in the keeper or the child.
void resetSignals()
{
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Closes every descriptor but `keep` (a handful): the keeper never execs, so
// the program's descriptors, other runs' pipes among them, would otherwise
// stay open as long as it lives.
void closeAllBut(int* keep, int count)
{
    std::sort(keep, keep + count);
    unsigned from = 0;
    for (int i = 0; i < count; ++i) {
        if (keep[i] < 0 || unsigned(keep[i]) < from)
            continue;
        if (unsigned(keep[i]) > from)
            ::close_range(from, unsigned(keep[i]) - 1, 0);
        from = unsigned(keep[i]) + 1;
    }
    ::close_range(from, ~0u, 0);
}

void moveTo(int fd, int target)
{
    if (fd == target)
        ::fcntl(fd, F_SETFD, 0);
    else if (fd >= 0)
        ::dup2(fd, target);
}

[[noreturn]] void startChild(const KeeperSetup& setup, int execFailure)
{
    ::setpgid(0, 0);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &defaults, nullptr);
    moveTo(::open("/dev/null", O_RDONLY | O_CLOEXEC), STDIN_FILENO);
    moveTo(setup.outputWrite, STDOUT_FILENO);
    moveTo(setup.errorWrite, STDERR_FILENO);
    ::execve(setup.path, setup.argv, setup.envp);
    const int error = errno;
    while (::write(execFailure, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// The parent pid in /proc/<name>/stat; -1 when unreadable.
pid_t parentOf(int proc, const char* name)
{
    char path[32];
    size_t length = 0;
    for (; name[length] && length < 20; ++length)
        path[length] = name[length];
    const char tail[] = "/stat";
    for (size_t i = 0; i < sizeof tail; ++i)
        path[length + i] = tail[i];
    const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    // "pid (name) S ppid …": the name may hold anything, so from the last ")".
    ssize_t at = got - 1;
    while (at >= 0 && text[at] != ')')
        --at;
    at += 4; // ") S "
    if (at <= 3 || at >= got)
        return -1;
    pid_t parent = 0;
    for (; at < got && text[at] >= '0' && text[at] <= '9'; ++at)
        parent = parent * 10 + (text[at] - '0');
    return parent;
}

// SIGKILL to every child of the keeper. A child not yet collected holds its
// pid, so none of these can name another process.
void killChildren()
{
    const pid_t self = ::getpid();
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return;
    alignas(dirent64) char buffer[8192];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, proc, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            pid_t pid = 0;
            const char* c = entry->d_name;
            for (; *c >= '0' && *c <= '9'; ++c)
                pid = pid * 10 + (*c - '0');
            if (*c == '\0' && pid > 0 && pid != self && parentOf(proc, entry->d_name) == self)
                ::kill(pid, SIGKILL);
        }
    }
    ::close(proc);
}

// Kills and collects everything the child left behind. A killed process's
// own children come to the keeper (it is their subreaper), so this goes on
// until none is left, or the time is up.
void killDescendants()
{
    const int64_t until = nowMs() + int64_t(keeperExitSeconds * 800);
    for (;;) {
        int status = 0;
        pid_t collected = 0;
        while ((collected = ::waitpid(-1, &status, WNOHANG)) > 0) {
        }
        if (collected < 0 && errno == ECHILD)
            return;
        killChildren();
        if (nowMs() >= until)
            return;
        ::poll(nullptr, 0, 2);
    }
}

// A command from the caller, waiting at most `waitMs` (-1: until one comes);
// 0 when none came. `open` turns false when the caller closed the channel.
char nextCommand(int commands, int waitMs, bool& open)
{
    pollfd watch {commands, POLLIN, 0};
    if (::poll(&watch, 1, waitMs) <= 0)
        return 0;
    char command = 0;
    const ssize_t got = ::read(commands, &command, 1);
    if (got == 1)
        return command;
    if (got == 0 || (errno != EINTR && errno != EAGAIN))
        open = false;
    return 0;
}

// The wait status waitpid would give for what waitid reported.
int waitStatusOf(const siginfo_t& ended)
{
    if (ended.si_code == CLD_EXITED)
        return (ended.si_status & 0xff) << 8;
    return (ended.si_status & 0x7f) | (ended.si_code == CLD_DUMPED ? 0x80 : 0);
}

} // namespace

void runKeeper(const KeeperSetup& setup)
{
    resetSignals();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
    int keep[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, setup.outputWrite, setup.errorWrite, setup.commands,
                  setup.reports};
    closeAllBut(keep, int(sizeof keep / sizeof keep[0]));
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);

    int execFailure[2];
    if (::pipe2(execFailure, O_CLOEXEC) != 0) {
        report(setup.reports, KeeperReport::failed, errno);
        ::_exit(0);
    }
    const pid_t child = ::fork();
    if (child == 0)
        startChild(setup, execFailure[1]);
    ::close(execFailure[1]);
    ::close(setup.outputWrite);
    ::close(setup.errorWrite);
    if (child < 0) {
        report(setup.reports, KeeperReport::failed, errno);
        ::_exit(0);
    }
    // The child leads a group of its own; set here too, so that a signal to
    // the group can't come before the child has made it.
    ::setpgid(child, child);
    int execError = 0;
    ssize_t got = 0;
    while ((got = ::read(execFailure[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    ::close(execFailure[0]);
    if (got == ssize_t(sizeof execError)) {
        report(setup.reports, KeeperReport::failed, execError);
        killDescendants();
        ::_exit(0);
    }

    // Until the child ends: the caller's commands, and a look every 20 ms.
    bool commandsOpen = true;
    siginfo_t ended {};
    for (;;) {
        ended = {};
        const int waited = ::waitid(P_PID, id_t(child), &ended, WEXITED | WNOHANG | WNOWAIT);
        if ((waited == 0 && ended.si_pid != 0) || (waited < 0 && errno != EINTR))
            break;
        if (!commandsOpen) {
            ::poll(nullptr, 0, 20);
            continue;
        }
        const char command = nextCommand(setup.commands, 20, commandsOpen);
        if (command == keeperTerminate)
            ::kill(child, SIGTERM);
        else if (command == keeperKill || !commandsOpen)
            ::kill(-child, SIGKILL);
    }
    report(setup.reports, KeeperReport::ended, waitStatusOf(ended));
    // The caller reads what is still coming for a moment, then closes the
    // channel; until then the child stays uncollected, so its pid and group
    // id can't be taken by another process.
    while (commandsOpen)
        nextCommand(setup.commands, -1, commandsOpen);
    // The child's group goes with it (also when the child died of the polite
    // signal), and then everything else it left behind.
    ::kill(-child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    killDescendants();
    ::_exit(0);
}

} // namespace tarnwick::engine::Shell
