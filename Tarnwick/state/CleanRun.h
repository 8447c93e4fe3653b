#pragma once
#include "Tarnwick/engine/CleanItem.h"
#include "Tarnwick/engine/DiskStatus.h"
#include "Tarnwick/engine/Shell.h"
#include "Tarnwick/platform/TrashOps.h"
#include "Tarnwick/state/LastCopies.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// One clean run: the removal of a list of items on a background thread, and
// the texts that sum it up. The operations that touch the disk are injected.
namespace tarnwick::state {

struct CleanOperations {
    // Each acts on the target only while its path, resolved below the home
    // folder without following links, still names the file the scan found.
    std::function<platform::TrashMove(const platform::CleanTarget& target)> moveToTrash;
    std::function<std::string(const platform::CleanTarget& target)> removeNow; // "" on success, else the description
    std::function<engine::Shell::Result(const std::string& program, const std::vector<std::string>& arguments,
                                        double timeoutSeconds)>
        run;
    // Empties every Trash folder of this user.
    std::function<platform::TrashEmptying()> emptyTrash;
    std::function<engine::DiskStatus()> readDisk;
    // The allocated size of what is at a path now (a link as the link).
    std::function<int64_t(const std::string& path)> measure;
    std::string xcrunPath = "/usr/bin/xcrun";

    // The platform's operations on the Trash at `trashFolder` (with the
    // folders `otherTrashFolders` gives when emptying) and on "/usr/bin/xcrun".
    static CleanOperations system(const std::string& trashFolder,
                                  std::function<std::vector<std::string>()> otherTrashFolders = {});
};

// What the scans recorded beside each list, by the list's category.
using ListIdentities = std::map<engine::DiskCategory, platform::FileIdentities>;

// What a run checks its items against, from the scans.
struct CleanScope {
    std::string home;            // paths are resolved below it
    // By the list an item belongs to (its category), then by path; an item
    // without one is refused.
    ListIdentities identities;
    // The duplicates list: when given, the last copy of every set is checked
    // again before anything is removed, and once more right before each
    // copy of a set (or its kept copy) is removed (with `stands`, which may
    // read files).
    std::vector<engine::CleanItem> duplicates;
    StandsFn stands;
};

struct CleanOutcome {
    std::vector<std::string> removedIDs;   // in the order removed
    std::vector<std::string> removedPaths; // paths of the removed items, in the order removed
    std::vector<std::string> messages;     // failures, then the notes of copies held back
    // Items that failed and are still there (a removal cut short partway), by
    // id, with what they measure now.
    std::vector<std::pair<std::string, int64_t>> remaining;
    int64_t trashedBytes = 0;
    // Removals an earlier clean left unfinished, finished since, and what they freed.
    int64_t finishedCount = 0;
    int64_t finishedBytes = 0;
    int64_t freeBefore = 0;
    int64_t freeAfter = 0;
};

// Removes `toClean`, each item by its action; a failure never stops the run.
// The Trash is emptied first, so nothing this run moves there is lost; the
// other items follow in order. An item inside a folder already removed by
// this run counts as removed. With `scope.stands`, copies of duplicate sets
// that would leave no copy standing are held back first, and again right
// before each copy is removed, so that a kept copy deleted or changed while
// the run is under way still holds one back (their notes join `notes`). When `stop` becomes true the run ends after the current item (the
// application is quitting). Any thread; blocks for the whole run.
CleanOutcome runClean(const std::vector<engine::CleanItem>& toClean, bool permanently,
                      const std::vector<std::string>& notes, int64_t freeBefore, const CleanOperations& ops,
                      const std::atomic<bool>* stop = nullptr, const CleanScope& scope = {});

// "Cleaned 3 items. Freed 1.2 GB. 800 MB is in the Trash — empty it to get the
// space back. Finished 1 removal an earlier clean left unfinished (160 MB).\n2 failed: a; b"
std::string cleanSummary(const CleanOutcome& outcome);

// The Trash item offered after a clean moved something to the Trash.
engine::CleanItem trashItem(const std::string& trashFolder, int64_t size);

} // namespace tarnwick::state
