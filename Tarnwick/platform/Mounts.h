#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tarnwick::platform {

// One line of the mount table (/proc/self/mountinfo).
struct MountPoint {
    std::string path; // where it is mounted, unescaped
    std::string type; // the file system type, as the table names it ("ext4", "fuse.sshfs", "tmpfs")
};

// The mount table's lines in its order; lines that don't parse are left out.
std::vector<MountPoint> parseMountTable(const std::string& text);
// The table read from `mountInfo`; empty when it can't be read.
std::vector<MountPoint> readMountTable(const std::string& mountInfo = "/proc/self/mountinfo");

// Whether a mount point of `mounts` is `path` or lies below it. `path` must
// be spelled as the kernel spells it (no links, no "..").
bool holdsMountPoint(const std::string& path, const std::vector<MountPoint>& mounts);

// The mount that holds `path`: the last of the longest mount points at or
// above it (a later mount on the same point covers an earlier one). Absent
// when none does (a relative path).
std::optional<MountPoint> mountHolding(const std::string& path, const std::vector<MountPoint>& mounts);

// Whether a file system of this type is local: walked, measured and able to
// hold a Trash. Pseudo file systems (proc, sysfs, cgroup…), network ones
// (nfs, cifs…) and user-space ones (fuse.*: sshfs, rclone, bindfs — any of
// them may be remote and hang) are not; fuseblk, a user-space file system on
// a local block device, is. tmpfs is local.
bool isLocalFileSystem(const std::string& type);

// The mount points of local file systems, from the mount table `mountInfo`.
std::vector<std::string> localMountPoints(const std::string& mountInfo = "/proc/self/mountinfo");

// The mount points that walks and measurements pass over without a stat:
// those of every file system that isn't local. A hung or remote mount can't
// stall a scan, its Stop or the program's quit when nothing ever looks at
// it. Looked up by the identity of the folder that holds the mount point,
// so a walk finds them however its paths are spelled, and by path.
//
// Read-only once made: any number of threads may use it.
class PassedOverMounts {
public:
    PassedOverMounts() = default; // none

    // From a mount table. Reads the identity of each mount point's parent
    // folder (never of the mount point itself); a mount point below another
    // one passed over is unreachable and needs none.
    // `inside` (a path as the table spells it, or empty) is the folder the
    // caller works in: the mounts that hold it are its own file systems, not
    // passed over (a home folder on NFS is still scanned).
    static PassedOverMounts fromTable(const std::vector<MountPoint>& table, const std::string& inside = {});
    static PassedOverMounts read(const std::string& mountInfo = "/proc/self/mountinfo", const std::string& inside = {})
    {
        return fromTable(readMountTable(mountInfo), inside);
    }

    bool empty() const { return points_.empty(); }

    // The names inside the folder (device, inode) that are mount points passed
    // over; nullptr when there are none.
    const std::unordered_set<std::string>* namesIn(uint64_t device, uint64_t inode) const
    {
        if (byParent_.empty())
            return nullptr;
        const auto found = byParent_.find({device, inode});
        return found == byParent_.end() ? nullptr : &found->second;
    }

    // Whether `path` (spelled as the mount table spells paths: absolute,
    // without links) is such a mount point or lies below one.
    bool covers(const std::string& path) const;

private:
    std::map<std::pair<uint64_t, uint64_t>, std::unordered_set<std::string>> byParent_;
    std::vector<std::string> points_;
};

} // namespace tarnwick::platform
