// The mount table: its lines, which file systems are local, and the mount
// points that walks pass over.
#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/Mounts.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>

using namespace tarnwick::platform;
using namespace tarnwick::test;

namespace {

// One mount table line for `point` of `type`.
std::string line(int id, const std::string& point, const std::string& type)
{
    return std::to_string(id) + " 1 0:" + std::to_string(40 + id) + " / " + point + " rw,relatime shared:1 - " + type
        + " src rw\n";
}

} // namespace

TEST(Mounts, ParsesLinesWithEscapesAndOptionalFields)
{
    const std::string text = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                             "23 22 0:5 / /home/u/My\\040Drive rw master:2 propagate_from:1 - fuse.rclone x rw\n"
                             "24 22 0:6 / /home/u/back\\134slash rw - tmpfs tmpfs rw\n"
                             "garbage without the separator\n"
                             "25 22 0:7 / /short rw - \n";
    const auto table = parseMountTable(text);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].path, "/");
    EXPECT_EQ(table[0].type, "ext4");
    EXPECT_EQ(table[1].path, "/home/u/My Drive");
    EXPECT_EQ(table[1].type, "fuse.rclone");
    EXPECT_EQ(table[2].path, "/home/u/back\\slash");
    EXPECT_EQ(table[2].type, "tmpfs");
    EXPECT_FALSE(readMountTable("/proc/self/mountinfo").empty());
    EXPECT_TRUE(readMountTable("/nonexistent/mountinfo").empty());
}

TEST(Mounts, LocalFileSystems)
{
    const struct {
        const char* type;
        bool local;
    } cases[] = {
        {"ext4", true},   {"xfs", true},        {"btrfs", true},       {"tmpfs", true},     {"fuseblk", true},
        {"fuse", false},  {"fuse.sshfs", false}, {"fuse.bindfs", false}, {"sshfs", false},  {"nfs4", false},
        {"cifs", false},  {"proc", false},       {"sysfs", false},      {"cgroup2", false},  {"autofs", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLocalFileSystem(c.type), c.local) << c.type;
}

TEST(Mounts, PassedOverByTheFolderThatHoldsThemAndByPath)
{
    TempDir dir;
    const std::string home = dir / "home";
    makeDir(home + "/remote");
    makeDir(home + "/ram");
    makeDir(home + "/proj/node_modules/.cache-mount");
    // A link on the way: the table spells real paths, the walk finds the
    // folder by its identity whatever the spelling.
    makeSymlink(home, dir / "linked-home");
    const std::string table = line(1, "/", "ext4") + line(2, home + "/remote", "fuse.sshfs")
        + line(3, home + "/ram", "tmpfs") + line(4, home + "/proj/node_modules/.cache-mount", "nfs4")
        // Below a mount passed over: unreachable, its parent never looked at.
        + line(5, home + "/remote/inner/deeper", "fuse.rclone") + line(6, "/proc", "proc");
    const std::string file = dir / "mountinfo";
    writeFile(file, table);
    const PassedOverMounts mounts = PassedOverMounts::read(file);
    EXPECT_FALSE(mounts.empty());

    const auto idOf = [](const std::string& path) {
        const auto st = statFollow(path);
        return std::make_pair(st->device, st->inode);
    };
    const auto [homeDev, homeIno] = idOf(dir / "linked-home");
    ASSERT_NE(mounts.namesIn(homeDev, homeIno), nullptr);
    EXPECT_EQ(*mounts.namesIn(homeDev, homeIno), (std::unordered_set<std::string>{"remote"}));
    const auto [nmDev, nmIno] = idOf(home + "/proj/node_modules");
    ASSERT_NE(mounts.namesIn(nmDev, nmIno), nullptr);
    EXPECT_EQ(mounts.namesIn(nmDev, nmIno)->count(".cache-mount"), 1u);
    const auto [projDev, projIno] = idOf(home + "/proj");
    EXPECT_EQ(mounts.namesIn(projDev, projIno), nullptr);

    EXPECT_TRUE(mounts.covers(home + "/remote"));
    EXPECT_TRUE(mounts.covers(home + "/remote/a/b"));
    EXPECT_FALSE(mounts.covers(home + "/remote-not"));
    EXPECT_FALSE(mounts.covers(home + "/ram/x"));
    EXPECT_TRUE(mounts.covers("/proc/self"));
    EXPECT_FALSE(mounts.covers(home));

    EXPECT_TRUE(PassedOverMounts().empty());
    EXPECT_EQ(PassedOverMounts().namesIn(homeDev, homeIno), nullptr);
    EXPECT_FALSE(PassedOverMounts().covers(home + "/remote"));
}
