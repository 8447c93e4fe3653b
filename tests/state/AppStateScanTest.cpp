/*
 * Tests how the model's scan passes work from a scan function to its signals and lists.
 * ScriptedScanner stands in for the disk walk. The lambda from its fn() runs on the scan's thread,
 * records the options it was handed, can spin until the cancel flag is set, waits on a gate, and
 * then plays its Steps as progress texts or published lists. Each test starts the model through a
 * Harness, calls app.scan(), opens the gate or sets cancelFlag()->cancelled, and polls with
 * waitFor until scanning() falls. The tests then check the order of signals, the options read from
 * the settings, and what lists remain after a clean or a quit.
 */
#include "StateFakes.h"

#include "Tarnwick/state/Settings.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// One step of a script: a progress text, or a published list.
struct Step {
    // Implicit, so a string literal or std::string pushed onto steps becomes a progress step; only
    // these constructors engage text, which is how the scan lambda tells the two kinds apart.
    Step(std::string progressText) : text(std::move(progressText)) {}
    Step(const char* progressText) : text(progressText) {}
    // A list step: `text` stays empty, and the lambda publishes `items` under category `c`.
    Step(DiskCategory c, std::vector<CleanItem> items) : category(c), list(std::move(items)) {}
    std::optional<std::string> text;
    // Read only for list steps, and the list constructor always sets it.
    DiskCategory category = DiskCategory::rebuildable;
    std::vector<CleanItem> list;
};

// A scanner that plays a script on the scan's thread.
struct ScriptedScanner {
    std::vector<Step> steps;
    bool untilCancelled = false;  // poll the flag (as the walk does) before the script
    // Starts open so a script plays at once. Tests close it to keep a scan in progress while they
    // inspect the model, then reopen it.
    std::atomic<bool> gate {true}; // the script waits here until opened
    // Counts calls into the scan lambda. Two scan() calls while one scan runs must leave this at
    // 1.
    std::atomic<int> runs {0};
    // Cleared at the start of each run and set after the last step, so the quit test can tell
    // whether the thread got through its script before the model went.
    std::atomic<bool> returned {false};
    std::atomic<bool> sawCancel {false};
    // Guards `options`, which the scan thread appends to while the test thread reads the newest
    // entry.
    std::mutex mutex;
    std::vector<engine::DiskScanner::Options> options;

    // The lambda captures `this`, so the scanner must outlive every scan the model runs with it.
    state::ScanFn fn()
    {
        return [this](const std::string&, const engine::DiskScanner::Options& opts, engine::DiskScanner::Progress progress,
                      engine::DiskScanner::Publish publish, engine::DiskScanner::IsCancelled isCancelled) {
            ++runs;
            returned = false;
            {
                std::lock_guard lock(mutex);
                options.push_back(opts);
            }
            // One 20-second deadline bounds both waits below, so a test that never cancels or
            // never opens the gate still ends. Past the deadline the script plays anyway.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (untilCancelled && !isCancelled() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            // Read after the cancel wait. Without untilCancelled it records only whether the flag
            // was already set when the run began.
            sawCancel = isCancelled();
            while (!gate && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            // Steps play in script order on this thread. A list step's identities are recordedNow
            // of the same list, as if measured at that moment.
            for (const Step& step : steps) {
                if (step.text)
                    progress(*step.text);
                else
                    publish(step.category, step.list, recordedNow(step.list));
            }
            returned = true;
        };
    }
};

// One empty list per entry of engine::allDiskCategories, so a run marks every category as scanned;
// the tests expect that count to be 4.
std::vector<Step> everyCategoryOnce()
{
    std::vector<Step> steps;
    for (DiskCategory c : engine::allDiskCategories)
        steps.push_back(Step {c, {}});
    return steps;
}

} // namespace

TEST(AppStateScan, HandsProgressAndListsOverInOrderWithTheCompletionLast)
{
    Harness h;
    ScriptedScanner scanner;
    // Every third step (i = 0, 3, …, 399) publishes a one-item list in category
    // allDiskCategories[i % 4]. For example, i = 3 gives "/h/step-3" in the fourth category, and i
    // = 4 gives the progress text "step-4".
    for (int i = 0; i < 400; ++i) {
        if (i % 3 == 0) {
            const auto category = engine::allDiskCategories[size_t(i) % 4];
            scanner.steps.push_back(Step {category, {fileItem("/h/step-" + std::to_string(i), category, i)}});
        } else {
            scanner.steps.push_back("step-" + std::to_string(i));
        }
    }
    scanner.steps.push_back(std::string("a late progress text"));
    auto deps = h.dependencies();
    deps.scan = scanner.fn();
    auto& app = h.start(std::move(deps));

    std::vector<std::string> seen;
    // Last first-id seen per category. itemsChanged fires for the whole set, so the handler logs a
    // "list" entry only for the category whose first id changed; each step's id is unique, so each
    // list step yields exactly one entry.
    std::map<DiskCategory, std::string> firstIds;
    QObject::connect(&app, &state::AppState::scanStatusChanged, [&] { seen.push_back("status " + app.scanStatus()); });
    QObject::connect(&app, &state::AppState::itemsChanged, [&] {
        for (DiskCategory c : engine::allDiskCategories) {
            const auto& list = state::itemsOf(app.items(), c);
            const std::string id = list.empty() ? "" : list[0].id;
            if (firstIds[c] != id) {
                firstIds[c] = id;
                seen.push_back("list " + id);
            }
        }
    });
    QObject::connect(&app, &state::AppState::scanningChanged, [&] { seen.push_back(app.scanning() ? "start" : "end"); });

    app.scan();
    // The 400 steps all play on the scan thread; waitFor returns once the completion has cleared
    // scanning().
    ASSERT_TRUE(waitFor([&] { return !app.scanning(); }));

    // Signals must arrive in the script's order. "end" (scanningChanged to false) comes before the
    // completion's empty status.
    std::vector<std::string> expected {"start"};
    for (int i = 0; i < 400; ++i)
        expected.push_back((i % 3 == 0 ? "list /h/step-" : "status step-") + std::to_string(i));
    expected.push_back("status a late progress text");
    expected.push_back("end");
    expected.push_back("status "); // the completion's empty text is the last status
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(app.scanStatus(), "");
    // The harness clock is not advanced, so the scan's time is exactly its current reading.
    EXPECT_EQ(app.lastScan(), std::optional<engine::TimePoint>(h.clock.now()));
    EXPECT_EQ(app.scannedCategories().size(), 4u);
}

TEST(AppStateScan, StartsOneScanAtATimeAndEmptiesSelectionAndScannedCategories)
{
    Harness h;
    ScriptedScanner scanner;
    // Closed so the first scan stays running through the checks below.
    scanner.gate = false;
    scanner.steps = everyCategoryOnce();
    auto deps = h.dependencies({"tarnwick", "--demo"});
    // Empty demoItems loads the real sample lists, which gives selectSafe something to select.
    deps.demoItems = {};
    deps.scan = scanner.fn();
    auto& app = h.start(std::move(deps));
    app.selectSafe();
    ASSERT_FALSE(app.selection().empty());
    const auto demoLists = app.items();
    const auto firstFlag = app.cancelFlag();

    // The second call comes while the first scan is still waiting on the gate. The runs count
    // later shows it started nothing.
    app.scan();
    app.scan();
    EXPECT_TRUE(app.scanning());
    EXPECT_TRUE(app.selection().empty());
    EXPECT_TRUE(app.scannedCategories().empty());
    EXPECT_EQ(app.items(), demoLists); // the old lists stay until replaced
    // Each scan gets a fresh cancel flag, so a Stop on an earlier scan cannot reach this one.
    EXPECT_NE(app.cancelFlag(), firstFlag);
    scanner.gate = true;
    ASSERT_TRUE(waitFor([&] { return !app.scanning(); }));
    EXPECT_EQ(scanner.runs, 1);
    EXPECT_EQ(app.scannedCategories().size(), 4u);
}

TEST(AppStateScan, StoppingAtOnceStillCompletesTheScan)
{
    Harness h;
    ScriptedScanner scanner;
    scanner.untilCancelled = true;
    scanner.steps = everyCategoryOnce();
    // A progress text placed before the four empty lists, so the completion must clear a non-empty
    // status.
    scanner.steps.insert(scanner.steps.begin(), std::string("Measuring ~/Library/Logs"));
    auto deps = h.dependencies();
    deps.scan = scanner.fn();
    auto& app = h.start(std::move(deps));
    // Cleared so the log holds only what the scan and its completion call.
    h.log.clear();

    app.scan();
    app.cancelFlag()->cancelled = true; // the Stop control
    ASSERT_TRUE(waitFor([&] { return !app.scanning(); }));
    // The cancelled run still plays its script after the wait. That is why all four categories
    // count as scanned and lastScan is set.
    EXPECT_TRUE(scanner.sawCancel);
    EXPECT_EQ(app.scanStatus(), "");
    EXPECT_TRUE(app.lastScan());
    EXPECT_EQ(app.scannedCategories().size(), 4u);
    EXPECT_EQ(h.log, std::vector<std::string> {"disk"}); // the completion reads the disk again

    // The next scan has a flag of its own, not cancelled.
    app.scan();
    EXPECT_FALSE(app.cancelFlag()->cancelled);
    // Cancelling again releases the second scan's spin wait at once, instead of after the
    // 20-second deadline.
    app.cancelFlag()->cancelled = true;
    ASSERT_TRUE(waitFor([&] { return !app.scanning(); }));
}

TEST(AppStateScan, ThresholdsComeFromTheSettingWhenTheScanStarts)
{
    Harness h;
    ScriptedScanner scanner;
    auto deps = h.dependencies();
    deps.scan = scanner.fn();
    auto& app = h.start(std::move(deps));

    // The stored value is in megabytes; largeFileMin is in bytes. 500 becomes 500,000,000. Zero,
    // negative and non-numeric values fall back to 200 MB. 9,300,000,000,000 MB times 1,000,000
    // exceeds int64, so it clamps to INT64_MAX.
    const struct {
        QVariant stored;
        int64_t largeFileMin;
    } cases[] = {
        {QVariant(500), 500'000'000},
        {QVariant(0), 200'000'000},
        {QVariant(-1), 200'000'000},
        {QVariant(QStringLiteral("lots")), 200'000'000},
        {QVariant(qlonglong(9'300'000'000'000)), INT64_MAX},
    };
    for (const auto& c : cases) {
        // Written just before each scan. The expectation for each case shows that the threshold is
        // read when the scan starts, not when the model starts.
        h.settings()->setValue(state::Settings::largeFileMinMBKey, c.stored);
        app.scan();
        ASSERT_TRUE(waitFor([&] { return !app.scanning(); }));
        // The options were appended on the scan thread; back() is the run that just finished.
        std::lock_guard lock(scanner.mutex);
        EXPECT_EQ(scanner.options.back().largeFileMin, c.largeFileMin);
        // The archive and duplicate minimums stay at 20,000,000 bytes whatever the setting holds.
        EXPECT_EQ(scanner.options.back().archiveMin, 20'000'000);
        EXPECT_EQ(scanner.options.back().duplicateMin, 20'000'000);
    }
}

TEST(AppStateScan, ListsPublishedAfterACleanDontBringBackWhatItRemoved)
{
    Harness h;
    const std::string home = h.home();
    // Each file gets 4096 bytes of content unique to it.
    for (const char* name : {"Movies/keep.mov", "Downloads/copy1.mov", "Desktop/copy2.mov", "big.iso", "other.iso"})
        writeUniqueFile(home + "/" + name, 4096);
    const std::string keeper = home + "/Movies/keep.mov";
    const std::string copy1 = home + "/Downloads/copy1.mov";
    const std::string copy2 = home + "/Desktop/copy2.mov";

    ScriptedScanner scanner;
    // Closed, so the lists below are published only after the clean has finished, as if measured
    // before it.
    scanner.gate = false;
    // What the scan measured before the clean ran.
    scanner.steps = {
        Step {DiskCategory::large, {fileItem(home + "/big.iso", DiskCategory::large, 9),
                                           fileItem(home + "/other.iso", DiskCategory::large, 8)}},
        Step {DiskCategory::duplicates, {copyItem(copy1, "g", keeper), copyItem(copy2, "g", keeper)}},
    };
    // The script publishes a large list with big.iso and other.iso, and a duplicate set "g" whose
    // keeper is keep.mov, with copy1 and copy2 as its copies.
    auto deps = h.dependencies();
    deps.scan = scanner.fn();
    auto& app = h.start(std::move(deps));
    app.scan();

    // The clean takes big.iso and the keeper keep.mov, both offered as large files.
    const std::vector<CleanItem> toClean {fileItem(home + "/big.iso", DiskCategory::large, 9),
                                          fileItem(keeper, DiskCategory::large, 9)};
    state::Items earlier = app.items(); // as an earlier scan found them
    earlier[DiskCategory::large] = toClean;
    // The model's lists are replaced with these two large items and identities recorded now, so
    // the clean finds them as a scan would have offered them.
    app.setItems(earlier, recordedNow(toClean));
    app.clean(toClean, false);
    // The toast marks the end of the clean. The gated scan is still running at that point.
    ASSERT_TRUE(waitFor([&] { return app.toast().has_value(); }));
    EXPECT_TRUE(app.scanning());
    scanner.gate = true;
    ASSERT_TRUE(waitFor([&] { return !app.scanning(); }));

    // The stale large list loses big.iso. The duplicate set loses its removed keeper: copy1, the
    // first copy still on disk, becomes the keeper, and only copy2 is still offered.
    EXPECT_EQ(idsOf(state::itemsOf(app.items(), DiskCategory::large)), std::vector<std::string> {home + "/other.iso"});
    // The kept copy went: the first copy still on disk keeps the set alive.
    const auto& dups = state::itemsOf(app.items(), DiskCategory::duplicates);
    ASSERT_EQ(dups.size(), 1u);
    EXPECT_EQ(dups[0].id, copy2);
    EXPECT_EQ(dups[0].keeperPath, copy1);

    // A later scan shows what it finds again.
    scanner.steps = {Step {DiskCategory::large, {fileItem(home + "/big.iso", DiskCategory::large, 9)}}};
    app.scan();
    ASSERT_TRUE(waitFor([&] { return !app.scanning(); }));
    EXPECT_EQ(state::itemsOf(app.items(), DiskCategory::large).size(), 1u);
}

TEST(AppStateScan, QuittingDuringAScanCancelsItAndWaitsForItsThread)
{
    Harness h;
    ScriptedScanner scanner;
    scanner.untilCancelled = true;
    scanner.steps = everyCategoryOnce();
    auto deps = h.dependencies();
    deps.scan = scanner.fn();
    auto& app = h.start(std::move(deps));
    app.scan();
    // The scan thread is inside the script, spinning on the cancel flag, before the model is
    // destroyed.
    ASSERT_TRUE(waitFor([&] { return scanner.runs == 1; }));
    // Destroying the model sets the cancel flag and joins the scan thread, so both flags read true
    // right after reset returns.
    h.app.reset();
    EXPECT_TRUE(scanner.sawCancel);
    EXPECT_TRUE(scanner.returned); // the thread ended with the model
    QCoreApplication::processEvents(); // what it handed back is dropped, not run
}
