/*
 * Reads the kernel's memory report and memory stall averages from text files under a proc root
 * given at construction, and physical memory from sysconf. The key-value report is parsed by
 * procValueBytes, while the stall file is scanned line by line here for its avg10 figures.
 */
#include "Tarnwick/platform/MemoryInfo.h"

#include "Tarnwick/platform/Home.h"
#include "Tarnwick/platform/ProcFile.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <unistd.h>

namespace tarnwick::platform {

namespace {

// The avg10 figure of the line that starts with `kind` ("some" or "full").
std::optional<double> avg10(std::string_view text, std::string_view kind)
{
    std::string_view line;
    while (nextLine(text, line)) {
        // Requiring a space after the kind keeps "some" from matching a line that merely begins
        // with those letters.
        if (!line.starts_with(kind) || line.size() == kind.size() || line[kind.size()] != ' ')
            continue;
        constexpr std::string_view key = "avg10=";
        const size_t found = line.find(key);
        // The first line of the kind decides: one without a parsable, finite avg10 gives absence
        // rather than a search of later lines.
        if (found == std::string_view::npos)
            return std::nullopt;
        const char* first = line.data() + found + key.size();
        const char* last = line.data() + line.size();
        double value = 0;
        const auto [next, error] = std::from_chars(first, last, value);
        if (error != std::errc() || next == first || !std::isfinite(value))
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

} // namespace

// Trailing slashes are dropped so that "/proc/" joins as "/proc/meminfo".
MemoryInfo::MemoryInfo(std::string procRoot) : root_(withoutTrailingSlash(std::move(procRoot))) {}

std::optional<MemoryFigures> MemoryInfo::figures() const
{
    const auto text = readProcFile(root_ + "/meminfo");
    if (!text)
        return std::nullopt;
    // Only MemTotal is required; every other figure falls back to 0 when its key is missing.
    const auto total = procValueBytes(*text, "MemTotal");
    if (!total)
        return std::nullopt;
    auto value = [&](std::string_view key) { return procValueBytes(*text, key).value_or(0); };
    MemoryFigures f;
    f.memTotal = *total;
    f.memFree = value("MemFree");
    f.anonPages = value("AnonPages");
    f.unevictable = value("Unevictable");
    f.mlocked = value("Mlocked");
    f.sUnreclaim = value("SUnreclaim");
    f.kernelStack = value("KernelStack");
    f.pageTables = value("PageTables");
    f.zswap = value("Zswap");
    f.activeFile = value("Active(file)");
    f.inactiveFile = value("Inactive(file)");
    f.swapTotal = value("SwapTotal");
    f.swapFree = value("SwapFree");
    return f;
}

std::optional<MemoryPressure> MemoryInfo::pressure() const
{
    const auto text = readProcFile(root_ + "/pressure/memory", 4096);
    if (!text)
        return std::nullopt;
    const auto some = avg10(*text, "some");
    if (!some)
        return std::nullopt;
    return MemoryPressure{*some, avg10(*text, "full").value_or(0)};
}

uint64_t MemoryInfo::physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a value it can't report, so any non-positive result yields 0.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

} // namespace tarnwick::platform
