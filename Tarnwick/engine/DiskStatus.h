#pragma once
#include <cstdint>
#include <optional>

namespace tarnwick::platform { struct VolumeCapacities; }

namespace tarnwick::engine {

enum class AlertLevel { normal, warning, critical };

// Capacities of the volume that holds the home folder at one moment.
// All zeros means the volume couldn't be read. Deliberately without equality:
// every assignment to the model counts as a change.
struct DiskStatus {
    int64_t total = 0;
    int64_t available = 0; // for important usage where reported, else the plain available capacity
    int64_t free = 0;      // plain available capacity

    // Reads the volume now; any thread; never fails (zeros instead).
    static DiskStatus current();
    // The same mapping from capacities already read (absent = unreadable volume).
    static DiskStatus fromCapacities(const std::optional<platform::VolumeCapacities>& caps);

    // Pure; from total and available only. Unreadable (total ≤ 0) is normal.
    AlertLevel level() const;
};

} // namespace tarnwick::engine
