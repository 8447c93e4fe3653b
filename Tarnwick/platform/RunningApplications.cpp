/*
 * No application is ever listed or quit; lastPathComponent drops trailing slashes, then keeps what
 * follows the last slash that remains.
 */
#include "Tarnwick/platform/RunningApplications.h"

namespace tarnwick::platform {

std::vector<RunningApplication> runningApplications()
{
    return {};
}

bool terminateApplication(int32_t, bool)
{
    return false;
}

std::string lastPathComponent(const std::string& path)
{
    size_t end = path.size();
    while (end > 0 && path[end - 1] == '/')
        --end;
    if (end == 0)
        return path.empty() ? std::string() : std::string("/");
    // For "a//b/", end becomes 4, and rfind from index 3 finds the slash at 2, giving "b".
    const size_t slash = path.rfind('/', end - 1);
    return path.substr(slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1));
}

} // namespace tarnwick::platform
