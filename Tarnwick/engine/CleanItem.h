#pragma once
#include "Tarnwick/engine/CleanAction.h"
#include "Tarnwick/engine/DiskCategory.h"
#include "Tarnwick/engine/Safety.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::engine {

using TimePoint = std::chrono::system_clock::time_point;

// One reclaimable item. Identified by `id` ("trash", "runtime:<identifier>",
// or the item's full path), but equal only when all sixteen fields are equal:
// one path may be a large-file item and a duplicates item at the same time.
// Paths are raw bytes; a name that isn't UTF-8 still names its file.
struct CleanItem {
    std::string id;
    std::string name;
    std::optional<std::string> url; // file path; absent for a simulator runtime
    DiskCategory category = DiskCategory::rebuildable;
    int64_t size = 0;
    std::string kind;
    std::string whatItIs;
    std::string createdBy;
    std::string lossIfDeleted;
    Safety safety = Safety::safe;
    CleanAction action;
    std::optional<TimePoint> modified;
    std::optional<TimePoint> lastOpened;
    std::optional<std::string> groupID;
    std::string icon;
    std::optional<std::string> keeperPath;

    friend bool operator==(const CleanItem&, const CleanItem&) = default;
};

} // namespace tarnwick::engine

template <>
struct std::hash<tarnwick::engine::CleanItem> {
    size_t operator()(const tarnwick::engine::CleanItem& item) const noexcept;
};
