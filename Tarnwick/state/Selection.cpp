/*
 * Derives totals, merged views and selected items from per-category item lists. All the merged
 * results go through one walk that keeps the first item per id, in category order and then list
 * order. So allItems, reclaimableTotal, safeTotal, selectedItems and the merged safeIds agree on
 * which copy of a shared id counts. Sums saturate instead of wrapping.
 */
#include "Tarnwick/state/Selection.h"

#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace tarnwick::state {

using engine::CleanItem;
using engine::DiskCategory;

namespace {

// Sizes are never near the limit in practice; a corrupt one must not overflow.
int64_t add(int64_t sum, int64_t size)
{
    int64_t out = 0;
    // Saturates toward the sign of `size`: max − 10 plus 20 gives max, and a negative size past
    // min gives min.
    if (__builtin_add_overflow(sum, size, &out))
        return size > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return out;
}

// Visits the merged view: first item per id, in category then list order.
template <typename Fn>
void forEachMerged(const Items& items, Fn&& fn)
{
    std::unordered_set<std::string> seen;
    for (DiskCategory category : engine::allDiskCategories)
        for (const CleanItem& item : itemsOf(items, category))
            if (seen.insert(item.id).second)
                fn(item);
}

} // namespace

const std::vector<CleanItem>& itemsOf(const Items& items, DiskCategory category)
{
    // The empty list is static so that the returned reference stays valid after the function
    // returns.
    static const std::vector<CleanItem> none;
    const auto it = items.find(category);
    return it == items.end() ? none : it->second;
}

std::map<std::string, CleanItem> allItems(const Items& items)
{
    std::map<std::string, CleanItem> merged;
    forEachMerged(items, [&](const CleanItem& item) { merged.emplace(item.id, item); });
    return merged;
}

int64_t total(const Items& items, DiskCategory category)
{
    int64_t sum = 0;
    for (const CleanItem& item : itemsOf(items, category))
        sum = add(sum, item.size);
    return sum;
}

int64_t reclaimableTotal(const Items& items)
{
    int64_t sum = 0;
    forEachMerged(items, [&](const CleanItem& item) { sum = add(sum, item.size); });
    return sum;
}

int64_t safeTotal(const Items& items)
{
    int64_t sum = 0;
    forEachMerged(items, [&](const CleanItem& item) {
        if (item.safety == engine::Safety::safe)
            sum = add(sum, item.size);
    });
    return sum;
}

std::vector<CleanItem> selectedItems(const Items& items, const Selection& selection)
{
    // Each selected id's first item in category order, as allItems would
    // keep it, without copying the items nobody selected.
    std::unordered_map<std::string_view, const CleanItem*> firstOf;
    // An empty selection skips the scan and yields an empty result.
    if (!selection.empty())
        for (DiskCategory category : engine::allDiskCategories)
            for (const CleanItem& item : itemsOf(items, category))
                if (selection.count(item.id))
                    firstOf.try_emplace(item.id, &item);
    std::vector<CleanItem> result;
    // The selection is a std::set, so the result comes in sorted id order.
    for (const std::string& id : selection)
        if (const auto it = firstOf.find(id); it != firstOf.end())
            result.push_back(*it->second);
    return result;
}

std::vector<std::string> safeIds(const Items& items, std::optional<DiskCategory> category)
{
    std::vector<std::string> ids;
    const auto take = [&](const CleanItem& item) {
        if (item.safety == engine::Safety::safe)
            ids.push_back(item.id);
    };
    if (category) {
        // With a category, ids come straight from that one list, without the merged view's
        // first-item-per-id filter.
        for (const CleanItem& item : itemsOf(items, *category))
            take(item);
    } else {
        forEachMerged(items, take);
    }
    return ids;
}

} // namespace tarnwick::state
