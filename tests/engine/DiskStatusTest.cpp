/*
 * Checks three things about DiskStatus. It checks how a total and an available byte count set the
 * alert level. It checks how optional volume capacities map onto total, available and free. It
 * checks that the live reading of the home volume matches statvfs.
 */
#include "Tarnwick/engine/DiskStatus.h"
#include "Tarnwick/platform/Volume.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

using namespace tarnwick::engine;

TEST(DiskStatus, LevelThresholdsInOrder)
{
    struct Case { int64_t total, available; AlertLevel expected; const char* why; };
    // Boundaries sit on both sides. For example, 90 GB free of 2 TB is 4.5 % and counts as
    // critical, though it is far above 10 GB; 25 GB counts as normal while 24 GB is a warning.
    const Case cases[] = {
        {0, 0, AlertLevel::normal, "unreadable"},
        {-5, 0, AlertLevel::normal, "negative total"},
        {500'000'000'000, 9'999'999'999, AlertLevel::critical, "below 10 GB"},
        {100'000'000'000, 10'000'000'000, AlertLevel::warning, "exactly 10 GB is not critical by size"},
        {2'000'000'000'000, 90'000'000'000, AlertLevel::critical, "4.5 % by ratio"},
        {1'000'000'000'000, 60'000'000'000, AlertLevel::warning, "6 % by ratio"},
        {200'000'000'000, 24'000'000'000, AlertLevel::warning, "12 % but below 25 GB"},
        {200'000'000'000, 25'000'000'000, AlertLevel::normal, "exactly 25 GB"},
        {1'000'000'000'000, 100'000'000'000, AlertLevel::normal, "exactly 10 %"},
        {1'000'000'000'000, 99'999'999'999, AlertLevel::warning, "just below 10 %"},
        {20'000'000'000, 15'000'000'000, AlertLevel::warning, "75 % but below 25 GB"},
    };
    for (const Case& c : cases) {
        // A fresh status per case, so only total and available shape the level.
        DiskStatus status;
        status.total = c.total;
        status.available = c.available;
        EXPECT_EQ(status.level(), c.expected) << c.why;
    }
}

TEST(DiskStatus, CapacityMapping)
{
    using tarnwick::platform::VolumeCapacities;
    const DiskStatus unreadable = DiskStatus::fromCapacities(std::nullopt);
    EXPECT_EQ(unreadable.total, 0);
    EXPECT_EQ(unreadable.available, 0);
    EXPECT_EQ(unreadable.free, 0);

    // The second value, when present, becomes available in place of the third; free always comes
    // from the third.
    VolumeCapacities plain{1000, std::nullopt, 300};
    const DiskStatus noImportant = DiskStatus::fromCapacities(plain);
    EXPECT_EQ(noImportant.total, 1000);
    EXPECT_EQ(noImportant.available, 300);
    EXPECT_EQ(noImportant.free, 300);

    VolumeCapacities important{1000, 450, 300};
    EXPECT_EQ(DiskStatus::fromCapacities(important).available, 450);
    EXPECT_EQ(DiskStatus::fromCapacities(important).free, 300);

    // Every part missing reads as zero, like a missing reading.
    VolumeCapacities nothing{std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(DiskStatus::fromCapacities(nothing).total, 0);
    EXPECT_EQ(DiskStatus::fromCapacities(nothing).available, 0);
}

TEST(DiskStatus, CurrentAgreesWithStatvfsOfHome)
{
    const DiskStatus status = DiskStatus::current();
    struct statvfs vfs {};
    // Uses the same volume as current: HOME, or the root when HOME is unset.
    ASSERT_EQ(::statvfs(getenv("HOME") ? getenv("HOME") : "/", &vfs), 0);
    // Total doesn't change between the two reads, so it must match exactly.
    EXPECT_EQ(status.total, int64_t(vfs.f_blocks) * int64_t(vfs.f_frsize));
    EXPECT_GT(status.available, 0);
    EXPECT_EQ(status.available, status.free);
    // Free space moves; it stays within a few megabytes between two reads.
    EXPECT_NEAR(double(status.free), double(int64_t(vfs.f_bavail) * int64_t(vfs.f_frsize)), 64e6);
}
