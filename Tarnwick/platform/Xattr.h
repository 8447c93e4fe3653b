#pragma once
#include <optional>
#include <string>

namespace tarnwick::platform {

// The value of extended attribute `name` of `path`, following a symbolic link.
// Absent when there is no such attribute, it is empty, or it can't be read.
std::optional<std::string> readXattr(const std::string& path, const std::string& name);

} // namespace tarnwick::platform
