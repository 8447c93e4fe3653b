#pragma once
#include "Tarnwick/state/Selection.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

// Keeping sets of duplicates from vanishing, and keeping the item lists true
// to the disk after a clean. Pure functions; the existence test is passed in
// so that tests decide what is on disk.
namespace tarnwick::state {

// Whether something is at `path` (a link counts as itself; an unreachable
// path counts as missing).
using ExistsFn = std::function<bool(const std::string& path)>;
bool existsOnDisk(const std::string& path);

// Whether `path` equals one of `doomedPaths` or lies below one of them
// ("/a/b" dooms "/a/b/c" but not "/a/bc").
bool isDoomed(const std::string& path, const std::vector<std::string>& doomedPaths);

// The sets of a duplicates list: items grouped by groupID (by id when absent),
// as indices into `duplicates`, each set in list order, sets in the order of
// their first item.
std::vector<std::vector<size_t>> duplicateSets(const std::vector<engine::CleanItem>& duplicates);

// The items to clean, less one copy of every set that would otherwise be gone
// entirely (its keeper and every copy doomed by the items' paths; a keeper no
// longer on disk counts as doomed). The copy held back is the first item of the
// set that is among `items`; every item with its id is held back, whatever its
// category. One note per set held back.
struct Protection {
    std::vector<engine::CleanItem> toClean;
    std::vector<std::string> notes; // "Kept <name> — it would have been the last copy"
};
Protection protectLastCopies(const std::vector<engine::CleanItem>& items,
                             const std::vector<engine::CleanItem>& duplicates, const ExistsFn& exists);

// Removes from `list` every item whose id was removed or whose path lies at or
// below a removed path.
void removeCleaned(std::vector<engine::CleanItem>& list, const std::set<std::string>& removedIDs,
                   const std::vector<std::string>& removedPaths);

// For every set whose keeper is no longer on disk, the first copy still on disk
// becomes the keeper: it leaves the list and the rest of its set name it in
// their texts. A set with no copy on disk is left as it is.
void promoteKeepers(std::vector<engine::CleanItem>& duplicates, const std::string& home, const ExistsFn& exists);

// After a clean: every list without what was removed, duplicate sets repaired,
// the selection pruned to ids that still name an item.
struct Reconciled {
    Items items;
    Selection selection;
};
Reconciled reconcile(Items items, const Selection& selection, const std::set<std::string>& removedIDs,
                     const std::vector<std::string>& removedPaths, const std::string& home, const ExistsFn& exists);

} // namespace tarnwick::state
