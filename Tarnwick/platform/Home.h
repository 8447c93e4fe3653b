#pragma once
#include <string>
#include <vector>

namespace tarnwick::platform {

// The user's home folder, without a trailing slash ("/" stays "/").
// Read at every call: $HOME when set and absolute, else the password database.
std::string homeDirectory();

// The launch arguments of this process, the program name first
// (read from /proc/self/cmdline once; empty when unreadable).
const std::vector<std::string>& launchArguments();

// Removes trailing slashes, keeping a lone "/".
std::string withoutTrailingSlash(std::string path);

} // namespace tarnwick::platform
