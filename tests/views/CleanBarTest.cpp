/*
 * Tests the bar that sums up the current selection of scanned disk items and starts a clean once
 * it is confirmed. A Fixture publishes a scan into a DiskViewHarness, builds the bar on the
 * harness state, and routes confirmation through a fake that records each request and returns a
 * preset answer. Tests change the shared state with setSelection, toggle and clean, or click the
 * bar's buttons. They then read the bar's child widgets by object name. Cleans run through the
 * harness, which reports each cleaned item as a "verb id" string.
 */
#include "DiskViewFakes.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/views/CleanBar.h"
#include "Tarnwick/views/Style.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>

using namespace tarnwick;
using namespace tarnwick::test;
using views::CleanBar;

namespace {

// Takes the vector by value and returns it sorted, so two lists of clean records can be compared
// without depending on the order the items were cleaned in.
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Four files of each rating and a simulator runtime, all scanned.
struct Fixture {
    DiskViewHarness h;
    // Items given no Safety argument take fileItem's default rating; the summary cases expect such
    // items to add nothing to the review line.
    CleanItem safeA = fileItem("/data/a.dmg", DiskCategory::installers, 4'000'000);
    CleanItem safeB = fileItem("/data/b.zip", DiskCategory::installers, 3'000'000);
    CleanItem review1 = fileItem("/data/r1.mov", DiskCategory::large, 2'000'000, Safety::caution);
    CleanItem review2 = fileItem("/data/r2.mov", DiskCategory::large, 1'500'000, Safety::caution);
    CleanItem review3 = fileItem("/data/r3.mov", DiskCategory::large, 1'000'000, Safety::caution);
    CleanItem risky1 = fileItem("/data/k1.vmdk", DiskCategory::large, 900'000, Safety::risky);
    CleanItem risky2 = fileItem("/data/k2.vmdk", DiskCategory::large, 800'000, Safety::risky);
    CleanItem runtime = simulatorRuntime("iOS 17.2", 7'000'000'000);
    std::unique_ptr<CleanBar> bar;

    Fixture()
    {
        // The scan is published before the bar exists, so the bar starts from the scanned items
        // with an empty selection, which keeps it hidden.
        h.publish({{DiskCategory::rebuildable, {runtime}},
                   {DiskCategory::installers, {safeA, safeB}},
                   {DiskCategory::large, {review1, review2, review3, risky1, risky2}}});
        // The bar reads the harness state, so later selection or cleaning changes made through
        // h.state() show up in it.
        bar = std::make_unique<CleanBar>(h.state());
        // Clicking Clean goes through the fake instead of a real dialog: each request is appended
        // to h.confirm.asked and h.confirm.answer is returned.
        bar->setConfirm(h.confirm.make());
    }
    // The tests depend on these object names of the bar's child widgets.
    QLabel* summary() { return child<QLabel>(bar.get(), "summary"); }
    QLabel* review() { return child<QLabel>(bar.get(), "review"); }
    QPushButton* clean() { return child<QPushButton>(bar.get(), "clean"); }
    QPushButton* deselectAll() { return child<QPushButton>(bar.get(), "deselectAll"); }
};

} // namespace

TEST(CleanBar, HiddenWhileTheSelectionNamesNoItem)
{
    Fixture f;
    EXPECT_TRUE(f.bar->isHidden());
    // Neither id matches a published item, and the bar stays hidden. It counts only selected ids
    // that name scanned items.
    f.h.state().setSelection({"/data/gone.iso", "/nowhere"});
    EXPECT_TRUE(f.bar->isHidden());
    // toggle adds safeA to the two unknown ids, and one real item is enough to show the bar.
    f.h.state().toggle(f.safeA.id);
    EXPECT_FALSE(f.bar->isHidden());
}

TEST(CleanBar, SummaryCountsTotalsAndReviewLine)
{
    Fixture f;
    const struct {
        const char* name;
        std::vector<CleanItem> selected;
        // An empty reviewText also means the review label must be hidden.
        QString reviewText; // empty: no second line
        views::Tint tint;
    } cases[] = {
        {"one safe item", {f.safeA}, {}, views::Tint::orange},
        {"two to review", {f.review1, f.review2}, "2 to review", views::Tint::orange},
        {"three to review and one risky", {f.review1, f.review2, f.review3, f.risky1, f.safeB},
         "3 to review, 1 risky", views::Tint::red},
        {"only risky", {f.risky1, f.risky2}, "0 to review, 2 risky", views::Tint::red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The selection and the expected total are both derived from the case's items, so the
        // expected texts follow the fixture sizes.
        state::Selection selection;
        int64_t total = 0;
        for (const CleanItem& item : c.selected) {
            selection.insert(item.id);
            total += item.size;
        }
        // setSelection replaces the previous case's selection, so all cases can share one fixture.
        f.h.state().setSelection(selection);
        EXPECT_FALSE(f.bar->isHidden());
        EXPECT_EQ(f.summary()->text(), QString::number(c.selected.size()) + " selected · " + bytes(total));
        EXPECT_EQ(f.review()->isHidden(), c.reviewText.isEmpty());
        if (!c.reviewText.isEmpty()) {
            EXPECT_EQ(f.review()->text(), c.reviewText);
            EXPECT_EQ(f.review()->palette().color(QPalette::WindowText), views::color(c.tint));
        }
        // The Clean button repeats the selection total and stays enabled while no clean runs.
        EXPECT_EQ(f.clean()->text(), "Clean " + bytes(total));
        EXPECT_TRUE(f.clean()->isEnabled());
    }
}

TEST(CleanBar, DeselectAllEmptiesTheSelectionAndHidesTheBar)
{
    Fixture f;
    f.h.state().setSelection({f.safeA.id, f.risky1.id});
    // Deselect all must empty the shared selection itself, and the bar then hides because of that
    // change.
    f.deselectAll()->click();
    EXPECT_TRUE(f.h.state().selection().empty());
    EXPECT_TRUE(f.bar->isHidden());
}

TEST(CleanBar, ConfirmationCleansTheSelectionAsChosen)
{
    const struct {
        const char* name;
        // The answer is the index of the chosen button in the request; nullopt stands for the
        // dialog being closed without a choice.
        std::optional<size_t> answer;
        bool cleans;
        const char* verb; // "trash" or "remove"
    } cases[] = {
        {"Move to Trash", 0, true, "trash"},
        {"Delete Immediately", 1, true, "remove"},
        {"Cancel", 2, false, ""},
        {"dismissed", std::nullopt, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh Fixture because a confirmed clean changes the state.
        Fixture f;
        f.h.state().setSelection({f.safeA.id, f.risky1.id});
        f.h.confirm.answer = c.answer;
        f.clean()->click();

        ASSERT_EQ(f.h.confirm.asked.size(), 1u);
        const views::ConfirmRequest& asked = f.h.confirm.asked.front();
        // The title uses the selection count and total: 2 items, 4,000,000 + 900,000 bytes.
        EXPECT_EQ(asked.title, "Clean 2 items (" + bytes(f.safeA.size + f.risky1.size) + ")?");
        const std::vector<views::ConfirmButton> buttons {{"Move to Trash", QMessageBox::AcceptRole},
                                                         {"Delete Immediately", QMessageBox::DestructiveRole},
                                                         {"Cancel", QMessageBox::RejectRole}};
        EXPECT_EQ(asked.buttons, buttons);
        // risky1 is the only risky item selected, so the message is built with a risky count of 1.
        EXPECT_EQ(asked.message, CleanBar::confirmMessage({f.safeA, f.risky1}, 1));

        // Cancel and dismissal must start no clean, clean nothing and keep both items selected.
        if (!c.cleans) {
            EXPECT_FALSE(f.h.state().cleaning());
            EXPECT_TRUE(f.h.cleaned.empty());
            EXPECT_EQ(f.h.state().selection().size(), 2u);
            continue;
        }
        const std::string verb = c.verb;
        // Index 0 leads to "trash" records and index 1 to "remove" records, one for each selected
        // item.
        EXPECT_EQ(sorted(f.h.cleanedAfterRun()), sorted({verb + " " + f.safeA.id, verb + " " + f.risky1.id}));
    }
}

TEST(CleanBar, CleanButtonWaitsWhileACleanRuns)
{
    Fixture f;
    f.h.state().setSelection({f.safeA.id, f.safeB.id});
    // holdClean keeps the started clean from finishing, so the bar can be checked while it runs.
    f.h.holdClean = true;
    // Passing false here leads to a "trash" record, as checked below.
    f.h.state().clean({f.safeA}, false);
    ASSERT_TRUE(f.h.state().cleaning());
    EXPECT_EQ(f.clean()->text(), "Cleaning…");
    EXPECT_FALSE(f.clean()->isEnabled());
    // Only Clean is locked during a run; the selection can still be cleared.
    EXPECT_TRUE(f.deselectAll()->isEnabled());
    // A disabled button ignores the click, so no confirmation is requested.
    f.clean()->click(); // disabled: nothing asked
    EXPECT_TRUE(f.h.confirm.asked.empty());
    // Releasing the hold lets cleanedAfterRun report the finished run.
    f.h.holdClean = false;
    EXPECT_EQ(f.h.cleanedAfterRun(), std::vector<std::string> {"trash " + f.safeA.id});
    EXPECT_TRUE(f.clean()->isEnabled());
    // After the clean, safeA has left the selection, so the button offers only safeB's 3,000,000
    // bytes.
    EXPECT_EQ(f.clean()->text(), "Clean " + bytes(f.safeB.size));
}

TEST(CleanBar, ConfirmMessageByActionsAndRiskyCount)
{
    const CleanItem file = fileItem("/data/a.dmg", DiskCategory::installers, 1);
    const CleanItem runtime = simulatorRuntime("iOS 17", 1);
    const CleanItem trash = trashItem(1);
    CleanItem device = runtime;
    device.id = "/home/x/Devices/ABC";
    device.action = CleanAction::simctlDeleteDevice("ABC");
    const QString trashText = "Move to Trash lets you restore things, but space is only freed after you empty the "
                              "Trash. Delete Immediately frees space now and can't be undone.";
    const QString toolText = "These items are removed by their owning tool (simctl) or are the Trash itself.";
    const QString warning = QString::fromUtf8("\n\n\u26A0\uFE0F 3 item(s) are marked Risky \u2014 they contain data "
                                              "that can't be regenerated.");
    const struct {
        const char* name;
        std::vector<CleanItem> items;
        int risky;
        QString expected;
    } cases[] = {
        {"tools and the Trash", {runtime, device, trash}, 0, toolText},
        {"one file among them", {runtime, device, trash, file}, 0, trashText},
        {"nothing", {}, 0, toolText},
        {"risky files", {file}, 3, trashText + warning},
        {"risky tools", {runtime}, 3, toolText + warning},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanBar::confirmMessage(c.items, c.risky), c.expected) << c.name;
}

TEST(CleanBar, MessageBoxAsksWithTheGivenButtonsAndReportsTheChoice)
{
    const views::ConfirmRequest request {"Clean 2 items (3 MB)?",
                                         "Move to Trash lets you restore things.",
                                         {{"Move to Trash", QMessageBox::AcceptRole},
                                          {"Delete Immediately", QMessageBox::DestructiveRole},
                                          {"Cancel", QMessageBox::RejectRole}}};
    const struct {
        const char* name;
        QString press; // a button's text, or "escape"
        std::optional<size_t> expected;
    } cases[] = {
        {"first", "Move to Trash", 0},
        {"destructive", "Delete Immediately", 1},
        {"cancel", "Cancel", 2},
        {"escape", "escape", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<views::ConfirmDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = true;
            EXPECT_EQ(box->text(), request.title);
            EXPECT_EQ(box->informativeText(), request.message);
            std::vector<views::ConfirmButton> offered;
            for (QAbstractButton* b : box->buttons())
                offered.push_back({b->text(), box->buttonRole(b)});
            std::sort(offered.begin(), offered.end(), [](auto& a, auto& b) { return a.text < b.text; });
            std::vector<views::ConfirmButton> expected = request.buttons;
            std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.text < b.text; });
            EXPECT_EQ(offered, expected);
            if (c.press == "escape") {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton* b : box->buttons())
                if (b->text() == c.press)
                    b->click();
        });
        EXPECT_EQ(views::confirmWithMessageBox(nullptr, request), c.expected);
        EXPECT_TRUE(seen);
    }
}
