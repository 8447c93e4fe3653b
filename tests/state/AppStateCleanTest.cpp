/*
 * Drives AppState's clean flow through a Harness. clean() runs trash moves or removals on a
 * spawned thread using the injected CleanOperations. When done, it reads the disk, posts a toast,
 * prunes items and selection, and after trash moves measures the Trash and offers it as a
 * rebuildable item. Disk reads repeat on a backoff schedule that the fake scheduler advances.
 * Further cases cover a clean refused while another runs, duplicates kept as last copies, emptying
 * the Trash, cancellation when the app is destroyed, and a thread that cannot be spawned.
 */
#include <algorithm>
#include "StateFakes.h"

#include "Tarnwick/engine/FileInfo.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Operations that succeed without touching the disk; counts what they did.
struct FakeOperations {
    // moves counts calls. While gate is false, each move spins until it is set. freeAfter is what
    // readDisk reports as free space.
    std::atomic<int> moves {0};
    std::atomic<bool> gate {true};
    std::atomic<int64_t> freeAfter {0};

    state::CleanOperations make()
    {
        state::CleanOperations ops;
        // Reports success with a path under /t/ without touching the disk.
        ops.moveToTrash = [this](const std::string& path) {
            ++moves;
            while (!gate)
                std::this_thread::yield();
            return platform::TrashMove {true, "/t/" + path, {}};
        };
        ops.removeNow = [](const std::string&) { return std::string(); };
        ops.run = [](const std::string&, const std::vector<std::string>&, double) { return engine::Shell::Result {}; };
        ops.emptyTrash = [] { return platform::TrashEmptying {}; };
        ops.readDisk = [this] { return DiskStatus {1, freeAfter.load(), freeAfter.load()}; };
        return ops;
    }
};

// A run counts as over once cleaning is off and a toast is set.
bool finished(const state::AppState& app)
{
    return !app.cleaning() && app.toast().has_value();
}

} // namespace

TEST(AppStateClean, CleansAFixtureHomeToTheTrashAndSaysWhatHappened)
{
    Harness h;
    const std::string home = h.home();
    writeUniqueFile(home + "/Downloads/setup.dmg", 8192);
    writeUniqueFile(home + "/proj/node_modules/lib/big.bin", 8192);
    writeUniqueFile(home + "/Movies/keep.mov", 4096);
    writeUniqueFile(home + "/Downloads/copy.mov", 4096);
    writeUniqueFile(home + "/notes.txt", 100);

    auto deps = h.dependencies();
    state::CleanOperations ops = state::CleanOperations::system(h.trash());
    // Free space after the run is 1.5 GB against the 1 GB set on the harness disk before, which
    // the toast reports as Freed 500 MB.
    ops.readDisk = [] { return DiskStatus {1, 1'500'000'000, 1'500'000'000}; };
    deps.cleanOperations = ops;
    auto& app = h.start(std::move(deps));
    h.disk.available = 1'000'000'000;

    // nested lies inside modules, and ghost is never written to disk.
    const CleanItem modules = fileItem(home + "/proj/node_modules", DiskCategory::rebuildable, 6000);
    const CleanItem nested = fileItem(home + "/proj/node_modules/lib/big.bin", DiskCategory::large, 3000);
    const CleanItem dmg = fileItem(home + "/Downloads/setup.dmg", DiskCategory::installers, 4000);
    const CleanItem ghost = fileItem(home + "/ghost.iso", DiskCategory::large, 10);
    const CleanItem copy = copyItem(home + "/Downloads/copy.mov", "g", home + "/Movies/keep.mov");
    const state::Items found {{DiskCategory::rebuildable, {modules}},
                              {DiskCategory::duplicates, {copy}},
                              {DiskCategory::installers, {dmg}},
                              {DiskCategory::large, {nested, ghost}}};
    platform::FileIdentities seen = recordedNow(found);
    // Gives ghost a recorded identity so it fails on the missing path rather than for having
    // nothing recorded.
    seen[ghost.id] = {1, 1}; // found by the scan, gone since
    app.setItems(found, seen);
    app.setSelection({modules.id, nested.id, dmg.id, ghost.id, copy.id});
    QSignalSpy cleaningSpy(&app, &state::AppState::cleaningChanged);

    app.clean({modules, nested, dmg, ghost}, false);
    EXPECT_TRUE(app.cleaning());
    // Because a run is under way, this call is ignored, and copy stays on disk and selected.
    app.clean({copy}, false); // while a run is under way: nothing
    ASSERT_TRUE(waitFor([&] { return finished(app); }));
    // cleaningChanged fires once when the run starts and once when it finishes.
    EXPECT_EQ(cleaningSpy.count(), 2);
    // The 3 items are modules, nested and dmg. The 10 KB matches 6000 + 4000 bytes, so nested's
    // 3000 is not counted again on top of the folder holding it.
    EXPECT_EQ(*app.toast(), "Cleaned 3 items. Freed 500 MB. 10 KB is in the Trash — empty it to get the space back."
                            "\n1 failed: ghost.iso: No such file or directory");

    EXPECT_TRUE(exists(h.trash() + "/files/node_modules/lib/big.bin"));
    EXPECT_TRUE(exists(h.trash() + "/info/node_modules.trashinfo"));
    EXPECT_TRUE(exists(h.trash() + "/files/setup.dmg"));
    EXPECT_TRUE(exists(home + "/Downloads/copy.mov"));
    EXPECT_TRUE(exists(home + "/notes.txt"));

    // Removed items left their lists; the failed one stayed; the selection was pruned.
    EXPECT_EQ(idsOf(state::itemsOf(app.items(), DiskCategory::large)), std::vector<std::string> {ghost.id});
    EXPECT_TRUE(state::itemsOf(app.items(), DiskCategory::installers).empty());
    // Cleaned ids leave the selection; ghost failed and copy was never cleaned.
    EXPECT_EQ(app.selection(), (state::Selection {ghost.id, copy.id}));

    // The Trash is measured again and offered.
    ASSERT_TRUE(waitFor([&] { return !state::itemsOf(app.items(), DiskCategory::rebuildable).empty(); }));
    const auto& rebuildable = state::itemsOf(app.items(), DiskCategory::rebuildable);
    ASSERT_EQ(rebuildable.size(), 1u);
    // Its size is the Trash's allocated size on disk.
    EXPECT_EQ(rebuildable[0], state::trashItem(h.trash(), engine::FileInfo::allocatedSize(h.trash())));
}

TEST(AppStateClean, DeletingAtOnceNeverMeasuresTheTrash)
{
    Harness h;
    writeUniqueFile(h.home() + "/build/a.o", 4096);
    auto deps = h.dependencies();
    std::atomic<int> measured {0};
    deps.measure = [&](const std::string&) {
        ++measured;
        return int64_t(1);
    };
    auto& app = h.start(std::move(deps));
    h.disk.available = 7;
    const CleanItem build = fileItem(h.home() + "/build", DiskCategory::rebuildable, 4096);
    app.setItems({{DiskCategory::rebuildable, {build}}}, recordedNow(std::vector<CleanItem> {build}));
    // true deletes at once: nothing goes to the Trash, so the Trash folder is never created and
    // measure is never called.
    app.clean({build}, true);
    ASSERT_TRUE(waitFor([&] { return finished(app); }));
    EXPECT_EQ(*app.toast(), "Cleaned 1 item.");
    EXPECT_FALSE(exists(h.home() + "/build"));
    EXPECT_FALSE(exists(h.trash()));
    EXPECT_EQ(measured, 0);
}

TEST(AppStateClean, NothingToDoOrOnlyNotesLeavesCleaningOff)
{
    Harness h;
    const std::string home = h.home();
    writeUniqueFile(home + "/Downloads/only.mov", 4096); // its keeper is gone already
    auto& app = h.start(h.dependencies());
    const CleanItem copy = copyItem(home + "/Downloads/only.mov", "g", home + "/Movies/gone.mov");
    const CleanItem other = copyItem(home + "/Desktop/x.mov", "h", home + "/Movies/gone2.mov");
    app.setItems({{DiskCategory::duplicates, {copy, other}}});
    QSignalSpy cleaningSpy(&app, &state::AppState::cleaningChanged);

    // An empty list does nothing, not even a toast.
    app.clean({}, false);
    EXPECT_FALSE(app.toast());
    // Both keepers are missing, so each copy is kept and explained, and cleaning never turns on.
    app.clean({copy, other}, false);
    EXPECT_EQ(app.toast(), std::optional<std::string>("Kept only.mov — it would have been the last copy\n"
                                                      "Kept x.mov — it would have been the last copy"));
    EXPECT_EQ(cleaningSpy.count(), 0);
    EXPECT_TRUE(exists(home + "/Downloads/only.mov"));
}

TEST(AppStateClean, EmptyingTheTrashWithAnEntryThatStays)
{
    Harness h;
    FakeOperations fake;
    auto deps = h.dependencies();
    state::CleanOperations ops = fake.make();
    // Emptying reports one entry it could not remove.
    ops.emptyTrash = [] { return platform::TrashEmptying {true, {"stuck.iso: Permission denied"}}; };
    deps.cleanOperations = ops;
    auto& app = h.start(std::move(deps));
    const CleanItem trash = state::trashItem(h.trash(), 5000);
    const CleanItem inTrash = fileItem(h.trash() + "/files/stuck.iso", DiskCategory::large, 4000);
    app.setItems({{DiskCategory::rebuildable, {trash}}, {DiskCategory::large, {inTrash}}});

    app.clean({trash}, true);
    ASSERT_TRUE(waitFor([&] { return finished(app); }));
    // The Trash still counts as cleaned and its failure is prefixed 'Trash: '. The item that lay
    // inside the Trash is dropped from large too.
    EXPECT_EQ(*app.toast(), "Cleaned 1 item.\n1 failed: Trash: stuck.iso: Permission denied");
    EXPECT_TRUE(state::itemsOf(app.items(), DiskCategory::rebuildable).empty());
    EXPECT_TRUE(state::itemsOf(app.items(), DiskCategory::large).empty());
}

TEST(AppStateClean, DiskIsReadAgainAfterChainedWaits)
{
    Harness h;
    FakeOperations fake;
    auto deps = h.dependencies();
    deps.cleanOperations = fake.make();
    auto& app = h.start(std::move(deps));
    std::vector<double> reads;
    // Records the scheduler's time at each disk read.
    QObject::connect(&app, &state::AppState::diskChanged, [&] { reads.push_back(h.scheduler->now); });

    app.clean({fileItem("/h/a", DiskCategory::large, 1)}, true);
    ASSERT_TRUE(waitFor([&] { return finished(app); }));
    EXPECT_EQ(reads, std::vector<double> {0}); // the completion's own read
    // After completion, reads follow the delays 0.5, 1.5, 3, 6 and 12, landing at 0.5, 2, 5, 11
    // and 23. They interleave with the tick's reads at 10, 20, 30 and 40, and the chain stops
    // after five.
    h.scheduler->advance(40);
    // 10, 20, 30 and 40 are the tick's.
    EXPECT_EQ(reads, (std::vector<double> {0, 0.5, 2, 5, 10, 11, 20, 23, 30, 40}));
    EXPECT_EQ(h.scheduler->delays, (std::vector<double> {0.5, 1.5, 3, 6, 12}));
}

TEST(AppStateClean, TrashItemIsRefreshedInSizeOrderOrDropped)
{
    Harness h;
    FakeOperations fake;
    auto deps = h.dependencies();
    deps.cleanOperations = fake.make();
    std::atomic<int64_t> trashSize {500};
    std::atomic<int> measured {0};
    // Every measurement must be of the harness Trash; trashSize sets its result.
    deps.measure = [&](const std::string& path) {
        EXPECT_EQ(path, h.trash());
        ++measured;
        return trashSize.load();
    };
    auto& app = h.start(std::move(deps));
    const CleanItem big = fileItem("/h/big", DiskCategory::rebuildable, 1000);
    const CleanItem same = fileItem("/h/same", DiskCategory::rebuildable, 500);
    const CleanItem small = fileItem("/h/small", DiskCategory::rebuildable, 10);
    // A stale Trash item with a smaller size and different text, so the check can show it is
    // replaced rather than kept.
    CleanItem oldTrash = state::trashItem(h.trash(), 50);
    oldTrash.whatItIs = "the scanner's text";
    app.setItems({{DiskCategory::rebuildable, {big, same, oldTrash, small}},
                  {DiskCategory::large, {fileItem("/h/x.iso", DiskCategory::large, 300)}}});

    app.clean({fileItem("/h/x.iso", DiskCategory::large, 300)}, false);
    ASSERT_TRUE(waitFor([&] { return measured == 1 && finished(app); }));
    // The old Trash item already stands at index 2: wait for the measured one,
    // which reaches the main thread after the measurement counted.
    ASSERT_TRUE(waitFor([&] {
        const auto& items = state::itemsOf(app.items(), DiskCategory::rebuildable);
        return std::any_of(items.begin(), items.end(), [](const CleanItem& i) { return i.id == "trash" && i.size == 500; });
    }));
    // Equal sizes keep their order: the refreshed item comes after "same".
    const auto& list = state::itemsOf(app.items(), DiskCategory::rebuildable);
    EXPECT_EQ(idsOf(list), (std::vector<std::string> {"/h/big", "/h/same", "trash", "/h/small"}));
    // The sizes run 1000, 500, 500, 10, and the fresh Trash item replaces the old one in full,
    // including its text.
    EXPECT_EQ(list[2], state::trashItem(h.trash(), 500));

    // A Trash that measures nothing is not offered, even when it was before.
    trashSize = 0;
    app.setToast(std::nullopt);
    app.setItems({{DiskCategory::rebuildable, {big, oldTrash}}, {DiskCategory::large, {fileItem("/h/y", DiskCategory::large, 3)}}});
    app.clean({fileItem("/h/y", DiskCategory::large, 3)}, false);
    // A measurement of 0 removes the Trash item that setItems put back.
    ASSERT_TRUE(waitFor([&] { return measured == 2 && state::itemsOf(app.items(), DiskCategory::rebuildable).size() == 1; }));
    EXPECT_EQ(idsOf(state::itemsOf(app.items(), DiskCategory::rebuildable)), std::vector<std::string> {"/h/big"});
}

TEST(AppStateClean, QuittingLetsTheCurrentItemFinishAndStopsThere)
{
    Harness h;
    auto deps = h.dependencies();
    std::vector<std::string> moved; // written by the clean's thread only
    // Shared so the move callback can watch cancelled, which destroying the app sets.
    std::shared_ptr<state::AppState::CancelFlag> flag;
    std::atomic<bool> started {false};
    FakeOperations fake;
    state::CleanOperations ops = fake.make();
    // The first move spins until cancelled or until 20 seconds pass.
    ops.moveToTrash = [&](const std::string& path) {
        moved.push_back(path);
        started = true;
        // Busy with this item until the model starts going away.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!flag->cancelled && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return platform::TrashMove {true, "/t" + path, {}};
    };
    deps.cleanOperations = ops;
    auto& app = h.start(std::move(deps));
    flag = app.cancelFlag();
    app.clean({fileItem("/h/a", DiskCategory::large, 1), fileItem("/h/b", DiskCategory::large, 1)}, false);
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    // Destroying the app sets the cancel flag, so the first move returns and the second item is
    // never started.
    h.app.reset();
    EXPECT_EQ(moved, std::vector<std::string> {"/h/a"});
}

TEST(AppStateClean, WithoutAThreadScanAndCleanEndAtOnceAndSaySo)
{
    Harness h;
    writeUniqueFile(h.home() + "/a.bin", 4096);
    auto deps = h.dependencies();
    // Thread creation fails as it does when the system is out of resources.
    deps.spawnThread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    auto& app = h.start(std::move(deps));

    app.scan();
    // The scan ends synchronously with a result recorded.
    EXPECT_FALSE(app.scanning());
    EXPECT_TRUE(app.lastScan());

    app.clean({fileItem(h.home() + "/a.bin", DiskCategory::large, 4096)}, false);
    EXPECT_FALSE(app.cleaning());
    // The clean reports the spawn error against each item and leaves the file where it was.
    EXPECT_EQ(app.toast(), std::optional<std::string>("Cleaned 0 items.\n1 failed: a.bin: Resource temporarily unavailable"));
    EXPECT_TRUE(exists(h.home() + "/a.bin"));
}
