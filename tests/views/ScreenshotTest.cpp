// Pictures of every screen for a person to look at: the overview (first run
// and with results), each category list with its inspector, the processes
// with theirs, the settings and the tray panel; with the demo data and with a
// realistic home folder that a real scan walks (long names, a name that isn't
// UTF-8, a name with markup), at the window's smallest and a roomier size.
// The symbols come from the icon theme the application uses.
//
// Not run by default:
//   tarnwick_views_tests --gtest_also_run_disabled_tests --gtest_filter='Screenshot*'
// writes them to $TARNWICK_SHOTS (default /tmp/tarnwick-shots).
#include "DiskViewFakes.h"
#include "RealisticHome.h"

#include "Tarnwick/MainView.h"
#include "Tarnwick/MenuBarView.h"
#include "Tarnwick/SettingsView.h"
#include "Tarnwick/engine/Demo.h"
#include "Tarnwick/views/CategoryListModel.h"
#include "Tarnwick/views/CategoryRowDelegate.h"
#include "Tarnwick/views/CategoryView.h"
#include "Tarnwick/views/ProcessesView.h"
#include "Tarnwick/views/Style.h"
#include "support/Fixture.h"

#include <QDir>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QSize windowSizes[] = {QSize(1000, 640), QSize(1240, 800)};

QString shotsFolder()
{
    const QString folder = qEnvironmentVariable("TARNWICK_SHOTS", QStringLiteral("/tmp/tarnwick-shots"));
    QDir().mkpath(folder);
    return folder;
}

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
}

void save(QWidget& widget, const std::string& name)
{
    settle();
    const QString path = shotsFolder() + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png");
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

std::string sizeName(QSize size)
{
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// Every screen of the main window at both sizes, then the panel and the settings.
void shootEveryScreen(state::AppState& state, monitor::ProcessMonitor& processes, const std::string& data)
{
    for (QSize size : windowSizes) {
        const std::string prefix = data + "-" + sizeName(size) + "-";
        MainView::Options options;
        options.launchArguments = std::vector<std::string> {"tarnwick"};
        MainView window(state, processes, std::move(options));
        window.resize(size);
        window.show();
        save(window, prefix + "overview");
        for (engine::DiskCategory category : engine::allDiskCategories) {
            window.setRoute(views::Route::disk(category));
            auto* view = qobject_cast<views::CategoryView*>(window.screen());
            ASSERT_NE(view, nullptr);
            // The inspector shows the second item (the first of a duplicate set), its row selected.
            for (int row = 1; row >= 0; --row)
                if (row < view->model()->rowCount() && !view->model()->entry(row).section) {
                    view->list()->setCurrentIndex(view->model()->index(row));
                    break;
                }
            save(window, prefix + std::string(engine::categoryValue(category)));
        }
        window.setRoute(views::Route::memory());
        if (auto* list = qobject_cast<views::ProcessesView*>(window.screen()); list && !processes.groups().empty())
            list->setFocused(views::ProcessesView::groupTag(processes.groups().front().id));
        save(window, prefix + "processes");
    }
    MenuBarView panel(state, processes, MenuBarView::Options {[] {}, [] {}});
    panel.show();
    save(panel, data + "-tray-panel");
    SettingsView settings;
    settings.show();
    save(settings, data + "-settings");
}

} // namespace

TEST(Screenshot, DISABLED_EveryScreenWithDemoDataAndARealHome)
{
    views::useApplicationIconTheme();

    // Demo data, as "--demo" shows it; first the screens before a scan.
    {
        DiskViewHarness h;
        const std::unique_ptr<monitor::ProcessMonitor> demo = demoProcessMonitor();
        MainView::Options options;
        options.launchArguments = std::vector<std::string> {"tarnwick"};
        MainView firstRun(h.state(), *demo, std::move(options));
        firstRun.resize(windowSizes[0]);
        firstRun.show();
        save(firstRun, "first-run-overview");
        firstRun.setRoute(views::Route::disk(engine::DiskCategory::large));
        save(firstRun, "first-run-large");

        state::Items items = engine::Demo::items();
        h.publish(items);
        for (const auto& [category, list] : items)
            if (!list.empty())
                h.state().toggle(list.front().id);
        shootEveryScreen(h.state(), *demo, "demo");

        // A category scanned empty: its card celebrates.
        items[engine::DiskCategory::duplicates].clear();
        h.publish(items);
        MainView::Options again;
        again.launchArguments = std::vector<std::string> {"tarnwick"};
        MainView window(h.state(), *demo, std::move(again));
        window.resize(windowSizes[1]);
        window.show();
        save(window, "demo-empty-category-overview");
    }

    // A realistic home folder, walked by the real scanner; this machine's processes.
    {
        Harness real;
        buildRealisticHome(real.home());
        {
            QSettings settings(QString::fromStdString(real.settingsPath), QSettings::IniFormat);
            settings.setValue(QStringLiteral("largeFileMinMB"), 50);
        }
        auto deps = real.dependencies();
        deps.scan = nullptr; // the real scanner
        real.start(std::move(deps));
        real.app->scan();
        ASSERT_TRUE(waitFor([&] { return !real.app->scanning(); }, 60'000));
        ASSERT_GE(real.app->scannedCategories().size(), 4u);
        monitor::ProcessMonitor processes;
        processes.start();
        waitFor([&] { return !processes.groups().empty(); }, 10'000);
        // Paths show from the fixture home ("~/…"), as the program shows a user's own.
        const QByteArray realHome = qgetenv("HOME");
        qputenv("HOME", QByteArray::fromStdString(real.home()));
        shootEveryScreen(*real.app, processes, "home");
        qputenv("HOME", realHome);
    }
}
