/*
 * Tests the view that lists one disk category, driving it through a DiskViewHarness whose shared
 * state holds the scan results and the selection. Each test builds a Fixture, publishes or starts
 * a scan through the harness, then reads back what the list model exposes with shown() and checks
 * pages, labels, menus and the inspector. Clicks are aimed at the rectangles the row delegate lays
 * out, so they hit the same checkbox and name areas the list paints. The selection lives in the
 * harness state, and the view only reflects it: a change made through the state must show up in
 * the rows' checked flag.
 */
#include "DiskViewFakes.h"

#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/views/CategoryListModel.h"
#include "Tarnwick/views/CategoryRowDelegate.h"
#include "Tarnwick/views/CategoryView.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/ElidedLabel.h"
#include "Tarnwick/views/EmptyState.h"
#include "Tarnwick/views/ItemInspector.h"
#include "Tarnwick/views/UsageBar.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;
using views::CategoryView;

namespace {

// What one list row shows.
struct Row {
    std::string id;
    QString name, kind, detail, size;
    // Bar length relative to the top row. Exact equality works because the expected values (1,
    // 0.5, 0.25, 0.125) are exact binary fractions.
    double fraction = 0;
    bool checked = false;
    // Defaulted equality lets EXPECT_EQ compare whole vectors of rows field by field.
    friend bool operator==(const Row&, const Row&) = default;
};

// Lets gtest print a differing Row readably in a failure message.
std::ostream& operator<<(std::ostream& out, const Row& r)
{
    return out << r.id << " | " << r.name.toStdString() << " | " << r.kind.toStdString() << " | "
               << r.detail.toStdString() << " | " << r.size.toStdString() << " | " << r.fraction << " | " << r.checked;
}

// The list as shown: section titles as "# title", rows as Row values.
struct Shown {
    std::vector<std::string> sections;
    std::vector<Row> rows;
};

// A section entry adds its title to sections and also a Row whose id is "# title", with every
// other field left at its default. This keeps sections in their positions in ids(rows): three sets
// holding five copies give eight entries.
Shown shown(const CategoryView& view)
{
    Shown result;
    const views::CategoryListModel* model = view.model();
    for (int i = 0; i < model->rowCount(); ++i) {
        const views::CategoryListModel::Entry& entry = model->entry(i);
        if (entry.section) {
            result.sections.push_back(entry.title.toStdString());
            result.rows.push_back({"# " + entry.title.toStdString()});
            continue;
        }
        Row row;
        // Read through idRole on the model index rather than from the entry, so the test checks
        // what the model hands to views.
        const QByteArray id = model->index(i).data(views::CategoryListModel::idRole).toByteArray();
        row.id = id.toStdString();
        row.name = entry.name;
        row.kind = entry.kind;
        row.detail = entry.detail;
        // Formatted with bytes() so it compares equal to expectations built with the same
        // formatter.
        row.size = bytes(entry.item.size);
        row.fraction = entry.fraction;
        // checkedRole reflects the shared selection, so this is true only if the model follows the
        // state.
        row.checked = model->index(i).data(views::CategoryListModel::checkedRole).toBool();
        result.rows.push_back(row);
    }
    return result;
}

std::vector<std::string> ids(const std::vector<Row>& rows)
{
    std::vector<std::string> out;
    for (const Row& r : rows)
        out.push_back(r.id);
    return out;
}

// An unknown id records a non-fatal failure and returns an invalid index, so the test keeps
// running and reports the rest.
QModelIndex rowIndex(const CategoryView& view, const std::string& id)
{
    const std::optional<int> row = view.model()->rowOf(id);
    if (!row) {
        ADD_FAILURE() << "no row " << id;
        return {};
    }
    return view.model()->index(*row);
}

bool isChecked(const CategoryView& view, const std::string& id)
{
    return rowIndex(view, id).data(views::CategoryListModel::checkedRole).toBool();
}

// A click on the row's checkbox, where the list draws it.
void clickCheck(const CategoryView& view, const std::string& id)
{
    const QModelIndex index = rowIndex(view, id);
    // The row is scrolled into view first so visualRect lies inside the viewport. Otherwise the
    // click point could fall outside it and miss.
    view.list()->scrollTo(index);
    // The delegate's own layout of the row gives the checkbox rect, and the click goes to its
    // centre.
    const QRect box = view.list()->rowDelegate()->layout(view.list()->visualRect(index), index).check;
    QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, box.center());
}

// A click on the row's name: the row becomes the focused one.
void clickRow(const CategoryView& view, const std::string& id)
{
    const QModelIndex index = rowIndex(view, id);
    view.list()->scrollTo(index);
    // The name rect is used so the click lands outside the checkbox. A click here is expected to
    // focus the row without touching the selection.
    const QRect name = view.list()->rowDelegate()->layout(view.list()->visualRect(index), index).name;
    QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, name.center());
}

void focusRow(const CategoryView& view, const std::string& id)
{
    // Sets the list selection directly, without a mouse click; ClearAndSelect leaves exactly this
    // row selected.
    view.list()->selectionModel()->select(rowIndex(view, id), QItemSelectionModel::ClearAndSelect);
}

// Returns the first action whose text matches exactly. When none does, it records a failure and
// returns nullptr.
QAction* menuEntry(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    ADD_FAILURE() << "no menu entry " << text.toStdString();
    return nullptr;
}

QStringList menuTexts(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("—") : a->text());
    return out;
}

// Large files under a fixture home, largest first, one without a file.
struct Fixture {
    // Members initialise in declaration order: h must come before home, and home before the items
    // built from it.
    DiskViewHarness h;
    std::string home = h.home();
    // Sizes halve at each step (8, 4, 2, 1 GB), so the bars against the first row come out at
    // exactly 1, 0.5, 0.25 and 0.125.
    CleanItem movie = fileItem(home + "/Movies/Holiday.mov", DiskCategory::large, 8'000'000'000);
    CleanItem disk = fileItem(home + "/VMs/Linux.vdi", DiskCategory::large, 4'000'000'000, Safety::risky);
    CleanItem download = fileItem(home + "/Downloads/dataset.csv", DiskCategory::large, 2'000'000'000, Safety::caution);
    // This item has no file behind it. Its detail shows an explanation instead of a path, and its
    // context menu offers only Select.
    CleanItem runtime = simulatorRuntime("iOS 17.2", 1'000'000'000);
    std::unique_ptr<CategoryView> view;

    Fixture()
    {
        movie.kind = "Movie";
        disk.kind = "Disk Image";
        download.kind = "Data";
        // Set to large so all four items are published under the one category the view shows.
        runtime.category = DiskCategory::large;
        runtime.kind = "Runtime";
        view = std::make_unique<CategoryView>(h.state(), h.fileManager, DiskCategory::large);
        // The home makes shown paths read "~/…", and the filter matches against those
        // home-relative paths.
        view->setHome(home);
        // The harness's confirm answer picks which dialog button is chosen, as the clean test sets
        // it.
        view->setConfirm(h.confirm.make());
        // A fixed size and a shown widget give the list a real viewport, so visualRect and the
        // click helpers work.
        view->resize(1000, 600);
        view->show();
    }
    void scan() { h.publish({{DiskCategory::large, {movie, disk, download, runtime}}}); }
    QStackedWidget* content() { return view->content(); }
    // The object name of the visible content page; these tests see "notScanned", "list" and
    // "nothing".
    QString current() { return content()->currentWidget()->objectName(); }
    views::EmptyState* placeholder(const char* name) { return child<views::EmptyState>(view.get(), name); }
    QToolButton* selectMenu() { return child<QToolButton>(view.get(), "selectMenu"); }
};

} // namespace

TEST(CategoryView, NotScannedOffersAScanAndHidesTheFigures)
{
    Fixture f;
    EXPECT_EQ(f.current(), "notScanned");
    EXPECT_EQ(f.placeholder("notScanned")->title(), "Not scanned yet");
    EXPECT_EQ(f.placeholder("notScanned")->description(), views::summary(DiskCategory::large));
    EXPECT_EQ(child<QLabel>(f.view.get(), "title")->text(), views::title(DiskCategory::large));
    // Either hidden outright or not visible inside the view is accepted.
    EXPECT_TRUE(child<QWidget>(f.view.get(), "total")->isHidden() ||
                !child<QWidget>(f.view.get(), "total")->isVisibleTo(f.view.get()));
    EXPECT_TRUE(f.selectMenu()->isHidden());
    QPushButton* scan = child<QPushButton>(f.view.get(), "scan");
    EXPECT_FALSE(scan->isHidden());
    scan->click();
    EXPECT_TRUE(f.h.state().scanning());
    // Waits for the started scan to end before the fixture is destroyed.
    ASSERT_TRUE(waitFor([&] { return !f.h.state().scanning(); }));
}

TEST(CategoryView, DuringAScanShowsTheProgressTextUntilTheCategoryArrives)
{
    Fixture f;
    // The scan will report only the rebuildable category, so the large category never arrives and
    // its page keeps showing the progress text.
    f.h.startScan({{DiskCategory::rebuildable, {}}}, "Looking in ~/Library/Caches", true);
    EXPECT_EQ(f.current(), "notScanned");
    EXPECT_EQ(f.placeholder("notScanned")->title(), "Scanning…");
    EXPECT_EQ(f.placeholder("notScanned")->description(), "Looking in ~/Library/Caches");
    EXPECT_TRUE(child<QPushButton>(f.view.get(), "scan")->isHidden());
    EXPECT_TRUE(f.selectMenu()->isHidden());
    // Ending the scan without a large result brings back the not-scanned title and the scan
    // button.
    f.h.finishScan();
    EXPECT_EQ(f.placeholder("notScanned")->title(), "Not scanned yet");
    EXPECT_FALSE(child<QPushButton>(f.view.get(), "scan")->isHidden());
}

TEST(CategoryView, RowsShowEachItemInListOrderWithBarsAgainstTheFirst)
{
    Fixture f;
    f.scan();
    EXPECT_EQ(f.current(), "list");
    // Toggling after the publish shows that a selection change reaches an existing row: the disk
    // row reads checked.
    f.h.state().toggle(f.disk.id);
    const std::vector<Row> expected {
        {f.movie.id, "Holiday.mov", "Movie", "~/Movies/Holiday.mov", bytes(f.movie.size), 1.0, false},
        {f.disk.id, "Linux.vdi", "Disk Image", "~/VMs/Linux.vdi", bytes(f.disk.size), 0.5, true},
        {f.download.id, "dataset.csv", "Data", "~/Downloads/dataset.csv", bytes(f.download.size), 0.25, false},
        {f.runtime.id, "iOS 17.2", "Runtime", "A simulator runtime.", bytes(f.runtime.size), 0.125, false},
    };
    // Bars trace as 4e9/8e9 = 0.5, 2e9/8e9 = 0.25 and 1e9/8e9 = 0.125.
    EXPECT_EQ(shown(*f.view).rows, expected);
    EXPECT_EQ(child<QLabel>(f.view.get(), "total")->text(),
              bytes(f.movie.size + f.disk.size + f.download.size + f.runtime.size));
    EXPECT_EQ(child<QLabel>(f.view.get(), "count")->text(), "4 items");
    EXPECT_FALSE(f.selectMenu()->isHidden());
}

TEST(CategoryView, FilterMatchesNameKindAndHomeRelativePath)
{
    Fixture f;
    f.scan();
    const struct {
        QString search;
        std::vector<std::string> ids;
    } cases[] = {
        {"", {f.movie.id, f.disk.id, f.download.id, f.runtime.id}},
        {"HOLIDAY", {f.movie.id}},
        {"disk image", {f.disk.id}},
        {"~/Downloads", {f.download.id}},
        {QString::fromStdString(f.home), {}}, // the full path never matches: paths are home-relative
        {"ios", {f.runtime.id}},              // an item without a file matches by name
        {"simulator runtime.", {}},           // explanations are not searched
        {" ", {f.disk.id, f.runtime.id}},     // a space is a search like any other ("Disk Image")
        {"~", {f.movie.id, f.disk.id, f.download.id}},
    };
    for (const auto& c : cases) {
        // Each case replaces the filter, so the cases do not narrow one another.
        f.view->setSearchText(c.search);
        EXPECT_EQ(ids(shown(*f.view).rows), c.ids) << c.search.toStdString();
        // The header covers the whole category whatever the filter hides.
        EXPECT_EQ(child<QLabel>(f.view.get(), "count")->text(), "4 items");
        // A filter that leaves no rows switches to the "nothing" page, not back to "notScanned".
        EXPECT_EQ(f.current(), c.ids.empty() ? "nothing" : "list") << c.search.toStdString();
    }
    // "~/D" matches only "~/Downloads/dataset.csv". Its bar is then scaled to itself, so it reads
    // 1.0 although it is the third largest.
    f.view->setSearchText("~/D");
    const std::vector<Row> rows = shown(*f.view).rows;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().fraction, 1.0); // the first remaining row is the full bar
}

TEST(CategoryView, NothingHeavyHereWhenScannedEmpty)
{
    Fixture f;
    // An empty published list counts as scanned, which shows "nothing" rather than the scan offer.
    f.h.publish({{DiskCategory::large, {}}});
    EXPECT_EQ(f.current(), "nothing");
    EXPECT_EQ(f.placeholder("nothing")->title(), "Nothing heavy here");
    EXPECT_EQ(f.placeholder("nothing")->description(), "No items above the size threshold.");
    EXPECT_EQ(child<QLabel>(f.view.get(), "count")->text(), "0 items");
}

TEST(CategoryView, SelectMenuActsOnTheWholeCategory)
{
    Fixture f;
    // This item sits in another category. "Select all Safe" leaves it out, and the deselect entry
    // keeps it selected.
    CleanItem safeInstaller = fileItem(f.home + "/Downloads/x.dmg", DiskCategory::installers, 5);
    f.h.publish({{DiskCategory::large, {f.movie, f.disk, f.download, f.runtime}},
                 {DiskCategory::installers, {safeInstaller}}});
    QMenu* menu = f.selectMenu()->menu();
    EXPECT_EQ(menuTexts(menu), QStringList({"Select all Safe", "Select everything", "—", "Deselect all in Large Files"}));
    // The filter hides all rows but the movie, yet the menu actions below still reach the hidden
    // rows.
    f.view->setSearchText("Holiday");

    menuEntry(menu, "Select all Safe")->trigger();
    // Only the movie and the runtime are picked: the disk is risky and the download is marked
    // caution.
    EXPECT_EQ(f.h.state().selection(), (state::Selection {f.movie.id, f.runtime.id}));

    menuEntry(menu, "Select everything")->trigger(); // hidden rows too
    EXPECT_EQ(f.h.state().selection(), (state::Selection {f.movie.id, f.disk.id, f.download.id, f.runtime.id}));

    f.h.state().toggle(safeInstaller.id);
    menuEntry(menu, "Deselect all in Large Files")->trigger();
    EXPECT_EQ(f.h.state().selection(), state::Selection {safeInstaller.id});
}

TEST(CategoryView, CheckboxTogglesTheSelectionAndRowClickOnlyFocuses)
{
    Fixture f;
    f.scan();
    // A checkbox click toggles the selection but neither focuses the row nor selects it in the
    // list.
    clickCheck(*f.view, f.disk.id);
    EXPECT_EQ(f.h.state().selection(), state::Selection {f.disk.id});
    EXPECT_TRUE(isChecked(*f.view, f.disk.id));
    EXPECT_FALSE(f.view->focused().has_value());
    EXPECT_FALSE(f.view->list()->selectionModel()->hasSelection());
    clickCheck(*f.view, f.disk.id);
    EXPECT_TRUE(f.h.state().selection().empty());
    EXPECT_FALSE(isChecked(*f.view, f.disk.id));

    f.h.state().toggle(f.movie.id); // a change elsewhere shows in the box
    EXPECT_TRUE(isChecked(*f.view, f.movie.id));

    // A click on the name focuses the row and opens the inspector, leaving the selection
    // unchanged.
    clickRow(*f.view, f.download.id);
    EXPECT_EQ(f.view->focused(), f.download.id);
    EXPECT_EQ(f.h.state().selection(), state::Selection {f.movie.id});
    EXPECT_EQ(f.view->inspectorPane()->currentWidget(), f.view->inspector());
    EXPECT_EQ(f.view->inspector()->item(), f.download);
}

TEST(CategoryView, InspectorFollowsTheFocusedItem)
{
    Fixture f;
    f.scan();
    EXPECT_EQ(f.view->inspectorPane()->currentWidget()->objectName(), "noFocus");
    EXPECT_EQ(f.placeholder("noFocus")->title(), "Select an item");
    EXPECT_EQ(f.placeholder("noFocus")->description(), "See what it is, who created it and what you'd lose.");

    focusRow(*f.view, f.disk.id);
    f.view->setSearchText("Holiday"); // hidden by the filter, still inspected
    EXPECT_EQ(f.view->inspector()->item(), f.disk);
    EXPECT_EQ(f.view->inspectorPane()->currentWidget(), f.view->inspector());
    f.view->setSearchText({});

    // The item leaves the category: placeholder, focus kept; it comes back: shown again.
    f.h.state().setItems({{DiskCategory::large, {f.movie}}});
    EXPECT_EQ(f.view->inspectorPane()->currentWidget()->objectName(), "noFocus");
    EXPECT_EQ(f.view->focused(), f.disk.id);
    f.h.state().setItems({{DiskCategory::large, {f.movie, f.disk}}});
    EXPECT_EQ(f.view->inspectorPane()->currentWidget(), f.view->inspector());

    // Another category: focus gone, filter kept.
    f.view->setSearchText("mov");
    // Switching category drops the focus, keeps the search text, and shows "notScanned" because
    // installers has no result.
    f.view->setCategory(DiskCategory::installers);
    EXPECT_FALSE(f.view->focused().has_value());
    EXPECT_EQ(f.view->inspectorPane()->currentWidget()->objectName(), "noFocus");
    EXPECT_EQ(f.view->searchText(), "mov");
    EXPECT_EQ(child<QLabel>(f.view.get(), "title")->text(), views::title(DiskCategory::installers));
    EXPECT_EQ(f.current(), "notScanned");
}

TEST(CategoryView, DuplicateSetsAreSectionsTitledWithTheirCountsAndSums)
{
    Fixture f;
    f.view->setCategory(DiskCategory::duplicates);
    const std::string keeper = f.home + "/Movies/a.mov";
    // Three copies share group "A" and one keeper path. b1 is alone with its own keeper, and loose
    // has its group cleared, so it forms a set by itself.
    CleanItem a1 = copyItem(f.home + "/Downloads/a.mov", "A", keeper, 300);
    CleanItem b1 = copyItem(f.home + "/Desktop/b.iso", "B", f.home + "/b.iso", 500);
    CleanItem a2 = copyItem(f.home + "/Backup/a.mov", "A", keeper, 300);
    CleanItem a3 = copyItem(f.home + "/Old/a copy.mov", "A", keeper, 300);
    CleanItem loose = copyItem(f.home + "/loose.bin", "L", f.home + "/l.bin", 400);
    loose.groupID.reset();
    f.h.publish({{DiskCategory::duplicates, {b1, loose, a1, a2, a3}}});
    const Shown all = shown(*f.view);
    // The expected titles trace as follows. The "a" set lists three copies of 300 and reads 4
    // copies, 900 reclaimable; b reads 2 copies, 500. Sets follow the size of their first copy:
    // 500, 400, then 300.
    EXPECT_EQ(all.sections, (std::vector<std::string> {
                                "2 identical copies of “b.iso” — " + bytes(500).toStdString() + " reclaimable",
                                "2 identical copies of “loose.bin” — " + bytes(400).toStdString() + " reclaimable",
                                "4 identical copies of “a.mov” — " + bytes(900).toStdString() + " reclaimable",
                            }));
    EXPECT_EQ(ids(all.rows).size(), 8u);
    EXPECT_EQ(ids(all.rows)[6], a2.id);

    // With only the Backup copy left, the title shrinks to 2 copies and 300, so counts and sums
    // follow the filtered rows.
    f.view->setSearchText("Backup");
    EXPECT_EQ(shown(*f.view).sections, std::vector<std::string> {"2 identical copies of “a.mov” — " +
                                                                 bytes(300).toStdString() + " reclaimable"});
}

TEST(CategoryView, DuplicateSetsOrderByFirstCopyAndKeepTiesInFirstAppearance)
{
    const auto item = [](const std::string& id, std::optional<std::string> group, int64_t size) {
        CleanItem i = fileItem(id, DiskCategory::duplicates, size);
        i.groupID = std::move(group);
        return i;
    };
    const std::vector<CleanItem> list {item("/x1", "X", 10), item("/y1", "Y", 30), item("/x2", "X", 50),
                                       item("/z1", std::nullopt, 30), item("/y2", "Y", 5)};
    // Pointers into list, which must outlive the sets built from them.
    std::vector<const CleanItem*> shown;
    for (const CleanItem& i : list)
        shown.push_back(&i);
    // The expected order traces as follows. Y and the ungrouped /z1 both start at 30 and outrank
    // X, which starts at 10. Y comes before /z1 because it appears first, and /z1 is keyed by its
    // own id.
    const std::vector<CategoryView::DuplicateSet> sets = CategoryView::duplicateSets(shown);
    std::vector<std::pair<std::string, std::vector<std::string>>> got;
    for (const auto& s : sets)
        got.emplace_back(s.key, [&] {
            std::vector<std::string> v;
            for (const CleanItem* i : s.items)
                v.push_back(i->id);
            return v;
        }());
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected {
        {"Y", {"/y1", "/y2"}}, {"/z1", {"/z1"}}, {"X", {"/x1", "/x2"}}};
    EXPECT_EQ(got, expected);
    // An empty list of rows gives a bar scale of 1.0.
    EXPECT_EQ(CategoryView::barScale({}), 1.0);
}

TEST(CategoryView, ContextMenuRevealsCopiesAndToggles)
{
    Fixture f;
    f.scan();
    // The view hands back an owned menu, which is freed when the pointer goes out of scope.
    std::unique_ptr<QMenu> menu = f.view->contextMenu(f.download);
    EXPECT_EQ(menuTexts(menu.get()), QStringList({"Show in File Manager", "Copy Path", "Select"}));
    menuEntry(menu.get(), "Show in File Manager")->trigger();
    EXPECT_EQ(f.h.fileManager.revealed, std::vector<std::string> {f.download.id});
    menuEntry(menu.get(), "Copy Path")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(*f.download.url)); // full, not "~/…"
    menuEntry(menu.get(), "Select")->trigger();
    EXPECT_EQ(f.h.state().selection(), state::Selection {f.download.id});
    // Once the item is selected, the last entry reads Deselect.
    EXPECT_EQ(menuTexts(f.view->contextMenu(f.download).get()), QStringList({"Show in File Manager", "Copy Path", "Deselect"}));

    // A path holding a byte that is not valid UTF-8 on its own and a newline.
    CleanItem oddName = fileItem(f.home + "/caf\xe9 \n.bin", DiskCategory::large, 1);
    // A fresh menu is built for the odd item and used at once.
    menuEntry(f.view->contextMenu(oddName).get(), "Copy Path")->trigger();
    EXPECT_EQ(QApplication::clipboard()->mimeData()->data("text/plain").toStdString(), oddName.id); // bytes as they are

    std::unique_ptr<QMenu> bare = f.view->contextMenu(f.runtime);
    // An item without a url gets no reveal or copy entries.
    EXPECT_EQ(menuTexts(bare.get()), QStringList({"Select"}));
    menuEntry(bare.get(), "Select")->trigger();
    // Select adds to the existing selection rather than replacing it.
    EXPECT_EQ(f.h.state().selection(), (state::Selection {f.download.id, f.runtime.id}));
}

TEST(CategoryView, InspectorCleansThroughTheModel)
{
    Fixture f;
    f.scan();
    focusRow(*f.view, f.movie.id);
    f.h.confirm.answer = 1; // "Delete Immediately"
    // The inspector's clean button goes through the confirm dialog, which answers with the button
    // set just above.
    child<QPushButton>(f.view->inspector(), "clean")->click();
    // cleanedAfterRun lists the operations the harness performed, here one removal of the movie's
    // path.
    EXPECT_EQ(f.h.cleanedAfterRun(), std::vector<std::string> {"remove " + f.movie.id});
    // The removal reaches the view asynchronously; once the focused item is gone, the inspector
    // falls back to its placeholder.
    ASSERT_TRUE(waitFor([&] { return f.view->inspectorPane()->currentWidget()->objectName() == "noFocus"; }));
    // The remaining three rows keep their order after the movie leaves.
    EXPECT_EQ(ids(shown(*f.view).rows), (std::vector<std::string> {f.disk.id, f.download.id, f.runtime.id}));
}
