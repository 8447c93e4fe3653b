/*
 * Tests for the clean run, its summary text and the Trash item. runClean takes the chosen items, a
 * delete-at-once flag, notes made before the run, the free space before it, a set of replaceable
 * operations, an optional stop flag and a scope. The scope holds the home folder, identities
 * recorded per list, duplicate copies and an existence check. Each test swaps single operations
 * (disk reading, command running, moving, removing, emptying the Trash) for lambdas that record
 * calls or script failures. It then checks the removed ids and paths, the messages and the summary
 * built from them.
 */
#include "StateFakes.h"

#include "Tarnwick/state/CleanRun.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Starts from the platform operations rooted at the given Trash folder, but fixes the disk reading
// after the run to `freeAfter`. The "Freed" sentence then depends only on the numbers the test
// passes.
state::CleanOperations realOperations(const std::string& trash, int64_t freeAfter = 0)
{
    state::CleanOperations ops = state::CleanOperations::system(trash);
    ops.readDisk = [freeAfter] { return DiskStatus {1, freeAfter, freeAfter}; };
    return ops;
}

// A simulator device item: its id and url are the device folder, and its action deletes the device
// through simctl by `udid`.
CleanItem device(const std::string& udid)
{
    CleanItem item;
    item.id = "/h/Library/Developer/CoreSimulator/Devices/" + udid;
    item.name = "iPhone 15 (iOS 17.5)";
    item.url = item.id;
    item.action = CleanAction::simctlDeleteDevice(udid);
    return item;
}

// A runtime item has an id but no url, so removing it adds an id but no path to the outcome.
CleanItem runtime(const std::string& id)
{
    CleanItem item;
    item.id = "runtime:" + id;
    item.name = "iOS 17.5 Simulator Runtime";
    item.action = CleanAction::simctlDeleteRuntime(id);
    return item;
}

} // namespace

// The cases show the rules of the summary text. One item is singular. A "Freed" sentence appears
// only when free space grew, e.g. 1,500,000,000 − 1,000,000,000 gives "500 MB", so units step by
// 1000. A shrink or an overflowing difference gives no sentence. Trashed bytes get their own
// sentence. Failures report the full count but list only the first three messages, joined by "; ".
TEST(CleanSummary, TextsForEveryPartOfTheRun)
{
    struct Case {
        size_t removed;
        int64_t before, after, trashed;
        std::vector<std::string> messages;
        std::string expected;
    } cases[] = {
        {1, 100, 100, 0, {}, "Cleaned 1 item."},
        {0, 100, 100, 0, {}, "Cleaned 0 items."},
        {2, 100, 90, 0, {}, "Cleaned 2 items."}, // shrank: no Freed sentence
        {2, 1'000'000'000, 1'500'000'000, 0, {}, "Cleaned 2 items. Freed 500 MB."},
        {3, 0, 2'000'000'000, 1'500'000'000, {},
         "Cleaned 3 items. Freed 2 GB. 1.5 GB is in the Trash — empty it to get the space back."},
        {0, 5, 5, 0, {"a: x"}, "Cleaned 0 items.\n1 failed: a: x"},
        {1, 5, 5, 0, {"a", "b", "c", "d", "e"}, "Cleaned 1 item.\n5 failed: a; b; c"},
        {0, INT64_MIN, INT64_MAX, 0, {}, "Cleaned 0 items."}, // the difference would overflow
    };
    // Only the count of removed ids matters to the summary, so every id is the same placeholder.
    for (const Case& c : cases) {
        state::CleanOutcome outcome;
        outcome.removedIDs.assign(c.removed, "x");
        outcome.freeBefore = c.before;
        outcome.freeAfter = c.after;
        outcome.trashedBytes = c.trashed;
        outcome.messages = c.messages;
        EXPECT_EQ(state::cleanSummary(outcome), c.expected);
    }
}

// The folder is moved first, so its nested file is already gone when its turn comes. It still
// counts as removed, and its 300 bytes are not added again: 700 + 50 = 750.
TEST(CleanRun, MovesToTheTrashAndCountsWhatWentInsideAFolderAlreadyRemoved)
{
    TempDir tmp;
    const std::string trash = tmp / "Trash";
    writeFile(tmp / "home/proj/node_modules/lib/big.bin", "big");
    writeFile(tmp / "home/Downloads/setup.dmg", "dmg");
    const std::vector<CleanItem> items {
        fileItem(tmp / "home/proj/node_modules", DiskCategory::rebuildable, 700),
        fileItem(tmp / "home/proj/node_modules/lib/big.bin", DiskCategory::large, 300),
        fileItem(tmp / "home/Downloads/setup.dmg", DiskCategory::installers, 50),
        fileItem(tmp / "home/ghost.bin", DiskCategory::large, 10),
    };
    // Only `home` and the identities recorded by the item list are given: no duplicate copies and
    // no existence check.
    state::CleanScope scope {tmp / "home", recordedByList(items), {}, {}};
    // The scan recorded an identity for a path that no longer exists, so its failure text comes
    // from the missing file.
    scope.identities[DiskCategory::large][tmp / "home/ghost.bin"] = {1, 1}; // found by the scan, gone since
    // Free space is 1000 before and after, so the summary has no "Freed" sentence. The note passed
    // in is appended after the run's own failures.
    const auto out = state::runClean(items, false, {"Kept x — it would have been the last copy"}, 1000,
                                     realOperations(trash, 1000), nullptr, scope);
    EXPECT_EQ(out.removedIDs, (std::vector<std::string> {items[0].id, items[1].id, items[2].id}));
    EXPECT_EQ(out.removedPaths, out.removedIDs);
    EXPECT_EQ(out.trashedBytes, 750); // the nested file's bytes went with its folder
    EXPECT_EQ(out.messages, (std::vector<std::string> {"ghost.bin: No such file or directory",
                                                       "Kept x — it would have been the last copy"}));
    // The Trash follows the freedesktop layout: the moved entry under files/, its record under
    // info/ with a .trashinfo suffix.
    EXPECT_EQ(readFile(trash + "/files/node_modules/lib/big.bin"), "big");
    EXPECT_TRUE(exists(trash + "/info/setup.dmg.trashinfo"));
    EXPECT_EQ(state::cleanSummary(out), "Cleaned 3 items. 750 bytes is in the Trash — empty it to get the space "
                                        "back.\n2 failed: ghost.bin: No such file or directory; Kept x — it would "
                                        "have been the last copy");
}

// With delete-at-once nothing is counted as trashed and the Trash folder is never created. Free
// space goes from 0 to 4096, which the summary shows as "4 KB".
TEST(CleanRun, DeletingAtOnceLeavesTheTrashAlone)
{
    TempDir tmp;
    const std::string trash = tmp / "Trash";
    writeFile(tmp / "home/build/a.o", "a");
    const std::vector<CleanItem> build {fileItem(tmp / "home/build", DiskCategory::rebuildable, 400)};
    const auto out = state::runClean(build, true, {}, 0, realOperations(trash, 4096), nullptr,
                                     {tmp / "home", recordedByList(build), {}, {}});
    EXPECT_EQ(out.removedIDs.size(), 1u);
    EXPECT_EQ(out.trashedBytes, 0);
    EXPECT_FALSE(exists(tmp / "home/build"));
    EXPECT_FALSE(exists(trash));
    EXPECT_EQ(state::cleanSummary(out), "Cleaned 1 item. Freed 4 KB.");
}

// Commands are recorded with their timeouts, and only an argument list ending in "GOOD" exits with
// 0. Devices are run with a 120-second limit and runtimes with a 300-second limit. Each kind of
// failure has its own message, prefixed by the item's name.
TEST(CleanRun, SimulatorCommandsAndTheirFailureTexts)
{
    std::vector<std::vector<std::string>> calls;
    std::vector<double> timeouts;
    state::CleanOperations ops = realOperations("/nonexistent");
    ops.xcrunPath = "/opt/xcrun";
    ops.run = [&](const std::string& program, const std::vector<std::string>& args, double timeout) {
        std::vector<std::string> call {program};
        call.insert(call.end(), args.begin(), args.end());
        calls.push_back(call);
        timeouts.push_back(timeout);
        return engine::Shell::Result {args.back() == "GOOD" ? 0 : 1, {}};
    };
    const auto out = state::runClean({device("GOOD"), device("BAD"), runtime("GOOD"), runtime("BAD")}, false, {}, 0, ops);
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>> {
                         {"/opt/xcrun", "simctl", "delete", "GOOD"},
                         {"/opt/xcrun", "simctl", "delete", "BAD"},
                         {"/opt/xcrun", "simctl", "runtime", "delete", "GOOD"},
                         {"/opt/xcrun", "simctl", "runtime", "delete", "BAD"},
                     }));
    EXPECT_EQ(timeouts, (std::vector<double> {120, 120, 300, 300}));
    EXPECT_EQ(out.removedIDs, (std::vector<std::string> {device("GOOD").id, "runtime:GOOD"}));
    EXPECT_EQ(out.removedPaths, std::vector<std::string> {device("GOOD").id}); // a runtime has no path
    EXPECT_EQ(out.messages, (std::vector<std::string> {
                                "iPhone 15 (iOS 17.5): simctl failed",
                                "iOS 17.5 Simulator Runtime: simctl runtime delete failed (may need admin rights)",
                            }));
}

// An emptying that succeeded but left entries behind still removes the Trash item, and each
// leftover becomes a "Trash: …" failure. An emptying that reports failure removes nothing and
// gives a fixed permissions message.
TEST(CleanRun, EmptyingTheTrashReportsEntriesThatStayedAndARefusal)
{
    const CleanItem trash = state::trashItem("/h/.local/share/Trash", 100);
    state::CleanOperations ops = realOperations("/nonexistent");
    ops.emptyTrash = [] { return platform::TrashEmptying {true, {"stuck: Permission denied"}}; };
    auto out = state::runClean({trash}, true, {}, 0, ops);
    EXPECT_EQ(out.removedIDs, std::vector<std::string> {"trash"});
    EXPECT_EQ(out.removedPaths, std::vector<std::string> {"/h/.local/share/Trash"});
    EXPECT_EQ(state::cleanSummary(out), "Cleaned 1 item.\n1 failed: Trash: stuck: Permission denied");

    ops.emptyTrash = [] { return platform::TrashEmptying {false, {}}; };
    out = state::runClean({trash}, true, {}, 0, ops);
    EXPECT_TRUE(out.removedIDs.empty());
    EXPECT_EQ(out.messages, std::vector<std::string> {
                                "Trash: the Trash folder can't be read — check its owner and permissions"});
}

// The stop flag is raised inside the first move. The run finishes that item, then starts no other,
// so "/h/b" is never moved.
TEST(CleanRun, StopsAfterTheCurrentItemWhenAskedTo)
{
    std::atomic<bool> stop {false};
    std::vector<std::string> moved;
    state::CleanOperations ops = realOperations("/nonexistent");
    ops.moveToTrash = [&](const std::string& path) {
        moved.push_back(path);
        stop = true; // the application quits while this item is under way
        return platform::TrashMove {true, "/t/" + path, {}};
    };
    // The same item again after the stop: it went with the first.
    const CleanItem a = fileItem("/h/a", DiskCategory::large, 1);
    const auto out = state::runClean({a, fileItem("/h/b", DiskCategory::large, 1), a}, false, {}, 0, ops, &stop);
    EXPECT_EQ(moved, std::vector<std::string> {"/h/a"});
    EXPECT_EQ(out.removedIDs, std::vector<std::string> {"/h/a"});
    EXPECT_EQ(out.removedPaths, std::vector<std::string> {"/h/a"});
}

// A second listing of the same item leads to a single move and a single id in the outcome.
TEST(CleanRun, TheSameItemTwiceIsHandledOnce)
{
    int moves = 0;
    state::CleanOperations ops = realOperations("/nonexistent");
    ops.moveToTrash = [&](const std::string&) {
        ++moves;
        return platform::TrashMove {true, "/t/x", {}};
    };
    const CleanItem item = fileItem("/h/a", DiskCategory::large, 1);
    const auto out = state::runClean({item, item}, false, {}, 0, ops);
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(out.removedIDs, std::vector<std::string> {"/h/a"});
    EXPECT_EQ(out.removedPaths, std::vector<std::string> {"/h/a"});
}

// Checks every text and field the Trash item carries. Its id is the fixed "trash", and it has no
// dates, group or kept copy.
TEST(TrashItem, CarriesTheTextsOfTheRefresh)
{
    const CleanItem item = state::trashItem("/h/.local/share/Trash", 42);
    EXPECT_EQ(item.id, "trash");
    EXPECT_EQ(item.name, "Trash");
    EXPECT_EQ(item.url, std::optional<std::string>("/h/.local/share/Trash"));
    EXPECT_EQ(item.category, DiskCategory::rebuildable);
    EXPECT_EQ(item.size, 42);
    EXPECT_EQ(item.kind, "Deleted files");
    EXPECT_EQ(item.whatItIs, "Files already moved to the Trash. They still occupy disk space until emptied.");
    EXPECT_EQ(item.createdBy, "You (and Tarnwick's 'Move to Trash').");
    EXPECT_EQ(item.lossIfDeleted, "Files in the Trash are deleted permanently.");
    EXPECT_EQ(item.safety, engine::Safety::safe);
    EXPECT_EQ(item.action, CleanAction::emptyTrash());
    EXPECT_EQ(item.icon, "trash");
    EXPECT_FALSE(item.modified || item.lastOpened || item.groupID || item.keeperPath);
}

TEST(CleanRun, AKeptCopyGoneDuringTheRunHoldsTheNextCopyBack)
{
    // What is on disk; removing the folder also takes the kept copy (someone
    // deletes it elsewhere meanwhile).
    std::set<std::string> disk {"/h/keep.mov", "/h/a.mov", "/h/b.mov", "/h/build"};
    std::vector<std::string> asked;
    state::CleanOperations ops = realOperations("/nonexistent");
    // An empty string from removeNow means success; any other text is the failure message.
    ops.removeNow = [&](const platform::CleanTarget& target) {
        asked.push_back(target.path);
        disk.erase(target.path);
        if (target.path == "/h/build")
            disk.erase("/h/keep.mov");
        return std::string();
    };
    std::vector<std::string> looked;
    const state::StandsFn stands = [&](const std::string& path, const std::optional<std::string>&) {
        looked.push_back(path);
        return disk.count(path) > 0;
    };
    const CleanItem a = copyItem("/h/a.mov", "g", "/h/keep.mov");
    const CleanItem b = copyItem("/h/b.mov", "g", "/h/keep.mov");
    const std::vector<CleanItem> items {fileItem("/h/build", DiskCategory::rebuildable, 1), a, b};
    const auto out = state::runClean(items, true, {}, 0, ops, nullptr, {"/h", {}, {a, b}, stands});
    // The copy met first after the kept copy went stays; the next one may go,
    // since the copy held back stays and still stands.
    EXPECT_EQ(asked, (std::vector<std::string> {"/h/build", "/h/b.mov"}));
    EXPECT_EQ(out.removedIDs, (std::vector<std::string> {"/h/build", "/h/b.mov"}));
    EXPECT_EQ(out.messages, std::vector<std::string> {"Kept a.mov — it would have been the last copy"});
    EXPECT_TRUE(disk.count("/h/a.mov"));
    // Looked at before the run, and again right before each copy.
    EXPECT_EQ(looked, (std::vector<std::string> {"/h/keep.mov", "/h/keep.mov", "/h/keep.mov", "/h/a.mov"}));
}

// The same path is recorded with inode 10 by the duplicates list and 20 by the installers list.
// Each item is handed the identity from its own category's list. An item its list never recorded
// gets no identity.
TEST(CleanRun, EachItemIsCheckedAgainstWhatItsOwnListRecorded)
{
    std::vector<std::optional<platform::FileIdentity>> seen;
    state::CleanOperations ops = realOperations("/nonexistent");
    ops.removeNow = [&](const platform::CleanTarget& target) {
        seen.push_back(target.identity);
        // Every removal fails, so no item is skipped as already gone and all three identities are
        // seen.
        return std::string("refused"); // nothing goes: each item is asked about
    };
    // One path in two lists, recorded differently by two scans.
    state::ListIdentities lists;
    lists[DiskCategory::duplicates]["/h/x.zip"] = {1, 10, 5, std::nullopt, std::nullopt, false};
    lists[DiskCategory::installers]["/h/x.zip"] = {1, 20, 5, std::nullopt, std::nullopt, false};
    const CleanItem asCopy = copyItem("/h/x.zip", "g", "/h/k.zip");
    const CleanItem asInstaller = fileItem("/h/y.zip", DiskCategory::installers, 1);
    CleanItem installerAtSamePath = fileItem("/h/x.zip", DiskCategory::installers, 1);
    installerAtSamePath.id = "other id";
    state::runClean({asCopy, installerAtSamePath, asInstaller}, true, {}, 0, ops, nullptr, {"/h", lists, {}, {}});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0]->inode, 10u);
    EXPECT_EQ(seen[1]->inode, 20u);
    EXPECT_FALSE(seen[2]); // nothing recorded by its list: refused by the operation
}
