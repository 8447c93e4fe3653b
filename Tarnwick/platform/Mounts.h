#pragma once
#include "Tarnwick/platform/FileStat.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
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
    uint64_t id = 0;     // the mount's id, as statx reports it for what lies on it
    uint64_t device = 0; // the file system's device number, spelled as FileStat spells it
    std::string root;    // the folder of the file system that the mount shows, unescaped ("/" for all of it)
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

    // Whether the walk goes on into the mount `mountId` when it comes to its
    // root (a folder on another mount than its parent's): only when the
    // table names it a local file system that doesn't show again what the
    // folder worked in (`inside`) or another local mount in it shows. A bind
    // mount of home inside home, or of one of its folders, shows the same
    // files a second time; which mount of a shown tree is walked is the same
    // in every scan (the one that shows the most, then the first by path).
    // A mount the table doesn't name (made after it was read) is passed over.
    bool walksInto(uint64_t mountId) const { return walked_.count(mountId) > 0; }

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
    std::unordered_set<uint64_t> walked_;
};

// The mount table of a scan, watched while the scan runs: the kernel signals
// every change to /proc/self/mountinfo to poll(), and the table is read
// again then, so that a mount made after the scan began is passed over too.
// A table that never signals (a copy in a file) is read once.
//
// Any number of threads may use it. Every table it has read lives as long as
// it does, so what a caller found in one stays valid.
class MountWatch {
public:
    // Reads the table `mountInfo` for a scan of `inside` (see PassedOverMounts::fromTable).
    MountWatch(std::string mountInfo, std::string inside);
    // A table that never changes.
    explicit MountWatch(PassedOverMounts fixed);
    ~MountWatch();
    MountWatch(const MountWatch&) = delete;
    MountWatch& operator=(const MountWatch&) = delete;

    // The table as last read, without a system call: for what is looked up
    // often (the mount points in each folder walked).
    const PassedOverMounts& current() const { return *current_.load(std::memory_order_acquire); }
    // The table, read again first when the kernel reported a change since
    // the last look (one poll): for a decision that a mount made meanwhile
    // must not escape.
    const PassedOverMounts& latest() const;

    // Whether a walk passes over `entry` (as statAtCached saw it) in a folder
    // on the mount `folderMount`: when it is the root of another mount that
    // the latest table doesn't walk into (see PassedOverMounts::walksInto).
    // Never where the kernel gives no mount ids.
    bool passesOver(const FileStat& entry, uint64_t folderMount) const
    {
        return entry.mountId != 0 && folderMount != 0 && entry.mountId != folderMount
            && !latest().walksInto(entry.mountId);
    }

private:
    std::string mountInfo_;
    std::string inside_;
    int fd_ = -1; // the table, open for poll; -1 for a fixed one
    mutable std::mutex mutex_;
    mutable std::vector<std::unique_ptr<const PassedOverMounts>> tables_; // every one read, the latest last
    mutable std::atomic<const PassedOverMounts*> current_{nullptr};
};

} // namespace tarnwick::platform
