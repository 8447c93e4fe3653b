// Pictures of every screen for a person to look at: the overview (first run
// and with results), each category list with its inspector, the processes
// with theirs, a scan in progress, the critical low-disk banner, a message
// over a selection, the real confirmation dialogs over their windows, the
// settings window and the tray panel; with the demo data and with a
// realistic home folder that a real scan walks (long names, a name that isn't
// UTF-8, a name with markup), at the window's smallest and default sizes.
// The symbols come from the icon theme the application uses.
//
// Not run by default:
//   tarnwick_views_tests --gtest_also_run_disabled_tests --gtest_filter='Screenshot*'
// writes them to $TARNWICK_SHOTS, or to a new temporary folder that it names.
#include "DiskViewFakes.h"
#include "RealisticHome.h"
#include "Shots.h"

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

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const QSize windowSizes[] = {QSize(1000, 640), QSize(1240, 800)};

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
    const QString path = shotPath(QString::fromStdString(name));
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

// Presses `button` and pictures the confirmation it opens over `window`,
// then dismisses it.
void saveConfirmation(QWidget& window, QAbstractButton* button, const std::string& name)
{
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    settle();
    bool seen = false;
    QTimer::singleShot(100, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        seen = true;
        QCoreApplication::processEvents();
        const QString path = shotPath(QString::fromStdString(name));
        EXPECT_TRUE(withDialog(window, *dialog).save(path)) << path.toStdString();
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
    button->click();
    EXPECT_TRUE(seen) << name << ": no dialog";
}

QAbstractButton* buttonStartingWith(QWidget* within, const QString& text)
{
    settle(); // a screen made anew shows its parts a moment later
    for (QAbstractButton* button : within->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->text().startsWith(text))
            return button;
    return nullptr;
}

// The window as it is while something happens: a message over a selection,
// the low-disk banner, and the confirmations of the clean bar, the Trash row
// and the item inspector. `disk` is the fake volume the model reads.
void shootMoments(MainView& window, state::AppState& state, FakeDisk& disk, const std::string& prefix)
{
    window.setRoute(views::Route::overview());
    saveConfirmation(window, buttonStartingWith(window.screen(), QStringLiteral("Clean ")), prefix + "dialog-clean");
    // Only where the Trash holds something (the real home's, not the demo's).
    if (QAbstractButton* emptyTrash = buttonStartingWith(window.screen(), QStringLiteral("Empty Trash")))
        saveConfirmation(window, emptyTrash, prefix + "dialog-empty-trash");
    state.setToast("Moved 3 items to the Trash. Space is freed when you empty the Trash; 1 item could not be "
                   "moved and stays selected.");
    QTest::qWait(400); // slid in
    save(window, prefix + "toast-overview");
    window.setRoute(views::Route::disk(engine::DiskCategory::large));
    QTest::qWait(400);
    save(window, prefix + "toast-large");
    state.setToast("Moved 3 items to the Trash.");
    QTest::qWait(400);
    save(window, prefix + "toast-one-line");
    state.setToast(std::nullopt);
    if (auto* view = qobject_cast<views::CategoryView*>(window.screen()); view && view->model()->rowCount() > 0) {
        view->list()->setCurrentIndex(view->model()->index(0));
        saveConfirmation(window, buttonStartingWith(view, QStringLiteral("Clean")), prefix + "dialog-inspector-clean");
    }

    const int64_t before = disk.available.load();
    disk.available = disk.total / 200; // half a percent left: critical
    state.tick();
    window.setRoute(views::Route::overview());
    save(window, prefix + "critical-overview");
    window.setRoute(views::Route::disk(engine::DiskCategory::rebuildable));
    save(window, prefix + "critical-rebuildable");
    disk.available = before;
    state.tick();
}

std::string sizeName(QSize size)
{
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// Every screen of the main window at both sizes, then the panel and the settings.
void shootEveryScreen(state::AppState& state, monitor::ProcessMonitor& processes, FakeDisk& disk,
                      const std::string& data)
{
    for (QSize size : windowSizes) {
        const std::string prefix = data + "-" + sizeName(size) + "-";
        MainView::Options options;
        options.launchArguments = std::vector<std::string> {"tarnwick"};
        MainView window(state, processes, std::move(options));
        window.resize(size);
        window.show();
        save(window, prefix + "overview");
        // The keyboard's first stop on the overview, with its mark.
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        window.screen()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(window.screen(), Qt::Key_Tab);
        save(window, prefix + "overview-tab");
        // Tab into a list with no row chosen: its first row outlined and selected, the inspector on it.
        window.setRoute(views::Route::disk(engine::DiskCategory::large));
        if (auto* view = qobject_cast<views::CategoryView*>(window.screen()); view && view->model()->rowCount() > 0) {
            view->list()->selectionModel()->clear();
            view->list()->setFocus(Qt::TabFocusReason);
            save(window, prefix + "large-tab");
        }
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
        shootMoments(window, state, disk, prefix);
    }
    // The panel as the tray shows it, over a window.
    MenuBarView panel(state, processes, MenuBarView::Options {[] {}, [] {}});
    panel.setWindowFlags(Qt::Popup);
    panel.show();
    save(panel, data + "-tray-panel");
    SettingsView settings;
    settings.show();
    save(settings, data + "-settings");
}

// A scan under way: the cards and rows still waiting, the progress text in
// the status strip, the Stop button.
void shootScanInProgress(DiskViewHarness& h, monitor::ProcessMonitor& processes)
{
    state::Items firstLists;
    const state::Items all = engine::Demo::items();
    firstLists[engine::DiskCategory::rebuildable] = all.at(engine::DiskCategory::rebuildable);
    firstLists[engine::DiskCategory::installers] = all.at(engine::DiskCategory::installers);
    h.startScan(firstLists, "Measuring ~/Library/Developer/Xcode/DerivedData/SomeRatherLongProjectName-abcdefghij/Build",
                true);
    for (QSize size : windowSizes) {
        const std::string prefix = "scanning-" + sizeName(size) + "-";
        MainView::Options options;
        options.launchArguments = std::vector<std::string> {"tarnwick"};
        MainView window(h.state(), processes, std::move(options));
        window.resize(size);
        window.show();
        save(window, prefix + "overview");
        window.setRoute(views::Route::disk(engine::DiskCategory::large));
        save(window, prefix + "large");
        window.setRoute(views::Route::disk(engine::DiskCategory::rebuildable));
        save(window, prefix + "rebuildable");
    }
    h.holdScan = false;
    EXPECT_TRUE(waitFor([&] { return !h.state().scanning(); }, 10'000));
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
        shootEveryScreen(h.state(), *demo, h.disk, "demo");

        // A category scanned empty: its card celebrates.
        items[engine::DiskCategory::duplicates].clear();
        h.publish(items);
        MainView::Options again;
        again.launchArguments = std::vector<std::string> {"tarnwick"};
        MainView window(h.state(), *demo, std::move(again));
        window.resize(windowSizes[1]);
        window.show();
        save(window, "demo-empty-category-overview");

        // A duplicate set of a long name: its title cut in the name's middle, the figure whole.
        const std::string longName = "Scanned tax return 2023, final corrected version with every page signed and "
                                     "stamped by the accountant (1).pdf";
        items[engine::DiskCategory::duplicates] = {
            copyItem("/Users/demo/Desktop/" + longName, "tax", "/Users/demo/Documents/" + longName, 2'100'000'000),
            copyItem("/Users/demo/Downloads/" + longName, "tax", "/Users/demo/Documents/" + longName, 2'100'000'000)};
        h.publish(items);
        for (QSize size : windowSizes) {
            window.resize(size);
            window.setRoute(views::Route::disk(engine::DiskCategory::duplicates));
            save(window, "demo-" + sizeName(size) + "-duplicates-long-name");
        }

        shootScanInProgress(h, *demo);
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
        for (const auto& [category, list] : real.app->items())
            if (!list.empty())
                real.app->toggle(list.front().id);
        shootEveryScreen(*real.app, processes, real.disk, "home");
        qputenv("HOME", realHome);
    }
}
