// The run sequence of one scan: every phase in a fixed order, each finished
// category published as soon as it is complete.
#include "Tarnwick/engine/DiskScanner.h"

namespace tarnwick::engine {

void DiskScanner::run()
{
    // No cancellation test of its own: after a cancel every phase still runs,
    // stops at its first poll, and its category is published with what it has.
    const auto publishSorted = [this](DiskCategory category, std::vector<CleanItem> items) {
        sortBySize(items);
        emit(category, std::move(items));
    };

    std::vector<CleanItem> rebuildable = scanKnownLocations();
    std::vector<CleanItem> simulators = scanSimulators();
    rebuildable.insert(rebuildable.end(), std::make_move_iterator(simulators.begin()),
                       std::make_move_iterator(simulators.end()));
    publishSorted(DiskCategory::rebuildable, rebuildable);

    WalkResult walk = walkHome();
    rebuildable.insert(rebuildable.end(), std::make_move_iterator(walk.artifacts.begin()),
                       std::make_move_iterator(walk.artifacts.end()));
    publishSorted(DiskCategory::rebuildable, std::move(rebuildable));
    publishSorted(DiskCategory::installers, std::move(walk.installerItems));
    publishSorted(DiskCategory::large, std::move(walk.largeItems));

    report("Comparing possible duplicates…");
    emit(DiskCategory::duplicates, findDuplicates(walk.bySize));
}

} // namespace tarnwick::engine
