#include "Tarnwick/platform/BootTimer.h"
#include "Tarnwick/platform/Bundle.h"
#include "Tarnwick/platform/Clock.h"
#include "Tarnwick/platform/Notifier.h"
#include "support/Fixture.h"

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
