/*
 * Turns the home volume's capacities into a DiskStatus and grades it: current() reads the volume,
 * fromCapacities() maps the figures, and level() judges the mapped numbers alone.
 */
#include "Tarnwick/engine/DiskStatus.h"

#include "Tarnwick/platform/Home.h"
#include "Tarnwick/platform/Volume.h"

namespace tarnwick::engine {

DiskStatus DiskStatus::fromCapacities(const std::optional<platform::VolumeCapacities>& caps)
{
    if (!caps)
        return {};
    DiskStatus status;
    status.total = caps->total.value_or(0);
    // Important-usage capacity is preferred where it is reported; free keeps the plain figure.
    status.available = caps->importantAvailable ? *caps->importantAvailable : caps->available.value_or(0);
    status.free = caps->available.value_or(0);
    return status;
}

DiskStatus DiskStatus::current()
{
    // The volume of the home folder: that is what a clean frees space on.
    return fromCapacities(platform::volumeCapacities(platform::homeDirectory()));
}

AlertLevel DiskStatus::level() const
{
    if (total <= 0)
        return AlertLevel::normal;
    // Under 10 GB is critical whatever the ratio, so this test comes before the ratio.
    if (available < 10'000'000'000LL)
        return AlertLevel::critical;
    const double ratio = static_cast<double>(available) / static_cast<double>(total);
    if (ratio < 0.05)
        return AlertLevel::critical;
    // For example, 1 TB total with 60 GB available gives a ratio of 0.06, not under 0.05, so
    // warning.
    if (ratio < 0.10 || available < 25'000'000'000LL)
        return AlertLevel::warning;
    return AlertLevel::normal;
}

} // namespace tarnwick::engine
