/*
 * Reads kernel pseudo-files into memory and pulls byte counts out of their key-value text.
 * procValueBytes walks lines with nextLine, so it can take the text readProcFile returned.
 */
#include "Tarnwick/platform/ProcFile.h"

#include "Tarnwick/platform/FileStat.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace tarnwick::platform {

std::optional<std::string> readProcFile(const std::string& path, size_t maxBytes)
{
    FdGuard fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return std::nullopt;
    std::string data;
    char buffer[8192];
    // One read may add up to 8192 bytes and overshoot maxBytes; the resize below trims it. For
    // example, with maxBytes 100 a 300-byte file is read whole, then cut to 100.
    while (data.size() < maxBytes) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        // EINTR retries; any other error drops what was already read, so a partial file is never
        // returned.
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        data.append(buffer, static_cast<size_t>(got));
    }
    if (data.size() > maxBytes)
        data.resize(maxBytes);
    return data;
}

std::optional<uint64_t> procValueBytes(std::string_view text, std::string_view key)
{
    std::string_view line;
    while (nextLine(text, line)) {
        // The key must be followed at once by ':', so key "Vm" skips a "VmSwap:" line; the first
        // matching line wins.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':')
            continue;
        std::string_view rest = line.substr(key.size() + 1);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        uint64_t value = 0;
        const auto [next, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        if (error != std::errc() || next == rest.data())
            return std::nullopt;
        rest.remove_prefix(static_cast<size_t>(next - rest.data()));
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        // "MemTotal: 16 kB" gives 16,384; a value above UINT64_MAX / 1024 saturates instead of
        // wrapping. Any other unit returns the bare number.
        if (rest.substr(0, 2) == "kB") {
            constexpr uint64_t limit = std::numeric_limits<uint64_t>::max() / 1024;
            return value > limit ? std::numeric_limits<uint64_t>::max() : value * 1024;
        }
        return value;
    }
    return std::nullopt;
}

} // namespace tarnwick::platform
