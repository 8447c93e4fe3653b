/*
 * Builds the platform-backed operations, runs one clean over a list of items, and turns the
 * outcome into a summary line. When a stands check is given, runClean first marks items whose
 * removal would leave a duplicate set with no copy. It then orders the remaining items with
 * Trash-emptying ones first and handles each id once, dispatching on the action kind. Each success
 * records the item's id and path, while each failure becomes a message and, when something is left
 * at the path, a fresh measurement.
 */
#include "Tarnwick/state/CleanRun.h"

#include "Tarnwick/engine/DiskKnowledge.h"

#include "Tarnwick/engine/FileInfo.h"
#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/state/LastCopies.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace tarnwick::state {

using engine::CleanAction;
using engine::CleanItem;

// Every operation captures what it needs by value, so the result outlives the arguments.
// otherTrashFolders is called at each emptying, not here, so it gives the folders as they are at
// that moment.
CleanOperations CleanOperations::system(const std::string& trashFolder,
                                        std::function<std::vector<std::string>()> otherTrashFolders)
{
    CleanOperations ops;
    ops.moveToTrash = [trashFolder](const platform::CleanTarget& target) {
        return platform::moveToTrash(target, trashFolder);
    };
    ops.removeNow = [](const platform::CleanTarget& target) { return platform::removeNow(target); };
    ops.run = [](const std::string& program, const std::vector<std::string>& arguments, double timeoutSeconds) {
        return engine::Shell::run(program, arguments, timeoutSeconds);
    };
    ops.emptyTrash = [trashFolder, otherTrashFolders] {
        std::vector<std::string> all {trashFolder};
        if (otherTrashFolders) {
            const auto others = otherTrashFolders();
            all.insert(all.end(), others.begin(), others.end());
        }
        return platform::emptyTrashes(all);
    };
    ops.readDisk = [] { return engine::DiskStatus::current(); };
    ops.measure = [](const std::string& path) { return engine::FileInfo::allocatedSize(path); };
    return ops;
}

CleanOutcome runClean(const std::vector<CleanItem>& requested, bool permanently,
                      const std::vector<std::string>& requestedNotes, int64_t freeBefore, const CleanOperations& ops,
                      const std::atomic<bool>* stop, const CleanScope& scope)
{
    CleanOutcome out;
    out.freeBefore = freeBefore;
    std::vector<std::string> heldBackNotes;
    // The last copies as they are now, not as they were when asked; and
    // again right before each copy goes.
    std::optional<LastCopyGuard> lastCopies;
    // Stays all false without a stands check, so every item is cleaned.
    std::vector<bool> heldBack(requested.size());
    if (scope.stands) {
        StayingCopies staying;
        // Besides the held-back flags, this fills staying with the copies of each set that remain;
        // the guard rechecks them before each trash removal.
        heldBack = heldBackItems(requested, scope.duplicates, scope.stands, heldBackNotes, &staying);
        lastCopies.emplace(std::move(staying), scope.stands);
    }
    // Emptying the Trash comes first: what this run moves there stays there.
    std::vector<uint32_t> toClean; // positions in `requested`
    toClean.reserve(requested.size());
    // Two passes: emptyTrash items first, then all others in list order. For [trash A, emptyTrash,
    // trash B], toClean becomes [1, 0, 2]; held-back positions are left out.
    for (const bool emptying : {true, false})
        for (size_t i = 0; i < requested.size(); ++i)
            if ((requested[i].action.kind == CleanAction::Case::emptyTrash) == emptying && !heldBack[i])
                toClean.push_back(uint32_t(i));

    std::vector<std::string> errors;
    DoomedPaths goneFolders; // paths removed so far
    goneFolders.reserve(toClean.size());
    // Keys are views of the ids in requested, which outlives the index.
    FlatIndex handled(toClean.size()); // ids of the items handled so far
    out.removedIDs.reserve(toClean.size());
    out.removedPaths.reserve(toClean.size());
    // An item's path joins goneFolders, so later items below it count as removed without touching
    // the disk.
    const auto removed = [&](const CleanItem& item) {
        out.removedIDs.push_back(item.id);
        if (item.url) {
            out.removedPaths.push_back(*item.url);
            goneFolders.add(*item.url);
        }
    };
    // One target, refilled for each item: its texts keep their storage. An
    // item is checked against what the scan of its own list recorded.
    platform::CleanTarget current {scope.home, {}, std::nullopt};
    // The identity is reset first so that an item with none recorded never carries the previous
    // item's.
    const auto target = [&](const CleanItem& item, const std::string& path) -> const platform::CleanTarget& {
        current.path.assign(path);
        current.identity.reset();
        if (const auto list = scope.identities.find(item.category); list != scope.identities.end())
            if (const auto it = list->second.find(path); it != list->second.end())
                // A cache written to since the scan is still the cache that was chosen.
                current.identity = item.category == engine::DiskCategory::rebuildable ? it->second.entryOnly()
                                                                                       : it->second;
        return current;
    };

    // A removal that failed may have removed part of the item: what is left is
    // measured, so that the lists and totals say what is still there.
    const auto failed = [&](const CleanItem& item, const std::string& path, const std::string& error) {
        errors.push_back(item.name + ": " + error);
        // Measured only when measure is set and something still sits at the path; a fully removed
        // item adds nothing to remaining.
        if (ops.measure && platform::statPath(path))
            out.remaining.emplace_back(item.id, ops.measure(path));
    };

    for (const uint32_t position : toClean) {
        const CleanItem& item = requested[position];
        // Checked before each item, so a stop ends the run between items, never inside one.
        if (stop && stop->load())
            break;
        bool first = false;
        // insert keeps the first position seen for an id.
        handled.insert(item.id, position, &first);
        if (!first)
            continue; // the same item twice: handled once
        switch (item.action.kind) {
        case CleanAction::Case::trash: {
            const std::string& path = item.action.payload;
            if (goneFolders.dooms(path)) { // went with a folder earlier in this run
                removed(item);
                break;
            }
            // Asked right before the removal, so a kept copy deleted or changed since the first
            // check still holds this copy back; the note joins the held-back notes, not the
            // errors.
            if (lastCopies && !lastCopies->mayRemove(position, path)) {
                heldBackNotes.push_back("Kept " + item.name + " — it would have been the last copy");
                break;
            }
            if (permanently) {
                const std::string error = ops.removeNow(target(item, path));
                if (error.empty())
                    removed(item);
                else
                    failed(item, path, error);
            } else {
                const platform::TrashMove move = ops.moveToTrash(target(item, path));
                if (move.ok) {
                    // Saturates at INT64_MAX instead of wrapping, so the total never turns
                    // negative and drops out of the summary.
                    if (__builtin_add_overflow(out.trashedBytes, item.size, &out.trashedBytes))
                        out.trashedBytes = INT64_MAX;
                    removed(item);
                } else {
                    failed(item, path, move.error);
                }
            }
            break;
        }
        case CleanAction::Case::simctlDeleteDevice:
            // Counts as removed only on exit status 0; a device gets 120 seconds, a runtime 300.
            if (ops.run(ops.xcrunPath, {"simctl", "delete", item.action.payload}, 120).status == 0)
                removed(item);
            else
                errors.push_back(item.name + ": simctl failed");
            break;
        case CleanAction::Case::simctlDeleteRuntime:
            if (ops.run(ops.xcrunPath, {"simctl", "runtime", "delete", item.action.payload}, 300).status == 0)
                removed(item);
            else
                errors.push_back(item.name + ": simctl runtime delete failed (may need admin rights)");
            break;
        case CleanAction::Case::emptyTrash: {
            const platform::TrashEmptying emptied = ops.emptyTrash();
            // When the Trash can't be listed, the item is not recorded as removed.
            if (!emptied.listed) {
                errors.push_back("Trash: the Trash folder can't be read — check its owner and permissions");
                break;
            }
            // Entries that stayed are failures; the item itself was handled.
            for (const std::string& failure : emptied.failures)
                errors.push_back(item.name + ": " + failure);
            removed(item);
            break;
        }
        }
    }

    out.freeAfter = ops.readDisk().available;
    out.messages = std::move(errors);
    // The order is errors, then the caller's notes, then the held-back notes.
    out.messages.reserve(out.messages.size() + requestedNotes.size() + heldBackNotes.size());
    out.messages.insert(out.messages.end(), requestedNotes.begin(), requestedNotes.end());
    std::move(heldBackNotes.begin(), heldBackNotes.end(), std::back_inserter(out.messages));
    return out;
}

// Parts appear only when they say something. Freed space appears only when free space grew and the
// subtraction did not overflow. The Trash amount appears only when it is positive. At most the
// first three messages follow the count, so two messages "a" and "b" end the text with "\n2
// failed: a; b".
std::string cleanSummary(const CleanOutcome& outcome)
{
    const size_t count = outcome.removedIDs.size();
    std::string text = "Cleaned " + std::to_string(count) + " item" + (count == 1 ? "" : "s") + ".";
    int64_t freed = 0;
    if (!__builtin_sub_overflow(outcome.freeAfter, outcome.freeBefore, &freed) && freed > 0)
        text += " Freed " + engine::Fmt::bytes(freed) + ".";
    if (outcome.trashedBytes > 0)
        text += " " + engine::Fmt::bytes(outcome.trashedBytes) + " is in the Trash — empty it to get the space back.";
    if (outcome.finishedCount > 0)
        text += " Finished " + std::to_string(outcome.finishedCount) + " removal"
            + (outcome.finishedCount == 1 ? "" : "s") + " an earlier clean left unfinished ("
            + engine::Fmt::bytes(outcome.finishedBytes) + ").";
    if (!outcome.messages.empty()) {
        text += "\n" + std::to_string(outcome.messages.size()) + " failed: ";
        for (size_t i = 0; i < outcome.messages.size() && i < 3; ++i)
            text += (i ? "; " : "") + outcome.messages[i];
    }
    return text;
}

// Always has the id "trash" and the emptyTrash action, so runClean handles it once and before
// every other item.
CleanItem trashItem(const std::string& trashFolder, int64_t size)
{
    CleanItem item;
    item.id = "trash";
    item.name = "Trash";
    item.url = trashFolder;
    item.category = engine::DiskCategory::rebuildable;
    item.size = size;
    item.kind = "Deleted files";
    item.whatItIs = "Files already moved to the Trash. They still occupy disk space until emptied.";
    item.createdBy = "You (and Tarnwick's 'Move to Trash').";
    item.lossIfDeleted = "Files in the Trash are deleted permanently.";
    item.safety = engine::Safety::safe;
    item.action = CleanAction::emptyTrash();
    item.icon = std::string(engine::DiskKnowledge::trashSymbol);
    return item;
}

} // namespace tarnwick::state
