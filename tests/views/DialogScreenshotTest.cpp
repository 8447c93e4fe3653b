// Pictures of the dialogs, the settings window and the tray's menu, for a
// person to look at. Not run by default:
// --gtest_also_run_disabled_tests --gtest_filter='DialogScreenshot*' writes them
// to $TARNWICK_SHOTS, or to a new temporary folder that it names.
#include "Shots.h"
#include "ViewFakes.h"

#include "Tarnwick/SettingsView.h"
#include "Tarnwick/TarnwickApp.h"
#include "Tarnwick/views/Confirm.h"
#include "Tarnwick/views/Updater.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Saves a screenshot of one confirmation box. confirmWithMessageBox blocks in the box's own event
// loop until it is answered, so the zero-delay timer is queued first. It then fires inside that
// loop, while the box is the active modal widget.
void saveDialog(const views::ConfirmRequest& request, const char* name)
{
    // Only the pointer is captured. Every caller passes a string literal, so it is still valid
    // when the timer fires.
    QTimer::singleShot(0, [name] {
        QWidget* dialog = QApplication::activeModalWidget();
        // A failed ASSERT here leaves only the lambda, not the test, and no picture is saved.
        ASSERT_NE(dialog, nullptr);
        // Lets the box finish laying out and painting before grab() copies it.
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog->grab().save(shotPath(QString::fromLatin1(name))));
        // Queued, so reject runs after this lambda returns. Closing the box ends its loop and lets
        // confirmWithMessageBox return to saveDialog.
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
    views::confirmWithMessageBox(nullptr, request);
}

} // namespace

TEST(DialogScreenshot, DISABLED_DialogsSettingsAndTrayMenu)
{
    // The usual clean prompt, with three buttons: one for each way to clean, and Cancel.
    saveDialog({QString::fromUtf8("Clean 3 items (4.2 GB)?"),
                "Move to Trash lets you restore things, but space is only freed after you empty the Trash. Delete "
                "Immediately frees space now and can't be undone.",
                {{"Move to Trash", QMessageBox::AcceptRole},
                 {"Delete Immediately", QMessageBox::DestructiveRole},
                 {"Cancel", QMessageBox::RejectRole}}},
               "dialog-clean");
    // A title and text that hold markup-like pieces and a long file name with no spaces, so the
    // picture shows how the box lays such text out.
    saveDialog({QString::fromUtf8("Clean “<font color=red size=7>OK.mov” (3 MB)?"),
                "Byte-for-byte identical to ~/Movies/<a href=\"https://example.com\">kept</a>/"
                "a_very_long_file_name_without_any_spaces_that_goes_on_and_on_and_on_for_ever.mov.",
                {{"Move to Trash", QMessageBox::AcceptRole},
                 {"Delete Immediately", QMessageBox::DestructiveRole},
                 {"Cancel", QMessageBox::RejectRole}}},
               "dialog-markup");
    // A two-button prompt: one destructive choice and Cancel.
    saveDialog({"Force quit 2 processes?", QString::fromUtf8("Force quitting kills immediately — unsaved work in these apps is lost."),
                {{"Force Quit", QMessageBox::DestructiveRole}, {"Cancel", QMessageBox::RejectRole}}},
               "dialog-force-quit");

    Harness model;
    MonitorHarness memory;
    // fetch calls done at once with a fixed feed body, and openUrl does nothing. The update check
    // therefore neither reaches the network nor opens a browser.
    views::Updater::Options u;
    u.bundle = views::BundleInfo{true, QStringLiteral("0.1.0"), QStringLiteral("https://example.org/feed.json")};
    u.settings = [&] { return model.settings(); };
    u.fetch = [](const QUrl&, std::function<void(std::optional<QByteArray>)> done) {
        done(QByteArray(R"({"version": "0.2.0", "downloadPage": "https://example.org/get", "notes": "Faster scans. <b>Not bold</b>."})"));
    };
    u.openUrl = [](const QUrl&) {};
    views::Updater updater(std::move(u));

    TarnwickApp::Options options;
    options.launchArguments = std::vector<std::string> {"tarnwick"};
    // Hands over the monitor held by `memory`.
    options.makeMonitor = [&] { return std::move(memory.monitor); };
    // The dependencies sit behind a shared_ptr so the lambda can be copied into a std::function. A
    // second makeState call would receive dependencies already moved from.
    auto deps = std::make_shared<state::AppStateDependencies>(model.dependencies());
    options.makeState = [deps](monitor::ProcessMonitor&) { return std::make_unique<state::AppState>(std::move(*deps)); };
    options.settings = [&] { return model.settings(); };
    options.trayAvailable = true;
    // `updater` is declared before `app`, so it is destroyed after it and the pointer stays valid
    // for the app's whole life.
    options.updater = &updater;
    TarnwickApp app(std::move(options));

    app.openSettings();
    // Lets the newly opened window show and lay out before it is grabbed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(app.settingsWindow()->grab().save(shotPath(QStringLiteral("settings-window"))));

    QMenu* menu = app.trayIcon()->contextMenu();
    // The menu is popped up at a fixed point, so it is visible for grab(), and hidden again once
    // saved.
    menu->popup(QPoint(100, 100));
    QCoreApplication::processEvents();
    EXPECT_TRUE(menu->grab().save(shotPath(QStringLiteral("tray-menu"))));
    menu->hide();
    // Two sizes give the files tray-icon-22 and tray-icon-64.
    for (const int size : {22, 64})
        EXPECT_TRUE(app.trayIcon()->icon().pixmap(size).save(shotPath(QStringLiteral("tray-icon-%1").arg(size))));
    EXPECT_TRUE(QApplication::windowIcon().pixmap(128).save(shotPath(QStringLiteral("app-icon"))));

    // fetch answers within this call; processEvents lets the resulting window appear. Only a
    // visible top-level window titled "Software Update" is saved, then closed.
    updater.checkForUpdates();
    QCoreApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == QStringLiteral("Software Update")) {
            EXPECT_TRUE(w->grab().save(shotPath(QStringLiteral("update"))));
            w->close();
        }
    // Ends with Qt's default, quitting when the last window closes.
    QApplication::setQuitOnLastWindowClosed(true);
}
