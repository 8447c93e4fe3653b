/*
 * Tests the status strip widget against a model started on fakes and a memory monitor harness. The
 * fixture starts the model with a scan that keeps running until its released flag is set, builds
 * the strip over the model's app and the monitor, and on teardown releases the scan before
 * destroying the strip and then the app. Each test sets disk figures, publishes memory stats or
 * starts scans, then reads back the strip's banner, texts, tints, bar segments and block geometry.
 * The last few tests put in their own scan function so they can choose the progress texts the
 * strip receives.
 */
#include "Tarnwick/StatusStrip.h"
#include "Tarnwick/views/DisplayTables.h"
#include "Tarnwick/views/UsageBar.h"

#include "ViewFakes.h"

#include <QLabel>
#include <QPushButton>

#include "Tarnwick/engine/Fmt.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;
using views::Tint;

namespace {

// One model, monitor and held scan per strip; tests that need a custom scan or a sized strip build
// these parts themselves.
struct StripFixture {
    Harness model;
    MonitorHarness memory;
    HeldScan heldScan;
    std::unique_ptr<StatusStrip> strip;

    explicit StripFixture(int64_t total, int64_t available)
    {
        // The disk figures are set before the model starts, so its first reading already sees
        // them.
        model.disk.total = total;
        model.disk.available = available;
        auto deps = model.dependencies();
        // The held scan keeps any scan running until released, so tests can look at the strip
        // mid-scan.
        deps.scan = heldScan.fn();
        model.start(std::move(deps));
        strip = std::make_unique<StatusStrip>(*model.app, *memory.monitor);
    }
    ~StripFixture()
    {
        // The scan is released first so a running scan can end; the strip is destroyed before the
        // app it was built on.
        heldScan.released = true;
        strip.reset();
        model.app.reset();
    }
};

} // namespace

TEST(StatusStrip, UnreadableVolumeShowsNoBannerAnEmptyBarAndZeroBytes)
{
    StripFixture f(0, 0);
    EXPECT_FALSE(f.strip->bannerShown());
    EXPECT_EQ(f.strip->diskText(), QStringLiteral("Zero KB free of Zero KB"));
    ASSERT_EQ(f.strip->diskBar().segments().size(), 1u);
    EXPECT_DOUBLE_EQ(f.strip->diskBar().segments()[0].fraction, 0.0);
    EXPECT_EQ(f.strip->diskTint(), views::color(Tint::green));
}

TEST(StatusStrip, DiskLevelsChooseBannerAndColour)
{
    struct Row {
        int64_t total, available;
        bool banner;
        Tint tint;
        double fraction;
    };
    // The fraction is the used share, (total - available) / total: 80 GB free of 1000 GB gives 920
    // / 1000 = 0.92, and 5 GB free gives 0.995. When available exceeds total the bar is empty and
    // green, not negative.
    const Row rows[] = {
        {1'000'000'000'000, 500'000'000'000, false, Tint::green, 0.5},
        {1'000'000'000'000, 80'000'000'000, false, Tint::orange, 0.92},   // warning: no banner
        {1'000'000'000'000, 5'000'000'000, true, Tint::red, 0.995},       // critical
        {100'000'000'000, 150'000'000'000, false, Tint::green, 0.0},      // available above total
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.available);
        // A fresh fixture per row, since the disk figures are read when the model starts.
        StripFixture f(row.total, row.available);
        EXPECT_EQ(f.strip->bannerShown(), row.banner);
        EXPECT_EQ(f.strip->diskTint(), views::color(row.tint));
        EXPECT_EQ(f.strip->diskBar().segments().at(0).color, views::color(row.tint));
        EXPECT_NEAR(f.strip->diskBar().segments().at(0).fraction, row.fraction, 1e-9);
    }
}

TEST(StatusStrip, CriticalBannerOffersTheFirstScanOnlyOnce)
{
    // 5 GB free of 1000 GB is the critical level, the one that shows the banner.
    StripFixture f(1'000'000'000'000, 5'000'000'000);
    f.strip->show();
    ASSERT_TRUE(f.strip->bannerShown());
    EXPECT_EQ(f.strip->bannerText(),
              QStringLiteral("Your disk is almost full — only 5 GB left. The system needs free space for updates, swap and caches."));
    ASSERT_TRUE(f.strip->findSpaceShown());
    EXPECT_EQ(f.strip->findSpaceButton()->text(), QStringLiteral("Find space now"));

    // Clicking starts a scan; the button hides at once while the banner stays.
    f.strip->findSpaceButton()->click();
    EXPECT_TRUE(f.model.app->scanning());
    EXPECT_FALSE(f.strip->findSpaceShown());
    EXPECT_TRUE(f.strip->bannerShown());

    f.heldScan.released = true;
    ASSERT_TRUE(waitFor([&] { return !f.model.app->scanning(); }));
    EXPECT_TRUE(f.model.app->lastScan().has_value());
    EXPECT_FALSE(f.strip->findSpaceShown()); // not after the first scan has finished
    EXPECT_TRUE(f.strip->bannerShown());     // the level is still critical

    // With 500 GB free and a tick to make the model read the disk again, the level is no longer
    // critical and the banner goes.
    f.model.disk.available = 500'000'000'000;
    f.model.app->tick();
    EXPECT_FALSE(f.strip->bannerShown());
}

TEST(StatusStrip, MemoryTextPressureLabelAndBar)
{
    struct Row {
        int32_t pressure;
        uint64_t swap;
        const char* label;
        Tint tint;
        const char* text;
    };
    // Pressure 1, 2 and 4 map to Normal, Elevated and Critical; 0 and 3 also show Normal. Memory
    // in use is app + wired + compressed = 4 + 3 + 1 = 8 GB; swap is shown only when nonzero, and
    // 1 byte is written in the singular.
    const Row rows[] = {
        {1, 0, "Normal", Tint::green, "8 GB of 16 GB"},
        {2, 2'500'000'000, "Elevated", Tint::orange, "8 GB of 16 GB · swap 2.5 GB"},
        {4, 1, "Critical", Tint::red, "8 GB of 16 GB · swap 1 byte"},
        {0, 0, "Normal", Tint::green, "8 GB of 16 GB"},
        {3, 0, "Normal", Tint::green, "8 GB of 16 GB"},
    };
    // One fixture for all rows: each published stats value replaces the one before.
    StripFixture f(1'000'000'000'000, 500'000'000'000);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pressure);
        monitor::MemStats stats;
        stats.total = 16'000'000'000;
        stats.app = 4'000'000'000;
        stats.wired = 3'000'000'000;
        stats.compressed = 1'000'000'000;
        stats.cached = 5'000'000'000; // not memory in use
        stats.swapUsed = row.swap;
        stats.pressure = row.pressure;
        f.memory.publish(stats);
        EXPECT_EQ(f.strip->pressureText().toStdString(), row.label);
        EXPECT_EQ(f.strip->pressureTint(), views::color(row.tint));
        EXPECT_EQ(f.strip->memoryText().toStdString(), row.text);
        const auto& segments = f.strip->memoryBar().segments();
        ASSERT_EQ(segments.size(), 3u);
        // Segments follow app, wired, compressed over the total: 4/16 = 0.25 blue, 3/16 = 0.1875
        // orange, 1/16 = 0.0625 purple. Cached memory gets no segment.
        EXPECT_DOUBLE_EQ(segments[0].fraction, 0.25);
        EXPECT_EQ(segments[0].color, views::color(Tint::blue));
        EXPECT_DOUBLE_EQ(segments[1].fraction, 0.1875);
        EXPECT_EQ(segments[1].color, views::color(Tint::orange));
        EXPECT_DOUBLE_EQ(segments[2].fraction, 0.0625);
        EXPECT_EQ(segments[2].color, views::color(Tint::purple));
    }
}

TEST(StatusStrip, MemoryFiguresNearTheLimitDoNotWrapAround)
{
    StripFixture f(0, 0);
    monitor::MemStats stats;
    stats.total = 0;
    // In unsigned 64-bit arithmetic the maximum plus 10 wraps to 9; the strip must not show that.
    stats.app = std::numeric_limits<uint64_t>::max();
    stats.wired = 10;
    f.memory.publish(stats);
    // Shown as the largest signed value, not as a small wrapped sum.
    EXPECT_TRUE(f.strip->memoryText().startsWith(QString::fromStdString(
        engine::Fmt::bytes(std::numeric_limits<int64_t>::max()))))
        << f.strip->memoryText().toStdString();
    for (const auto& segment : f.strip->memoryBar().segments())
        EXPECT_DOUBLE_EQ(segment.fraction, 0.0); // a zero total divides nothing
}

TEST(StatusStrip, ScanStatusShowsWhileScanning)
{
    StripFixture f(1'000'000'000'000, 500'000'000'000);
    EXPECT_FALSE(f.strip->scanStatusShown());
    // The status appears as soon as the scan starts, with a generic text before any progress is
    // posted.
    f.model.app->scan();
    EXPECT_TRUE(f.strip->scanStatusShown());
    EXPECT_EQ(f.strip->scanStatusText(), QStringLiteral("Scanning…"));
    f.heldScan.released = true;
    ASSERT_TRUE(waitFor([&] { return !f.model.app->scanning(); }));
    EXPECT_FALSE(f.strip->scanStatusShown());
}

TEST(StatusStrip, LongScanStatusIsCutInTheMiddle)
{
    Harness model;
    MonitorHarness memory;
    HeldScan held;
    // A path of more than 300 characters, far wider than the strip.
    held.progressText = "/home/someone/Projects/" + std::string(300, 'x') + "/node_modules";
    auto deps = model.dependencies();
    deps.scan = held.fn();
    model.start(std::move(deps));
    StatusStrip strip(*model.app, *memory.monitor);
    strip.resize(1000, 120); // the text is cut to the room the strip gives it
    strip.show();
    model.app->scan();
    // Wait until the model holds the progress text, then let the strip handle the queued update.
    ASSERT_TRUE(waitFor([&] { return !model.app->scanStatus().empty(); }));
    QCoreApplication::processEvents();
    // The strip keeps the whole text while the label shows it cut: an ellipsis (U+2026) in the
    // middle, with both ends kept.
    EXPECT_EQ(strip.scanStatusText().toStdString(), held.progressText);
    const auto* label = strip.findChild<QLabel*>(QStringLiteral("scanStatus"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().contains(QChar(0x2026)));
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("/home")));
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("node_modules")));
    held.released = true;
    ASSERT_TRUE(waitFor([&] { return !model.app->scanning(); }));
}

TEST(StatusStrip, AScanStatusWithMarkupShowsLiterally)
{
    Harness model;
    MonitorHarness memory;
    HeldScan held;
    // Markup with a font tag and a link; the labels must show it as text.
    held.progressText = "<font color=red size=7>~/Big</font> <a href='https://example.com'>link</a>";
    auto deps = model.dependencies();
    deps.scan = held.fn();
    model.start(std::move(deps));
    StatusStrip strip(*model.app, *memory.monitor);
    strip.resize(1000, 120);
    model.app->scan();
    ASSERT_TRUE(waitFor([&] { return !model.app->scanStatus().empty(); }));
    // Every label in the strip is checked, not only the scan status, so no label interprets markup
    // or opens links.
    for (const QLabel* label : strip.findChildren<QLabel*>()) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_FALSE(label->openExternalLinks());
    }
    held.released = true;
    ASSERT_TRUE(waitFor([&] { return !model.app->scanning(); }));
}

// The disk and memory blocks keep their places and widths whatever the scan's
// progress says: short, empty, a long path cut in the middle.
TEST(StatusStrip, BlocksKeepTheirWidthsAcrossProgressTexts)
{
    Harness model;
    MonitorHarness memory;
    const std::vector<std::string> texts {"", "Looking at ~/Downloads…", "~/x",
                                          "/home/someone/Projects/" + std::string(300, 'x') + "/node_modules",
                                          "Measuring ~/.cache/pip"};
    std::atomic<size_t> step {0};
    std::atomic<bool> released {false};
    auto deps = model.dependencies();
    // Posts texts[step] whenever step changes, polling every 2 ms until released; posted starts at
    // size_t(-1), so the first text (step 0) is posted too.
    deps.scan = [&](const std::string&, const engine::DiskScanner::Options&, engine::DiskScanner::Progress progress,
                    engine::DiskScanner::Publish, engine::DiskScanner::IsCancelled) {
        size_t posted = size_t(-1);
        while (!released.load()) {
            // The bound check keeps a step past the end from indexing out of the list.
            if (const size_t now = step.load(); now != posted && now < texts.size()) {
                posted = now;
                progress(texts[now]);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    model.start(std::move(deps));
    StatusStrip strip(*model.app, *memory.monitor);
    strip.show();
    // The detail column of the smallest window, and of the default one.
    for (int width : {790, 1000}) {
        SCOPED_TRACE(width);
        strip.resize(width, 60);
        // The flags are reset for each width and a new scan is started over the same strip.
        released = false;
        step = 0;
        model.app->scan();
        ASSERT_TRUE(waitFor([&] { return model.app->scanning(); }));
        std::optional<QRect> disk, memoryBlock, scan;
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE("progress text " + std::to_string(i));
            step = i;
            // An empty progress text cannot be told apart from no progress yet, so there is
            // nothing to wait for.
            if (!texts[i].empty())
                ASSERT_TRUE(waitFor([&] { return model.app->scanStatus() == texts[i]; }));
            QCoreApplication::processEvents();
            ASSERT_TRUE(strip.scanStatusShown());
            EXPECT_LE(strip.scanBlock().width(), StatusStrip::scanBlockWidth);
            EXPECT_LE(strip.scanBlock().geometry().right(), width - 16); // inside the strip
            // The first text's geometries become the reference; every later text must give exactly
            // the same rectangles.
            if (!disk) {
                disk = strip.diskBlock().geometry();
                memoryBlock = strip.memoryBlock().geometry();
                scan = strip.scanBlock().geometry();
                continue;
            }
            EXPECT_EQ(strip.diskBlock().geometry(), *disk);
            EXPECT_EQ(strip.memoryBlock().geometry(), *memoryBlock);
            EXPECT_EQ(strip.scanBlock().geometry(), *scan);
        }
        // The scan is released and allowed to end, so the next width's scan() starts a fresh one.
        released = true;
        ASSERT_TRUE(waitFor([&] { return !model.app->scanning(); }));
    }
}
