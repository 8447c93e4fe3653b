/*
 * Tells whether the running program sits in an installed prefix. Its path must end in the bin
 * entry, and the matching desktop file must exist as a regular file, with links followed.
 */
#include "Tarnwick/platform/Bundle.h"

#include "Tarnwick/platform/FileStat.h"

#include <climits>
#include <unistd.h>

namespace tarnwick::platform {

std::optional<std::string> installedPrefix(const std::string& executablePath)
{
    constexpr std::string_view tail = "/bin/tarnwick";
    if (!executablePath.ends_with(tail))
        return std::nullopt;
    std::string prefix = executablePath.substr(0, executablePath.size() - tail.size());
    // For "/bin/tarnwick" the prefix is empty, the file checked is
    // "/share/applications/tarnwick.desktop", and "/" is returned.
    const auto desktop = statFollow((prefix.empty() ? "" : prefix) + "/share/applications/tarnwick.desktop");
    if (!desktop || desktop->type != FileType::regular)
        return std::nullopt;
    return prefix.empty() ? std::string("/") : prefix;
}

bool runningFromInstalledBundle()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // A link target that fills the buffer may be cut short, so it counts as not installed.
    if (n <= 0 || size_t(n) >= sizeof buffer)
        return false;
    return installedPrefix(std::string(buffer, size_t(n))).has_value();
}

} // namespace tarnwick::platform
