#pragma once
#include <string>
#include <unordered_map>

namespace tarnwick::monitor {

// A launch agent or daemon: the property list that tells the service manager
// to start a program at login or boot. Fixed when made.
struct LaunchItem {
    std::string label;
    std::string file;  // full path of the property-list file
    std::string scope; // "user Launch Agent", "Launch Agent" or "Launch Daemon"

    friend bool operator==(const LaunchItem&, const LaunchItem&) = default;
};

// Launch items keyed by the path of the program they start.
using LaunchItems = std::unordered_map<std::string, LaunchItem>;

} // namespace tarnwick::monitor
