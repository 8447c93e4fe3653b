#include "Tarnwick/platform/Mounts.h"

#include <fstream>
#include <sstream>

namespace tarnwick::platform {
namespace {

// Mount table fields escape blanks and backslashes as \ooo.
std::string unescapeMountField(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(char(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

bool atOrBelow(const std::string& path, const std::string& folder)
{
    return folder == "/" ? !path.empty() && path[0] == '/'
                         : path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

} // namespace

std::vector<Mount> readMounts(const std::string& mountInfo)
{
    std::vector<Mount> mounts;
    std::ifstream in(mountInfo);
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point options [optional…] - type source super-options
        const auto dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream head(line.substr(0, dash));
        std::string id, parent, devno, root, point;
        if (!(head >> id >> parent >> devno >> root >> point))
            continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type;
        tail >> type;
        mounts.push_back({unescapeMountField(point), type});
    }
    return mounts;
}

bool holdsMountPoint(const std::string& path, const std::vector<Mount>& mounts)
{
    for (const Mount& mount : mounts)
        if (atOrBelow(mount.point, path))
            return true;
    return false;
}

std::optional<Mount> mountHolding(const std::string& path, const std::vector<Mount>& mounts)
{
    std::optional<Mount> best;
    for (const Mount& mount : mounts)
        if (atOrBelow(path, mount.point) && (!best || mount.point.size() >= best->point.size()))
            best = mount;
    return best;
}

} // namespace tarnwick::platform
