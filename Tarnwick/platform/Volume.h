#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::platform {

// Capacities of the volume that holds a path, as the file system reports them.
// A figure the volume leaves out is absent. Linux reports no "available for
// important usage" figure, so `importantAvailable` is always absent here.
struct VolumeCapacities {
    std::optional<int64_t> total;
    std::optional<int64_t> importantAvailable;
    std::optional<int64_t> available;
};

// Absent when the volume can't be read (statvfs fails).
std::optional<VolumeCapacities> volumeCapacities(const std::string& path);

} // namespace tarnwick::platform
