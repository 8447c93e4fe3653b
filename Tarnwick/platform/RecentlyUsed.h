#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

namespace tarnwick::platform {

// The desktop's recently-used list (freedesktop "recently-used.xbel"), which
// stands in for the last-used date of a file's metadata. A file the list
// doesn't name has no last-used date.
class RecentlyUsed {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // Parses the list at `xbelPath` (a regular file, not through a final link,
    // read without blocking); anything else, or an unreadable or malformed
    // list, is empty.
    static RecentlyUsed load(const std::string& xbelPath);
    // Parses list text (XBEL); malformed text gives what was read before the fault.
    static RecentlyUsed parse(const std::string& xbelText);

    // The user's list: $XDG_DATA_HOME/recently-used.xbel or ~/.local/share/recently-used.xbel.
    static std::string defaultPath();

    // Last-used date of an absolute path, if the list names it.
    std::optional<TimePoint> lastUsed(const std::string& path) const;

    size_t size() const { return entries_.size(); }

private:
    std::unordered_map<std::string, TimePoint> entries_;
};

// The user's list, parsed again only when the file's modification time or size
// changed since the last call; safe to call from any thread.
std::optional<RecentlyUsed::TimePoint> lastUsedFromDesktop(const std::string& path);

} // namespace tarnwick::platform
