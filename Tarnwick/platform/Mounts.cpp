#include "Tarnwick/platform/Mounts.h"

#include "Tarnwick/platform/FileStat.h"

#include <fstream>
#include <set>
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
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(char(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// Whether `path` is `point` or lies below it.
bool isAtOrBelow(const std::string& path, const std::string& point)
{
    if (point == "/")
        return true;
    return path.compare(0, point.size(), point) == 0 && (path.size() == point.size() || path[point.size()] == '/');
}

} // namespace

std::vector<MountPoint> parseMountTable(const std::string& text)
{
    std::vector<MountPoint> table;
    std::istringstream in(text);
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
        if (!(tail >> type))
            continue;
        table.push_back({unescapeMountField(point), type});
    }
    return table;
}

std::vector<MountPoint> readMountTable(const std::string& mountInfo)
{
    // The kernel's table is a pseudo file of unknown length: read as a stream.
    std::ifstream in(mountInfo);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return parseMountTable(text.str());
}

bool holdsMountPoint(const std::string& path, const std::vector<MountPoint>& mounts)
{
    for (const MountPoint& mount : mounts)
        if (!path.empty() && isAtOrBelow(mount.path, path))
            return true;
    return false;
}

std::optional<MountPoint> mountHolding(const std::string& path, const std::vector<MountPoint>& mounts)
{
    std::optional<MountPoint> best;
    if (path.empty() || path[0] != '/')
        return best;
    for (const MountPoint& mount : mounts)
        if (isAtOrBelow(path, mount.path) && (!best || mount.path.size() >= best->path.size()))
            best = mount;
    return best;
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
    for (MountPoint& mount : readMountTable(mountInfo))
        if (isLocalFileSystem(mount.type))
            points.push_back(std::move(mount.path));
    return points;
}

PassedOverMounts PassedOverMounts::fromTable(const std::vector<MountPoint>& table, const std::string& inside)
{
    PassedOverMounts mounts;
    for (const MountPoint& mount : table)
        if (!isLocalFileSystem(mount.type) && !mount.path.empty() && mount.path[0] == '/'
            && (inside.empty() || !isAtOrBelow(inside, mount.path)))
            mounts.points_.push_back(mount.path);
    for (const std::string& point : mounts.points_) {
        if (point == "/")
            continue;
        bool reachable = true;
        for (const std::string& other : mounts.points_)
            if (other != point && isAtOrBelow(point, other))
                reachable = false;
        if (!reachable)
            continue; // looking at its parent would look into the outer mount
        const auto slash = point.rfind('/');
        const std::string parent = slash == 0 ? "/" : point.substr(0, slash);
        const auto st = statFollow(parent);
        if (!st || st->type != FileType::directory)
            continue;
        mounts.byParent_[{st->device, st->inode}].insert(point.substr(slash + 1));
    }
    return mounts;
}

bool PassedOverMounts::covers(const std::string& path) const
{
    for (const std::string& point : points_)
        if (isAtOrBelow(path, point))
            return true;
    return false;
}

} // namespace tarnwick::platform
