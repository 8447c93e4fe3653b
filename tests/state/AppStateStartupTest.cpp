/*
 * Tests the model's start-up sequence, its periodic tick and the settings readers, using Harness
 * fakes. The fakes log each dependency call into h.log, drive time through h.scheduler->advance
 * and h.clock, and record every posted notification. The start-up expectations fix the order of
 * logged calls with and without --demo and --scan. The tick tests show that each alert key is
 * posted at most once per its own interval, that text depends on the figures, and that alerts can
 * be switched off while the disk is still refreshed. The last tests cover how stored settings are
 * parsed, and a real ProcessMonitor feeding the memory figures the tick reads.
 */
#include "StateFakes.h"

#include "Tarnwick/engine/Demo.h"
#include "Tarnwick/monitor/ProcessMonitor.h"

#include "Tarnwick/state/Settings.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

TEST(AppStateStartup, RunsInOrderWithAndWithoutDemoAndScan)
{
    // Each case lists the logged calls expected for the given arguments. The first argument is the
    // program's name, so only later ones count as options.
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> expected;
    } cases[] = {
        {{"tarnwick"}, {"disk", "monitor", "permission", "disk"}},
        // The scan's completion reads the disk again.
        {{"tarnwick", "--scan"}, {"disk", "monitor", "permission", "disk", "scan", "disk"}},
        // Demo mode: the tick sets the fixed figures and reads no volume.
        {{"tarnwick", "--demo"}, {"disk", "monitor", "demo items", "permission"}},
        {{"tarnwick", "--demo", "--scan"}, {"disk", "monitor", "demo items", "permission", "scan", "disk"}},
        // The program's own name is not an argument.
        {{"--scan"}, {"disk", "monitor", "permission", "disk"}},
    };
    // A fresh harness per case keeps logs and timers apart.
    for (const Case& c : cases) {
        Harness h;
        auto deps = h.dependencies(c.arguments);
        auto& app = h.start(std::move(deps));
        // The result is not checked. Without --scan, scanning() is already false; with it, this
        // waits for the completion's second disk read.
        waitFor([&] { return !app.scanning(); });
        EXPECT_EQ(h.log, c.expected) << c.arguments.back();
        // Every mode schedules exactly one repeating timer, of 10 seconds.
        EXPECT_EQ(h.scheduler->repeating, std::vector<double> {10.0});
    }
}

TEST(AppStateStartup, DemoModeShowsTheSampleListsAndFixedDiskFigures)
{
    Harness h;
    auto deps = h.dependencies({"tarnwick", "--demo"});
    deps.demoItems = {}; // the real sample data
    auto& app = h.start(std::move(deps));
    // The sample lists are built with the harness clock, so they match a fresh call with the same
    // clock.
    EXPECT_EQ(app.items(), engine::Demo::items([&] { return h.clock.now(); }));
    EXPECT_EQ(app.scannedCategories().size(), 4u);
    EXPECT_EQ(app.lastScan(), std::optional<engine::TimePoint>(h.clock.now()));
    // Fixed demo figures, independent of the fake disk.
    EXPECT_EQ(app.disk().total, 494'000'000'000);
    EXPECT_EQ(app.disk().available, 11'400'000'000);
    EXPECT_EQ(app.disk().free, 9'800'000'000);

    // Cleaning deletes nothing, even with no items.
    app.clean({}, true);
    // With an empty selection, demo mode still answers with its toast and never enters the
    // cleaning state.
    EXPECT_EQ(app.toast(), std::optional<std::string>("Demo mode — nothing was deleted."));
    EXPECT_FALSE(app.cleaning());

    // Every tick resets the figures; no notification is ever posted.
    h.disk.available = 1;
    // Critical memory and an almost empty disk are set on the fakes, then an hour of ticks runs;
    // the demo figures and the empty notification list show the ticks ignored both.
    h.memory.pressure = 4;
    h.scheduler->advance(3600);
    EXPECT_EQ(app.disk().available, 11'400'000'000);
    EXPECT_TRUE(h.notifier->posted.empty());
}

TEST(AppStateStartup, OutsideAnInstalledProgramNothingIsAskedOrPosted)
{
    // Without an installed bundle, the model neither asks for permission nor posts, even with a
    // critical disk and memory after six ticks. The disk figures are still read from the fake.
    Harness h;
    auto deps = h.dependencies();
    deps.installedBundle = false;
    h.disk.available = 1'000'000'000; // critical
    h.memory.pressure = 4;
    auto& app = h.start(std::move(deps));
    h.scheduler->advance(60);
    EXPECT_EQ(std::count(h.log.begin(), h.log.end(), "permission"), 0);
    EXPECT_TRUE(h.notifier->posted.empty());
    EXPECT_EQ(app.disk().available, 1'000'000'000);
}

TEST(AppStateTick, PostsEachAlertAtMostOncePerIntervalAtItsBoundary)
{
    struct Case {
        int64_t total;
        int64_t available;
        int32_t pressure;
        std::string key;
        double interval;
    } cases[] = {
        {200'000'000'000, 20'000'000'000, 1, "disk-warning", 21'600},
        {200'000'000'000, 5'000'000'000, 1, "disk-critical", 3'600},
        {1'000'000'000'000, 500'000'000'000, 4, "mem-critical", 1'800},
    };
    for (const Case& c : cases) {
        Harness h;
        h.disk.total = c.total;
        h.disk.available = c.available;
        h.memory.pressure = c.pressure;
        h.start(h.dependencies());
        // The tick run during start-up posts the first alert at time zero.
        ASSERT_EQ(h.notifier->posted.size(), 1u) << c.key; // the tick during start-up
        EXPECT_EQ(h.notifier->posted[0].key, c.key);

        // Ticks fire every 10 s, so the last one here lands 10 s before the interval ends, and
        // posts nothing.
        h.scheduler->advance(c.interval - 10); // ticks every 10 s up to one before the boundary
        EXPECT_EQ(h.notifier->posted.size(), 1u) << c.key;
        // One nanosecond short of the interval still waits; exactly the interval posts.
        h.clock.boot += std::chrono::seconds(10) - std::chrono::nanoseconds(1);
        // Only the boot reading moves by 10 s − 1 ns, so 3,599.999999999 s have passed for
        // disk-critical; one more nanosecond makes exactly 3,600 s, and the second post shows the
        // boundary itself counts.
        h.app->tick();
        EXPECT_EQ(h.notifier->posted.size(), 1u) << c.key;
        h.clock.boot += std::chrono::nanoseconds(1);
        h.app->tick();
        EXPECT_EQ(h.notifier->posted.size(), 2u) << c.key;
    }
}

TEST(AppStateTick, TextsAndOrderOfTheNotifications)
{
    Harness h;
    // 5 GB left is critical, and pressure 4 with 3,200,000,000 bytes of swap is shown as "3.2 GB".
    // Both post during start-up, disk before memory.
    h.disk.available = 5'000'000'000;
    h.memory.pressure = 4;
    h.memory.swapUsed = 3'200'000'000;
    h.start(h.dependencies());
    EXPECT_EQ(h.notifier->posted,
              (std::vector<Posted> {
                  {"disk-critical", "Your disk is almost full",
                   "Only 5 GB left. The system slows down and apps can fail to save. Open Tarnwick to free space."},
                  {"mem-critical", "Memory pressure is critical",
                   "Your computer is swapping heavily (3.2 GB swap). Quit heavy apps in Tarnwick › Memory."},
              }));

    // Under pressure without swapping (no swap in use): short of memory, no "Zero KB swap".
    Harness noSwap;
    // With pressure 4 and zero swap, the memory text drops the swap figure.
    noSwap.memory.pressure = 4;
    noSwap.memory.swapUsed = 0;
    noSwap.start(noSwap.dependencies());
    EXPECT_EQ(noSwap.notifier->posted,
              (std::vector<Posted> {{"mem-critical", "Memory pressure is critical",
                                     "Your computer is short of memory. Quit heavy apps in Tarnwick › Memory."}}));

    // From warning to critical: the critical alert has its own throttle.
    Harness w;
    // 20 GB free posts the warning. After dropping to 9 GB, the next tick posts disk-critical,
    // whose throttle is separate from the warning's.
    w.disk.total = 200'000'000'000;
    w.disk.available = 20'000'000'000;
    w.start(w.dependencies());
    EXPECT_EQ(w.notifier->posted, (std::vector<Posted> {{"disk-warning", "Disk space is getting low", "20 GB available."}}));
    w.disk.available = 9'000'000'000;
    w.scheduler->advance(10);
    ASSERT_EQ(w.notifier->posted.size(), 2u);
    EXPECT_EQ(w.notifier->posted[1].key, "disk-critical");
}

// A click on a posted notification is announced with its key and the
// desktop's activation token, for the windows to come forward.
TEST(AppStateTick, AClickOnANotificationIsAnnounced)
{
    // 5 GB free and pressure 4 make the start-up tick post both critical alerts, whose keys the
    // clicks below name.
    Harness h;
    h.disk.available = 5'000'000'000;
    h.memory.pressure = 4;
    auto& app = h.start(h.dependencies());
    QSignalSpy clicked(&app, &state::AppState::notificationClicked);
    // The signal carries the key and the token; a click without a token passes an empty QString.
    h.notifier->click("mem-critical", "token-1");
    h.notifier->click("disk-critical");
    ASSERT_EQ(clicked.count(), 2);
    EXPECT_EQ(clicked[0], (QVariantList {QStringLiteral("mem-critical"), QStringLiteral("token-1")}));
    EXPECT_EQ(clicked[1], (QVariantList {QStringLiteral("disk-critical"), QString()}));
}

TEST(AppStateTick, AlertsSwitchedOffStillRefreshTheDisk)
{
    Harness h;
    {
        // Written before start, so the start-up tick already sees alerts off.
        auto settings = h.settings();
        settings->setValue(state::Settings::alertsEnabledKey, false);
    }
    h.disk.available = 5'000'000'000;
    h.memory.pressure = 4;
    auto& app = h.start(h.dependencies());
    QSignalSpy diskSpy(&app, &state::AppState::diskChanged);
    h.scheduler->advance(30);
    // The spy attaches after start, so it counts the ticks at 10, 20 and 30 s, one diskChanged
    // each.
    EXPECT_EQ(diskSpy.count(), 3);
    EXPECT_TRUE(h.notifier->posted.empty());

    // Switched on in the settings: the next tick posts.
    h.settings()->setValue(state::Settings::alertsEnabledKey, true);
    // No restart is needed: the next tick reads the setting again and posts both critical alerts.
    h.scheduler->advance(10);
    EXPECT_EQ(h.notifier->posted.size(), 2u);
}

TEST(AppStateSettings, WrongTypesAndOutOfRangeValuesReadAsDefaults)
{
    struct Case {
        QVariant stored;
        int64_t megabytes;
    } sizes[] = {
        {QVariant(), 200},
        {QVariant(500), 500},
        {QVariant(QStringLiteral("1000")), 1000},
        {QVariant(QStringLiteral("big")), 200},
        {QVariant(true), 200},
        {QVariant(2.5), 200},
        {QVariant(0), 200},
        {QVariant(-5), 200},
        {QVariant(QStringList {QStringLiteral("a"), QStringLiteral("b")}), 200},
    };
    // Each value is written, synced, and read back through a new QSettings on the same INI file,
    // so it is read as the file stores it rather than as the in-memory QVariant.
    TempDir tmp;
    QSettings settings(QString::fromStdString(tmp / "s.ini"), QSettings::IniFormat);
    for (const Case& c : sizes) {
        if (c.stored.isValid())
            settings.setValue(state::Settings::largeFileMinMBKey, c.stored);
        else
            settings.remove(state::Settings::largeFileMinMBKey);
        settings.sync();
        QSettings reread(QString::fromStdString(tmp / "s.ini"), QSettings::IniFormat);
        EXPECT_EQ(state::Settings::largeFileMinMB(reread), c.megabytes) << c.stored.toString().toStdString();
    }

    struct Flag {
        QVariant stored;
        bool enabled;
    } flags[] = {
        {QVariant(), true}, {QVariant(false), false}, {QVariant(true), true},
        {QVariant(QStringLiteral("no")), true}, {QVariant(0), true},
    };
    // Only a stored false switches alerts off. Missing values, "no" and 0 all read as enabled.
    for (const Flag& f : flags) {
        if (f.stored.isValid())
            settings.setValue(state::Settings::alertsEnabledKey, f.stored);
        else
            settings.remove(state::Settings::alertsEnabledKey);
        settings.sync();
        QSettings reread(QString::fromStdString(tmp / "s.ini"), QSettings::IniFormat);
        EXPECT_EQ(state::Settings::alertsEnabled(reread), f.enabled) << f.stored.toString().toStdString();
    }

    // 200 MB is 200,000,000 bytes. 9,300,000,000,000 MB would overflow int64, so it clamps to
    // INT64_MAX.
    EXPECT_EQ(state::Settings::megabytesToBytes(200), 200'000'000);
    EXPECT_EQ(state::Settings::megabytesToBytes(9'300'000'000'000), INT64_MAX);
}

namespace {
// The monitor's timers never fire: its one refresh at start is all it reads.
class IdleRefreshScheduler : public monitor::RefreshScheduler {
public:
    // Both discard the callback, so no timer ever fires.
    void every(std::chrono::milliseconds, std::function<void()>) override {}
    void after(std::chrono::milliseconds, std::function<void()>) override {}
};
} // namespace

TEST(AppStateTick, MemoryAlertReadsTheProcessMonitorsFigures)
{
    monitor::ProcessMonitor::Options options;
    options.demo = false;
    options.currentUid = 1000;
    // The one reading the monitor takes: pressure 4 with 2,000,000,000 bytes of swap, which the
    // alert text shows as "2 GB".
    options.read = [] {
        monitor::MemStats stats;
        stats.total = 16'000'000'000;
        stats.pressure = 4;
        stats.swapUsed = 2'000'000'000;
        return monitor::ProcessMonitor::Reading {stats, {}};
    };
    options.loadLaunchItems = [] { return monitor::LaunchItems {}; };
    options.runningApplications = [] { return std::vector<platform::RunningApplication> {}; };
    options.scheduler = std::make_shared<IdleRefreshScheduler>();
    monitor::ProcessMonitor processes(options); // the application owns it; the model reads it

    Harness h;
    auto deps = h.dependencies();
    // The model's start-up starts the real monitor, which then refreshes once on its own.
    deps.startMonitor = [&] { processes.start(); };
    // Each tick reads the monitor's latest figures, not a cached copy.
    deps.memory = [&] { return state::MemoryReading {processes.stats().pressure, processes.stats().swapUsed}; };
    auto& app = h.start(std::move(deps));
    EXPECT_TRUE(h.notifier->posted.empty()); // the start-up tick saw the figures before the first reading
    ASSERT_TRUE(waitFor([&] { return !processes.isRefreshing(); }));
    // Once the refresh has ended, a manual tick sees the critical figures and posts.
    app.tick();
    EXPECT_EQ(h.notifier->posted, (std::vector<Posted> {{"mem-critical", "Memory pressure is critical",
                                                         "Your computer is swapping heavily (2 GB swap). Quit heavy apps "
                                                         "in Tarnwick › Memory."}}));
    h.app.reset(); // the model goes before the monitor it reads
}
