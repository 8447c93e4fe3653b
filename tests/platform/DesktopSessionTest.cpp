// The programs that the running desktop itself names for the session: the
// display server, the window manager, the tray host and the notification
// server, whatever they are called. A fake desktop on a private X server and
// a private bus names plain `sleep` processes for each role.
#include "Tarnwick/platform/DesktopSession.h"
#include "Tarnwick/platform/Processes.h"
#include "support/PrivateBus.h"
#include "support/VirtualDisplay.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unistd.h>

using namespace tarnwick::platform;
using tarnwick::test::PrivateBus;
using tarnwick::test::VirtualDisplay;

namespace {

// A process to stand for a program the table doesn't know.
class Sleeper {
public:
    Sleeper() { process_.start(QStringLiteral("sleep"), {QStringLiteral("120")}); }
    ~Sleeper()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    int32_t pid() const { return static_cast<int32_t>(process_.processId()); }

private:
    QProcess process_;
};

// A client of the X server that plays the window manager and the tray, each
// window's _NET_WM_PID naming the process it stands for.
class FakeDesktop {
public:
    explicit FakeDesktop(const QString& display)
    {
        connection_ = xcb_connect(display.toUtf8().constData(), nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~FakeDesktop() { xcb_disconnect(connection_); }
    bool up() const { return !xcb_connection_has_error(connection_); }

    void becomeWindowManager(int32_t pid)
    {
        const xcb_window_t check = window(pid);
        const xcb_atom_t property = atom("_NET_SUPPORTING_WM_CHECK");
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, check, property, XCB_ATOM_WINDOW, 32, 1, &check);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, property, XCB_ATOM_WINDOW, 32, 1, &check);
        xcb_flush(connection_);
    }

    // A tray whose selection window carries no _NET_WM_PID (pid 0), as
    // tint2's: the process is the X client that made the window.
    void becomeTray(int32_t pid)
    {
        const xcb_window_t owner = window(pid);
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(connection_, owner, selection, XCB_CURRENT_TIME);
        // A new tray tells the root window, as the system tray protocol asks.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = root_;
        message.type = atom("MANAGER");
        message.data.data32[0] = XCB_CURRENT_TIME;
        message.data.data32[1] = selection;
        message.data.data32[2] = owner;
        xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    xcb_window_t window(int32_t pid)
    {
        const xcb_window_t id = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const uint32_t value = static_cast<uint32_t>(pid);
        if (pid != 0)
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                                &value);
        return id;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
};

bool holds(const SessionPrograms& programs, int64_t pid, SessionRole role)
{
    return std::any_of(programs.begin(), programs.end(), [&](const SessionProgram& p) {
        return p.pid == pid && p.role == role
            && p.startTime == Processes().stat(static_cast<int32_t>(pid)).value_or(ProcessStat{}).startTime;
    });
}

// Collects what a watcher reports, from its thread.
struct Reports {
    std::mutex mutex;
    std::vector<SessionPrograms> all;
    void add(SessionPrograms programs)
    {
        const std::lock_guard lock(mutex);
        all.push_back(std::move(programs));
    }
    // Waits (events processed) until the latest report satisfies `done`.
    template <typename Done>
    bool waitFor(Done done)
    {
        const QDeadlineTimer deadline(20'000);
        while (!deadline.hasExpired()) {
            {
                const std::lock_guard lock(mutex);
                if (!all.empty() && done(all.back()))
                    return true;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            ::usleep(10'000);
        }
        return false;
    }
};

// A private X server and bus with a client that plays the desktop.
class FakeDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!display.up() || !bus.up())
            GTEST_SKIP() << "no Xvfb or dbus-daemon to stand for a desktop";
        desktop = std::make_unique<FakeDesktop>(display.name());
        ASSERT_TRUE(desktop->up());
    }
    DesktopPlaces places() const { return {display.name().toStdString(), "", bus.address().toStdString()}; }

    VirtualDisplay display;
    PrivateBus bus;
    std::unique_ptr<FakeDesktop> desktop;
};

} // namespace

TEST_F(FakeDesktopTest, TheDesktopNamesItsProgramsWhateverTheyAreCalled)
{
    Sleeper wm, tray;
    desktop->becomeWindowManager(wm.pid());
    desktop->becomeTray(tray.pid());
    QDBusConnection server = bus.connect(QStringLiteral("notifications"));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));

    const SessionPrograms programs = readSessionPrograms(places());
    EXPECT_TRUE(holds(programs, display.pid(), SessionRole::displayServer));
    EXPECT_TRUE(holds(programs, wm.pid(), SessionRole::windowManager));
    EXPECT_TRUE(holds(programs, tray.pid(), SessionRole::trayHost));
    EXPECT_TRUE(holds(programs, ::getpid(), SessionRole::notificationServer));
    EXPECT_EQ(programs.size(), 4u);
}

TEST_F(FakeDesktopTest, TheWatcherFollowsANewOwner)
{
    Sleeper firstWm, secondWm, tray;
    desktop->becomeWindowManager(firstWm.pid());

    Reports reports;
    DesktopSessionWatcher watcher(places(), [&](SessionPrograms programs) { reports.add(std::move(programs)); });
    EXPECT_TRUE(reports.waitFor([&](const SessionPrograms& p) {
        return holds(p, display.pid(), SessionRole::displayServer) && holds(p, firstWm.pid(), SessionRole::windowManager);
    }));

    // Another window manager takes over, a tray starts, a notification server appears.
    desktop->becomeWindowManager(secondWm.pid());
    EXPECT_TRUE(reports.waitFor([&](const SessionPrograms& p) {
        return holds(p, secondWm.pid(), SessionRole::windowManager) && !holds(p, firstWm.pid(), SessionRole::windowManager);
    }));
    desktop->becomeTray(tray.pid());
    EXPECT_TRUE(reports.waitFor([&](const SessionPrograms& p) { return holds(p, tray.pid(), SessionRole::trayHost); }));
    QDBusConnection server = bus.connect(QStringLiteral("notifications"));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
    EXPECT_TRUE(reports.waitFor(
        [&](const SessionPrograms& p) { return holds(p, ::getpid(), SessionRole::notificationServer); }));
    server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    EXPECT_TRUE(reports.waitFor(
        [&](const SessionPrograms& p) { return !holds(p, ::getpid(), SessionRole::notificationServer); }));
}

// No X server, no bus: nothing is named, nothing waits.
TEST(DesktopSession, AnAbsentDesktopNamesNothing)
{
    const DesktopPlaces places{":4093", "/nonexistent/wayland-0", "unix:path=/nonexistent/bus"};
    EXPECT_TRUE(readSessionPrograms(places).empty());
    Reports reports;
    {
        DesktopSessionWatcher watcher(places, [&](SessionPrograms programs) { reports.add(std::move(programs)); });
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
    EXPECT_TRUE(reports.all.empty());
}

TEST_F(FakeDesktopTest, ATrayWindowWithoutItsPidIsNamedByTheClientThatMadeIt)
{
    desktop->becomeTray(0); // the window is this test's own, without _NET_WM_PID
    const SessionPrograms programs = readSessionPrograms(places());
    EXPECT_TRUE(holds(programs, ::getpid(), SessionRole::trayHost));
}
