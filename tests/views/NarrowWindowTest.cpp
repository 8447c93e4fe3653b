// The main window at its smallest size: the sidebar and the inspector give
// way toward their minimums so that the list between them shows its names.
#include "DiskViewFakes.h"

#include "Tarnwick/MainView.h"
#include "Tarnwick/engine/Demo.h"
#include "Tarnwick/views/AdaptiveLayouts.h"
#include "Tarnwick/views/CategoryListModel.h"
#include "Tarnwick/views/CategoryRowDelegate.h"
#include "Tarnwick/views/CategoryView.h"
#include "Tarnwick/views/ProcessesView.h"

#include <QListWidget>
#include <QSplitter>
#include <QStackedWidget>
#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

TEST(NarrowWindow, SideColumnsGiveWayEvenlyBetweenTheirIdealAndMinimumWidths)
{
    struct Row {
        views::PaneWidths widths;
        int split, expected;
    } rows[] = {
        {views::sidebarWidths, 1600, 240}, {views::sidebarWidths, 1240, 240}, {views::sidebarWidths, 1120, 225},
        {views::sidebarWidths, 1000, 210}, {views::sidebarWidths, 900, 210},  {views::inspectorWidths, 1240, 330},
        {views::inspectorWidths, 1000, 280}, {views::inspectorWidths, 1120, 305}, {views::inspectorWidths, 500, 280},
    };
    for (const Row& r : rows)
        EXPECT_EQ(views::paneWidth(r.widths, r.split), r.expected) << r.split;
}

namespace {

struct Window {
    DiskViewHarness h;
    std::unique_ptr<monitor::ProcessMonitor> demo = demoProcessMonitor();
    std::unique_ptr<MainView> window;

    explicit Window(QSize size)
    {
        h.publish(engine::Demo::items());
        MainView::Options options;
        options.launchArguments = std::vector<std::string> {"tarnwick"};
        window = std::make_unique<MainView>(h.state(), *demo, std::move(options));
        window->resize(size);
        window->show();
        QCoreApplication::processEvents();
    }
    int sidebarWidth() const { return window->findChild<QListWidget*>(QStringLiteral("sidebar"))->width(); }
};

} // namespace

// With the demo data at 1,000 × 640, every row of every category list shows
// at least 24 characters of its name (all of it when it is shorter).
TEST(NarrowWindow, AtTheSmallestSizeEveryListShowsTwentyFourCharactersOfEachName)
{
    Window w(QSize(1000, 640));
    EXPECT_EQ(w.sidebarWidth(), 210);
    for (engine::DiskCategory category : engine::allDiskCategories) {
        SCOPED_TRACE(std::string(engine::categoryValue(category)));
        w.window->setRoute(views::Route::disk(category));
        QCoreApplication::processEvents();
        auto* view = qobject_cast<views::CategoryView*>(w.window->screen());
        ASSERT_NE(view, nullptr);
        auto* inspector = view->findChild<QStackedWidget*>(QStringLiteral("inspectorPane"));
        ASSERT_NE(inspector, nullptr);
        EXPECT_EQ(inspector->width(), 280);
        views::CategoryList* list = view->list();
        int rows = 0;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            if (view->model()->entry(row).section)
                continue;
            const QModelIndex index = view->model()->index(row);
            const QRect rect(0, 0, list->viewport()->width(), views::CategoryRowDelegate::itemHeight());
            const views::CategoryRowDelegate::Layout l = list->rowDelegate()->layout(rect, index);
            const QString name = QString::fromStdString(view->model()->entry(row).item.name);
            SCOPED_TRACE(name.toStdString());
            ++rows;
            if (l.nameText == name)
                continue;
            ASSERT_TRUE(l.nameText.endsWith(QChar(0x2026)));
            EXPECT_GE(l.nameText.size() - 1, std::min<qsizetype>(24, name.size()));
        }
        EXPECT_GT(rows, 0);
    }
}

// At the default size both columns are at their ideal widths, and they come
// back to them when the window grows again.
TEST(NarrowWindow, AtTheDefaultSizeTheColumnsHaveTheirIdealWidths)
{
    Window w(QSize(1240, 800));
    w.window->setRoute(views::Route::disk(engine::DiskCategory::large));
    QCoreApplication::processEvents();
    auto inspectorWidth = [&] {
        return w.window->screen()->findChild<QStackedWidget*>(QStringLiteral("inspectorPane"))->width();
    };
    EXPECT_EQ(w.sidebarWidth(), 240);
    EXPECT_EQ(inspectorWidth(), 330);
    w.window->resize(1000, 640);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.sidebarWidth(), 210);
    EXPECT_EQ(inspectorWidth(), 280);
    w.window->resize(1240, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.sidebarWidth(), 240);
    EXPECT_EQ(inspectorWidth(), 330);
}

// A scan's progress block in the status strip gives way too: the smallest
// window still fits its content while a scan runs.
TEST(NarrowWindow, TheSmallestWindowHoldsAScanInProgress)
{
    Window w(QSize(1000, 640));
    w.h.startScan({}, "Measuring ~/Library/Developer/Xcode/DerivedData/SomeRatherLongProjectName-abcdefghij/Build", true);
    for (const views::Route& route : {views::Route::overview(), views::Route::disk(engine::DiskCategory::large)}) {
        w.window->setRoute(route);
        QCoreApplication::processEvents();
        EXPECT_LE(w.window->minimumSizeHint().width(), 1000);
        EXPECT_EQ(w.window->width(), 1000);
    }
    w.h.holdScan = false;
    ASSERT_TRUE(waitFor([&] { return !w.h.state().scanning(); }));
}
