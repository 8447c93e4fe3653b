#include "Tarnwick/state/LastCopies.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/platform/FileStat.h"

#include <map>
#include <unordered_set>

namespace tarnwick::state {

using engine::CleanItem;
using engine::DiskCategory;

bool existsOnDisk(const std::string& path)
{
    return platform::statPath(path).has_value();
}

bool isDoomed(const std::string& path, const std::vector<std::string>& doomedPaths)
{
    for (const std::string& doomed : doomedPaths) {
        if (path == doomed)
            return true;
        if (doomed.empty())
            continue;
        if (doomed.back() == '/' ? path.starts_with(doomed)
                                 : path.size() > doomed.size() && path[doomed.size()] == '/' && path.starts_with(doomed))
            return true;
    }
    return false;
}

std::vector<std::vector<size_t>> duplicateSets(const std::vector<CleanItem>& duplicates)
{
    std::vector<std::vector<size_t>> sets;
    std::map<std::pair<bool, std::string>, size_t> setOf; // (by group, key) → index in sets
    for (size_t i = 0; i < duplicates.size(); ++i) {
        const CleanItem& item = duplicates[i];
        const auto key = item.groupID ? std::make_pair(true, *item.groupID) : std::make_pair(false, item.id);
        const auto [it, added] = setOf.emplace(key, sets.size());
        if (added)
            sets.emplace_back();
        sets[it->second].push_back(i);
    }
    return sets;
}

Protection protectLastCopies(const std::vector<CleanItem>& items, const std::vector<CleanItem>& duplicates,
                             const ExistsFn& exists)
{
    std::vector<std::string> doomedPaths;
    std::unordered_set<std::string> ids;
    for (const CleanItem& item : items) {
        if (item.url)
            doomedPaths.push_back(*item.url);
        ids.insert(item.id);
    }

    Protection result;
    std::unordered_set<std::string> heldBack;
    for (const auto& set : duplicateSets(duplicates)) {
        const auto& keeper = duplicates[set.front()].keeperPath;
        if (!keeper)
            continue;
        // A keeper already gone from the disk protects nothing.
        bool allDoomed = isDoomed(*keeper, doomedPaths) || !exists(*keeper);
        for (size_t i = 0; allDoomed && i < set.size(); ++i) {
            const auto& url = duplicates[set[i]].url;
            allDoomed = url && isDoomed(*url, doomedPaths);
        }
        if (!allDoomed)
            continue;
        for (size_t index : set) {
            const CleanItem& copy = duplicates[index];
            if (ids.count(copy.id)) {
                heldBack.insert(copy.id);
                result.notes.push_back("Kept " + copy.name + " — it would have been the last copy");
                break;
            }
        }
    }
    for (const CleanItem& item : items)
        if (!heldBack.count(item.id))
            result.toClean.push_back(item);
    return result;
}

void removeCleaned(std::vector<CleanItem>& list, const std::set<std::string>& removedIDs,
                   const std::vector<std::string>& removedPaths)
{
    std::erase_if(list, [&](const CleanItem& item) {
        return removedIDs.count(item.id) || (item.url && isDoomed(*item.url, removedPaths));
    });
}

void promoteKeepers(std::vector<CleanItem>& duplicates, const std::string& home, const ExistsFn& exists)
{
    std::unordered_set<std::string> promotedIDs;
    for (const auto& set : duplicateSets(duplicates)) {
        const auto& keeper = duplicates[set.front()].keeperPath;
        if (!keeper || exists(*keeper))
            continue;
        // The first copy still on disk stays; promoting one that is gone too
        // would let the rest of its set be cleaned as if a copy remained.
        const CleanItem* newKeeper = nullptr;
        for (size_t index : set) {
            const CleanItem& copy = duplicates[index];
            if (copy.url && exists(*copy.url)) {
                newKeeper = &copy;
                break;
            }
        }
        if (!newKeeper)
            continue;
        const std::string keeperPath = *newKeeper->url;
        const std::string shown = engine::tildePath(keeperPath, home);
        const std::string copies = std::to_string(set.size());
        promotedIDs.insert(newKeeper->id);
        for (size_t index : set) {
            CleanItem& copy = duplicates[index];
            if (&copy == newKeeper)
                continue;
            copy.keeperPath = keeperPath;
            copy.whatItIs = "Byte-for-byte identical to " + shown + " (" + copies + " copies left).";
            copy.lossIfDeleted = "Nothing — an identical copy stays at " + shown + ".";
        }
    }
    std::erase_if(duplicates, [&](const CleanItem& item) { return promotedIDs.count(item.id) > 0; });
}

Reconciled reconcile(Items items, const Selection& selection, const std::set<std::string>& removedIDs,
                     const std::vector<std::string>& removedPaths, const std::string& home, const ExistsFn& exists)
{
    for (auto& [category, list] : items)
        removeCleaned(list, removedIDs, removedPaths);
    if (auto it = items.find(DiskCategory::duplicates); it != items.end())
        promoteKeepers(it->second, home, exists);

    Reconciled result;
    const auto merged = allItems(items);
    for (const std::string& id : selection)
        if (merged.count(id))
            result.selection.insert(id);
    result.items = std::move(items);
    return result;
}

} // namespace tarnwick::state
