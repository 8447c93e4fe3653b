/*
 * Checks how MemStats::current turns a kernel memory report and a pressure report into its
 * figures, reading them from temporary directories instead of the system's. Each test writes only
 * the text it needs through readFrom, so full, partial, malformed and absent input are all
 * covered; the last test checks MemStats::initial.
 */
#include "Tarnwick/monitor/MemStats.h"
#include "Tarnwick/platform/MemoryInfo.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>

using namespace tarnwick::monitor;
using namespace tarnwick::test;
using tarnwick::platform::MemoryInfo;

namespace {

// The figures are distinct enough that each expected MemStats field can be traced back to
// particular lines. The pressure cases below reuse this report as their memory backdrop.
const char* const meminfo = "MemTotal:       16000000 kB\n"
                            "MemFree:         1000000 kB\n"
                            "MemAvailable:    9000000 kB\n"
                            "Buffers:           10000 kB\n"
                            "Cached:          4000000 kB\n"
                            "SwapCached:            0 kB\n"
                            "Active:          5000000 kB\n"
                            "Inactive:        3000000 kB\n"
                            "Active(anon):    2000000 kB\n"
                            "Inactive(anon):  1000000 kB\n"
                            "Active(file):    3000000 kB\n"
                            "Inactive(file):  2000000 kB\n"
                            "Unevictable:        1000 kB\n"
                            "SwapTotal:       2000000 kB\n"
                            "SwapFree:        1500000 kB\n"
                            "Zswap:             30000 kB\n"
                            "AnonPages:       3000000 kB\n"
                            "KernelStack:       20000 kB\n"
                            "PageTables:        40000 kB\n"
                            "SUnreclaim:       100000 kB\n"
                            "HugePages_Total:       0\n";

// Report values are in kB, so expectations multiply by 1024 to reach the byte counts MemStats
// holds.
constexpr uint64_t kB = 1024;

// Writes each file under root only when its text is given, then reads through a MemoryInfo rooted
// there. A null pointer therefore stands for a file that does not exist, which the tests treat
// apart from an empty one.
MemStats readFrom(const TempDir& root, const std::string* meminfoText, const std::string* pressureText)
{
    if (meminfoText)
        writeFile(root / "meminfo", *meminfoText);
    if (pressureText)
        writeFile(root / "pressure/memory", *pressureText);
    return MemStats::current(MemoryInfo(root.path()));
}

} // namespace

TEST(MemStats, MapsTheKernelMemoryReport)
{
    TempDir root;
    const std::string text = meminfo;
    const MemStats s = readFrom(root, &text, nullptr);
    // Traced from the report: app is AnonPages (3,000,000) and wired sums Unevictable, SUnreclaim,
    // KernelStack and PageTables. Cached is Active(file) plus Inactive(file), 3,000,000 +
    // 2,000,000. SwapUsed is SwapTotal minus SwapFree, 2,000,000 − 1,500,000.
    EXPECT_EQ(s.total, 16'000'000 * kB);
    EXPECT_EQ(s.app, 3'000'000 * kB);
    EXPECT_EQ(s.wired, (1'000 + 100'000 + 20'000 + 40'000) * kB);
    EXPECT_EQ(s.compressed, 30'000 * kB);
    EXPECT_EQ(s.cached, 5'000'000 * kB);
    EXPECT_EQ(s.free, 1'000'000 * kB);
    EXPECT_EQ(s.swapUsed, 500'000 * kB);
    EXPECT_EQ(s.pressure, 1); // no pressure report: normal
}

TEST(MemStats, LockedAnonymousMemoryIsCountedOnce)
{
    // 2.4 GB of anonymous memory locked (mlock): the kernel counts it both in
    // AnonPages and in Unevictable.
    const std::string text = "MemTotal:        8000000 kB\n"
                             "MemFree:          500000 kB\n"
                             "Active(file):     800000 kB\n"
                             "Inactive(file):   500000 kB\n"
                             "Unevictable:     2450000 kB\n"
                             "Mlocked:         2400000 kB\n"
                             "AnonPages:       4000000 kB\n"
                             "KernelStack:       20000 kB\n"
                             "PageTables:        40000 kB\n"
                             "SUnreclaim:       100000 kB\n"
                             "SwapTotal:             0 kB\n"
                             "SwapFree:              0 kB\n";
    TempDir root;
    const MemStats s = readFrom(root, &text, nullptr);
    // Wired takes Unevictable less the locked anonymous pages, 2,450,000 − 2,400,000 = 50,000 kB,
    // while app keeps all 4,000,000 kB. The parts therefore still fit inside total.
    EXPECT_EQ(s.app, 4'000'000 * kB);
    EXPECT_EQ(s.wired, (50'000 + 100'000 + 20'000 + 40'000) * kB);
    EXPECT_LE(s.app + s.wired + s.compressed + s.cached + s.free, s.total);

    // More locked than anonymous (locked file pages): no more than the
    // anonymous pages come off, and never below zero.
    const std::string files = "MemTotal: 1000 kB\nAnonPages: 100 kB\nUnevictable: 300 kB\nMlocked: 300 kB\n";
    TempDir other;
    // Mlocked (300) exceeds AnonPages (100), so only 100 kB come off Unevictable, leaving wired at
    // 200 kB.
    const MemStats f = readFrom(other, &files, nullptr);
    EXPECT_EQ(f.app, 100 * kB);
    EXPECT_EQ(f.wired, 200 * kB);
}

TEST(MemStats, MissingOrBrokenFiguresAreZeroAndTotalFallsBackToPhysicalMemory)
{
    struct Case { const char* name; std::string text; uint64_t total, compressed, swapUsed; };
    // A SwapFree above SwapTotal gives zero rather than a wrapped unsigned difference, and an
    // unparsable value reads as zero. Any text without a readable MemTotal, including empty or
    // binary text, falls back to physicalMemory.
    const Case cases[] = {
        {"no Zswap line", "MemTotal: 100 kB\nSwapTotal: 10 kB\nSwapFree: 4 kB\n", 100 * kB, 0, 6 * kB},
        {"swap free above total", "MemTotal: 100 kB\nSwapTotal: 10 kB\nSwapFree: 40 kB\n", 100 * kB, 0, 0},
        {"value that isn't a number", "MemTotal: 100 kB\nZswap: lots kB\n", 100 * kB, 0, 0},
        {"without MemTotal", "MemFree: 5 kB\n", MemoryInfo::physicalMemory(), 0, 0},
        {"empty", "", MemoryInfo::physicalMemory(), 0, 0},
        {"garbage", "\x01\x02 binary\nMemTotal:\n", MemoryInfo::physicalMemory(), 0, 0},
    };
    for (const Case& c : cases) {
        TempDir root;
        const MemStats s = readFrom(root, &c.text, nullptr);
        EXPECT_EQ(s.total, c.total) << c.name;
        EXPECT_EQ(s.compressed, c.compressed) << c.name;
        EXPECT_EQ(s.swapUsed, c.swapUsed) << c.name;
    }
    // With no meminfo file every figure but total is zero, and total must still be positive.
    TempDir empty; // no meminfo at all
    const MemStats none = readFrom(empty, nullptr, nullptr);
    EXPECT_EQ(none.total, MemoryInfo::physicalMemory());
    EXPECT_GT(none.total, 0u);
    EXPECT_EQ(none.app + none.wired + none.compressed + none.cached + none.free + none.swapUsed, 0u);
    EXPECT_EQ(none.pressure, 1);
}

TEST(MemStats, PressureLevelFromStallAverages)
{
    struct Case { std::string text; int32_t level; };
    // The some line's avg10 decides between 1 and 2 at exactly 10.00; 9.99 stays 1 even with avg60
    // and avg300 at 50.00. A full avg10 of 10.00 lifts the level to 4, and text without a readable
    // some line gives 1.
    const Case cases[] = {
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n", 1},
        {"some avg10=9.99 avg60=50.00 avg300=50.00 total=1\nfull avg10=9.99 avg60=0.00 avg300=0.00 total=0\n", 1},
        {"some avg10=10.00 avg60=0.00 avg300=0.00 total=1\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n", 2},
        {"some avg10=35.50 avg60=0.00 avg300=0.00 total=1\nfull avg10=10.00 avg60=0.00 avg300=0.00 total=0\n", 4},
        {"some avg10=35.50 avg60=0.00 avg300=0.00 total=1\n", 2},      // older kernels: no full line
        {"full avg10=50.00 avg60=0.00 avg300=0.00 total=0\n", 1},       // no some line: unreadable
        {"some avg10=oops avg60=0.00\nfull avg10=50.00\n", 1},
        {"", 1},
    };
    for (const Case& c : cases) {
        TempDir root;
        const std::string text = meminfo;
        EXPECT_EQ(readFrom(root, &text, &c.text).pressure, c.level) << c.text;
    }
}

TEST(MemStats, InitialValueHoldsOnlyThePhysicalMemory)
{
    // Reads no report: total comes from physicalMemory, every other figure is zero, and pressure
    // is 1, as when no pressure is reported.
    const MemStats s = MemStats::initial();
    EXPECT_EQ(s.total, MemoryInfo::physicalMemory());
    EXPECT_EQ(s.app + s.wired + s.compressed + s.cached + s.free + s.swapUsed, 0u);
    EXPECT_EQ(s.pressure, 1);
}
