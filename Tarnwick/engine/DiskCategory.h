#pragma once
#include <array>
#include <optional>
#include <string_view>

namespace tarnwick::engine {

// The four result lists, always in this order (sidebar, overview, merged view).
enum class DiskCategory { rebuildable, duplicates, installers, large };

inline constexpr std::array<DiskCategory, 4> allDiskCategories{
    DiskCategory::rebuildable, DiskCategory::duplicates, DiskCategory::installers, DiskCategory::large};

constexpr std::string_view categoryValue(DiskCategory c)
{
    switch (c) {
    case DiskCategory::rebuildable: return "rebuildable";
    case DiskCategory::duplicates: return "duplicates";
    case DiskCategory::installers: return "installers";
    case DiskCategory::large: return "large";
    }
    return "rebuildable";
}

// Only the four exact string values make a category.
constexpr std::optional<DiskCategory> categoryFromValue(std::string_view value)
{
    for (DiskCategory c : allDiskCategories)
        if (categoryValue(c) == value)
            return c;
    return std::nullopt;
}

} // namespace tarnwick::engine

template <>
struct std::hash<tarnwick::engine::DiskCategory> {
    size_t operator()(tarnwick::engine::DiskCategory c) const noexcept
    {
        return std::hash<std::string_view>{}(tarnwick::engine::categoryValue(c));
    }
};
