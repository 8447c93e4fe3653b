#include "Tarnwick/platform/Processes.h"

#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/Home.h"
#include "Tarnwick/platform/ProcFile.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarnwick::platform {

namespace {

constexpr std::string_view deletedSuffix = " (deleted)";
constexpr uint64_t kernelThreadFlag = 0x00200000; // PF_KTHREAD in the flags field of PID/stat
const std::string systemRoot = "/proc";

// Through syscall(2): the C library's declarations of these lack C linkage
// for C++ in the version we build with.
int openPidfd(int32_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int signalPidfd(int fd, int signal)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0));
}

} // namespace

Processes::Processes(std::string procRoot) : root_(withoutTrailingSlash(std::move(procRoot))) {}

std::string Processes::pidPath(int32_t pid, const char* leaf) const
{
    return root_ + "/" + std::to_string(pid) + "/" + leaf;
}

std::optional<std::string> Processes::executablePath(int32_t pid) const
{
    if (pid < 0)
        return std::nullopt;
    const std::string link = pidPath(pid, "exe");
    std::string target(PATH_MAX, '\0');
    for (;;) {
        const ssize_t got = ::readlink(link.c_str(), target.data(), target.size());
        if (got <= 0)
            return std::nullopt;
        if (static_cast<size_t>(got) < target.size()) {
            target.resize(static_cast<size_t>(got));
            break;
        }
        if (target.size() >= (1u << 20))
            return std::nullopt;
        target.resize(target.size() * 2);
    }
    // An executable replaced or removed since it started (a package upgrade)
    // still names the file it ran from.
    if (target.size() > deletedSuffix.size() && target.ends_with(deletedSuffix))
        target.resize(target.size() - deletedSuffix.size());
    return target;
}

std::optional<uint64_t> Processes::footprint(int32_t pid) const
{
    if (pid < 0)
        return std::nullopt;
    const auto status = readProcFile(pidPath(pid, "status"));
    if (!status)
        return std::nullopt;
    const auto anonymous = procValueBytes(*status, "RssAnon");
    if (!anonymous)
        return std::nullopt;
    const uint64_t swapped = procValueBytes(*status, "VmSwap").value_or(0);
    return swapped > UINT64_MAX - *anonymous ? UINT64_MAX : *anonymous + swapped;
}

std::optional<ProcessStat> Processes::stat(int32_t pid) const
{
    if (pid < 0)
        return std::nullopt;
    const auto text = readProcFile(pidPath(pid, "stat"), 4096);
    if (!text)
        return std::nullopt;
    // The command name in parentheses may hold spaces and ")": the fields
    // resume after the last ")".
    const size_t close = text->rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::string_view rest = std::string_view(*text).substr(close + 1);
    // Fields after the name, counted from 3: state 3, flags 9, utime 14,
    // stime 15, starttime 22.
    ProcessStat result;
    uint64_t flags = 0, utime = 0, stime = 0;
    int seen = 0;
    int field = 3;
    while (!rest.empty() && field <= 22) {
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        size_t end = rest.find(' ');
        if (end == std::string_view::npos)
            end = rest.size();
        const std::string_view token = rest.substr(0, end);
        uint64_t* number = field == 9 ? &flags : field == 14 ? &utime : field == 15 ? &stime
                         : field == 22 ? &result.startTime : nullptr;
        if (field == 3 && token.size() == 1) {
            result.state = token.front();
            ++seen;
        } else if (number) {
            const auto [next, error] = std::from_chars(token.data(), token.data() + token.size(), *number);
            if (error != std::errc() || next != token.data() + token.size())
                return std::nullopt;
            ++seen;
        }
        rest.remove_prefix(end);
        ++field;
    }
    if (seen != 5)
        return std::nullopt;
    result.kernelThread = (flags & kernelThreadFlag) != 0;
    result.cpuTicks = utime > UINT64_MAX - stime ? UINT64_MAX : utime + stime;
    return result;
}

std::optional<std::string> Processes::commandPath(int32_t pid) const
{
    if (pid < 0)
        return std::nullopt;
    // Only the first argument matters; a path is at most PATH_MAX long.
    const auto text = readProcFile(pidPath(pid, "cmdline"), PATH_MAX + 1);
    if (!text || text->empty() || text->front() != '/')
        return std::nullopt;
    const size_t end = text->find('\0');
    if (end == std::string::npos && text->size() > PATH_MAX)
        return std::nullopt; // cut short: not the whole path
    const std::string argument = text->substr(0, end);
    // The exe link names the file itself; a program started through a link
    // ("/usr/bin/python3" for "/usr/bin/python3.11") reads the same way, so
    // one program doesn't split in two by whose it is.
    char resolved[PATH_MAX];
    if (::realpath(argument.c_str(), resolved))
        return std::string(resolved);
    return argument;
}

std::optional<uint64_t> Processes::uptimeTicks() const
{
    const auto text = readProcFile(root_ + "/uptime", 256);
    if (!text)
        return std::nullopt;
    double seconds = 0;
    const auto [next, error] = std::from_chars(text->data(), text->data() + text->size(), seconds);
    if (error != std::errc() || next == text->data() || !std::isfinite(seconds) || seconds < 0)
        return std::nullopt;
    return static_cast<uint64_t>(seconds * static_cast<double>(ticksPerSecond()));
}

SignalOutcome Processes::signal(int32_t pid, uint64_t startTime, int signalNumber) const
{
    if (pid <= 1 || root_ != systemRoot)
        return SignalOutcome::refused;
    FdGuard handle(openPidfd(pid));
    if (!handle)
        return errno == ESRCH ? SignalOutcome::vanished : SignalOutcome::failed;
    // The pidfd names whatever held the pid when it was opened; if that is the
    // process that started at `startTime`, the handle is it.
    const auto now = stat(pid);
    if (!now || now->startTime != startTime)
        return SignalOutcome::vanished;
    if (now->kernelThread)
        return SignalOutcome::refused;
    if (signalPidfd(handle.get(), signalNumber) != 0)
        return errno == ESRCH ? SignalOutcome::vanished : SignalOutcome::failed;
    // A stopped process keeps a terminate request pending until it runs
    // again: let it run, so that it can act on it.
    if (signalNumber == SIGTERM && now->state == 'T')
        (void)signalPidfd(handle.get(), SIGCONT);
    return SignalOutcome::sent;
}

long Processes::ticksPerSecond()
{
    static const long ticks = [] {
        const long value = ::sysconf(_SC_CLK_TCK);
        return value > 0 ? value : 100;
    }();
    return ticks;
}

} // namespace tarnwick::platform
