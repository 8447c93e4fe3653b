/*
 * Tests the main window: which route the launch arguments pick, the sidebar's rows and selection,
 * the scan and stop actions with per-category markers during a scan, the pressure dot, the timed
 * toast message, and the toolbar's filter and process-search fields across screens. WindowFixture
 * starts the app model with a scan function that the test holds and releases, then opens a
 * MainView that owns a ManualCountdown the fixture can fire by hand. Tests act through the view's
 * actions, its sidebar list widget and setRoute, and read results back from AppState and the
 * view's accessors. Scan results and pressure updates come back asynchronously, so the tests wait
 * on conditions or pump events before checking.
 */
#include "Tarnwick/MainView.h"
#include "Tarnwick/engine/Demo.h"
#include "Tarnwick/StatusStrip.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/Toast.h"

#include "ViewFakes.h"

#include "Tarnwick/views/CategoryListModel.h"
#include "Tarnwick/views/CategoryView.h"
#include "Tarnwick/views/ProcessListModel.h"
#include "Tarnwick/views/ProcessesView.h"

#include <QAction>
#include <QLineEdit>
#include <QToolBar>
#include <QListWidget>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;
using engine::DiskCategory;
using views::Route;

namespace {

// Builds the model and one MainView per test; the members are declared in the order they must
// outlive one another, and the destructor tears them down explicitly.
struct WindowFixture {
    Harness model;
    MonitorHarness memory;
    // Stands in for the disk scan: it reports its first categories, then blocks until the test
    // sets released, so mid-scan state can be checked.
    HeldScan heldScan;
    // Shared so the log outlives each countdown the view destroys; tests read starts, delay and
    // running from it.
    std::shared_ptr<ManualCountdown::Log> countdownLog = std::make_shared<ManualCountdown::Log>();
    ManualCountdown* countdown = nullptr; // owned by the view
    std::unique_ptr<MainView> view;

    explicit WindowFixture(std::vector<std::string> arguments = {"tarnwick"}, bool demo = false)
    {
        // The dependencies take the launch arguments before demo mode and the held scan are set on
        // them, and the model must be started before open() because the view needs model.app.
        auto deps = model.dependencies(arguments);
        deps.demo = demo;
        if (demo)
            deps.demoItems = [] { return engine::Demo::items(); };
        deps.scan = heldScan.fn();
        model.start(std::move(deps));
        open(std::move(arguments));
    }
    // Releasing first lets a scan still blocked in heldScan finish; the view goes before the app
    // it refers to.
    ~WindowFixture()
    {
        heldScan.released = true;
        view.reset();
        model.app.reset();
    }
    // Each call gives the new view a fresh countdown and re-points countdown at it, so fire()
    // still works after a close and reopen.
    void open(std::vector<std::string> arguments = {"tarnwick"})
    {
        MainView::Options options;
        options.launchArguments = std::move(arguments);
        auto c = std::make_unique<ManualCountdown>(countdownLog);
        countdown = c.get();
        options.countdown = std::move(c);
        view = std::make_unique<MainView>(*model.app, *memory.monitor, std::move(options));
    }
    state::AppState& app() { return *model.app; }
    void fire() { ManualCountdown::fire(countdownLog, countdown); }
    // Linear search over the view's rows; section headers have no route, so they never match and a
    // missing route yields nullopt.
    std::optional<MainView::SidebarRow> row(const Route& route)
    {
        for (const auto& r : view->sidebarRows())
            if (r.route == route)
                return r;
        return std::nullopt;
    }
};

} // namespace

// Only exact whole arguments count: "--memory=1", "x--memory" and "--memoryx" are ignored,
// argument 0 is the program name, and unknown flags such as --demo or --scan leave --rebuildable
// in force.
TEST(MainView, InitialRouteFromWholeLaunchArguments)
{
    struct Row {
        std::vector<std::string> arguments;
        Route expected;
    };
    const Row rows[] = {
        {{"tarnwick"}, Route::overview()},
        {{"tarnwick", "--memory"}, Route::memory()},
        {{"tarnwick", "--rebuildable"}, Route::disk(DiskCategory::rebuildable)},
        {{"tarnwick", "--memory", "--rebuildable"}, Route::memory()},
        {{"tarnwick", "--rebuildable", "--memory"}, Route::memory()}, // --memory wins in any order
        {{"tarnwick", "--memory=1"}, Route::overview()},
        {{"tarnwick", "x--memory"}, Route::overview()},
        {{"tarnwick", "--memoryx", "--rebuildables"}, Route::overview()},
        {{"--memory"}, Route::overview()}, // the program name is no argument
        {{}, Route::overview()},
        {{"tarnwick", "--demo", "--scan", "--rebuildable"}, Route::disk(DiskCategory::rebuildable)},
    };
    for (const Row& row : rows) {
        // Guards the lookup so the empty list and the one-entry list trace as "none" instead of
        // indexing past the end.
        SCOPED_TRACE(row.arguments.size() > 1 ? row.arguments[1] : "none");
        EXPECT_EQ(MainView::initialRoute(row.arguments), row.expected);
    }
}

TEST(MainView, OpensOnTheRouteOfTheLaunchArgumentsWithItsRowSelected)
{
    WindowFixture f({"tarnwick", "--rebuildable"});
    EXPECT_EQ(f.view->route(), Route::disk(DiskCategory::rebuildable));
    auto* sidebar = f.view->findChild<QListWidget*>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    ASSERT_EQ(sidebar->selectedItems().size(), 1);
    EXPECT_EQ(sidebar->row(sidebar->selectedItems().front()), 2); // Overview, "Disk", Rebuildable

    // With both flags present the memory route is chosen over the disk category.
    WindowFixture memory({"tarnwick", "--memory", "--rebuildable"});
    EXPECT_EQ(memory.view->route(), Route::memory());
}

// Section rows carry no route and only label a group; every other row maps to exactly one route.
TEST(MainView, SidebarRowsInOrder)
{
    WindowFixture f;
    struct Expected {
        const char* title;
        bool section;
        std::optional<Route> route;
    };
    const Expected expected[] = {
        {"Overview", false, Route::overview()},
        {"Disk", true, std::nullopt},
        {"Rebuildable", false, Route::disk(DiskCategory::rebuildable)},
        {"Duplicates", false, Route::disk(DiskCategory::duplicates)},
        {"Installers & Archives", false, Route::disk(DiskCategory::installers)},
        {"Large Files", false, Route::disk(DiskCategory::large)},
        {"Memory", true, std::nullopt},
        {"Processes", false, Route::memory()},
    };
    const auto rows = f.view->sidebarRows();
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].title);
        EXPECT_EQ(rows[i].title.toStdString(), expected[i].title);
        EXPECT_EQ(rows[i].section, expected[i].section);
        EXPECT_EQ(rows[i].route, expected[i].route);
    }
    EXPECT_EQ(f.view->route(), Route::overview());
}

TEST(MainView, SelectingAndDeselectingRowsChangesTheRoute)
{
    WindowFixture f;
    auto* sidebar = f.view->findChild<QListWidget*>(QStringLiteral("sidebar"));
    // Kept to prove that choosing another row swaps the central screen.
    QWidget* overviewScreen = f.view->screen();
    // Row 7 is Processes in the order checked by SidebarRowsInOrder, and index 1 is the "Disk"
    // header.
    sidebar->item(7)->setSelected(true);
    EXPECT_EQ(f.view->route(), Route::memory());
    EXPECT_NE(f.view->screen(), overviewScreen);
    sidebar->clearSelection();
    EXPECT_EQ(f.view->route(), std::nullopt); // no row: the overview is shown
    sidebar->item(1)->setSelected(true);      // a section header can't be chosen
    EXPECT_EQ(f.view->route(), std::nullopt);
    // setRoute works the other way too, selecting the matching sidebar row, here row 5 for Large
    // Files.
    f.view->setRoute(Route::disk(DiskCategory::large));
    EXPECT_EQ(sidebar->row(sidebar->selectedItems().value(0)), 5);
}

TEST(MainView, CategoryMarkersFollowTheScan)
{
    WindowFixture f;
    // The held scan reports rebuildable first and holds the other three categories until released.
    f.heldScan.first = {DiskCategory::rebuildable};
    f.heldScan.rest = {DiskCategory::duplicates, DiskCategory::installers, DiskCategory::large};

    // Before any scan: no marker anywhere, "Scan Disk".
    for (DiskCategory c : engine::allDiskCategories) {
        EXPECT_EQ(f.row(Route::disk(c))->marker, QString());
        EXPECT_FALSE(f.row(Route::disk(c))->busy);
    }
    EXPECT_EQ(f.view->scanAction()->text(), QStringLiteral("Scan Disk"));
    EXPECT_TRUE(f.view->scanAction()->isVisible());
    EXPECT_FALSE(f.view->stopAction()->isVisible());
    EXPECT_EQ(f.view->scanAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));

    f.view->scanAction()->trigger();
    ASSERT_TRUE(f.app().scanning());
    // Results arrive through the event loop, so the test polls until the first category is
    // recorded.
    ASSERT_TRUE(waitFor([&] { return f.app().scannedCategories().count(DiskCategory::rebuildable) == 1; }));
    // A scanned category shows its size total; a category still pending shows no text but is
    // marked busy.
    EXPECT_EQ(f.row(Route::disk(DiskCategory::rebuildable))->marker, QStringLiteral("1.5 MB"));
    EXPECT_FALSE(f.row(Route::disk(DiskCategory::rebuildable))->busy);
    for (DiskCategory c : {DiskCategory::duplicates, DiskCategory::installers, DiskCategory::large}) {
        EXPECT_EQ(f.row(Route::disk(c))->marker, QString());
        EXPECT_TRUE(f.row(Route::disk(c))->busy);
    }
    // While scanning: Stop, and the scan command (Ctrl+R) is off.
    EXPECT_FALSE(f.view->scanAction()->isEnabled());
    EXPECT_TRUE(f.view->stopAction()->isVisible());
    EXPECT_EQ(f.view->stopAction()->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(f.view->stopAction()->shortcut().isEmpty());

    // Releasing the held scan lets the remaining three categories report and the scan end.
    f.heldScan.released = true;
    ASSERT_TRUE(waitFor([&] { return !f.app().scanning(); }));
    for (DiskCategory c : {DiskCategory::duplicates, DiskCategory::installers, DiskCategory::large}) {
        EXPECT_EQ(f.row(Route::disk(c))->marker, QStringLiteral("2.5 MB"));
        EXPECT_FALSE(f.row(Route::disk(c))->busy);
    }
    EXPECT_EQ(f.view->scanAction()->text(), QStringLiteral("Rescan"));
    EXPECT_TRUE(f.view->scanAction()->isEnabled());
    EXPECT_FALSE(f.view->stopAction()->isVisible());
}

TEST(MainView, StopSetsTheCurrentScansFlagAndWaitsForTheScanToEnd)
{
    WindowFixture f;
    f.view->scanAction()->trigger();
    ASSERT_TRUE(f.app().scanning());
    // Kept to check that Stop sets this scan's flag and that the next scan gets a different one.
    const auto flag = f.app().cancelFlag();
    EXPECT_FALSE(flag->cancelled.load());
    f.view->stopAction()->trigger();
    EXPECT_TRUE(flag->cancelled.load());
    ASSERT_TRUE(waitFor([&] { return !f.app().scanning(); }));
    // sawCancel shows that the scan function itself observed the flag, not only the view.
    EXPECT_TRUE(f.heldScan.sawCancel.load());
    EXPECT_EQ(f.view->scanAction()->text(), QStringLiteral("Rescan"));

    // The next scan has a fresh flag that Stop hasn't touched.
    f.heldScan.sawCancel = false;
    f.view->scanAction()->trigger();
    EXPECT_NE(f.app().cancelFlag(), flag);
    EXPECT_FALSE(f.app().cancelFlag()->cancelled.load());
    f.heldScan.released = true;
    ASSERT_TRUE(waitFor([&] { return !f.app().scanning(); }));
    EXPECT_FALSE(f.heldScan.sawCancel.load());
}

TEST(MainView, DemoModeShowsEveryTotalAndRescanAtOnce)
{
    // Demo items fill every category when the model starts, so markers and "Rescan" appear with no
    // scan run.
    WindowFixture f({"tarnwick", "--demo"}, true);
    for (DiskCategory c : engine::allDiskCategories)
        EXPECT_FALSE(f.row(Route::disk(c))->marker.isEmpty());
    EXPECT_EQ(f.view->scanAction()->text(), QStringLiteral("Rescan"));
}

TEST(MainView, PressureDotColour)
{
    WindowFixture f;
    // Only level 2 maps to orange and level 4 to red; levels 1, 0 and 3 all give green.
    const std::pair<int32_t, views::Tint> rows[] = {
        {1, views::Tint::green}, {2, views::Tint::orange}, {4, views::Tint::red},
        {0, views::Tint::green}, {3, views::Tint::green},
    };
    for (const auto& [pressure, tint] : rows) {
        SCOPED_TRACE(pressure);
        monitor::MemStats stats;
        // A nonzero total keeps the published stats usable; only the pressure level varies between
        // cases.
        stats.total = 1000;
        stats.pressure = pressure;
        f.memory.publish(stats);
        EXPECT_EQ(f.view->pressureDotColor(), views::color(tint));
    }
}

TEST(MainView, MessageShowsAndGoesAfterItsWait)
{
    WindowFixture f;
    EXPECT_EQ(f.view->toast(), nullptr);
    f.app().setToast("Moved 2 items to the Trash.");
    ASSERT_NE(f.view->toast(), nullptr);
    EXPECT_EQ(f.view->toast()->text(), QStringLiteral("Moved 2 items to the Trash."));
    // Setting a message starts one nine-second countdown, and firing it clears the text in
    // AppState, which removes the widget.
    EXPECT_EQ(f.countdownLog->starts, 1);
    EXPECT_EQ(f.countdownLog->delay, std::chrono::seconds(9));
    f.fire();
    EXPECT_EQ(f.app().toast(), std::nullopt);
    EXPECT_EQ(f.view->toast(), nullptr);
}

TEST(MainView, ANewerMessageGetsItsOwnWait)
{
    WindowFixture f;
    f.app().setToast("A");
    f.app().setToast("B");
    // A different text restarts the countdown, so B gets a full wait of its own.
    EXPECT_EQ(f.countdownLog->starts, 2); // B's wait replaced A's
    EXPECT_EQ(f.view->toast()->text(), QStringLiteral("B"));
    f.fire();
    EXPECT_EQ(f.app().toast(), std::nullopt);
}

TEST(MainView, TheSameTextAgainKeepsTheFirstWait)
{
    WindowFixture f;
    f.app().setToast("A");
    f.app().setToast("A");
    // The same text again does not restart, so the wait still ends at A's original time.
    EXPECT_EQ(f.countdownLog->starts, 1);
    f.fire();
    EXPECT_EQ(f.app().toast(), std::nullopt);
}

TEST(MainView, DismissedMessageStaysDismissedAndTheNextOneWaitsAfresh)
{
    WindowFixture f;
    f.app().setToast("A");
    ASSERT_NE(f.view->toast(), nullptr);
    // Dismissing clears the model's message and stops the countdown, so a later message starts a
    // new one.
    f.view->toast()->dismissButton()->click();
    EXPECT_EQ(f.app().toast(), std::nullopt);
    EXPECT_EQ(f.view->toast(), nullptr);
    EXPECT_FALSE(f.countdownLog->running);

    f.app().setToast("B");
    EXPECT_EQ(f.countdownLog->starts, 2);
    EXPECT_TRUE(f.countdownLog->running);
    EXPECT_EQ(f.view->toast()->text(), QStringLiteral("B"));
}

TEST(MainView, AWaitThatEndsFindsAnotherTextAndLeavesIt)
{
    WindowFixture f;
    f.app().setToast("A");
    // The text changed behind the countdown's back (the firing was queued).
    f.countdownLog->running = true;
    {
        const QSignalBlocker quiet(f.model.app.get());
        f.app().setToast("B");
    }
    // On firing, the view finds the text is no longer A and leaves B in place.
    f.fire();
    EXPECT_EQ(f.app().toast(), std::optional<std::string>("B"));
}

TEST(MainView, ClosingTheWindowClearsItsMessage)
{
    WindowFixture f;
    f.app().setToast("Moved 2 items to the Trash.");
    // Destroying the view clears the app's message, so a reopened window starts without a toast.
    f.view.reset();
    EXPECT_EQ(f.app().toast(), std::nullopt);
    f.open();
    EXPECT_EQ(f.view->toast(), nullptr);
}

TEST(MainView, FilterAndProcessSearchSitInTheToolbar)
{
    WindowFixture f;
    f.view->show();
    // Both fields live in the toolbar, and only the current screen's field is shown.
    QToolBar* toolbar = f.view->findChild<QToolBar*>(QStringLiteral("toolbar"));
    ASSERT_NE(toolbar, nullptr);
    QLineEdit* filter = f.view->filterField();
    QLineEdit* search = f.view->processSearchField();
    ASSERT_NE(filter, nullptr);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(filter->parentWidget(), toolbar);
    EXPECT_EQ(search->parentWidget(), toolbar);
    EXPECT_EQ(filter->placeholderText(), QStringLiteral("Filter"));
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Find process"));
    const auto shown = [&](QLineEdit* field) {
        QCoreApplication::processEvents(); // the toolbar lays out its items later
        return field->isVisibleTo(f.view.get());
    };

    // The overview has neither field.
    EXPECT_FALSE(shown(filter));
    EXPECT_FALSE(shown(search));

    f.view->setRoute(Route::disk(DiskCategory::large));
    auto* list = qobject_cast<views::CategoryView*>(f.view->screen());
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(shown(filter));
    EXPECT_FALSE(shown(search));
    filter->setText(QStringLiteral("mov"));
    // Text typed in the toolbar field is passed on as the list's search text.
    EXPECT_EQ(list->searchText(), QStringLiteral("mov"));

    // Another category in the same list keeps the filter.
    f.view->setRoute(Route::disk(DiskCategory::installers));
    // Changing category reuses the same CategoryView, so its search and the field both keep "mov".
    EXPECT_EQ(f.view->screen(), list);
    EXPECT_EQ(list->searchText(), QStringLiteral("mov"));
    EXPECT_EQ(filter->text(), QStringLiteral("mov"));
    f.view->setRoute(Route::memory());
    auto* processes = qobject_cast<views::ProcessesView*>(f.view->screen());
    ASSERT_NE(processes, nullptr);
    EXPECT_FALSE(shown(filter));
    EXPECT_TRUE(shown(search));
    search->setText(QStringLiteral("node"));
    EXPECT_EQ(processes->searchText(), QStringLiteral("node"));
    // A category list made anew starts unfiltered, its field empty.
    f.view->setRoute(Route::disk(DiskCategory::rebuildable));
    // Coming back from the memory screen builds a new list, whose search and toolbar field are
    // both empty.
    list = qobject_cast<views::CategoryView*>(f.view->screen());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->searchText(), QString());
    EXPECT_EQ(filter->text(), QString());
}

// A search typed on one screen never narrows a screen made later: each
// category list and each processes screen made anew starts with an empty
// search and shows all its rows; only a change of category within one list
// keeps the filter.
TEST(MainView, ScreensMadeAnewStartWithAnEmptySearch)
{
    // Demo items give every category list rows; the two processes named "editor" give the
    // processes screen rows.
    WindowFixture f({"tarnwick", "--demo"}, true);
    for (int32_t pid : {501, 502}) {
        monitor::ProcInfo p;
        p.pid = pid;
        p.name = "editor";
        p.uid = 1000;
        p.memory = 100'000'000;
        f.memory.processes.push_back(p);
    }
    // Publishing pushes the added processes to the view.
    f.memory.publish(f.memory.next);
    f.view->show();
    QLineEdit* filter = f.view->filterField();
    QLineEdit* search = f.view->processSearchField();
    const auto listRows = [&] {
        auto* list = qobject_cast<views::CategoryView*>(f.view->screen());
        // Returns -1 when the current screen is not a category list.
        return list ? list->model()->rowCount() : -1;
    };
    const auto processRows = [&] {
        auto* processes = qobject_cast<views::ProcessesView*>(f.view->screen());
        if (!processes)
            return -1;
        // Forces any pending update, so the row count reflects the current search.
        processes->redrawNow();
        return processes->listModel()->rowCount();
    };

    f.view->setRoute(Route::disk(DiskCategory::large));
    const int allLarge = listRows();
    ASSERT_GT(allLarge, 0);
    // "zzz" matches no item, so a list that keeps it shows zero rows.
    filter->setText(QStringLiteral("zzz"));
    EXPECT_EQ(listRows(), 0);

    struct Step {
        const char* what;
        Route route;
        bool sameList; // a change of category within the list shown
    };
    const Step steps[] = {
        {"rebuildable from large", Route::disk(DiskCategory::rebuildable), true},
        {"overview", Route::overview(), false},
        {"rebuildable made anew", Route::disk(DiskCategory::rebuildable), false},
        {"memory", Route::memory(), false},
        {"large made anew", Route::disk(DiskCategory::large), false},
    };
    // Both fields are set to "zzz" before each step, so a search carried over would show up;
    // comparing screen pointers tells a reused screen from a new one.
    for (const Step& step : steps) {
        filter->setText(QStringLiteral("zzz"));
        search->setText(QStringLiteral("zzz"));
        QWidget* before = f.view->screen();
        f.view->setRoute(step.route);
        QWidget* after = f.view->screen();
        EXPECT_EQ(before == after, step.sameList) << step.what;
        if (auto* list = qobject_cast<views::CategoryView*>(after)) {
            const QString kept = step.sameList ? QStringLiteral("zzz") : QString();
            EXPECT_EQ(list->searchText(), kept) << step.what;
            EXPECT_EQ(filter->text(), kept) << step.what;
            if (!step.sameList) {
                EXPECT_GT(listRows(), 0) << step.what;
            }
        }
        if (auto* processes = qobject_cast<views::ProcessesView*>(after)) {
            EXPECT_EQ(processes->searchText(), QString()) << step.what;
            EXPECT_EQ(search->text(), QString()) << step.what;
            EXPECT_GT(processRows(), 0) << step.what;
        }
    }

    // The processes screen shown anew drops its old search.
    f.view->setRoute(Route::memory());
    // A search on the processes screen empties it; leaving and returning must clear the field and
    // bring the rows back.
    search->setText(QStringLiteral("zzz"));
    EXPECT_EQ(processRows(), 0);
    f.view->setRoute(Route::overview());
    f.view->setRoute(Route::memory());
    EXPECT_EQ(search->text(), QString());
    EXPECT_GT(processRows(), 0);
}
