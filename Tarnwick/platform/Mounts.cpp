#include "Tarnwick/platform/Mounts.h"

#include "Tarnwick/platform/FileStat.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <sstream>
#include <unistd.h>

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
        MountPoint mount{unescapeMountField(point), type};
        unsigned major = 0, minor = 0;
        if (std::sscanf(devno.c_str(), "%u:%u", &major, &minor) == 2)
            mount.device = (uint64_t(major) << 32) | minor;
        mount.id = std::strtoull(id.c_str(), nullptr, 10);
        mount.root = unescapeMountField(root);
        table.push_back(std::move(mount));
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

namespace {

// A folder of a file system: its device and its path from the file system's root.
struct Tree {
    uint64_t device;
    std::string root;

    bool overlaps(const Tree& other) const
    {
        return device == other.device && (isAtOrBelow(root, other.root) || isAtOrBelow(other.root, root));
    }
};

// The ids of the local mounts that a walk of `inside` goes on into: all but
// those that show again a tree the walk already covers (that of `inside`
// itself, or one that another local mount below it shows as much of or more).
std::unordered_set<uint64_t> walkedMounts(const std::vector<MountPoint>& table, const std::string& inside)
{
    std::unordered_set<uint64_t> walked;
    std::vector<const MountPoint*> local;
    for (const MountPoint& mount : table)
        if (isLocalFileSystem(mount.type) && !mount.path.empty() && mount.path[0] == '/')
            local.push_back(&mount);
    std::optional<Tree> home;
    if (const auto holding = mountHolding(inside, table); holding && !inside.empty()) {
        const std::string below = holding->path == "/" ? inside : inside.substr(holding->path.size());
        home = Tree{holding->device, holding->root == "/" ? (below.empty() ? "/" : below) : holding->root + below};
    }
    for (const MountPoint* mount : local) {
        const bool within = home && mount->path != inside && isAtOrBelow(mount->path, inside);
        bool repeats = false;
        if (within) {
            const Tree tree{mount->device, mount->root};
            repeats = tree.overlaps(*home);
            for (const MountPoint* other : local) {
                if (repeats)
                    break;
                if (other == mount || other->path == inside || !isAtOrBelow(other->path, inside))
                    continue;
                const Tree shown{other->device, other->root};
                // The other one shows more of the tree, or as much and comes first.
                const bool first = isAtOrBelow(mount->root, other->root)
                    && (mount->root != other->root || other->path < mount->path);
                repeats = first && shown.overlaps(tree);
            }
        }
        if (!repeats)
            walked.insert(mount->id);
    }
    return walked;
}

} // namespace

PassedOverMounts PassedOverMounts::fromTable(const std::vector<MountPoint>& table, const std::string& inside)
{
    PassedOverMounts mounts;
    mounts.walked_ = walkedMounts(table, inside);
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

MountWatch::MountWatch(std::string mountInfo, std::string inside)
    : mountInfo_(std::move(mountInfo)), inside_(std::move(inside))
{
    // Opened before the table is read: a change after this open is signalled.
    fd_ = ::open(mountInfo_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    tables_.push_back(std::make_unique<const PassedOverMounts>(PassedOverMounts::read(mountInfo_, inside_)));
    current_.store(tables_.back().get(), std::memory_order_release);
}

MountWatch::MountWatch(PassedOverMounts fixed)
{
    tables_.push_back(std::make_unique<const PassedOverMounts>(std::move(fixed)));
    current_.store(tables_.back().get(), std::memory_order_release);
}

MountWatch::~MountWatch()
{
    if (fd_ >= 0)
        ::close(fd_);
}

const PassedOverMounts& MountWatch::latest() const
{
    if (fd_ < 0)
        return current();
    // One caller at a time: a poll that reports a change clears it, so a
    // second caller must wait for the table the first one reads.
    std::lock_guard lock(mutex_);
    pollfd watched{fd_, POLLPRI, 0};
    if (::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLPRI | POLLERR))) {
        tables_.push_back(std::make_unique<const PassedOverMounts>(PassedOverMounts::read(mountInfo_, inside_)));
        current_.store(tables_.back().get(), std::memory_order_release);
    }
    return current();
}

} // namespace tarnwick::platform
