#include "Tarnwick/platform/BootTimer.h"
#include "Tarnwick/platform/Bundle.h"
#include "Tarnwick/platform/Clock.h"
#include "Tarnwick/platform/Notifier.h"
#include "support/Fixture.h"
#include "support/PrivateBus.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>
#include <time.h>

using namespace tarnwick::platform;
using namespace tarnwick::test;

TEST(Bundle, InstalledPrefixNeedsTheProgramAndItsDesktopEntry)
{
    TempDir tmp;
    writeFile(tmp / "usr/bin/tarnwick", "");
    writeFile(tmp / "usr/share/applications/tarnwick.desktop", "[Desktop Entry]\n");
    writeFile(tmp / "build/bin/tarnwick", "");
    writeFile(tmp / "odd/bin/tarnwick", "");
    makeDir(tmp / "odd/share/applications/tarnwick.desktop"); // a folder is no desktop entry

    EXPECT_EQ(installedPrefix(tmp / "usr/bin/tarnwick"), tmp / "usr");
    EXPECT_EQ(installedPrefix(tmp / "build/bin/tarnwick"), std::nullopt);
    EXPECT_EQ(installedPrefix(tmp / "odd/bin/tarnwick"), std::nullopt);
    EXPECT_EQ(installedPrefix(tmp / "usr/bin/tarnwick-other"), std::nullopt);
    EXPECT_EQ(installedPrefix(tmp / "usr/sbin/tarnwick"), std::nullopt);
    // The test program itself is not installed.
    EXPECT_FALSE(runningFromInstalledBundle());
}

TEST(Clock, BootTimeCountsAtLeastAsMuchAsMonotonicTime)
{
    timespec mono {};
    ::clock_gettime(CLOCK_MONOTONIC, &mono);
    const auto first = systemClock().sinceBoot();
    const auto second = systemClock().sinceBoot();
    EXPECT_GE(second, first);
    EXPECT_GE(first, std::chrono::seconds(mono.tv_sec) + std::chrono::nanoseconds(mono.tv_nsec));
}

TEST(BootTimer, FiresOnceAfterItsDelayAndNotWhenStopped)
{
    BootTimer timer;
    int fired = 0;
    QObject::connect(&timer, &BootTimer::timeout, [&] { ++fired; });
    QElapsedTimer elapsed;
    elapsed.start();
    timer.start(std::chrono::milliseconds(30));
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, 5000));
    EXPECT_GE(elapsed.elapsed(), 29);
    QTest::qWait(60);
    EXPECT_EQ(fired, 1); // single shot

    timer.start(std::chrono::milliseconds(20));
    timer.stop();
    QTest::qWait(60);
    EXPECT_EQ(fired, 1);

    timer.start(std::chrono::nanoseconds(0)); // no delay still fires
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired == 2; }, 5000));
}

TEST(Notifier, WithoutANotificationServerNothingIsPostedAndNothingFails)
{
    // Each test runs in a process of its own: this bus address is the one used.
    TempDir tmp;
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + QByteArray::fromStdString(tmp / "no-bus"));
    auto notifier = makeDesktopNotifier();
    notifier->requestPermission();
    notifier->post("disk-warning", "Disk space is getting low", "1 GB available.");
    notifier->post("disk-warning", "Disk space is getting low", "1 GB available.");
    QTest::qWait(20);
    SUCCEED();
}

// A click on a notification reaches the notifier that posted it, with the
// token the server sent ahead of it; clicks on other programs' notifications
// and other actions don't.
TEST(Notifier, AClickOnAPostedNotificationIsReportedWithItsToken)
{
    PrivateBus bus;
    if (!bus.up())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    FakeNotificationServer server;
    ASSERT_TRUE(server.serve(bus.connect(QStringLiteral("notification-server"))));
    auto notifier = makeDesktopNotifier(bus.connect(QStringLiteral("notifier")));
    std::vector<std::pair<std::string, std::string>> clicks;
    notifier->onActivated([&](const std::string& key, const std::string& token) { clicks.emplace_back(key, token); });

    notifier->post("disk-critical", "Your disk is almost full", "Only 1 GB left.");
    notifier->post("mem-critical", "Memory pressure is critical", "Quit heavy apps.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.received.size() == 2; }, 5000));
    for (const auto& n : server.received) {
        SCOPED_TRACE(n.summary.toStdString());
        ASSERT_EQ(n.actions.size(), 2);
        EXPECT_EQ(n.actions[0], QStringLiteral("default"));
        EXPECT_FALSE(n.actions[1].isEmpty());
    }

    // The server sends its signals in order: a click on notification 2 after
    // each case tells when the case's own signals have been heard.
    const std::pair<std::string, std::string> marker {"mem-critical", "marker"};
    const struct {
        uint id;
        const char* action;
        const char* token;
        std::vector<std::pair<std::string, std::string>> reported;
    } cases[] = {
        {1, "default", "token-1", {{"disk-critical", "token-1"}}},
        {2, "default", "", {{"mem-critical", ""}}},
        {7, "default", "token-7", {}},     // another program's notification
        {1, "snooze", "token-snooze", {}}, // not the click
        {1, "default", "", {{"disk-critical", ""}}}, // the token went with the action before
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.action);
        clicks.clear();
        server.invoke(c.id, QString::fromLatin1(c.action), QString::fromLatin1(c.token));
        server.invoke(2, QStringLiteral("default"), QString::fromStdString(marker.second));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !clicks.empty() && clicks.back() == marker; }, 5000));
        clicks.pop_back();
        EXPECT_EQ(clicks, c.reported);
    }
}
