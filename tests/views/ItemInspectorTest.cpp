/*
 * Tests for ItemInspector, the panel that shows one cleanable item. It checks the facts it lists,
 * its labels, advice colour and sections, the Reveal button, and the Clean button's confirmation
 * and what it cleans. It also checks that Clean is disabled while a clean runs, how a long name is
 * cut, and when the vertical scroll bar appears. Widget tests run against a DiskViewHarness, whose
 * fakes record reveals, confirmation requests and cleaned items.
 */
#include "DiskViewFakes.h"
#include "ScrollBars.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/ElidedLabel.h"
#include "Tarnwick/views/InfoSection.h"
#include "Tarnwick/views/ItemInspector.h"
#include "Tarnwick/views/Style.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;
using views::ItemInspector;
using Fact = ItemInspector::Fact;

namespace {

using namespace std::chrono_literals;
// A fixed "now", so relative dates such as "3 days ago" come out the same on every run.
const engine::TimePoint now = engine::TimePoint(std::chrono::seconds(1'750'000'000));

// A simulator device: unlike a bare runtime it has a path under the home folder, so it gets a
// Location fact, and its action deletes a device rather than a runtime.
CleanItem device()
{
    CleanItem item = simulatorRuntime("iPhone 15", 5'000'000'000);
    item.id = "/home/ann/Library/Developer/CoreSimulator/Devices/ABC";
    item.url = item.id;
    item.kind = "Simulator Device";
    item.action = CleanAction::simctlDeleteDevice("ABC");
    return item;
}

} // namespace

TEST(ItemInspector, FactsInOrderAndOnlyWhenKnown)
{
    CleanItem file = fileItem("/home/ann/Downloads/setup.dmg", DiskCategory::installers, 10);
    file.modified = now - 3 * 24h;
    file.lastOpened = now - 2h;
    // "/home/annex" begins with the characters "/home/ann" but is not inside that home, so its
    // Location must stay a full path and not become "~ex/…".
    CleanItem bare = fileItem("/home/annex/notes.zip", DiskCategory::installers, 10);
    CleanItem emptyPath = bare;
    // An empty location drops the Location fact entirely instead of listing it with no text.
    emptyPath.url = "";
    const struct {
        const char* name;
        CleanItem item;
        std::vector<Fact> facts;
    } cases[] = {
        {"file with both dates", file,
         {{"Location", "~/Downloads/setup.dmg"},
          {"Modified", "3 days ago"},
          {"Last opened", "2 hours ago"},
          {"Removed by", "Move to Trash (or delete immediately)"}}},
        {"no dates; a sibling of the home folder keeps its path", bare,
         {{"Location", "/home/annex/notes.zip"}, {"Removed by", "Move to Trash (or delete immediately)"}}},
        {"empty location text", emptyPath, {{"Removed by", "Move to Trash (or delete immediately)"}}},
        {"simulator runtime without a file", simulatorRuntime("iOS 17.2", 1),
         {{"Removed by", "xcrun simctl runtime delete"}}},
        {"simulator device", device(),
         {{"Location", "~/Library/Developer/CoreSimulator/Devices/ABC"}, {"Removed by", "xcrun simctl delete"}}},
        {"the Trash", trashItem(1), {{"Location", "/home/someone/.local/share/Trash"}, {"Removed by", "Emptying the Trash"}}},
    };
    // Each case must match exactly, so a fact that is unknown must be absent, not empty, and the
    // order must be as listed.
    for (const auto& c : cases)
        EXPECT_EQ(ItemInspector::facts(c.item, "/home/ann", now), c.facts) << c.name;
}

TEST(ItemInspector, ShowsIdentityAdviceSectionsAndFacts)
{
    DiskViewHarness h;
    const struct {
        Safety safety;
        views::Tint tint;
    } ratings[] = {{Safety::safe, views::Tint::green}, {Safety::caution, views::Tint::orange},
                   {Safety::risky, views::Tint::red}};
    // Each safety rating must give its own advice text, drawn in the colour of its tint.
    for (const auto& r : ratings) {
        CleanItem item = fileItem(h.home() + "/Movies/cut.mov", DiskCategory::large, 1'234'567'890, r.safety);
        item.kind = "Movie";
        item.whatItIs = "A film.";
        item.createdBy = "You.";
        item.lossIfDeleted = "The film.";
        ItemInspector inspector(h.state(), h.fileManager, item);
        EXPECT_EQ(child<QLabel>(&inspector, "name")->text(), "cut.mov");
        EXPECT_EQ(child<QLabel>(&inspector, "kind")->text(), "Movie");
        EXPECT_EQ(child<QLabel>(&inspector, "size")->text(), bytes(item.size));
        QLabel* advice = child<QLabel>(&inspector, "advice");
        EXPECT_EQ(advice->text(), views::advice(r.safety));
        EXPECT_EQ(advice->palette().color(QPalette::WindowText), views::color(r.tint));

        std::vector<std::pair<QString, QString>> sections;
        // Sections are compared in the order findChildren returns them, which is expected to be
        // title order: what, who, loss.
        for (const views::InfoSection* s : inspector.findChildren<views::InfoSection*>())
            sections.emplace_back(s->titleText(), s->bodyText());
        const std::vector<std::pair<QString, QString>> expected {
            {"WHAT IS IT", "A film."}, {"WHO CREATED IT", "You."}, {"IF YOU DELETE IT", "The film."}};
        EXPECT_EQ(sections, expected);

        QStringList labels;
        for (const QLabel* l : inspector.findChildren<QLabel*>("factLabel"))
            labels << l->text();
        // The item has no dates, so only the two facts that are always known appear.
        EXPECT_EQ(labels, QStringList({"Location", "Removed by"}));
    }
}

TEST(ItemInspector, RevealHandsTheFileToTheFileManager)
{
    DiskViewHarness h;
    const CleanItem file = fileItem(h.home() + "/Downloads/My Setup.dmg", DiskCategory::installers, 10);
    ItemInspector inspector(h.state(), h.fileManager, file);
    EXPECT_EQ(child<QPushButton>(&inspector, "reveal")->text(), "Reveal"); // names no file manager
    child<QPushButton>(&inspector, "reveal")->click();
    // Reveal passes the item's id, here a path with a space, to the file manager unchanged.
    EXPECT_EQ(h.fileManager.revealed, std::vector<std::string> {file.id});

    // setItem rebuilds the panel; an item with no file loses the Reveal button but keeps Clean.
    inspector.setItem(simulatorRuntime("iOS 17.2", 1));
    EXPECT_EQ(inspector.findChild<QPushButton*>("reveal"), nullptr); // no file: no button
    EXPECT_NE(inspector.findChild<QPushButton*>("clean"), nullptr);
}

TEST(ItemInspector, CleanAsksAndCleansThisOneItemAsChosen)
{
    // A factory taking the home folder, because each case builds a fresh harness with its own
    // home.
    const auto file = [](const std::string& home) {
        CleanItem item = fileItem(home + "/Downloads/setup.dmg", DiskCategory::installers, 4'000'000);
        item.lossIfDeleted = "The installer; download it again.";
        return item;
    };
    const struct {
        const char* name;
        std::function<CleanItem(const std::string&)> item;
        QStringList buttons;
        QString answer; // the button pressed; empty: dismissed
        std::function<std::vector<std::string>(const CleanItem&)> expected;
    } cases[] = {
        {"file to the Trash", file, {"Move to Trash", "Delete Immediately", "Cancel"}, "Move to Trash",
         [](const CleanItem& i) { return std::vector<std::string> {"trash " + i.id}; }},
        {"file deleted at once", file, {"Move to Trash", "Delete Immediately", "Cancel"}, "Delete Immediately",
         [](const CleanItem& i) { return std::vector<std::string> {"remove " + i.id}; }},
        {"file, cancelled", file, {"Move to Trash", "Delete Immediately", "Cancel"}, "Cancel",
         [](const CleanItem&) { return std::vector<std::string> {}; }},
        {"file, dismissed", file, {"Move to Trash", "Delete Immediately", "Cancel"}, "",
         [](const CleanItem&) { return std::vector<std::string> {}; }},
        {"the Trash", [](const std::string&) { return trashItem(2'000'000); }, {"Remove", "Cancel"}, "Remove",
         [](const CleanItem&) { return std::vector<std::string> {"empty"}; }},
        {"simulator runtime", [](const std::string&) { return simulatorRuntime("iOS 17.2", 3'000'000); },
         {"Remove", "Cancel"}, "Remove",
         [](const CleanItem&) {
             return std::vector<std::string> {"run /usr/bin/xcrun simctl runtime delete iOS 17.2"};
         }},
        {"simulator device, cancelled", [](const std::string&) { return device(); }, {"Remove", "Cancel"}, "Cancel",
         [](const CleanItem&) { return std::vector<std::string> {}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiskViewHarness h;
        const CleanItem item = c.item(h.home());
        CleanItem other = fileItem(h.home() + "/other.zip", DiskCategory::installers, 1);
        h.publish({{item.category, {item, other}}});
        // The other item is selected, so a clean of the selection would show up as "other.zip" in
        // the result instead of the expected item.
        h.state().setSelection({other.id}); // the inspector cleans its item, not the selection
        ItemInspector inspector(h.state(), h.fileManager, item);
        // The stub records each request; with no answer it returns nullopt, as a dismissed dialog
        // would, and otherwise returns the index of the button with the answer's text.
        inspector.setConfirm([&](QWidget*, const views::ConfirmRequest& request) -> std::optional<size_t> {
            h.confirm.asked.push_back(request);
            if (c.answer.isEmpty())
                return std::nullopt;
            return h.confirm.indexOf(request, c.answer);
        });
        child<QPushButton>(&inspector, "clean")->click();

        // One click asks exactly once.
        ASSERT_EQ(h.confirm.asked.size(), 1u);
        const views::ConfirmRequest& asked = h.confirm.asked.front();
        // For example "Clean “setup.dmg” (" followed by the formatted size and ")?".
        EXPECT_EQ(asked.title, QString::fromStdString("Clean “" + item.name + "” (") + bytes(item.size) + ")?");
        EXPECT_EQ(asked.message, QString::fromStdString(item.lossIfDeleted));
        QStringList offered;
        for (const views::ConfirmButton& b : asked.buttons)
            offered << b.text;
        EXPECT_EQ(offered, c.buttons);
        // The last button, Cancel in every case, must have the reject role so that Escape or
        // closing the dialog picks it.
        EXPECT_EQ(asked.buttons.back().role, QMessageBox::RejectRole);
        for (const views::ConfirmButton& b : asked.buttons) {
            // Only the buttons that destroy at once must be marked destructive; "Move to Trash" is
            // left unchecked.
            if (b.text == "Delete Immediately" || b.text == "Remove") {
                EXPECT_EQ(b.role, QMessageBox::DestructiveRole) << b.text.toStdString();
            }
        }

        const std::vector<std::string> expected = c.expected(item);
        // A declined dialog must start no clean at all; an accepted one records, for example,
        // "trash <id>" once the run completes.
        if (expected.empty()) {
            EXPECT_FALSE(h.state().cleaning());
            EXPECT_TRUE(h.cleaned.empty());
        } else {
            EXPECT_EQ(h.cleanedAfterRun(), expected);
        }
    }
}

TEST(ItemInspector, CleanIsDisabledWhileACleanRuns)
{
    DiskViewHarness h;
    const CleanItem a = fileItem(h.home() + "/a.zip", DiskCategory::installers, 5);
    const CleanItem b = fileItem(h.home() + "/b.zip", DiskCategory::installers, 5);
    h.publish({{DiskCategory::installers, {a, b}}});
    ItemInspector inspector(h.state(), h.fileManager, b);
    QPushButton* clean = child<QPushButton>(&inspector, "clean");
    EXPECT_TRUE(clean->isEnabled());
    // Holding the clean keeps it running, so the disabled state can be seen before the clean
    // finishes.
    h.holdClean = true;
    h.state().clean({a}, false);
    EXPECT_FALSE(clean->isEnabled());
    // Rebuilding the panel for another item must read the running clean again, not reset Clean to
    // enabled.
    inspector.setItem(a); // a redraw keeps it disabled
    EXPECT_FALSE(child<QPushButton>(&inspector, "clean")->isEnabled());
    h.holdClean = false;
    // Letting the held clean finish must enable Clean again.
    h.cleanedAfterRun();
    EXPECT_TRUE(child<QPushButton>(&inspector, "clean")->isEnabled());
}

TEST(ItemInspector, ALongNameIsCutAfterTwoLinesWithAnEllipsis)
{
    DiskViewHarness h;
    std::string name;
    // Thirty parts give a name far longer than two lines at the width set below.
    for (int i = 0; i < 30; ++i)
        name += "holiday-video-part-" + std::to_string(i) + " ";
    name += "final.mov";
    CleanItem item = fileItem(h.home() + "/Movies/" + name, DiskCategory::large, 1'234'567'890);
    ItemInspector inspector(h.state(), h.fileManager, item);
    inspector.resize(330, 700);
    inspector.show();
    // Lets the show and resize events lay the panel out, so the label elides to its real width.
    QCoreApplication::processEvents();
    auto* shown = child<views::ElidedLabel>(&inspector, "name");
    EXPECT_EQ(shown->fullText(), QString::fromStdString(name));
    // One line break means exactly two lines are shown.
    EXPECT_EQ(shown->text().count('\n'), 1) << shown->text().toStdString();
    EXPECT_TRUE(shown->text().endsWith(QStringLiteral("…"))) << shown->text().toStdString();
    // Two lines of text, with 2 px of slack for the frame.
    EXPECT_LE(shown->height(), 2 * shown->fontMetrics().lineSpacing() + 2);
    EXPECT_LE(shown->geometry().right(), inspector.viewport()->width());
    // The tooltip keeps the full name reachable once the shown text is cut.
    EXPECT_FALSE(shown->toolTip().isEmpty());
}

TEST(ItemInspector, AVerticalBarOnlyWhenItScrolls)
{
    DiskViewHarness h;
    CleanItem item = fileItem(h.home() + "/Movies/cut.mov", DiskCategory::large, 1'234'567'890);
    item.whatItIs = "A film.";
    ItemInspector inspector(h.state(), h.fileManager, item);
    // The "what is it" text gives the panel a section to lay out; the shared helper checks the bar
    // at width 320.
    expectAVerticalBarOnlyWhenItScrolls(inspector, inspector, 320);
}
