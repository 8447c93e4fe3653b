#pragma once
#include <optional>
#include <string>

namespace tarnwick::platform {

// The installed prefix of the program at `executablePath`: the program is
// `<prefix>/bin/tarnwick` and `<prefix>/share/applications/tarnwick.desktop`
// exists. Absent for a program run from a build folder.
std::optional<std::string> installedPrefix(const std::string& executablePath);

// Whether this process runs from an installed prefix (the running program is
// read from /proc/self/exe). This is what "running from an application
// bundle" means on Linux: only then are notifications posted.
bool runningFromInstalledBundle();

} // namespace tarnwick::platform
