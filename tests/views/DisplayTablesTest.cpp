/*
 * Checks the display tables that turn disk categories, safety levels and alert levels into titles,
 * icon names, tints and texts, and memory pressure values into labels. Each table test walks an
 * array of expected rows under SCOPED_TRACE, so a failure names the row. The fraction tests pin
 * down edge cases: zero or negative totals, values over the total, and unsigned overflow. They
 * also show which helpers clamp and which pass values through.
 */
#include "Tarnwick/views/DisplayTables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using namespace tarnwick;
using namespace tarnwick::views;
using engine::AlertLevel;
using engine::DiskCategory;
using engine::Safety;

namespace {

// Converts to std::string so EXPECT_EQ can compare with char literals and print readable values on
// failure.
std::string s(const QString& text) { return text.toStdString(); }

} // namespace

TEST(DisplayTables, CategoriesHaveTheirTitleSymbolTintAndSummary)
{
    // One row per category, with the title, icon name, tint and summary expected for it.
    struct Row {
        DiskCategory category;
        const char* title;
        const char* icon;
        Tint tint;
        const char* summary;
    };
    const Row rows[] = {
        {DiskCategory::rebuildable, "Rebuildable", "hammer.fill", Tint::blue,
         "Simulators, build folders, caches and dependencies that tools can regenerate"},
        {DiskCategory::duplicates, "Duplicates", "doc.on.doc.fill", Tint::purple,
         "Identical heavy files stored more than once — one copy is always kept"},
        {DiskCategory::installers, "Installers & Archives", "shippingbox.fill", Tint::teal,
         "DEB, RPM, ZIP and other archives you probably already unpacked"},
        {DiskCategory::large, "Large Files", "externaldrive.fill", Tint::pink,
         "The biggest single files in your home folder"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(s(title(row.category)), row.title);
        EXPECT_EQ(icon(row.category), row.icon);
        EXPECT_EQ(tint(row.category), row.tint);
        EXPECT_EQ(s(summary(row.category)), row.summary);
    }
}

TEST(DisplayTables, SafetyHasItsBadgeTintAndAdvice)
{
    struct Row {
        Safety safety;
        const char* title;
        const char* icon;
        Tint tint;
        const char* advice;
    };
    const Row rows[] = {
        {Safety::safe, "Safe", "checkmark.shield.fill", Tint::green,
         "Safe to remove — it will be regenerated or isn't needed"},
        {Safety::caution, "Review", "exclamationmark.triangle.fill", Tint::orange,
         "Review first — you may lose something you care about"},
        {Safety::risky, "Risky", "xmark.octagon.fill", Tint::red,
         "Keep unless you're sure — removing loses real data"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(s(title(row.safety)), row.title);
        EXPECT_EQ(icon(row.safety), row.icon);
        EXPECT_EQ(tint(row.safety), row.tint);
        EXPECT_EQ(s(advice(row.safety)), row.advice);
    }
}

TEST(DisplayTables, AlertLevelTints)
{
    EXPECT_EQ(tint(AlertLevel::normal), Tint::green);
    EXPECT_EQ(tint(AlertLevel::warning), Tint::orange);
    EXPECT_EQ(tint(AlertLevel::critical), Tint::red);
}

// Only exact matches count. Pressure 4 is Critical and 2 is Elevated, but 5 and INT32_MAX are
// Normal, so no "at least" comparison is used. Likewise 3 between them, and a negative value, fall
// back to Normal.
TEST(DisplayTables, OnlyTheTwoDocumentedPressureValuesAreNotNormal)
{
    struct Row {
        int32_t pressure;
        const char* label;
        Tint tint;
    };
    const Row rows[] = {
        {4, "Critical", Tint::red},
        {2, "Elevated", Tint::orange},
        {1, "Normal", Tint::green},
        {0, "Normal", Tint::green},
        {3, "Normal", Tint::green},
        {5, "Normal", Tint::green},
        {-4, "Normal", Tint::green},
        {std::numeric_limits<int32_t>::max(), "Normal", Tint::green},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pressure);
        EXPECT_EQ(s(pressureLabel(row.pressure)), row.label);
        EXPECT_EQ(pressureTint(row.pressure), row.tint);
    }
}

TEST(DisplayTables, NamedColoursAreDistinct)
{
    // All seven tints. Each ordered pair of different tints is compared, 42 checks, so no two
    // named colours share a value.
    const Tint all[] = {Tint::blue, Tint::purple, Tint::teal, Tint::pink, Tint::green, Tint::orange, Tint::red};
    for (Tint a : all) {
        for (Tint b : all) {
            if (a != b) {
                EXPECT_NE(color(a), color(b));
            }
        }
    }
}

TEST(DisplayTables, DiskUsedFraction)
{
    struct Row {
        int64_t total, available, free;
        double expected;
    };
    const int64_t big = std::numeric_limits<int64_t>::max();
    // The expected value is (total − available) / total, floored at 0 and applied only when total
    // is above 0. For 100, 25, 90: (100 − 25) / 100 = 0.75, and free is ignored. For the last row:
    // (494 − 11.4) / 494 ≈ 0.977. Negative available gives (100 + 50) / 100 = 1.5, so there is no
    // upper clamp.
    const Row rows[] = {
        {0, 0, 0, 0.0},                    // unreadable volume
        {-100, 10, 10, 0.0},               // nonsense total
        {100, 25, 90, 0.75},               // uses available, not free
        {100, 100, 100, 0.0},
        {100, 0, 0, 1.0},
        {100, 150, 150, 0.0},              // available above total: not negative
        {100, -50, 0, 1.5},                // passed on as computed; the bar clamps
        {big, 0, 0, 1.0},
        {494'000'000'000, 11'400'000'000, 9'800'000'000, (494e9 - 11.4e9) / 494e9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.total << " " << row.available);
        engine::DiskStatus disk;
        disk.total = row.total;
        disk.available = row.available;
        disk.free = row.free;
        // EXPECT_DOUBLE_EQ allows a few ULPs, so a quotient computed in another order still
        // matches the literal.
        EXPECT_DOUBLE_EQ(diskUsedFraction(disk), row.expected);
    }
}

TEST(DisplayTables, MemoryUsedFraction)
{
    struct Row {
        uint64_t total, app, wired, compressed, cached, free;
        double expected;
    };
    const uint64_t huge = std::numeric_limits<uint64_t>::max();
    // Used memory is app + wired + compressed over total, capped at 1. For example, 20 + 10 + 5 =
    // 35 of 100 gives 0.35, and 80 + 30 + 10 = 120 of 100 gives exactly 1. The huge row's sum
    // would wrap around in uint64, yet 1.0 is expected.
    const Row rows[] = {
        {0, 10, 10, 10, 0, 0, 0.0},            // zero total: no division
        {100, 20, 10, 5, 40, 25, 0.35},        // cached and free don't count
        {100, 80, 30, 10, 0, 0, 1.0},          // over the total: exactly 1
        {100, 0, 0, 0, 0, 100, 0.0},
        {huge, huge, huge, huge, 0, 0, 1.0},   // no unsigned wrap-around
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.total << " " << row.app);
        monitor::MemStats stats;
        stats.total = row.total;
        stats.app = row.app;
        stats.wired = row.wired;
        stats.compressed = row.compressed;
        stats.cached = row.cached;
        stats.free = row.free;
        EXPECT_DOUBLE_EQ(memoryUsedFraction(stats), row.expected);
    }
}

TEST(DisplayTables, PlainFractionIsZeroForZeroTotalAndNotClamped)
{
    // A zero total gives 0 rather than dividing. Unlike the memory fraction, 300 of 100 stays 3.0.
    EXPECT_DOUBLE_EQ(fraction(5, 0), 0.0);
    EXPECT_DOUBLE_EQ(fraction(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(fraction(25, 100), 0.25);
    EXPECT_DOUBLE_EQ(fraction(300, 100), 3.0);
}
