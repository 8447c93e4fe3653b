#pragma once
#include "Tarnwick/platform/FileIdentity.h"
#include "Tarnwick/state/FlatIndex.h"
#include "Tarnwick/state/Selection.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Keeping sets of duplicates from vanishing, and keeping the item lists true
// to the disk after a clean. Pure functions; what is on disk is asked through
// the functions passed in, so that tests decide it.
namespace tarnwick::state {

// Whether something is at `path` (a link counts as itself; an unreachable
// path counts as missing).
using ExistsFn = std::function<bool(const std::string& path)>;
bool existsOnDisk(const std::string& path);

// Whether the copy at `path` of the duplicate set `group` (its digest) still
// holds the set's content, so that it can be left as the last copy.
using StandsFn = std::function<bool(const std::string& path, const std::optional<std::string>& group)>;

// A copy stands when something is at its path (for what the scan recorded nothing about).
StandsFn standsWhenExists(ExistsFn exists);

// Whether the copy at `path` still is what the scan read: a regular file (not
// followed through a link) with the recorded identity, length and
// modification time; or else a regular file of the recorded length whose
// SHA-256 is `digest`. Without `mayRead` no file is read, and such a file,
// which only its content could confirm, counts as standing: the caller looks
// again, reading, before anything relies on it. Any thread; reading blocks
// for the file.
bool copyStands(const std::string& path, const platform::FileIdentity& seen, const std::optional<std::string>& digest,
                bool mayRead);

// The copy check of a clean: by what the scan recorded where it recorded
// something, else by `exists`. `mayRead` as for copyStands.
StandsFn copyCheck(platform::FileIdentities identities, ExistsFn exists, bool mayRead);

// Paths a clean removes: a path is doomed when it is one of them or lies
// below one of them ("/a/b" dooms "/a/b/c" but not "/a/bc"). Looking up a
// path costs its number of components, however many paths there are. Holds
// views: the paths added must outlive it.
class DoomedPaths {
public:
    DoomedPaths() = default;
    explicit DoomedPaths(const std::vector<std::string>& paths);
    void add(std::string_view path);
    bool dooms(std::string_view path) const;
    bool empty() const { return paths_.empty(); }
    void reserve(size_t count);

private:
    // Bit n is set when a path n bytes long was added (the last bit stands
    // for that long or longer): a folder above a path is looked up only when
    // some path added is as long as the folder's path.
    static constexpr size_t longest = 4096;
    static size_t lengthBit(size_t length) { return std::min(length, longest); }
    bool hasLength(size_t length) const { return lengths_.test(lengthBit(length)); }

    FlatIndex paths_;
    std::bitset<longest + 1> lengths_;
    size_t shortest_ = SIZE_MAX; // no folder shorter than this can doom anything
};

// Whether `path` equals one of `doomedPaths` or lies below one of them.
bool isDoomed(const std::string& path, const std::vector<std::string>& doomedPaths);

// The sets of a duplicates list: items grouped by groupID (by id when absent),
// as indices into `duplicates`, each set in list order, sets in the order of
// their first item.
std::vector<std::vector<size_t>> duplicateSets(const std::vector<engine::CleanItem>& duplicates);

// The copies of every set of `duplicates` that `items` take a copy of (by
// id, the kept copy included: an item of any list is known by its path), in
// list order: all that protectLastCopies reads of the list for them.
std::vector<engine::CleanItem> setsTouchedBy(const std::vector<engine::CleanItem>& items,
                                             const std::vector<engine::CleanItem>& duplicates);

// The ids of the items a clean removed.
using RemovedIDs = std::unordered_set<std::string>;

struct StayingCopies;

// Which of `items` protectLastCopies holds back, by position, with their
// notes; with `staying`, also the copies that stay of each set they take
// copies of, for the re-check during the run.
std::vector<bool> heldBackItems(const std::vector<engine::CleanItem>& items,
                                const std::vector<engine::CleanItem>& duplicates, const StandsFn& stands,
                                std::vector<std::string>& notes, StayingCopies* staying = nullptr);

// The ids of `items` that protectLastCopies holds back, with their notes.
RemovedIDs heldBackCopies(const std::vector<engine::CleanItem>& items, const std::vector<engine::CleanItem>& duplicates,
                          const StandsFn& stands, std::vector<std::string>& notes);

// The items to clean, less one copy of every set that would otherwise be gone
// entirely: no copy of it would be left that isn't doomed by the items' paths
// and still stands (a kept copy or an unlisted copy that is missing, changed
// or replaced counts as going). The kept copy, chosen as an item of another
// list under its own path (a large file), is a copy of its set like the
// others. The copy held back is the first item of the set among `items` that
// still stands (the first among `items` when none does; the kept copy when
// no other is chosen, or when it stands and no other chosen copy does);
// every item with its id is held back, whatever its category. One note
// per set held back. Takes the items over: what is cleaned is moved, not
// copied, and the items held back are handed back for the caller to free
// where it suits it.
struct Protection {
    std::vector<engine::CleanItem> toClean;
    std::vector<std::string> notes; // "Kept <name> — it would have been the last copy"
    std::vector<engine::CleanItem> heldBack;
};
Protection protectLastCopies(std::vector<engine::CleanItem> items,
                             const std::vector<engine::CleanItem>& duplicates, const StandsFn& stands);

// The copies that stay of the sets a clean takes copies of, as heldBackItems
// found them: what LastCopyGuard looks at again right before each copy goes.
// Holds pointers into the duplicates list, which must outlive it.
struct StayingCopies {
    std::vector<uint32_t> setOf; // per item: the set it is a copy of, or FlatIndex::none
    std::vector<const std::string*> stay; // per set, flat: the kept copy and copies no item removes
    std::vector<uint32_t> stayStart;      // set k stays at stay[stayStart[k]] up to stayStart[k + 1]
    std::vector<const std::optional<std::string>*> groups; // per set: its digest
};

// The copies that stay, looked at again right before each copy of their set
// goes, not only when a clean starts: a kept copy deleted or changed while a
// long clean runs still holds a copy back.
class LastCopyGuard {
public:
    LastCopyGuard(StayingCopies staying, StandsFn stands) : staying_(std::move(staying)), stands_(std::move(stands)) {}
    // Whether the item at `position` (of the items heldBackItems was given),
    // at `path`, may go now: true unless it is a copy of a set and no other
    // copy of the set that stays (no item of the run removes it, or it was
    // held back) still stands. When false the copy stays, and counts as
    // staying from now on.
    bool mayRemove(size_t position, const std::string& path);

private:
    StayingCopies staying_;
    StandsFn stands_;
    std::vector<std::pair<uint32_t, const std::string*>> heldDuringRun_; // (set, path); seldom any
};

// Removes from `list` every item whose id was removed or whose path lies at or
// below a removed path.
void removeCleaned(std::vector<engine::CleanItem>& list, const RemovedIDs& removedIDs, const DoomedPaths& removedPaths);
void removeCleaned(std::vector<engine::CleanItem>& list, const RemovedIDs& removedIDs,
                   const std::vector<std::string>& removedPaths);

// For every set whose keeper no longer stands, the first copy that still
// stands becomes the keeper: it leaves the list and the rest of its set name
// it in their texts, "(N copies left)" counting the copies that still stand.
// A set with no copy left standing is left as it is.
void promoteKeepers(std::vector<engine::CleanItem>& duplicates, const std::string& home, const StandsFn& stands);

// After a clean: every list without what was removed (the ids of the removed
// items, as the run gives them), duplicate sets repaired, the selection pruned
// to ids that still name an item. What the lists that lost items held before
// (the removed items among it) is handed back in `removed`, so that the caller
// can free it where it suits it.
struct Reconciled {
    Items items;
    Selection selection;
    std::vector<std::vector<engine::CleanItem>> removed;
};
Reconciled reconcile(Items items, const Selection& selection, const std::vector<std::string>& removedIDs,
                     const std::vector<std::string>& removedPaths, const std::string& home, const StandsFn& stands);

} // namespace tarnwick::state
