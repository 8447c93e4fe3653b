#pragma once
#include <optional>
#include <string>
#include <vector>

// The mount table, as /proc/self/mountinfo gives it for this process.
namespace tarnwick::platform {

struct Mount {
    std::string point; // where it is mounted, unescaped
    std::string type;  // the file system type ("ext4", "tmpfs", "fuse.sshfs"…)
};

// Every mount of the table `mountInfo`, in its order (a later mount on the
// same point covers an earlier one). Empty when it can't be read.
std::vector<Mount> readMounts(const std::string& mountInfo = "/proc/self/mountinfo");

// Whether a mount point of `mounts` is `path` or lies below it. `path` must
// be spelled as the kernel spells it (no links, no "..").
bool holdsMountPoint(const std::string& path, const std::vector<Mount>& mounts);

// The mount that holds `path`: the last of the longest mount points at or
// above it. Absent when none does (a relative path).
std::optional<Mount> mountHolding(const std::string& path, const std::vector<Mount>& mounts);

} // namespace tarnwick::platform
