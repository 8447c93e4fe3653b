// Pictures of the disk views with the demo items, for a person to look at.
// Not run by default: --gtest_also_run_disabled_tests --gtest_filter='*Screenshot*'
// writes them to /tmp.
#include "DiskViewFakes.h"

#include "Tarnwick/engine/Demo.h"
#include "Tarnwick/views/CategoryView.h"
#include "Tarnwick/views/OverviewView.h"

#include "Tarnwick/views/CategoryListModel.h"
#include "Tarnwick/views/CategoryRowDelegate.h"
#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

// Writes five pictures under /tmp and checks only that each save succeeds, since a person judges
// how they look. Nothing about their content is asserted.
TEST(OverviewViewScreenshot, DISABLED_DiskViewsWithDemoItems)
{
    DiskViewHarness h;
    const std::unique_ptr<monitor::ProcessMonitor> demo = demoProcessMonitor();
    monitor::ProcessMonitor& demoProcesses = *demo;

    {
        // These two views sit in their own block, so they are destroyed before any items are
        // published. They picture the state before any scan.
        views::OverviewView firstRun(h.state(), demoProcesses);
        firstRun.resize(980, 700);
        firstRun.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(firstRun.grab().save("/tmp/tarnwick-overview-first-run.png"));
        views::CategoryView notScanned(h.state(), h.fileManager, engine::DiskCategory::large);
        notScanned.resize(1180, 600);
        notScanned.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(notScanned.grab().save("/tmp/tarnwick-category-not-scanned.png"));
    }

    // Publishes the demo items, then toggles the first item of each non-empty category so that the
    // later pictures show a selection.
    state::Items items = engine::Demo::items();
    h.publish(items);
    for (const auto& [category, list] : items)
        if (!list.empty())
            h.state().toggle(list.front().id);

    views::OverviewView overview(h.state(), demoProcesses);
    overview.resize(980, 900);
    overview.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(overview.grab().save("/tmp/tarnwick-overview.png"));

    for (engine::DiskCategory category : {engine::DiskCategory::rebuildable, engine::DiskCategory::duplicates}) {
        views::CategoryView view(h.state(), h.fileManager, category);
        view.setHome("/Users/demo");
        view.resize(1180, 720);
        view.show();
        // Row 1 is made current only when there are at least two rows, so the picture shows an
        // inspector for a real row.
        if (view.model()->rowCount() > 1)
            view.list()->setCurrentIndex(view.model()->index(1));
        QCoreApplication::processEvents();
        // The file name carries the category's value, so each of the two categories writes its own
        // picture.
        const std::string name = "/tmp/tarnwick-category-" + std::string(engine::categoryValue(category)) + ".png";
        EXPECT_TRUE(view.grab().save(QString::fromStdString(name)));
    }
}

