/*
 * Reads a file system's total and available bytes through statvfs, as block counts times the
 * fragment size (the block size when that is zero), each capped at the int64_t maximum.
 */
#include "Tarnwick/platform/Volume.h"

#include <limits>
#include <sys/statvfs.h>

namespace tarnwick::platform {

namespace {
int64_t clampedProduct(unsigned long long count, unsigned long long unit)
{
    constexpr auto max = static_cast<unsigned long long>(std::numeric_limits<int64_t>::max());
    // Testing against max / unit finds the overflow without causing it; a zero unit gives zero.
    if (unit != 0 && count > max / unit)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(count * unit);
}
} // namespace

std::optional<VolumeCapacities> volumeCapacities(const std::string& path)
{
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0)
        return std::nullopt;
    const unsigned long long unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    VolumeCapacities caps;
    caps.total = clampedProduct(vfs.f_blocks, unit);
    // f_bavail counts only the blocks that unprivileged users may take.
    caps.available = clampedProduct(vfs.f_bavail, unit);
    return caps;
}

} // namespace tarnwick::platform
