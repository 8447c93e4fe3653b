// The category list and the processes list from the keyboard and with
// Ctrl+click: Space on the current row flips its checkbox where the row can
// be marked (and leaves any other row alone), and an empty selection clears
// the focused row, while a row that leaves the list during an update keeps it.
#include "DiskViewFakes.h"
#include "ProcessesViewFakes.h"

#include "Tarnwick/views/CategoryListModel.h"
#include "Tarnwick/views/CategoryRowDelegate.h"
#include "Tarnwick/views/CategoryView.h"
#include "Tarnwick/views/EmptyState.h"
#include "Tarnwick/views/ItemInspector.h"
#include "Tarnwick/views/ProcessListModel.h"
#include "Tarnwick/views/ProcessRowDelegate.h"
#include "Tarnwick/views/ProcessesView.h"

#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;
using engine::CleanItem;
using engine::DiskCategory;
using views::CategoryListModel;
using views::CategoryView;
using views::ProcessListModel;
using views::ProcessesView;

namespace {

// A list given the keyboard focus with `index` as its current row, as the
// arrow keys leave it.
void makeCurrent(QAbstractItemView* list, const QModelIndex& index)
{
    list->setFocus();
    list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

// The duplicates list: a set's title row, then its copies; and a second set.
struct DuplicatesScreen {
    DiskViewHarness h;
    std::string home = h.home();
    CleanItem a1 = copyItem(home + "/Backups/a copy.bin", "set-a", home + "/a.bin", 40'000'000);
    CleanItem a2 = copyItem(home + "/Old/a copy.bin", "set-a", home + "/a.bin", 40'000'000);
    CleanItem b1 = copyItem(home + "/Backups/b copy.bin", "set-b", home + "/b.bin", 20'000'000);
    std::unique_ptr<CategoryView> view;

    DuplicatesScreen()
    {
        view = std::make_unique<CategoryView>(h.state(), h.fileManager, DiskCategory::duplicates);
        view->setHome(home);
        view->resize(1000, 600);
        view->show();
        h.publish({{DiskCategory::duplicates, {a1, a2, b1}}});
    }
    QModelIndex rowOf(const std::string& id) const { return view->model()->index(view->model()->rowOf(id).value()); }
    QModelIndex titleRow(int n) const
    {
        for (int row = 0; row < view->model()->rowCount(); ++row)
            if (view->model()->entry(row).section && n-- == 0)
                return view->model()->index(row);
        ADD_FAILURE() << "no title row";
        return {};
    }
    bool showsInspector() const { return view->inspectorPane()->currentWidget() == static_cast<QWidget*>(view->inspector()); }
    QString placeholderTitle() const
    {
        auto* shown = qobject_cast<views::EmptyState*>(view->inspectorPane()->currentWidget());
        return shown ? shown->title() : QString();
    }
    void click(const QModelIndex& index, Qt::KeyboardModifiers modifiers = {}) const
    {
        view->list()->scrollTo(index);
        const QRect name = view->list()->rowDelegate()->layout(view->list()->visualRect(index), index).name;
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, modifiers, name.center());
    }
};

// The processes list over fake processes: an editor group of two of the
// user's own processes and a daemon group of root's, which can't be marked.
struct ProcessesScreen {
    DiskViewHarness h;
    FakeProcessMachine machine;
    std::unique_ptr<ProcessesView> view;

    ProcessesScreen()
    {
        machine.processes = {process(300, "daemon", 300, 0), process(301, "daemon", 200, 0),
                             process(400, "editor", 100), process(401, "editor", 90)};
        machine.make(false);
        machine.refresh();
        ProcessesView::Options o;
        o.confirm = [](const ProcessesView::QuitConfirmation&) { return false; };
        o.reveal = [](const std::string&) {};
        view = std::make_unique<ProcessesView>(h.state(), *machine.monitor, o);
        view->resize(1100, 700);
        view->show();
        view->toggleExpanded("name:daemon");
        view->toggleExpanded("name:editor");
        view->redrawNow();
    }
    QModelIndex row(const QString& tag) const { return view->listModel()->indexOf(tag); }
    std::set<int32_t> markedPids() const
    {
        std::set<int32_t> out;
        for (const monitor::ProcessKey& k : view->marked())
            out.insert(k.pid);
        return out;
    }
    void click(const QModelIndex& index, Qt::KeyboardModifiers modifiers = {}) const
    {
        const bool group = !index.parent().isValid();
        const QRect name = views::ProcessRowDelegate::layout(view->list()->visualRect(index), group,
                                                             index.data(ProcessListModel::LockedRole).toBool())
                               .name;
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, modifiers, name.center());
    }
};

} // namespace

TEST(ListKeyboard, SpaceFlipsTheCurrentCategoryRowsCheckbox)
{
    DuplicatesScreen s;
    struct Case {
        const char* what;
        std::function<QModelIndex()> row;
        state::Selection after;
    };
    const Case cases[] = {
        {"a copy: on", [&] { return s.rowOf(s.a2.id); }, {s.a2.id}},
        {"another copy: on too", [&] { return s.rowOf(s.b1.id); }, {s.a2.id, s.b1.id}},
        {"a set's title row has no checkbox", [&] { return s.titleRow(0); }, {s.a2.id, s.b1.id}},
        {"the same copy again: off", [&] { return s.rowOf(s.a2.id); }, {s.b1.id}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QModelIndex index = c.row();
        ASSERT_TRUE(index.isValid());
        makeCurrent(s.view->list(), index);
        const std::optional<std::string> focused = s.view->focused();
        QTest::keyClick(s.view->list(), Qt::Key_Space);
        EXPECT_EQ(s.h.state().selection(), c.after);
        EXPECT_EQ(s.view->focused(), focused); // the box only; the focused row stays
        EXPECT_EQ(s.view->list()->currentIndex(), index);
    }
    // The box shows the change.
    EXPECT_TRUE(s.rowOf(s.b1.id).data(CategoryListModel::checkedRole).toBool());
    EXPECT_FALSE(s.rowOf(s.a2.id).data(CategoryListModel::checkedRole).toBool());
}

TEST(ListKeyboard, SpaceFlipsTheCurrentProcessRowsCheckboxWhereItIsMarkable)
{
    ProcessesScreen s;
    struct Case {
        const char* what;
        QString tag;
        std::set<int32_t> after;
    };
    const Case cases[] = {
        {"a process of one's own: marked", QStringLiteral("p:401"), {401}},
        {"its group: every markable process", QStringLiteral("g:name:editor"), {400, 401}},
        {"root's group: left alone", QStringLiteral("g:name:daemon"), {400, 401}},
        {"root's process: left alone", QStringLiteral("p:300"), {400, 401}},
        {"the group again: all unmarked", QStringLiteral("g:name:editor"), {}},
        {"a process again: marked", QStringLiteral("p:400"), {400}},
        {"and unmarked", QStringLiteral("p:400"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QModelIndex index = s.row(c.tag);
        ASSERT_TRUE(index.isValid());
        makeCurrent(s.view->list(), index);
        const std::optional<QString> focused = s.view->focused();
        QTest::keyClick(s.view->list(), Qt::Key_Space);
        s.view->redrawNow();
        EXPECT_EQ(s.markedPids(), c.after);
        EXPECT_EQ(s.view->focused(), focused);
        EXPECT_EQ(s.view->list()->currentIndex().data(ProcessListModel::TagRole).toString(), c.tag);
    }
    // The quit bar follows marks made from the keyboard.
    makeCurrent(s.view->list(), s.row(QStringLiteral("g:name:editor")));
    QTest::keyClick(s.view->list(), Qt::Key_Space);
    s.view->redrawNow();
    EXPECT_FALSE(s.view->quitBar()->isHidden());
}

TEST(ListKeyboard, AnEmptySelectionClearsTheCategoryFocus)
{
    struct Case {
        const char* what;
        std::function<void(DuplicatesScreen&, const QModelIndex&)> unselect;
    };
    const Case cases[] = {
        {"Ctrl+click on the selected row", [](DuplicatesScreen& s, const QModelIndex& i) { s.click(i, Qt::ControlModifier); }},
        {"Ctrl+Space on the selected row",
         [](DuplicatesScreen& s, const QModelIndex&) { QTest::keyClick(s.view->list(), Qt::Key_Space, Qt::ControlModifier); }},
        {"the selection cleared", [](DuplicatesScreen& s, const QModelIndex&) { s.view->list()->clearSelection(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DuplicatesScreen s;
        const QModelIndex row = s.rowOf(s.b1.id);
        s.click(row);
        ASSERT_EQ(s.view->focused(), s.b1.id);
        ASSERT_TRUE(s.showsInspector());
        s.view->list()->setFocus();
        c.unselect(s, row);
        EXPECT_FALSE(s.view->list()->selectionModel()->hasSelection());
        EXPECT_EQ(s.view->focused(), std::nullopt);
        EXPECT_EQ(s.placeholderTitle(), QStringLiteral("Select an item"));
        // The next update doesn't select the row again.
        s.h.state().setItems({{DiskCategory::duplicates, {s.b1, s.a1}}});
        EXPECT_FALSE(s.view->list()->selectionModel()->hasSelection());
        EXPECT_EQ(s.view->focused(), std::nullopt);
        // A click focuses again.
        s.click(s.rowOf(s.b1.id));
        EXPECT_EQ(s.view->focused(), s.b1.id);
    }
}

TEST(ListKeyboard, ASetsTitleRowIsNoStopOfTheSelection)
{
    DuplicatesScreen s;
    const QModelIndex a2 = s.rowOf(s.a2.id);
    s.click(a2);
    ASSERT_EQ(s.view->focused(), s.a2.id);
    // A click on the next set's title leaves the focus where it was.
    const QRect title = s.view->list()->visualRect(s.titleRow(1));
    QTest::mouseClick(s.view->list()->viewport(), Qt::LeftButton, {}, title.center());
    EXPECT_EQ(s.view->focused(), s.a2.id);
    EXPECT_TRUE(s.showsInspector());
    // Down from the first set's last copy goes over the title to the next copy.
    s.view->list()->setFocus();
    s.view->list()->setCurrentIndex(a2);
    QTest::keyClick(s.view->list(), Qt::Key_Down);
    EXPECT_EQ(s.view->focused(), s.b1.id);
    QTest::keyClick(s.view->list(), Qt::Key_Up);
    EXPECT_EQ(s.view->focused(), s.a2.id);
}

TEST(ListKeyboard, ACategoryRowThatLeavesDuringAnUpdateKeepsTheFocus)
{
    DuplicatesScreen s;
    s.click(s.rowOf(s.b1.id));
    s.h.state().setItems({{DiskCategory::duplicates, {s.a1, s.a2}}});
    EXPECT_EQ(s.view->focused(), s.b1.id);
    EXPECT_EQ(s.placeholderTitle(), QStringLiteral("Select an item"));
    s.h.state().setItems({{DiskCategory::duplicates, {s.a1, s.a2, s.b1}}});
    EXPECT_EQ(s.view->focused(), s.b1.id);
    EXPECT_TRUE(s.showsInspector());
}

TEST(ListKeyboard, AnEmptySelectionClearsTheProcessFocus)
{
    struct Case {
        const char* what;
        QString tag;
        std::function<void(ProcessesScreen&, const QModelIndex&)> unselect;
    };
    const Case cases[] = {
        {"Ctrl+click on the selected group", QStringLiteral("g:name:editor"),
         [](ProcessesScreen& s, const QModelIndex& i) { s.click(i, Qt::ControlModifier); }},
        {"Ctrl+click on the selected process", QStringLiteral("p:301"),
         [](ProcessesScreen& s, const QModelIndex& i) { s.click(i, Qt::ControlModifier); }},
        {"Ctrl+Space on the selected row", QStringLiteral("p:400"),
         [](ProcessesScreen& s, const QModelIndex&) { QTest::keyClick(s.view->list(), Qt::Key_Space, Qt::ControlModifier); }},
        {"the selection cleared", QStringLiteral("g:name:daemon"),
         [](ProcessesScreen& s, const QModelIndex&) { s.view->list()->clearSelection(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessesScreen s;
        const QModelIndex row = s.row(c.tag);
        ASSERT_TRUE(row.isValid());
        s.click(row);
        ASSERT_EQ(s.view->focused(), c.tag);
        ASSERT_TRUE(s.view->showsInspector());
        s.view->list()->setFocus();
        c.unselect(s, row);
        EXPECT_FALSE(s.view->list()->selectionModel()->hasSelection());
        EXPECT_EQ(s.view->focused(), std::nullopt);
        EXPECT_FALSE(s.view->showsInspector());
        auto* empty = qobject_cast<views::EmptyState*>(s.view->emptyInspector());
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->title(), QStringLiteral("Select a process"));
        // The next refresh doesn't select the row again.
        s.machine.refresh();
        s.view->redrawNow();
        EXPECT_FALSE(s.view->list()->selectionModel()->hasSelection());
        EXPECT_EQ(s.view->focused(), std::nullopt);
        // A click focuses again.
        s.click(s.row(c.tag));
        EXPECT_EQ(s.view->focused(), c.tag);
    }
}

TEST(ListKeyboard, AProcessRowThatLeavesDuringARefreshKeepsTheFocus)
{
    ProcessesScreen s;
    s.click(s.row(QStringLiteral("p:401")));
    ASSERT_EQ(s.view->focused(), QStringLiteral("p:401"));
    s.machine.processes.pop_back(); // 401 exits
    s.machine.refresh();
    s.view->redrawNow();
    EXPECT_EQ(s.view->focused(), QStringLiteral("p:401"));
    EXPECT_FALSE(s.view->showsInspector());
    // Collapsing the group of the focused process with its chevron keeps it too.
    s.click(s.row(QStringLiteral("p:301")));
    ASSERT_EQ(s.view->focused(), QStringLiteral("p:301"));
    const QRect chevron = s.view->list()->chevronRect(s.row(QStringLiteral("g:name:daemon")));
    QTest::mouseClick(s.view->list()->viewport(), Qt::LeftButton, {}, chevron.center());
    s.view->redrawNow();
    ASSERT_FALSE(s.view->list()->isExpanded(s.row(QStringLiteral("g:name:daemon"))));
    EXPECT_EQ(s.view->focused(), QStringLiteral("p:301"));
    EXPECT_TRUE(s.view->showsInspector());
    // A search that hides the focused group keeps it too.
    s.click(s.row(QStringLiteral("g:name:daemon")));
    s.view->setSearchText(QStringLiteral("editor"));
    s.view->redrawNow();
    EXPECT_EQ(s.view->focused(), QStringLiteral("g:name:daemon"));
    EXPECT_TRUE(s.view->showsInspector());
}

// Tabbing into a list whose current row went (another category, a refresh)
// makes its first row current, so Space has a row to act on and the outline
// shows it; a set's title row is passed over.
// Focus brought by the keyboard makes the first row current when none is,
// and the current row is the selected one: the inspector shows the row that
// the outline marks and that Space would mark.
TEST(ListKeyboard, TabbingInMakesTheFirstRowCurrentAndSelected)
{
    const auto tabIn = [](QAbstractItemView* list) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(list, &out);
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(list, &in);
    };
    {
        DuplicatesScreen s;
        s.view->list()->setCurrentIndex(s.rowOf(s.b1.id));
        s.view->setCategory(DiskCategory::large);
        s.view->setCategory(DiskCategory::duplicates);
        ASSERT_FALSE(s.view->list()->currentIndex().isValid());
        tabIn(s.view->list());
        EXPECT_EQ(s.view->list()->currentIndex(), s.rowOf(s.a1.id)); // the first copy, not its set's title
        EXPECT_EQ(s.view->list()->selectionModel()->selectedIndexes(), QModelIndexList {s.rowOf(s.a1.id)});
        EXPECT_EQ(s.view->focused(), s.a1.id);
        EXPECT_TRUE(s.showsInspector());
    }
    {
        // A current row left unselected (Ctrl+click took its selection away): Tab selects it again.
        DuplicatesScreen s;
        s.click(s.rowOf(s.a2.id));
        s.click(s.rowOf(s.a2.id), Qt::ControlModifier);
        ASSERT_EQ(s.view->list()->currentIndex(), s.rowOf(s.a2.id));
        ASSERT_FALSE(s.view->list()->selectionModel()->hasSelection());
        tabIn(s.view->list());
        EXPECT_EQ(s.view->focused(), s.a2.id);
        EXPECT_TRUE(s.showsInspector());
    }
    {
        ProcessesScreen s;
        s.view->list()->setCurrentIndex(s.row(QStringLiteral("p:401")));
        s.machine.processes.pop_back(); // 401 exits
        s.machine.refresh();
        s.view->redrawNow();
        s.view->list()->selectionModel()->clearCurrentIndex();
        tabIn(s.view->list());
        const QModelIndex first = s.view->listModel()->index(0, 0);
        EXPECT_EQ(s.view->list()->currentIndex(), first);
        EXPECT_TRUE(s.view->list()->selectionModel()->isSelected(first));
        EXPECT_TRUE(s.view->focused().has_value());
        EXPECT_TRUE(s.view->showsInspector());
    }
}

// Down in a list with the focus and no current row: the first row becomes
// current and selected, as a Tab into the list makes it.
TEST(ListKeyboard, DownIntoAListSelectsTheRowItOutlines)
{
    DuplicatesScreen s;
    s.view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(s.view.get()));
    s.view->list()->setFocus(Qt::OtherFocusReason);
    s.view->list()->selectionModel()->clear();
    ASSERT_FALSE(s.view->list()->currentIndex().isValid());
    QTest::keyClick(s.view->list(), Qt::Key_Down);
    const QModelIndex current = s.view->list()->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(s.view->list()->selectionModel()->selectedIndexes(), QModelIndexList {current});
    EXPECT_TRUE(s.showsInspector());
    const QByteArray id = current.data(CategoryListModel::idRole).toByteArray();
    EXPECT_EQ(s.view->focused(), id.toStdString());
}
