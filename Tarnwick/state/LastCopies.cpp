#include "Tarnwick/state/LastCopies.h"

#include "Tarnwick/engine/DiskScanner.h"
#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/platform/FileStat.h"

#include <unordered_map>

namespace tarnwick::state {

using engine::CleanItem;
using engine::DiskCategory;

bool existsOnDisk(const std::string& path)
{
    return platform::statPath(path).has_value();
}

StandsFn standsWhenExists(ExistsFn exists)
{
    return [exists = std::move(exists)](const std::string& path, const std::optional<std::string>&) {
        return exists(path);
    };
}

bool copyStands(const std::string& path, const platform::FileIdentity& seen, const std::optional<std::string>& digest,
                bool mayRead)
{
    const auto st = platform::statPath(path);
    if (!st || st->type != platform::FileType::regular)
        return false;
    if (seen.sameFile(st->device, st->inode) && seen.length == st->sizeBytes && seen.modified == st->modified)
        return true;
    // Another file, or the same one touched: only its content can tell.
    if (!digest || seen.length < 0 || st->sizeBytes != seen.length)
        return false;
    if (!mayRead)
        return true; // left to the look that reads
    return engine::DiskScanner::hash(path, false) == *digest;
}

StandsFn copyCheck(platform::FileIdentities identities, ExistsFn exists, bool mayRead)
{
    return [identities = std::move(identities), exists = std::move(exists),
            mayRead](const std::string& path, const std::optional<std::string>& group) {
        const auto it = identities.find(path);
        if (it == identities.end())
            return exists(path);
        return copyStands(path, it->second, group, mayRead);
    };
}

DoomedPaths::DoomedPaths(const std::vector<std::string>& paths)
{
    paths_.reserve(paths.size());
    for (const std::string& path : paths)
        add(path);
}

void DoomedPaths::add(const std::string& path)
{
    if (path.empty())
        return;
    // "/a/b/" dooms what "/a/b" dooms below it.
    std::string key = path;
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    paths_.insert(path);
    paths_.insert(std::move(key));
}

bool DoomedPaths::dooms(const std::string& path) const
{
    if (paths_.empty() || path.empty())
        return false;
    if (paths_.count(path))
        return true;
    // Every folder above the path, longest first: "/a/b/c" asks "/a/b", "/a", "/".
    for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0; slash = path.rfind('/', slash - 1)) {
        if (paths_.count(path.substr(0, slash)))
            return true;
    }
    return path.size() > 1 && path[0] == '/' && paths_.count("/");
}

bool isDoomed(const std::string& path, const std::vector<std::string>& doomedPaths)
{
    return DoomedPaths(doomedPaths).dooms(path);
}

std::vector<std::vector<size_t>> duplicateSets(const std::vector<CleanItem>& duplicates)
{
    std::vector<std::vector<size_t>> sets;
    std::unordered_map<std::string, size_t> byGroup; // groupID → index in sets
    std::unordered_map<std::string, size_t> byID;    // id of an item without a group → index in sets
    for (size_t i = 0; i < duplicates.size(); ++i) {
        const CleanItem& item = duplicates[i];
        auto& index = item.groupID ? byGroup : byID;
        const auto [it, added] = index.try_emplace(item.groupID ? *item.groupID : item.id, sets.size());
        if (added)
            sets.emplace_back();
        sets[it->second].push_back(i);
    }
    return sets;
}

Protection protectLastCopies(const std::vector<CleanItem>& items, const std::vector<CleanItem>& duplicates,
                             const StandsFn& stands)
{
    DoomedPaths doomed;
    std::unordered_set<std::string> ids;
    ids.reserve(items.size());
    for (const CleanItem& item : items) {
        if (item.url)
            doomed.add(*item.url);
        ids.insert(item.id);
    }

    Protection result;
    std::unordered_set<std::string> heldBack;
    for (const auto& set : duplicateSets(duplicates)) {
        const CleanItem& first = duplicates[set.front()];
        const auto& keeper = first.keeperPath;
        if (!keeper)
            continue;
        bool listed = false;
        for (size_t index : set)
            listed = listed || ids.count(duplicates[index].id);
        if (!listed)
            continue; // this clean takes nothing of the set by its items
        // A copy is left when it isn't doomed and still holds the content.
        bool copyLeft = !doomed.dooms(*keeper) && stands(*keeper, first.groupID);
        for (size_t i = 0; !copyLeft && i < set.size(); ++i) {
            const CleanItem& copy = duplicates[set[i]];
            copyLeft = copy.url && !doomed.dooms(*copy.url) && stands(*copy.url, copy.groupID);
        }
        if (copyLeft)
            continue;
        const CleanItem* hold = nullptr;
        for (size_t index : set) {
            const CleanItem& copy = duplicates[index];
            if (!ids.count(copy.id))
                continue;
            if (!hold)
                hold = &copy;
            if (copy.url && stands(*copy.url, copy.groupID)) {
                hold = &copy;
                break;
            }
        }
        heldBack.insert(hold->id);
        result.notes.push_back("Kept " + hold->name + " — it would have been the last copy");
    }
    for (const CleanItem& item : items)
        if (!heldBack.count(item.id))
            result.toClean.push_back(item);
    return result;
}

void removeCleaned(std::vector<CleanItem>& list, const std::set<std::string>& removedIDs,
                   const std::vector<std::string>& removedPaths)
{
    const DoomedPaths doomed(removedPaths);
    std::erase_if(list, [&](const CleanItem& item) {
        return removedIDs.count(item.id) || (item.url && doomed.dooms(*item.url));
    });
}

void promoteKeepers(std::vector<CleanItem>& duplicates, const std::string& home, const StandsFn& stands)
{
    std::unordered_set<std::string> promotedIDs;
    for (const auto& set : duplicateSets(duplicates)) {
        const CleanItem& first = duplicates[set.front()];
        const auto& keeper = first.keeperPath;
        if (!keeper || stands(*keeper, first.groupID))
            continue;
        // The first copy that still stands stays; promoting one that is gone
        // too would let the rest of its set be cleaned as if a copy remained.
        const CleanItem* newKeeper = nullptr;
        size_t left = 0;
        for (size_t index : set) {
            const CleanItem& copy = duplicates[index];
            if (copy.url && stands(*copy.url, copy.groupID)) {
                ++left;
                if (!newKeeper)
                    newKeeper = &copy;
            }
        }
        if (!newKeeper)
            continue;
        const std::string keeperPath = *newKeeper->url;
        const std::string shown = engine::tildePath(keeperPath, home);
        const std::string copies = std::to_string(left);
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
                     const std::vector<std::string>& removedPaths, const std::string& home, const StandsFn& stands)
{
    for (auto& [category, list] : items)
        removeCleaned(list, removedIDs, removedPaths);
    if (auto it = items.find(DiskCategory::duplicates); it != items.end())
        promoteKeepers(it->second, home, stands);

    Reconciled result;
    const auto merged = allItems(items);
    for (const std::string& id : selection)
        if (merged.count(id))
            result.selection.insert(id);
    result.items = std::move(items);
    return result;
}

} // namespace tarnwick::state
