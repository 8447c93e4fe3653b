#include "Tarnwick/platform/Trash.h"

#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/Home.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <sys/stat.h>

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

} // namespace

std::string trashFolder()
{
    if (const char* dataHome = ::getenv("XDG_DATA_HOME"); dataHome && dataHome[0] == '/')
        return withoutTrailingSlash(dataHome) + "/Trash";
    return homeDirectory() + "/.local/share/Trash";
}

bool isLocalFileSystem(const std::string& type)
{
    static const std::set<std::string, std::less<>> passedOver = {
        // pseudo file systems
        "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "debugfs", "tracefs", "configfs",
        "fusectl", "mqueue", "hugetlbfs", "pstore", "bpf", "autofs", "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",
        "selinuxfs", "nfsd",
        // network file systems
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "9p", "afs", "ceph", "glusterfs", "lustre", "davfs",
        "sshfs"};
    if (passedOver.count(type))
        return false;
    // Any user-space file system may be remote (sshfs, rclone…) and hang;
    // fuseblk is one backed by a local block device.
    if (type.starts_with("fuse"))
        return type == "fuseblk";
    return !type.empty();
}

std::vector<std::string> localMountPoints(const std::string& mountInfo)
{
    std::vector<std::string> points;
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
        if (!isLocalFileSystem(type))
            continue;
        points.push_back(unescapeMountField(point));
    }
    return points;
}

std::vector<std::string> otherTrashFolders(const std::string& homeTrash, const std::string& mountInfo, uid_t uid)
{
    std::vector<std::string> found;
    std::set<std::pair<uint64_t, uint64_t>> seen; // each Trash once, however it is reached
    std::optional<uint64_t> homeDevice;
    for (std::string at = withoutTrailingSlash(homeTrash); !at.empty();) {
        if (const auto st = statFollow(at)) {
            homeDevice = st->device;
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
        if (!top || (homeDevice && top->device == *homeDevice))
            continue; // the home Trash stands for its own file system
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
