/*
 * Builds and reads the private names removals give entries, and decides from a name whether the
 * run that made it is still alive. A name carries the boot, pid and start time of thisRemovalRun.
 * removalRunOf splits it back with fieldsOf and parse, and removalRunEnded compares it with the
 * current boot and the process table.
 */
#include "Tarnwick/platform/RemovalName.h"

#include "Tarnwick/platform/ProcFile.h"
#include "Tarnwick/platform/Processes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <unistd.h>
#include <vector>

namespace tarnwick::platform {
namespace {

std::string currentBoot()
{
    std::string boot;
    // Keeps the first eight hexadecimal digits, lowercased, and skips any other character. An
    // unreadable file or fewer digits gives the fixed fallback.
    if (const auto text = readProcFile("/proc/sys/kernel/random/boot_id", 64))
        for (const char c : *text)
            if (std::isxdigit(static_cast<unsigned char>(c)) && boot.size() < 8)
                boot.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    return boot.size() == 8 ? boot : std::string("00000000");
}

// The fields after the prefix, split at "-".
std::vector<std::string_view> fieldsOf(std::string_view name)
{
    std::vector<std::string_view> fields;
    if (!isRemovalName(name))
        return fields;
    name.remove_prefix(removalNamePrefix.size());
    // The loop runs once past the last dash, so "a-b" gives two fields and "a-" gives "a" plus an
    // empty field. An empty remainder gives one empty field, which parse rejects.
    for (size_t start = 0; start <= name.size();) {
        const size_t end = std::min(name.find('-', start), name.size());
        fields.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

template <typename Number>
bool parse(std::string_view text, Number& value, int base = 10)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

} // namespace

const RemovalRun& thisRemovalRun()
{
    // Computed once, on the first call; startTime stays 0 when this process's own stat can't be
    // read.
    static const RemovalRun run = [] {
        RemovalRun own;
        own.boot = currentBoot();
        // With boot "1a2b3c4d", pid 812, start 4500 and n 3, removalName gives
        // ".tarnwick-removing-1a2b3c4d-812-4500-3".
        own.pid = int32_t(::getpid());
        if (const auto st = Processes().stat(own.pid))
            own.startTime = st->startTime;
        return own;
    }();
    return run;
}

std::string removalName(const RemovalRun& run, uint64_t n)
{
    return std::string(removalNamePrefix) + run.boot + "-" + std::to_string(run.pid) + "-"
        + std::to_string(run.startTime) + "-" + std::to_string(n);
}

bool isRemovalName(std::string_view name)
{
    return name.starts_with(removalNamePrefix);
}

bool liesUnderRemovalName(std::string_view path)
{
    for (size_t at = path.find(removalNamePrefix); at != std::string_view::npos;
         at = path.find(removalNamePrefix, at + 1))
        if (at > 0 && path[at - 1] == '/')
            return true;
    return false;
}

std::optional<RemovalRun> removalRunOf(std::string_view name)
{
    const std::vector<std::string_view> fields = fieldsOf(name);
    RemovalRun run;
    uint64_t n = 0;
    uint32_t boot = 0;
    // The boot field must be exactly eight hexadecimal digits. The last field is parsed only to
    // check that it is a whole number.
    if (fields.size() != 4 || fields[0].size() != 8 || !parse(fields[0], boot, 16) || !parse(fields[1], run.pid)
        || !parse(fields[2], run.startTime) || !parse(fields[3], n) || run.pid <= 0)
        return std::nullopt;
    run.boot = std::string(fields[0]);
    return run;
}

bool removalRunEnded(std::string_view name)
{
    if (const auto run = removalRunOf(name)) {
        if (run->boot != thisRemovalRun().boot)
            return true;
        const auto now = Processes().stat(run->pid);
        return !now || now->startTime != run->startTime;
    }
    // The older form, "<pid>-<n>": only a pid that names no process tells.
    const std::vector<std::string_view> fields = fieldsOf(name);
    int32_t pid = 0;
    uint64_t n = 0;
    // Any error but ENOENT, a denied lookup for one, leaves the name counted as not ended.
    if (fields.size() != 2 || !parse(fields[0], pid) || !parse(fields[1], n) || pid <= 0)
        return false;
    return ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0 && errno == ENOENT;
}

} // namespace tarnwick::platform
