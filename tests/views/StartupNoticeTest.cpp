// A second launch from a desktop launcher on a real X server: the launcher's
// busy cursor ends when the running copy shows its window, not never.
#include "InstalledCopy.h"

#include "Tarnwick/platform/SingleInstance.h"
#include "support/Fixture.h"
#include "support/VirtualDisplay.h"

#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstring>
#include <map>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Interns the name with only_if_exists set to 0, so the server creates the atom if it does not
// exist yet. A failed request gives a null reply and XCB_ATOM_NONE; the reply is allocated by xcb
// and freed here.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// Listens on the root window as a launcher does, and puts together the
// startup-notification messages sent there (pieces of 20 bytes per window).
class StartupListener {
public:
    // Opens a connection of its own to the given display, separate from any connection the test
    // process already has.
    explicit StartupListener(const QString& display)
    {
        connection_ = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        // On a failed connection it returns with root_ and the atoms left at zero; up() reports
        // the failure.
        if (xcb_connection_has_error(connection_))
            return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // A client message sent to the root with an event mask is delivered only to clients that
        // selected that mask; selecting property-change events on the root is how this listener
        // receives the startup messages.
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        begin_ = atom(connection_, "_NET_STARTUP_INFO_BEGIN");
        more_ = atom(connection_, "_NET_STARTUP_INFO");
        // Flushed so the event mask is in place on the server before any launch starts; messages
        // sent earlier would be lost.
        xcb_flush(connection_);
    }
    ~StartupListener() { xcb_disconnect(connection_); }
    bool up() const { return connection_ && !xcb_connection_has_error(connection_); }
    xcb_connection_t* connection() const { return connection_; }

    // Reads what arrived; the whole messages so far, with the window each came from.
    void read()
    {
        // Drains the events already queued without blocking; the caller polls in a loop.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // The top bit is set on events delivered through SendEvent, which is how these
            // messages arrive, so it is masked off before comparing.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (m->format == 8 && (m->type == begin_ || m->type == more_)) {
                    // Pieces collect per sending window, so messages from two windows arriving
                    // interleaved stay apart.
                    QByteArray& partial = partial_[m->window];
                    // A BEGIN piece starts a new message and drops anything left over from that
                    // window.
                    if (m->type == begin_)
                        partial.clear();
                    const char* data = reinterpret_cast<const char*>(m->data.data8);
                    // strnlen stops at the first NUL, so a piece shorter than 20 bytes ends the
                    // message: 45 bytes arrive as 20 + 20 + 5, and the third piece completes it. A
                    // message whose length is a multiple of 20 ends with a piece of length 0.
                    const size_t length = strnlen(data, 20);
                    partial.append(data, qsizetype(length));
                    if (length < 20) {
                        messages.emplace_back(m->window, partial);
                        partial.clear();
                    }
                }
            }
            // Every polled event is freed, whatever its type.
            std::free(event);
        }
    }

    // Reads up to 1024 32-bit units (4096 bytes) of any type as raw bytes; a missing window or
    // property gives an empty array.
    QByteArray property(xcb_window_t window, const char* name)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, atom(connection_, name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        QByteArray value;
        if (reply)
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        std::free(reply);
        return value;
    }

    // Completed messages in arrival order, each paired with the window that sent it; never
    // cleared.
    std::vector<std::pair<xcb_window_t, QByteArray>> messages;

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t begin_ = 0, more_ = 0;
    std::map<xcb_window_t, QByteArray> partial_;
};

} // namespace

TEST(StartupNotice, ASecondLaunchWithAStartupIdIsEndedByTheRunningCopysWindow)
{
    TARNWICK_INSTALLED_COPY_ON_A_PRIVATE_BUS(copy, bus);
    VirtualDisplay x;
    if (!x.up())
        GTEST_SKIP() << "no Xvfb to launch on";
    // The listener is connected before any launch, so no message sent later is missed.
    StartupListener launcher(x.name());
    ASSERT_TRUE(launcher.up());

    TempDir tmp;
    const QProcessEnvironment env = desktopSession(tmp.path(), bus.address(), x.name());

    QProcess running;
    running.setProcessEnvironment(env);
    running.start(QString::fromStdString(copy->program), {QStringLiteral("--demo")});
    ASSERT_TRUE(running.waitForStarted(5000));
    QDBusConnection look = bus.connect(QStringLiteral("tarnwick-look"));
    // Waits until the first copy owns the single-instance name on the bus, or stops early if it
    // exits; the assertion after it tells the two outcomes apart.
    const bool claimed = QTest::qWaitFor(
        [&] {
            return look.interface()->isServiceRegistered(QString::fromLatin1(platform::SingleInstance::serviceName)).value()
                || running.state() == QProcess::NotRunning;
        },
        15'000);
    ASSERT_TRUE(claimed && running.state() == QProcess::Running);

    // Only the exact bytes of this id matter: both the remove message and the window property are
    // compared against it.
    const QString id = QStringLiteral("launcher-4242-test-tarnwick-0_TIME31337");
    QProcessEnvironment launch = env;
    launch.insert(QStringLiteral("DESKTOP_STARTUP_ID"), id);
    QProcess second;
    second.setProcessEnvironment(launch);
    // The second launch gets no arguments but carries the startup id in its environment; exit code
    // 0 means it handed off to the running copy.
    second.start(QString::fromStdString(copy->program), {});
    ASSERT_TRUE(second.waitForStarted(5000));
    ASSERT_TRUE(second.waitForFinished(15'000));
    EXPECT_EQ(second.exitCode(), 0); // handed off

    // The id has no spaces or quotes, so it appears unquoted after "ID=".
    const QByteArray removal = "remove: ID=" + id.toUtf8();
    QElapsedTimer waited;
    waited.start();
    // Returns the window that sent the matching message, or 0 while none has; no X window has the
    // id 0.
    auto removed = [&] {
        for (const auto& [window, message] : launcher.messages)
            if (message == removal)
                return window;
        return xcb_window_t(0);
    };
    // Polls for up to 15 s, reading every 50 ms; qWait keeps Qt's event loop running meanwhile.
    while (!removed() && waited.elapsed() < 15'000) {
        launcher.read();
        QTest::qWait(50);
    }
    const xcb_window_t window = removed();
    // The window that came forward carries the launch's id (its time, for
    // focus-stealing prevention).
    const QByteArray carried = window ? launcher.property(window, "_NET_STARTUP_ID") : QByteArray();
    // The running copy is stopped before the assertions, which return from the test as soon as one
    // fails.
    running.kill();
    running.waitForFinished(5000);
    ASSERT_NE(window, 0u) << "the running copy never ended the launch's startup notification";
    EXPECT_EQ(carried, id.toUtf8());
}
