#pragma once
#include <string>
#include <unordered_map>

namespace tarnwick::monitor {

// A file that tells the system to start a program at login or boot: a launch
// agent or daemon's property list, an autostart entry or a systemd service.
// Fixed when made.
struct LaunchItem {
    std::string label;
    std::string file;  // full path of the launch file
    // "user Launch Agent", "Launch Agent", "Launch Daemon", "autostart entry",
    // "user autostart entry", "user service" or "system service"
    std::string scope;

    friend bool operator==(const LaunchItem&, const LaunchItem&) = default;
};

// Launch items keyed by the path of the program they start.
using LaunchItems = std::unordered_map<std::string, LaunchItem>;

} // namespace tarnwick::monitor
