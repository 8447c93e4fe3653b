#include "Tarnwick/state/LastCopies.h"

#include "Tarnwick/engine/DiskScanner.h"
#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/platform/FileStat.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <unordered_map>
#include <utility>

namespace tarnwick::state {

using engine::CleanItem;
using engine::DiskCategory;

namespace {

void prefetchString(const std::string& text)
{
    prefetchText(text);
}

void prefetchID(const CleanItem& item)
{
    prefetchText(item.id);
}

void prefetchIDAndPath(const CleanItem& item)
{
    prefetchText(item.id);
    prefetchText(item.url);
}

} // namespace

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
    // Unchanged, birth time included: a file saved anew on the same inode
    // with the old length and date has to show its content.
    if (seen.length >= 0 && seen.modified && platform::matchIdentity(seen, *st) == platform::IdentityMatch::same)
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
    reserve(paths.size());
    eachAhead(paths, prefetchString, [&](size_t i) { add(paths[i]); });
}

namespace {

// "/a/b/" and "/a/b" name the same folder.
std::string_view withoutTrailingSlashes(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

} // namespace

void DoomedPaths::reserve(size_t count)
{
    if (paths_.empty()) // a table in use grows by itself
        paths_ = FlatIndex(count);
}

void DoomedPaths::add(std::string_view path)
{
    if (path.empty())
        return;
    path = withoutTrailingSlashes(path);
    paths_.insert(path, 0);
    lengths_.set(lengthBit(path.size()));
    shortest_ = std::min(shortest_, path.size());
}

bool DoomedPaths::dooms(std::string_view rawPath) const
{
    if (paths_.empty() || rawPath.empty())
        return false;
    const std::string_view path = withoutTrailingSlashes(rawPath);
    if (paths_.contains(path))
        return true;
    // Every folder above the path, longest first: "/a/b/c" asks "/a/b", "/a", "/".
    for (size_t end = path.size(); end > 0;) {
        const auto* slash = static_cast<const char*>(::memrchr(path.data(), '/', end));
        if (!slash)
            return false;
        end = size_t(slash - path.data());
        const std::string_view folder = end == 0 ? std::string_view("/") : path.substr(0, end);
        if (folder.size() < shortest_)
            return false; // every folder left is shorter still
        if (hasLength(folder.size()) && paths_.contains(folder))
            return true;
    }
    return false;
}

bool isDoomed(const std::string& path, const std::vector<std::string>& doomedPaths)
{
    return DoomedPaths(doomedPaths).dooms(path);
}

namespace {

// The sets of a duplicates list, flat: set k holds members[starts[k]] up to
// members[starts[k + 1]], in list order; sets in the order of their first item.
struct FlatSets {
    std::vector<size_t> members;
    std::vector<size_t> starts;
    size_t count() const { return starts.size() - 1; }
};

// `visit(i)` is called for each item in list order while the sets are
// gathered, so that a caller that needs more of each item reads it in the
// same pass.
template <typename Visit>
FlatSets flatSets(const std::vector<CleanItem>& duplicates, Visit visit)
{
    // Group ids and item ids are kept apart: an id never joins a group.
    FlatIndex byGroup(duplicates.size()); // groupID → set
    FlatIndex byID;                       // id of an item without a group → set
    std::vector<uint32_t> setOf(duplicates.size());
    std::vector<size_t> sizes;
    const auto keyOf = [](const CleanItem& item) {
        return item.groupID ? std::string_view(*item.groupID) : std::string_view(item.id);
    };
    eachAhead(duplicates, [](const CleanItem& item) {
        prefetchText(item.id);
        prefetchText(item.groupID);
    }, [&](size_t i) {
        // The list is seldom in the cache: the two parts of an item read
        // here are asked for further ahead than its texts.
        if (i + 4 * textsAhead < duplicates.size()) {
            __builtin_prefetch(&duplicates[i + 4 * textsAhead].id);
            __builtin_prefetch(&duplicates[i + 4 * textsAhead].groupID);
        }
        const CleanItem& item = duplicates[i];
        visit(i);
        // A scan lists each set's copies together: an item of the same set as
        // the one before it needs no lookup.
        if (i > 0 && item.groupID.has_value() == duplicates[i - 1].groupID.has_value()
            && keyOf(item) == keyOf(duplicates[i - 1])) {
            setOf[i] = setOf[i - 1];
        } else {
            bool added = false;
            setOf[i] = (item.groupID ? byGroup : byID).insert(keyOf(item), uint32_t(sizes.size()), &added);
            if (added)
                sizes.push_back(0);
        }
        ++sizes[setOf[i]];
    });
    FlatSets sets;
    sets.starts.resize(sizes.size() + 1);
    for (size_t k = 0; k < sizes.size(); ++k)
        sets.starts[k + 1] = sets.starts[k] + sizes[k];
    std::vector<size_t> next(sets.starts.begin(), sets.starts.end() - 1);
    sets.members.resize(duplicates.size());
    for (size_t i = 0; i < duplicates.size(); ++i)
        sets.members[next[setOf[i]]++] = i;
    return sets;
}

FlatSets flatSets(const std::vector<CleanItem>& duplicates)
{
    return flatSets(duplicates, [](size_t) {});
}

} // namespace

std::vector<std::vector<size_t>> duplicateSets(const std::vector<CleanItem>& duplicates)
{
    const FlatSets flat = flatSets(duplicates);
    std::vector<std::vector<size_t>> sets(flat.count());
    for (size_t k = 0; k < flat.count(); ++k)
        sets[k].assign(flat.members.begin() + ptrdiff_t(flat.starts[k]), flat.members.begin() + ptrdiff_t(flat.starts[k + 1]));
    return sets;
}

std::vector<CleanItem> setsTouchedBy(const std::vector<CleanItem>& items, const std::vector<CleanItem>& duplicates)
{
    FlatIndex ids(items.size());
    eachAhead(items, prefetchID,
              [&](size_t i) { ids.insert(items[i].id, 0); });
    std::vector<bool> listed(duplicates.size());
    const FlatSets sets = flatSets(duplicates, [&](size_t i) { listed[i] = ids.contains(duplicates[i].id); });
    std::vector<bool> touched(duplicates.size());
    for (size_t k = 0; k < sets.count(); ++k) {
        const std::span<const size_t> set(sets.members.data() + sets.starts[k], sets.starts[k + 1] - sets.starts[k]);
        // The kept copy chosen from another list (a large file) is an item
        // under its own path: the set can lose its last copy through it.
        const auto& keeper = duplicates[set.front()].keeperPath;
        if ((keeper && ids.contains(*keeper))
            || std::any_of(set.begin(), set.end(), [&](size_t index) { return listed[index]; }))
            for (const size_t index : set)
                touched[index] = true;
    }
    std::vector<CleanItem> copies;
    for (size_t i = 0; i < duplicates.size(); ++i)
        if (touched[i])
            copies.push_back(duplicates[i]);
    return copies;
}

std::vector<bool> heldBackItems(const std::vector<CleanItem>& items, const std::vector<CleanItem>& duplicates,
                                const StandsFn& stands, std::vector<std::string>& notes, StayingCopies* staying)
{
    DoomedPaths doomed;
    doomed.reserve(items.size());
    FlatIndex ids(items.size()); // id → position of the first item with it
    std::vector<uint32_t> firstWithID(items.size());
    eachAhead(items, prefetchIDAndPath, [&](size_t i) {
        const CleanItem& item = items[i];
        if (item.url)
            doomed.add(*item.url);
        firstWithID[i] = ids.insert(item.id, uint32_t(i));
    });

    std::vector<bool> heldBack(items.size());
    // Per copy: the position of its id among `items`, or none.
    std::vector<uint32_t> listedAt(duplicates.size());
    const FlatSets sets = flatSets(duplicates, [&](size_t i) { listedAt[i] = ids.at(duplicates[i].id); });
    if (staying) {
        staying->setOf.assign(items.size(), FlatIndex::none);
        staying->stayStart.assign(1, 0);
    }
    for (size_t k = 0; k < sets.count(); ++k) {
        if (k + textsAhead < sets.count())
            prefetchText(duplicates[sets.members[sets.starts[k + textsAhead]]].keeperPath);
        const std::span<const size_t> set(sets.members.data() + sets.starts[k], sets.starts[k + 1] - sets.starts[k]);
        const CleanItem& first = duplicates[set.front()];
        const auto& keeper = first.keeperPath;
        if (!keeper)
            continue;
        // The kept copy, when an item of any list (a large file, an
        // installer) takes it: items are known by their paths.
        const uint32_t keeperAt = ids.at(*keeper);
        if (keeperAt == FlatIndex::none
            && std::none_of(set.begin(), set.end(), [&](size_t index) { return listedAt[index] != FlatIndex::none; }))
            continue; // this clean takes nothing of the set by its items
        // A copy is left when it isn't doomed and still holds the content.
        const bool keeperStays = !doomed.dooms(*keeper);
        bool copyLeft = keeperStays && stands(*keeper, first.groupID);
        for (auto it = set.begin(); !copyLeft && it != set.end(); ++it) {
            const CleanItem& copy = duplicates[*it];
            copyLeft = copy.url && !doomed.dooms(*copy.url) && stands(*copy.url, copy.groupID);
        }
        uint32_t setNumber = FlatIndex::none;
        if (staying) {
            // The copies that stay: the kept one and those no item names,
            // unless the run removes them with a folder.
            setNumber = uint32_t(staying->groups.size());
            staying->groups.push_back(&first.groupID);
            if (keeperStays)
                staying->stay.push_back(&*keeper);
            if (keeperAt != FlatIndex::none)
                staying->setOf[keeperAt] = setNumber;
            for (const size_t index : set) {
                const CleanItem& copy = duplicates[index];
                if (listedAt[index] != FlatIndex::none)
                    staying->setOf[listedAt[index]] = setNumber;
                else if (copy.url && !doomed.dooms(*copy.url))
                    staying->stay.push_back(&*copy.url);
            }
        }
        const auto closeSet = [&] {
            if (staying)
                staying->stayStart.push_back(uint32_t(staying->stay.size()));
        };
        if (copyLeft) {
            closeSet();
            continue;
        }
        const CleanItem* hold = nullptr;
        uint32_t holdAt = FlatIndex::none;
        bool holdStands = false;
        for (const size_t index : set) {
            const CleanItem& copy = duplicates[index];
            if (listedAt[index] == FlatIndex::none)
                continue;
            if (!hold) {
                hold = &copy;
                holdAt = listedAt[index];
            }
            if (copy.url && stands(*copy.url, copy.groupID)) {
                hold = &copy;
                holdAt = listedAt[index];
                holdStands = true;
                break;
            }
        }
        // No copy chosen that still holds the content: the kept copy, when
        // chosen, stays instead.
        const bool holdKeeper = keeperAt != FlatIndex::none && (!hold || (!holdStands && stands(*keeper, first.groupID)));
        if (holdKeeper) {
            hold = &items[keeperAt];
            holdAt = keeperAt;
        }
        heldBack[holdAt] = true;
        notes.push_back("Kept " + hold->name + " — it would have been the last copy");
        if (staying && (holdKeeper || hold->url))
            staying->stay.push_back(holdKeeper ? &*keeper : &*hold->url); // held back: it stays
        closeSet();
    }
    // Every item with a held-back id stays; every item with a copy's id is that copy.
    for (size_t i = 0; i < items.size(); ++i) {
        if (heldBack[firstWithID[i]])
            heldBack[i] = true;
        if (staying)
            staying->setOf[i] = staying->setOf[firstWithID[i]];
    }
    return heldBack;
}

RemovedIDs heldBackCopies(const std::vector<CleanItem>& items, const std::vector<CleanItem>& duplicates,
                          const StandsFn& stands, std::vector<std::string>& notes)
{
    const std::vector<bool> heldBack = heldBackItems(items, duplicates, stands, notes);
    RemovedIDs ids;
    for (size_t i = 0; i < items.size(); ++i)
        if (heldBack[i])
            ids.insert(items[i].id);
    return ids;
}

bool LastCopyGuard::mayRemove(size_t position, const std::string& path)
{
    const uint32_t set = position < staying_.setOf.size() ? staying_.setOf[position] : FlatIndex::none;
    if (set == FlatIndex::none)
        return true;
    const auto& group = *staying_.groups[set];
    for (uint32_t i = staying_.stayStart[set]; i < staying_.stayStart[set + 1]; ++i)
        if (*staying_.stay[i] != path && stands_(*staying_.stay[i], group))
            return true;
    for (const auto& [heldSet, held] : heldDuringRun_)
        if (heldSet == set && *held != path && stands_(*held, group))
            return true;
    heldDuringRun_.emplace_back(set, &path);
    return false;
}

Protection protectLastCopies(std::vector<CleanItem> items, const std::vector<CleanItem>& duplicates,
                             const StandsFn& stands)
{
    Protection result;
    const std::vector<bool> heldBack = heldBackItems(items, duplicates, stands, result.notes);
    const auto held = size_t(std::count(heldBack.begin(), heldBack.end(), true));
    if (held == 0) {
        result.toClean = std::move(items);
        return result;
    }
    result.toClean.reserve(items.size() - held);
    result.heldBack.reserve(held);
    for (size_t i = 0; i < items.size(); ++i)
        (heldBack[i] ? result.heldBack : result.toClean).push_back(std::move(items[i]));
    return result;
}

namespace {

// `IDs` is a set of ids with contains(). A list that loses items is rebuilt
// from the items it keeps; what it held before (the removed items with it)
// goes to `old` when given, for the caller to free, so that a list whose items
// all go costs nothing to empty here.
template <typename IDs>
void removeCleanedBy(std::vector<CleanItem>& list, const IDs& removedIDs, const DoomedPaths& removedPaths,
                     std::vector<std::vector<CleanItem>>* old = nullptr)
{
    std::vector<bool> goes(list.size());
    size_t going = 0;
    eachAhead(list, prefetchIDAndPath, [&](size_t i) {
        const CleanItem& item = list[i];
        if (removedIDs.contains(item.id) || (item.url && removedPaths.dooms(*item.url))) {
            goes[i] = true;
            ++going;
        }
    });
    if (going == 0)
        return;
    std::vector<CleanItem> kept;
    kept.reserve(list.size() - going);
    for (size_t i = 0; i < list.size(); ++i)
        if (!goes[i])
            kept.push_back(std::move(list[i]));
    std::vector<CleanItem> before = std::exchange(list, std::move(kept));
    if (old)
        old->push_back(std::move(before));
}

} // namespace

void removeCleaned(std::vector<CleanItem>& list, const RemovedIDs& removedIDs, const DoomedPaths& removedPaths)
{
    removeCleanedBy(list, removedIDs, removedPaths);
}

void removeCleaned(std::vector<CleanItem>& list, const RemovedIDs& removedIDs,
                   const std::vector<std::string>& removedPaths)
{
    removeCleaned(list, removedIDs, DoomedPaths(removedPaths));
}

void promoteKeepers(std::vector<CleanItem>& duplicates, const std::string& home, const StandsFn& stands)
{
    std::vector<bool> promoted(duplicates.size());
    bool anyPromoted = false;
    const FlatSets sets = flatSets(duplicates);
    for (size_t k = 0; k < sets.count(); ++k) {
        const std::span<const size_t> set(sets.members.data() + sets.starts[k], sets.starts[k + 1] - sets.starts[k]);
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
        promoted[size_t(newKeeper - duplicates.data())] = true;
        anyPromoted = true;
        for (size_t index : set) {
            CleanItem& copy = duplicates[index];
            if (&copy == newKeeper)
                continue;
            copy.keeperPath = keeperPath;
            copy.whatItIs = "Byte-for-byte identical to " + shown + " (" + copies + " copies left).";
            copy.lossIfDeleted = "Nothing — an identical copy stays at " + shown + ".";
        }
    }
    if (anyPromoted) {
        // Every item with a promoted copy's id leaves the list.
        std::vector<std::string> ids;
        for (size_t i = 0; i < duplicates.size(); ++i)
            if (promoted[i])
                ids.push_back(duplicates[i].id);
        FlatIndex gone(ids.size());
        for (const std::string& id : ids)
            gone.insert(id, 0);
        std::erase_if(duplicates, [&](const CleanItem& item) { return gone.contains(item.id); });
    }
}

Reconciled reconcile(Items items, const Selection& selection, const std::vector<std::string>& removedIDs,
                     const std::vector<std::string>& removedPaths, const std::string& home, const StandsFn& stands)
{
    FlatIndex removed(removedIDs.size());
    eachAhead(removedIDs, prefetchString,
              [&](size_t i) { removed.insert(removedIDs[i], 0); });
    const DoomedPaths doomed(removedPaths);
    Reconciled result;
    for (auto& [category, list] : items)
        removeCleanedBy(list, removed, doomed, &result.removed);
    if (auto it = items.find(DiskCategory::duplicates); it != items.end())
        promoteKeepers(it->second, home, stands);

    size_t left = 0;
    for (const auto& [category, list] : items)
        left += list.size();
    FlatIndex offered(left);
    for (const auto& [category, list] : items)
        eachAhead(list, prefetchID,
                  [&](size_t i) { offered.insert(list[i].id, 0); });
    // The selection is a tree: a second iterator runs ahead of the one read.
    auto ahead = selection.begin();
    for (size_t n = 0; n < textsAhead && ahead != selection.end(); ++n)
        ++ahead;
    for (const std::string& id : selection) {
        if (ahead != selection.end())
            prefetchText(*ahead++);
        if (offered.contains(id))
            result.selection.insert(result.selection.end(), id);
    }
    result.items = std::move(items);
    return result;
}

} // namespace tarnwick::state
