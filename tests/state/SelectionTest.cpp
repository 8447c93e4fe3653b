/*
 * Tests the selection functions and AppState's selection interface on a set of items where one
 * path appears in two categories. The per-category totals count that path in each category, while
 * the merged view, the reclaimable and safe totals and selectedItems count it once, under the
 * category that comes first in category order. AppState's toggle, selectSafe, deselect and
 * setSelection announce selectionChanged only when the selection really changes. setItems and
 * setToast are silent when the new value equals the old one. tick announces diskChanged every
 * time.
 */
#include "StateFakes.h"

#include "Tarnwick/state/Selection.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;
using engine::Safety;
using state::Items;

namespace {

// One path is both a large-file item and a duplicates item (same id, other texts).
Items sharedIdItems()
{
    // The large-file entry is caution at 900 bytes. The duplicates entry for the same path is set
    // to safe below, so the two differ only in their texts and safety.
    CleanItem bigAsLarge = fileItem("/h/Movies/big.mov", DiskCategory::large, 900, Safety::caution);
    CleanItem bigAsCopy = copyItem("/h/Movies/big.mov", "g1", "/h/Archive/big.mov", 900);
    bigAsCopy.safety = Safety::safe;
    return Items {
        {DiskCategory::rebuildable, {fileItem("/h/.cache/pip", DiskCategory::rebuildable, 100),
                                     fileItem("/h/Library/Logs", DiskCategory::rebuildable, 50, Safety::caution)}},
        {DiskCategory::duplicates, {bigAsCopy}},
        {DiskCategory::large, {bigAsLarge, fileItem("/h/vm.img", DiskCategory::large, 2000, Safety::risky)}},
    };
}

} // namespace

TEST(Selection, SharedIdCountsInEachCategoryButOnceInTheMergedView)
{
    const Items items = sharedIdItems();
    // The large total is 900 + 2000 = 2900. Installers has no entry in the map and gives 0 rather
    // than throwing.
    EXPECT_EQ(state::total(items, DiskCategory::duplicates), 900);
    EXPECT_EQ(state::total(items, DiskCategory::large), 2900);
    EXPECT_EQ(state::total(items, DiskCategory::installers), 0); // no entry
    // The sum is 3050, not 3950: big.mov is counted once even though it sits in two categories.
    EXPECT_EQ(state::reclaimableTotal(items), 100 + 50 + 900 + 2000);
    // The duplicates item comes first in category order: it is the one that counts.
    EXPECT_EQ(state::safeTotal(items), 100 + 900);
    const auto merged = state::allItems(items);
    // Five items collapse to four entries because the merged view is keyed by id.
    EXPECT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged.at("/h/Movies/big.mov").category, DiskCategory::duplicates);

    // Ids with no item, such as "/h/gone", are dropped without error.
    const auto selected = state::selectedItems(items, {"/h/Movies/big.mov", "/h/gone"});
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].category, DiskCategory::duplicates);
    EXPECT_TRUE(state::selectedItems(items, {"/h/gone", "/h/also-gone"}).empty());
}

TEST(Selection, SafeIdsOfOneCategoryOrOfAll)
{
    const Items items = sharedIdItems();
    // The large list holds only a caution item and a risky item, so it has no safe ids.
    EXPECT_EQ(state::safeIds(items, DiskCategory::large), std::vector<std::string> {});
    EXPECT_EQ(state::safeIds(items, DiskCategory::installers), std::vector<std::string> {});
    auto all = state::safeIds(items, std::nullopt);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string> {"/h/.cache/pip", "/h/Movies/big.mov"}));
}

TEST(Selection, TotalsNeverOverflow)
{
    // Two INT64_MAX sizes saturate at INT64_MAX instead of wrapping negative.
    const Items items {{DiskCategory::large, {fileItem("/a", DiskCategory::large, INT64_MAX),
                                              fileItem("/b", DiskCategory::large, INT64_MAX)}}};
    EXPECT_EQ(state::total(items, DiskCategory::large), INT64_MAX);
    EXPECT_EQ(state::reclaimableTotal(items), INT64_MAX);
}

TEST(AppStateSelection, ToggleSelectSafeAndDeselectAnnounceAsChangesInPlace)
{
    Harness h;
    auto& app = h.start(h.dependencies());
    app.setItems(sharedIdItems());
    QSignalSpy selectionSpy(&app, &state::AppState::selectionChanged);

    // Each toggle flips membership and announces once, which gives 2 signals for an add followed
    // by a remove.
    app.toggle("/h/vm.img");
    EXPECT_EQ(app.selection(), (state::Selection {"/h/vm.img"}));
    app.toggle("/h/vm.img");
    EXPECT_TRUE(app.selection().empty()); // toggling twice restores it
    EXPECT_EQ(selectionSpy.count(), 2);

    // selectSafe() with no argument covers every category and gives the same two ids as
    // safeIds(items, nullopt).
    app.selectSafe(DiskCategory::installers); // no entry: nothing changes, nothing announced
    EXPECT_EQ(selectionSpy.count(), 2);
    app.selectSafe();
    EXPECT_EQ(app.selection(), (state::Selection {"/h/.cache/pip", "/h/Movies/big.mov"}));
    EXPECT_EQ(selectionSpy.count(), 3);

    // The ids are shared: deselecting duplicates deselects the large-file item too.
    app.toggle("/h/vm.img");
    // Deselecting duplicates removes "/h/Movies/big.mov". vm.img stays, because it was toggled
    // back on just above.
    app.deselect(DiskCategory::duplicates);
    EXPECT_EQ(app.selection(), (state::Selection {"/h/.cache/pip", "/h/vm.img"}));
    const auto selected = app.selectedItems();
    EXPECT_EQ(selected.size(), 2u);
    EXPECT_EQ(app.total(DiskCategory::large), 2900);
    // The totals come from the items, not the selection: 3050 and 1000 as in the pure-function
    // test.
    EXPECT_EQ(app.reclaimableTotal(), 3050);
    EXPECT_EQ(app.safeTotal(), 1000);

    // Whole-value writes are silent when equal.
    const int before = selectionSpy.count();
    app.setSelection(app.selection());
    EXPECT_EQ(selectionSpy.count(), before);
    app.setSelection({});
    EXPECT_EQ(selectionSpy.count(), before + 1);
}

TEST(AppStateSelection, WholeValueWritesAreSilentWhenEqualExceptDisk)
{
    Harness h;
    auto& app = h.start(h.dependencies());
    QSignalSpy itemsSpy(&app, &state::AppState::itemsChanged);
    QSignalSpy toastSpy(&app, &state::AppState::toastChanged);
    QSignalSpy diskSpy(&app, &state::AppState::diskChanged);

    app.setItems(sharedIdItems());
    // The second call carries an equal value, so itemsChanged stays at 1.
    app.setItems(sharedIdItems());
    EXPECT_EQ(itemsSpy.count(), 1);
    Items changed = sharedIdItems();
    // Changing only the modified time of one item makes the value unequal, so a second
    // itemsChanged follows.
    changed[DiskCategory::large][0].modified = engine::TimePoint {}; // any field counts
    app.setItems(changed);
    EXPECT_EQ(itemsSpy.count(), 2);

    app.setToast(std::string("hello"));
    app.setToast(std::string("hello"));
    app.setToast(std::nullopt);
    app.setToast(std::nullopt);
    // The four calls "hello", "hello", nullopt and nullopt change the value twice: set, then
    // cleared.
    EXPECT_EQ(toastSpy.count(), 2);

    // Observers read the new value when the announcement comes.
    std::optional<std::string> seen;
    QObject::connect(&app, &state::AppState::toastChanged, [&] { seen = app.toast(); });
    app.setToast(std::string("new"));
    // The slot reads "new", so the value is stored before toastChanged is emitted.
    EXPECT_EQ(seen, std::optional<std::string>("new"));

    app.tick();
    app.tick(); // the same figures: announced each time
    // diskChanged comes on every tick even with equal figures, unlike the other setters.
    EXPECT_EQ(diskSpy.count(), 2);
}
