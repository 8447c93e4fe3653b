/*
 * Detects demo mode from the launch arguments.
 */
#include "Tarnwick/engine/Demo.h"

#include "Tarnwick/platform/Home.h"

#include <algorithm>

namespace tarnwick::engine::Demo {

bool enabled(const std::vector<std::string>& launchArguments)
{
    // The size check keeps begin() + 1 within range; the program name at index 0 is never matched.
    return launchArguments.size() > 1
        && std::find(launchArguments.begin() + 1, launchArguments.end(), "--demo") != launchArguments.end();
}

bool enabled()
{
    return enabled(platform::launchArguments());
}

} // namespace tarnwick::engine::Demo
