/*
 * Hashes clean actions and items so that values equal under their defaulted equality also hash
 * alike. A shared Hasher folds each field into one running seed, in the order the struct declares
 * them. Optional fields mix a presence flag first, so an absent value and a present one never add
 * the same steps.
 */
#include "Tarnwick/engine/CleanItem.h"

#include <functional>

namespace tarnwick::engine {
namespace {

// boost-style mixing; the order of combination follows the field order.
struct Hasher {
    size_t seed = 0;

    void mix(size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }
    template <typename T>
    void add(const T& value) { mix(std::hash<T>{}(value)); }
    template <typename T>
    void add(const std::optional<T>& value)
    {
        // The 0/1 flag keeps an absent optional apart from a present value whose own hash happens
        // to match.
        mix(value ? 1 : 0);
        if (value)
            add(*value);
    }
    // A time point is hashed by its raw tick count since the clock's epoch.
    void add(const TimePoint& when) { mix(std::hash<TimePoint::rep>{}(when.time_since_epoch().count())); }
    void add(const std::optional<TimePoint>& when)
    {
        mix(when ? 1 : 0);
        if (when)
            add(*when);
    }
};

} // namespace
} // namespace tarnwick::engine

size_t std::hash<tarnwick::engine::CleanAction>::operator()(const tarnwick::engine::CleanAction& a) const noexcept
{
    tarnwick::engine::Hasher h;
    h.add(static_cast<int>(a.kind));
    // An emptyTrash action contributes only its case index. The factory builds it with an empty
    // payload, and equality still compares the payload.
    if (a.kind != tarnwick::engine::CleanAction::Case::emptyTrash)
        h.add(a.payload);
    return h.seed;
}

size_t std::hash<tarnwick::engine::CleanItem>::operator()(const tarnwick::engine::CleanItem& item) const noexcept
{
    using namespace tarnwick::engine;
    Hasher h;
    h.add(item.id);
    h.add(item.name);
    h.add(item.url);
    h.add(item.category);
    h.add(item.size);
    h.add(item.kind);
    h.add(item.whatItIs);
    h.add(item.createdBy);
    h.add(item.lossIfDeleted);
    h.add(safetyValue(item.safety));
    h.add(item.action);
    h.add(item.modified);
    h.add(item.lastOpened);
    h.add(item.groupID);
    h.add(item.icon);
    h.add(item.keeperPath);
    return h.seed;
}
