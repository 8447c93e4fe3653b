#pragma once
#include <string>
#include <vector>

// Demo mode: fixed sample data in place of scans and process snapshots.
namespace tarnwick::engine::Demo {

// Whether "--demo" is among the launch arguments after the program name.
bool enabled();
bool enabled(const std::vector<std::string>& launchArguments);

} // namespace tarnwick::engine::Demo
