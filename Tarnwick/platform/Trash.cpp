#include "Tarnwick/platform/Trash.h"

#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/Home.h"
#include "Tarnwick/platform/Mounts.h"

#include <cstdlib>
#include <set>
#include <string_view>
#include <sys/stat.h>

namespace tarnwick::platform {

std::string trashFolder()
{
    if (const char* dataHome = ::getenv("XDG_DATA_HOME"); dataHome && dataHome[0] == '/')
        return withoutTrailingSlash(dataHome) + "/Trash";
    return homeDirectory() + "/.local/share/Trash";
}

std::vector<std::string> otherTrashFolders(const std::string& homeTrash, const std::string& mountInfo, uid_t uid)
{
    std::vector<std::string> found;
    std::set<std::pair<uint64_t, uint64_t>> seen; // each Trash once, however it is reached
    std::optional<uint64_t> homeDevice;
    std::optional<MountPoint> homeMount; // the mount that holds the home Trash
    for (std::string at = withoutTrailingSlash(homeTrash); !at.empty();) {
        if (const auto st = statFollow(at)) {
            homeDevice = st->device;
            if (char* real = ::realpath(at.c_str(), nullptr)) {
                homeMount = mountHolding(real, readMountTable(mountInfo));
                std::free(real);
            }
            break;
        }
        const auto slash = at.rfind('/');
        if (slash == std::string::npos || at == "/")
            break;
        at = slash == 0 ? "/" : at.substr(0, slash);
    }
    const std::string id = std::to_string(uid);
    for (const std::string& point : localMountPoints(mountInfo)) {
        const auto top = statFollow(point);
        // The home Trash stands for its own mount; another mount of the same
        // file system (a bind mount) keeps a Trash of its own, since nothing
        // can be renamed from one mount into another.
        if (!top || (homeDevice && top->device == *homeDevice && (!homeMount || homeMount->path == point)))
            continue;
        const std::string base = point == "/" ? "" : point;
        std::vector<std::string> candidates;
        const std::string shared = base + "/.Trash";
        struct stat sharedSt {};
        if (::lstat(shared.c_str(), &sharedSt) == 0 && S_ISDIR(sharedSt.st_mode) && (sharedSt.st_mode & S_ISVTX))
            candidates.push_back(shared + "/" + id);
        candidates.push_back(base + "/.Trash-" + id);
        for (const std::string& candidate : candidates) {
            const auto st = statPath(candidate);
            if (!st || st->type != FileType::directory || st->uid != uid || st->device != top->device)
                continue;
            if (seen.insert({st->device, st->inode}).second)
                found.push_back(candidate);
        }
    }
    return found;
}

} // namespace tarnwick::platform
