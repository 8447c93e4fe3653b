#pragma once
#include "Tarnwick/engine/DiskCategory.h"

#include <QHashFunctions>

#include <cstddef>
#include <functional>

namespace tarnwick::views {

// A destination of the main window: the overview, one category's item list,
// or the processes view. Equal when the same case and, for `disk`, the same
// category; the category of the other cases plays no part. No ordering.
class Route {
public:
    enum class Case { overview, disk, memory }; // declared order

    static Route overview() { return Route(Case::overview, engine::DiskCategory::rebuildable); }
    static Route disk(engine::DiskCategory category) { return Route(Case::disk, category); }
    static Route memory() { return Route(Case::memory, engine::DiskCategory::rebuildable); }

    Case kind() const { return case_; }
    bool isDisk() const { return case_ == Case::disk; }
    // The category of a `disk` route; meaningless for the other cases.
    engine::DiskCategory category() const { return category_; }

    friend bool operator==(const Route& a, const Route& b)
    {
        return a.case_ == b.case_ && (a.case_ != Case::disk || a.category_ == b.category_);
    }

    // Fed the case's position (0, 1, 2) and, for `disk`, the category's
    // string value after it, so equal routes hash alike.
    size_t hash() const;

private:
    Route(Case c, engine::DiskCategory category) : case_(c), category_(category) {}

    Case case_;
    engine::DiskCategory category_;
};

inline size_t qHash(const Route& route, size_t seed = 0) noexcept
{
    return route.hash() ^ seed;
}

} // namespace tarnwick::views

template <>
struct std::hash<tarnwick::views::Route> {
    size_t operator()(const tarnwick::views::Route& route) const noexcept { return route.hash(); }
};
