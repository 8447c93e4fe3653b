#pragma once
#include "Tarnwick/engine/CleanItem.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The item lists of the four categories, the selection, and what is derived
// from them. Pure functions over values; nothing is cached.
namespace tarnwick::state {

// The item list of each category; a category without an entry counts as empty.
using Items = std::map<engine::DiskCategory, std::vector<engine::CleanItem>>;
// The ids of the selected items; may name items that are gone.
using Selection = std::set<std::string>;

// The list of `category`, or an empty list.
const std::vector<engine::CleanItem>& itemsOf(const Items& items, engine::DiskCategory category);

// The merged view of all items by id: categories in their fixed order, each
// list in its order, the first item met with an id wins. One path can be an
// installers or large-file item and a duplicates item at once; it counts once.
std::map<std::string, engine::CleanItem> allItems(const Items& items);

// Sum of the sizes of one category's own list (shared ids included).
int64_t total(const Items& items, engine::DiskCategory category);
// Sum over the merged view (each id once).
int64_t reclaimableTotal(const Items& items);
// Sum over the merged view of the items rated safe.
int64_t safeTotal(const Items& items);
// The merged view's item for each selected id, in the selection's order;
// ids without an item are skipped.
std::vector<engine::CleanItem> selectedItems(const Items& items, const Selection& selection);
// Ids of the safe items of `category`, or of the merged view when absent.
std::vector<std::string> safeIds(const Items& items, std::optional<engine::DiskCategory> category);

} // namespace tarnwick::state
