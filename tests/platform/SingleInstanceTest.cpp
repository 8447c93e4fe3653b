/*
 * Checks SingleInstance: the first claim becomes running, and a later claim hands its arguments
 * and StartupNotice to that copy, which emits them through activated. The claim travels over a
 * private D-Bus bus or, with noBus, over a named local socket. A later launch waits for an answer
 * that needs the running copy's event loop, so it runs on another thread or in a forked child
 * while this thread serves. Further tests cover reading the notice from the environment, its
 * platform-data form, and the default socket name.
 */
#include "Tarnwick/platform/SingleInstance.h"
#include "support/PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick::platform;
using tarnwick::test::PrivateBus;

namespace {

SingleInstance::Options onBus(QDBusConnection bus)
{
    SingleInstance::Options o;
    o.bus = bus;
    return o;
}

// noBus makes the claim use the named local socket even when a bus exists.
SingleInstance::Options onSocket(const std::string& name)
{
    SingleInstance::Options o;
    o.noBus = true;
    o.socketName = name;
    return o;
}

std::string uniqueSocketName()
{
    // The pid and rand keep names from clashing between test runs and between calls.
    return "tarnwick-test-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(&uniqueSocketName))
        + "-" + std::to_string(::rand());
}

} // namespace

TEST(SingleInstance, OnTheBusALaterLaunchHandsItsArgumentsToTheRunningCopy)
{
    PrivateBus bus;
    if (!bus.up())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    // Each copy gets its own connection, so the bus sees separate clients.
    SingleInstance first(onBus(bus.connect(QStringLiteral("tarnwick-first"))));
    QSignalSpy activated(&first, &SingleInstance::activated);
    ASSERT_EQ(first.claim({}), SingleInstance::Role::running);
    EXPECT_TRUE(bus.connect(QStringLiteral("tarnwick-look"))
                    .interface()
                    ->isServiceRegistered(QString::fromLatin1(SingleInstance::serviceName))
                    .value());

    // The later launch waits for the running copy's answer, which this
    // thread's event loop gives: the launch runs on a thread of its own.
    QDBusConnection secondBus = bus.connect(QStringLiteral("tarnwick-second"));
    // -1 means no answer yet; it is atomic because the other thread writes it.
    std::atomic<int> role {-1};
    std::thread later([&] {
        SingleInstance second(onBus(secondBus));
        role = int(second.claim({QStringLiteral("--scan")}, {QStringLiteral("id-1_TIME42"), QStringLiteral("token-1")}));
    });
    // qWaitFor keeps this thread's event loop turning for up to ten seconds, so the first copy can
    // answer the call.
    const bool answered = QTest::qWaitFor([&] { return role != -1; }, 10'000);
    // Joined before any ASSERT, so the thread never outlives the locals it captured by reference.
    later.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(role, int(SingleInstance::Role::handedOff));
    ASSERT_EQ(activated.count(), 1);
    // The first argument of activated is the argument list, the second the StartupNotice.
    EXPECT_EQ(activated.at(0).at(0).toStringList(), QStringList {QStringLiteral("--scan")});
    // The launch's startup notice goes with its arguments.
    EXPECT_EQ(activated.at(0).at(1).value<StartupNotice>(),
              (StartupNotice {QStringLiteral("id-1_TIME42"), QStringLiteral("token-1")}));
}

TEST(SingleInstance, WhenTheRunningCopyIsGoneTheNextLaunchRuns)
{
    PrivateBus bus;
    if (!bus.up())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    {
        SingleInstance first(onBus(bus.connect(QStringLiteral("tarnwick-gone"))));
        ASSERT_EQ(first.claim({}), SingleInstance::Role::running);
    }
    SingleInstance next(onBus(bus.connect(QStringLiteral("tarnwick-next"))));
    EXPECT_EQ(next.claim({}), SingleInstance::Role::running);
}

TEST(SingleInstance, WithoutABusALocalSocketServes)
{
    const std::string name = uniqueSocketName();
    SingleInstance first(onSocket(name));
    QSignalSpy activated(&first, &SingleInstance::activated);
    ASSERT_EQ(first.claim({}), SingleInstance::Role::running);

    // The later launch blocks until the running copy has taken its arguments,
    // so it runs in a child process while this one serves.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child exits 0 only if it handed off, which the parent reads back from its status.
    if (child == 0) {
        SingleInstance second(onSocket(name));
        const auto role = second.claim({QStringLiteral("--scan"), QString::fromUtf8("caf\u00e9")},
                                       {QStringLiteral("id-2_TIME7"), QString()});
        ::_exit(role == SingleInstance::Role::handedOff ? 0 : 1);
    }
    // wait runs the event loop so the socket server can accept the child's connection.
    ASSERT_TRUE(activated.wait(5000));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(activated.at(0).at(0).toStringList(), (QStringList {QStringLiteral("--scan"), QString::fromUtf8("caf\u00e9")}));
    EXPECT_EQ(activated.at(0).at(1).value<StartupNotice>(), (StartupNotice {QStringLiteral("id-2_TIME7"), QString()}));

    // Another user's launch is not heard.
    const pid_t stranger = ::fork();
    ASSERT_GE(stranger, 0);
    if (stranger == 0) {
        // As root, the child drops to uid and gid 65534 before claiming; exit code 2 means that
        // change failed.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        SingleInstance second(onSocket(name));
        ::_exit(second.claim({QStringLiteral("--scan")}) == SingleInstance::Role::handedOff ? 0 : 1);
    }
    // Without root the child stays this user, so its result proves nothing; it is reaped and the
    // test skips.
    if (::getuid() != 0) {
        ::waitpid(stranger, &status, 0);
        GTEST_SKIP() << "another user's launch needs root to set up";
    }
    // The pause keeps the event loop running, so a wrongly accepted connection would show up as a
    // second activation.
    QTest::qWait(300);
    ASSERT_EQ(::waitpid(stranger, &status, 0), stranger);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1); // not handed off: it runs on its own
    EXPECT_EQ(activated.count(), 1);
}

TEST(SingleInstance, TheStartupNoticeIsReadFromTheEnvironment)
{
    // Both variables are saved and restored only if they were set; the test ends with both unset,
    // so unset ones stay unset.
    const QByteArray id = qgetenv("DESKTOP_STARTUP_ID"), token = qgetenv("XDG_ACTIVATION_TOKEN");
    qputenv("DESKTOP_STARTUP_ID", "launcher-9_TIME99");
    qunsetenv("XDG_ACTIVATION_TOKEN");
    EXPECT_EQ(StartupNotice::fromEnvironment(), (StartupNotice {QStringLiteral("launcher-9_TIME99"), QString()}));
    EXPECT_FALSE(StartupNotice::fromEnvironment().empty());
    qunsetenv("DESKTOP_STARTUP_ID");
    qputenv("XDG_ACTIVATION_TOKEN", "token-9");
    EXPECT_EQ(StartupNotice::fromEnvironment(), (StartupNotice {QString(), QStringLiteral("token-9")}));
    qunsetenv("XDG_ACTIVATION_TOKEN");
    EXPECT_TRUE(StartupNotice::fromEnvironment().empty());
    // Over the bus the notice travels under the desktop's own keys.
    const StartupNotice both {QStringLiteral("a b"), QStringLiteral("t")};
    // toPlatformData and fromPlatformData must round-trip, including a space in the id.
    EXPECT_EQ(StartupNotice::fromPlatformData(both.toPlatformData()), both);
    EXPECT_EQ(both.toPlatformData().value(QStringLiteral("desktop-startup-id")).toString(), QStringLiteral("a b"));
    EXPECT_EQ(both.toPlatformData().value(QStringLiteral("activation-token")).toString(), QStringLiteral("t"));
    if (!id.isNull())
        qputenv("DESKTOP_STARTUP_ID", id);
    if (!token.isNull())
        qputenv("XDG_ACTIVATION_TOKEN", token);
}

TEST(SingleInstance, DefaultSocketNameIsPerUserAndDisplay)
{
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY"), x = qgetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    // With WAYLAND_DISPLAY unset, the name is built from DISPLAY; once it is set, it takes
    // precedence.
    qputenv("DISPLAY", ":7");
    EXPECT_EQ(SingleInstance::defaultSocketName(), "tarnwick-" + std::to_string(::getuid()) + "-:7");
    qputenv("WAYLAND_DISPLAY", "wayland-1");
    EXPECT_EQ(SingleInstance::defaultSocketName(), "tarnwick-" + std::to_string(::getuid()) + "-wayland-1");
    qputenv("WAYLAND_DISPLAY", wayland);
    qputenv("DISPLAY", x);
}
