#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::platform {

// One application the desktop reports as running.
struct RunningApplication {
    int32_t pid = 0;
    std::optional<std::string> localizedName;
    bool regular = false; // has its own windows and menu bar, as opposed to an agent or background app
};

// The desktop's list of running applications. Linux desktops keep no such
// registry of their own, so the list is empty and every process is quit
// with a signal.
std::vector<RunningApplication> runningApplications();

// Asks a running application to quit (or to quit at once when `force`);
// whether it agreed. With no registry there is never such an application,
// so this is false.
bool terminateApplication(int32_t pid, bool force);

// The text after the last "/", trailing slashes ignored; a path without "/"
// is its own last component, and a path of slashes only gives "/".
std::string lastPathComponent(const std::string& path);

// The name the file manager shows for a bundle or file: its last path component.
inline std::string displayName(const std::string& path) { return lastPathComponent(path); }

} // namespace tarnwick::platform
