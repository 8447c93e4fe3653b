#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::platform {

// Reads a small pseudo-file (proc, sys) whole: such files report size 0, so
// this reads until the end, stopping at `maxBytes`. Absent when it can't be
// opened or read. Never blocks on a FIFO (opened non-blocking).
std::optional<std::string> readProcFile(const std::string& path, size_t maxBytes = 1u << 20);

// The value of a "Name:   1234 kB" line of a proc key-value file (meminfo,
// status) in bytes (a "kB" unit multiplies by 1,024); absent when the key is
// missing or its value isn't a whole number.
std::optional<uint64_t> procValueBytes(std::string_view text, std::string_view key);

// Takes the next line (without its "\n") off the front of `rest`; false when
// `rest` is empty. A final line without "\n" still counts.
inline bool nextLine(std::string_view& rest, std::string_view& line)
{
    if (rest.empty())
        return false;
    const size_t end = rest.find('\n');
    line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return true;
}

} // namespace tarnwick::platform
