#include "Tarnwick/LaunchFeedback.h"
#include "Tarnwick/TarnwickApp.h"

#include <QScreen>
#include <QWindow>
#include "Tarnwick/SettingsView.h"
#include "Tarnwick/engine/Demo.h"
#include "Tarnwick/views/Updater.h"

#include "InstalledCopy.h"
#include "ViewFakes.h"
#include "Tarnwick/platform/SingleInstance.h"
#include "support/PrivateBus.h"
#include "support/VirtualDisplay.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QTest>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstring>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

struct Launch {
    std::vector<std::string> arguments{"tarnwick"};
    bool updatesActive = true;
    std::optional<bool> checkOnLaunch; // absent: not stored
    bool tray = false;
    // Sets the disk, memory and other dependencies of the model before it starts.
    std::function<void(Harness&, state::AppStateDependencies&)> prepare;
};

// The application built on fakes: the model and monitor of the harnesses, the
// user settings and the updater's settings in a temporary file, a feed that
// only counts how often it is asked.
struct AppFixture {
    Harness model;
    MonitorHarness memory;
    int fetches = 0;
    int presented = 0;
    // The startup notices ended, with the window each was ended with.
    std::vector<std::pair<QString, platform::StartupNotice>> endedNotices;
    std::unique_ptr<views::Updater> updater;
    std::unique_ptr<TarnwickApp> app;

    AppFixture() : AppFixture(Launch()) {}
    explicit AppFixture(Launch setup)
    {
        if (setup.checkOnLaunch)
            model.settings()->setValue(QString::fromLatin1(views::Updater::checkOnLaunchKey), *setup.checkOnLaunch);

        views::Updater::Options u;
        views::BundleInfo bundle;
        bundle.installed = setup.updatesActive;
        bundle.version = QStringLiteral("1.0");
        bundle.feed = QStringLiteral("https://example.org/tarnwick/feed.json");
        u.bundle = bundle;
        u.settings = [this] { return model.settings(); };
        u.fetch = [this](const QUrl&, std::function<void(std::optional<QByteArray>)> done) {
            ++fetches;
            done(std::nullopt);
        };
        u.present = [this](const views::UpdateCheckResult&, bool) { ++presented; };
        u.openUrl = [](const QUrl&) {};
        updater = std::make_unique<views::Updater>(std::move(u));

        auto deps = model.dependencies(setup.arguments);
        deps.demo = engine::Demo::enabled(setup.arguments);
        if (setup.prepare)
            setup.prepare(model, deps);
        TarnwickApp::Options options;
        options.launchArguments = setup.arguments;
        options.makeMonitor = [this] { return std::move(memory.monitor); };
        options.makeState = [this, deps = std::make_shared<state::AppStateDependencies>(std::move(deps))](
                                monitor::ProcessMonitor&) {
            return std::make_unique<state::AppState>(std::move(*deps));
        };
        options.settings = [this] { return model.settings(); };
        options.trayAvailable = setup.tray;
        options.endStartupNotice = [this](QWidget& window, const platform::StartupNotice& notice) {
            endedNotices.emplace_back(window.objectName(), notice);
        };
        options.updater = updater.get();
        app = std::make_unique<TarnwickApp>(std::move(options));
    }
    ~AppFixture()
    {
        app.reset();
        updater.reset();
    }

    void closeMainWindow()
    {
        QPointer<MainView> window = app->mainWindow();
        ASSERT_TRUE(window);
        window->close();
        ASSERT_TRUE(waitFor([&] { return window.isNull(); }));
    }
};

} // namespace

TEST(TarnwickApp, StartsTheModelAndOpensTheMainWindowOnIt)
{
    AppFixture f;
    EXPECT_NE(std::find(f.model.log.begin(), f.model.log.end(), "monitor"), f.model.log.end());
    MainView* window = f.app->mainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tarnwick"));
    EXPECT_EQ(window->size(), QSize(1240, 800));
    EXPECT_EQ(window->minimumSize(), QSize(1000, 640));
    EXPECT_TRUE(window->isVisible());
}

TEST(TarnwickApp, MainWindowIsSingleAndEachOpeningChecksAgain)
{
    AppFixture f;
    EXPECT_EQ(f.fetches, 1);
    MainView* first = f.app->mainWindow();
    const state::AppState* model = &f.app->state();
    f.app->openMainWindow(); // already open: brought forward, nothing new
    EXPECT_EQ(f.app->mainWindow(), first);
    EXPECT_EQ(f.fetches, 1);

    f.closeMainWindow();
    EXPECT_EQ(f.app->mainWindow(), nullptr);
    f.app->openMainWindow();
    ASSERT_NE(f.app->mainWindow(), nullptr);
    EXPECT_EQ(f.fetches, 2);
    // The same model serves the new window.
    EXPECT_EQ(&f.app->state(), model);
}

TEST(TarnwickApp, ReopenedWindowStartsFromTheLaunchArgumentsAgain)
{
    Launch setup;
    setup.arguments = {"tarnwick", "--memory"};
    AppFixture f(setup);
    f.app->mainWindow()->setRoute(views::Route::overview());
    f.closeMainWindow();
    f.app->openMainWindow();
    EXPECT_EQ(f.app->mainWindow()->route(), views::Route::memory());
}

// The launch check runs only when updates are active, checking on launch is
// on and demo mode is off; the command works whenever updates are active.
TEST(TarnwickApp, LaunchCheckAndCheckForUpdatesCommand)
{
    struct Row {
        const char* name;
        bool active;
        std::optional<bool> checkOnLaunch;
        bool demo;
        int launchChecks;
        bool commandEnabled;
        int checksAfterCommand;
    };
    const Row rows[] = {
        {"all conditions hold", true, std::nullopt, false, 1, true, 2},
        {"check on launch stored true", true, true, false, 1, true, 2},
        {"updates inactive", false, true, false, 0, false, 0},
        {"check on launch off", true, false, false, 0, true, 1},
        {"demo mode", true, true, true, 0, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Launch launch;
        launch.updatesActive = row.active;
        launch.checkOnLaunch = row.checkOnLaunch;
        if (row.demo)
            launch.arguments.push_back("--demo");
        AppFixture f(launch);
        EXPECT_EQ(f.fetches, row.launchChecks);

        QAction* command = f.app->checkForUpdatesAction();
        EXPECT_EQ(command->text(), QStringLiteral("Check for Updates…"));
        EXPECT_EQ(command->isEnabled(), row.commandEnabled);
        // Triggered even when disabled (a shortcut racing the state): still nothing then.
        command->setEnabled(true);
        command->trigger();
        EXPECT_EQ(f.fetches, row.checksAfterCommand);
    }
}

TEST(TarnwickApp, SettingsWindowIsSingleAndReadsTheUserSettings)
{
    AppFixture f;
    f.model.settings()->setValue(QStringLiteral("largeFileMinMB"), 500);
    f.app->openSettings();
    auto* settings = qobject_cast<SettingsView*>(f.app->settingsWindow());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->thresholdPicker()->currentData().toInt(), 500);
    f.app->openSettings();
    EXPECT_EQ(f.app->settingsWindow(), settings);
}

// The settings belong to the main window (the desktop keeps them above it),
// and open whole on its screen, also where the main window hangs off it.
TEST(TarnwickApp, SettingsOpenTiedToTheMainWindowAndOnItsScreen)
{
    AppFixture f;
    MainView* main = f.app->mainWindow();
    ASSERT_NE(main, nullptr);
    const QRect room = main->QWidget::screen()->availableGeometry();
    for (QPoint at : {room.topLeft(), QPoint(room.right() - 200, room.bottom() - 100), QPoint(room.left() - 600, room.top())}) {
        SCOPED_TRACE(std::to_string(at.x()) + "," + std::to_string(at.y()));
        main->move(at);
        f.app->openSettings();
        QWidget* settings = f.app->settingsWindow();
        ASSERT_NE(settings, nullptr);
        ASSERT_NE(settings->windowHandle(), nullptr);
        EXPECT_EQ(settings->windowHandle()->transientParent(), main->windowHandle());
        EXPECT_TRUE(room.contains(settings->geometry())) << settings->geometry().x() << "," << settings->geometry().y()
                                                         << " " << settings->width() << "x" << settings->height();
        settings->close();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(f.app->settingsWindow(), nullptr);
    }
    // With the main window closed (opened from the tray) they still open, on the screen.
    f.closeMainWindow();
    f.app->openSettings();
    ASSERT_NE(f.app->settingsWindow(), nullptr);
    EXPECT_TRUE(room.contains(f.app->settingsWindow()->geometry()));
    QApplication::setQuitOnLastWindowClosed(true);
}

// The settings are a dialog (so the desktop keeps them above their owner),
// and Escape or Ctrl+W closes them.
TEST(TarnwickApp, SettingsAreADialogThatEscapeAndCtrlWClose)
{
    AppFixture f;
    MainView* main = f.app->mainWindow();
    ASSERT_NE(main, nullptr);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } closers[] = {{Qt::Key_Escape, Qt::NoModifier}, {Qt::Key_W, Qt::ControlModifier}};
    for (const auto& closer : closers) {
        SCOPED_TRACE(QKeySequence(closer.key | closer.modifiers).toString().toStdString());
        f.app->openSettings();
        QPointer<QWidget> settings = f.app->settingsWindow();
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->windowType(), Qt::Dialog);
        ASSERT_NE(settings->windowHandle(), nullptr);
        EXPECT_EQ(settings->windowHandle()->type(), Qt::Dialog);
        EXPECT_EQ(settings->windowHandle()->transientParent(), main->windowHandle());
        settings->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
        QTest::keyClick(settings, closer.key, closer.modifiers);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(settings.isNull());
        EXPECT_EQ(f.app->settingsWindow(), nullptr);
        EXPECT_TRUE(main->isVisible());
    }
}

namespace {

xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(const char* name)
{
    xcb_connection_t* c = x11Connection();
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// A window property of `window` on the X server of this process, as 32-bit values.
std::vector<uint32_t> windowProperty(WId window, const char* name)
{
    xcb_connection_t* c = x11Connection();
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window), atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    std::vector<uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

} // namespace

// Run on an X server by SettingsAreTransientForTheMainWindowOnX.
TEST(TarnwickApp, DISABLED_SettingsAreTransientForTheMainWindowHere)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_NE(x11Connection(), nullptr);
    AppFixture f;
    MainView* main = f.app->mainWindow();
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    f.app->openSettings();
    QWidget* settings = f.app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    EXPECT_EQ(windowProperty(settings->winId(), "WM_TRANSIENT_FOR"), std::vector<uint32_t> {uint32_t(main->winId())});
    const std::vector<uint32_t> types = windowProperty(settings->winId(), "_NET_WM_WINDOW_TYPE");
    EXPECT_NE(std::find(types.begin(), types.end(), atom("_NET_WM_WINDOW_TYPE_DIALOG")), types.end());
}

// The window manager keeps the settings above the main window only when they
// are marked transient for it: an X server's own record of the windows says so.
TEST(TarnwickApp, SettingsAreTransientForTheMainWindowOnX)
{
    VirtualDisplay x;
    if (!x.up())
        GTEST_SKIP() << "no Xvfb to show the windows on";
    expectPassesOnDisplay(x.name(), QStringLiteral("TarnwickApp.DISABLED_SettingsAreTransientForTheMainWindowHere"));
}

TEST(TarnwickApp, TrayMenuOpensTheMainWindow)
{
    Launch setup;
    setup.tray = true;
    AppFixture f(setup);
    QMenu* menu = f.app->trayIcon()->contextMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->actions().isEmpty());
    QAction* open = menu->actions().front();
    EXPECT_EQ(open->text(), QStringLiteral("Open Tarnwick"));

    f.closeMainWindow();
    open->trigger();
    ASSERT_NE(f.app->mainWindow(), nullptr);
    EXPECT_TRUE(f.app->mainWindow()->isVisible());
    QPointer<MainView> first = f.app->mainWindow();
    open->trigger(); // open already: the same window comes forward
    EXPECT_EQ(f.app->mainWindow(), first);
    QApplication::setQuitOnLastWindowClosed(true);
}

// The tray icon and the application icon are given by icon name and drawn
// from scalable art: sharp at every panel size and scale.
TEST(TarnwickApp, IconsHaveNamesAndScalableArt)
{
    Launch setup;
    setup.tray = true;
    AppFixture f(setup);
    const struct {
        int64_t available;
        const char* name;
    } levels[] = {
        {500'000'000'000, "tarnwick-tray-normal"},
        {80'000'000'000, "tarnwick-tray-warning"},
        {5'000'000'000, "tarnwick-tray-critical"},
    };
    for (const auto& level : levels) {
        SCOPED_TRACE(level.name);
        f.model.disk.available = level.available;
        f.app->state().tick();
        const QIcon icon = f.app->trayIcon()->icon();
        EXPECT_EQ(icon.name(), QString::fromLatin1(level.name));
        for (const int size : {16, 22, 44, 64, 128})
            EXPECT_EQ(icon.pixmap(QSize(size, size)).size(), QSize(size, size)) << size;
    }
    const QIcon application = QApplication::windowIcon();
    EXPECT_EQ(application.name(), QStringLiteral("tarnwick"));
    EXPECT_EQ(application.pixmap(QSize(256, 256)).size(), QSize(256, 256));
    QApplication::setQuitOnLastWindowClosed(true);
}

TEST(TarnwickApp, WithoutATrayTheLastWindowEndsTheApplication)
{
    AppFixture f;
    EXPECT_EQ(f.app->trayIcon(), nullptr);
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
}

TEST(TarnwickApp, TrayIconShowsTheFreeSpaceAndOpensThePanel)
{
    Launch setup;
    setup.tray = true;
    AppFixture f(setup);
    QSystemTrayIcon* tray = f.app->trayIcon();
    ASSERT_NE(tray, nullptr);
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    EXPECT_EQ(tray->toolTip(), QStringLiteral("500 GB"));
    f.model.disk.available = 5'000'000'000;
    f.app->state().tick();
    EXPECT_EQ(tray->toolTip(), QStringLiteral("5 GB"));
    EXPECT_FALSE(tray->icon().isNull());

    f.app->openPanel();
    ASSERT_NE(f.app->panel(), nullptr);
    EXPECT_TRUE(f.app->panel()->isVisible());
    QApplication::setQuitOnLastWindowClosed(true);
}

// A second launch of the installed program on the same bus hands "--scan" to
// the running copy and ends; the running copy shows its main window (closed
// before) and scans.
TEST(TarnwickApp, SecondLaunchEndsAndTheRunningCopyShowsItsWindow)
{
    TARNWICK_INSTALLED_COPY_ON_A_PRIVATE_BUS(copy, bus);
    Launch setup;
    setup.tray = true;
    AppFixture f(setup);
    platform::SingleInstance::Options onBus;
    onBus.bus = bus.connect(QStringLiteral("tarnwick-running-copy"));
    platform::SingleInstance instance(onBus);
    ASSERT_EQ(instance.claim({}), platform::SingleInstance::Role::running);
    f.app->listen(instance);
    f.closeMainWindow();
    auto scans = [&] {
        std::lock_guard lock(f.model.logMutex);
        return std::count(f.model.log.begin(), f.model.log.end(), "scan");
    };
    ASSERT_EQ(scans(), 0);

    TempDir tmp;
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QString::fromStdString(tmp.path()));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // What a launcher gives a launch to end its busy cursor with.
    env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), QStringLiteral("launcher-4242-host-tarnwick-0_TIME123456"));
    env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("token-4242"));
    second.setProcessEnvironment(env);
    second.start(QString::fromStdString(copy->program), {QStringLiteral("--scan")});
    ASSERT_TRUE(second.waitForStarted(5000));
    // This thread answers the second launch's call: wait with the event loop running.
    const bool ended = QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 15'000);
    if (!ended) {
        second.kill();
        second.waitForFinished(5000);
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_NE(f.app->mainWindow(), nullptr);
    EXPECT_TRUE(f.app->mainWindow()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return scans() == 1; }, 5000));
    // The running copy ends the launch's startup notification with its window.
    ASSERT_EQ(f.endedNotices.size(), 1u);
    EXPECT_EQ(f.endedNotices[0].first, QStringLiteral("main"));
    EXPECT_EQ(f.endedNotices[0].second.startupId, QStringLiteral("launcher-4242-host-tarnwick-0_TIME123456"));
    EXPECT_EQ(f.endedNotices[0].second.activationToken, QStringLiteral("token-4242"));
    QApplication::setQuitOnLastWindowClosed(true);
}

TEST(TarnwickApp, HandedOffArgumentsOpenTheWindowAndScan)
{
    AppFixture f;
    f.closeMainWindow();
    f.app->handOff({});
    ASSERT_NE(f.app->mainWindow(), nullptr);
    EXPECT_TRUE(f.app->mainWindow()->isVisible());
    EXPECT_FALSE(f.app->state().scanning());
    QPointer<MainView> open = f.app->mainWindow();
    f.app->handOff({QStringLiteral("--scan")});
    EXPECT_EQ(f.app->mainWindow(), open); // the open window comes forward
    EXPECT_TRUE(f.app->state().scanning());
    EXPECT_TRUE(f.endedNotices.empty()); // launches without a notice have nothing to end
    f.app->handOff({}, platform::StartupNotice {QStringLiteral("id_TIME5"), {}});
    ASSERT_EQ(f.endedNotices.size(), 1u);
    EXPECT_EQ(f.endedNotices[0].second.startupId, QStringLiteral("id_TIME5"));
}

// A click on the low-disk or the memory notification (as a notification
// server on the bus reports it) brings the main window forward, opened anew
// when it was closed, on the screen of its alert and with the server's token.
TEST(TarnwickApp, AClickOnANotificationShowsTheMainWindowOnItsScreen)
{
    PrivateBus bus;
    if (!bus.up())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    FakeNotificationServer server;
    ASSERT_TRUE(server.serve(bus.connect(QStringLiteral("tarnwick-notification-server"))));
    Launch setup;
    setup.prepare = [&](Harness& model, state::AppStateDependencies& deps) {
        model.disk.available = 5'000'000'000; // critical
        model.memory.pressure = 4;
        deps.notifier = platform::makeDesktopNotifier(bus.connect(QStringLiteral("tarnwick-app")));
        model.notifier = nullptr;
    };
    AppFixture f(setup);
    // The start-up tick posts both: 1 the disk's, 2 the memory's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.received.size() == 2; }, 5000));
    ASSERT_EQ(server.received[0].summary, QStringLiteral("Your disk is almost full"));
    for (const auto& posted : server.received)
        EXPECT_TRUE(posted.actions.contains(QStringLiteral("default"))) << posted.summary.toStdString();
    f.closeMainWindow();

    const struct {
        uint id;
        const char* token;
        views::Route route;
    } clicks[] = {
        {2, "token-2", views::Route::memory()}, // the window was closed: a new one
        {1, "", views::Route::overview()},      // the open one comes forward
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.id);
        f.endedNotices.clear();
        server.invoke(click.id, QStringLiteral("default"), QString::fromLatin1(click.token));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return f.app->mainWindow() && f.app->mainWindow()->route() == click.route; }, 5000));
        EXPECT_TRUE(f.app->mainWindow()->isVisible());
        if (*click.token) {
            ASSERT_EQ(f.endedNotices.size(), 1u);
            EXPECT_EQ(f.endedNotices[0].first, QStringLiteral("main"));
            EXPECT_EQ(f.endedNotices[0].second.activationToken, QString::fromLatin1(click.token));
            EXPECT_EQ(f.endedNotices[0].second.startupId, QString::fromLatin1(click.token));
        } else {
            EXPECT_TRUE(f.endedNotices.empty());
        }
    }
}

TEST(LaunchFeedback, StartupIdsGiveTheirTimeAndTheirRemoveMessage)
{
    EXPECT_EQ(startupIdTime(QStringLiteral("launcher-1-host-tarnwick-0_TIME123456")), 123456ul);
    EXPECT_EQ(startupIdTime(QStringLiteral("no time here")), 0ul);
    EXPECT_EQ(startupIdTime(QStringLiteral("_TIME12 more")), 0ul);
    EXPECT_EQ(startupRemoveMessage(QStringLiteral("plain_TIME1")), QByteArray("remove: ID=plain_TIME1"));
    EXPECT_EQ(startupRemoveMessage(QStringLiteral("with space \"q\"")), QByteArray("remove: ID=\"with space \\\"q\\\"\""));
}
