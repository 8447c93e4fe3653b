// The mount table: its lines, which file systems are local, and the mount
// points that walks pass over.
#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/Mounts.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

using namespace tarnwick::platform;
using namespace tarnwick::test;

namespace {

// One mount table line for `point` of `type`.
std::string line(int id, const std::string& point, const std::string& type)
{
    // Builds one mountinfo line with parent 1, a device of 0:(40 + id), root "/", an optional
    // field "shared:1" before the " - " separator, and source "src". For example, line(2, "/x",
    // "tmpfs") gives "2 1 0:42 / /x rw,relatime shared:1 - tmpfs src rw", so each id gets its own
    // device.
    return std::to_string(id) + " 1 0:" + std::to_string(40 + id) + " / " + point + " rw,relatime shared:1 - " + type
        + " src rw\n";
}

} // namespace

TEST(Mounts, ParsesLinesWithEscapesAndOptionalFields)
{
    // The mount points use the table's octal escapes: \040 is a space and \134 a backslash. The
    // fourth line has no " - " separator, and the fifth has nothing after it.
    const std::string text = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                             "23 22 0:5 / /home/u/My\\040Drive rw master:2 propagate_from:1 - fuse.rclone x rw\n"
                             "24 22 0:6 / /home/u/back\\134slash rw - tmpfs tmpfs rw\n"
                             "garbage without the separator\n"
                             "25 22 0:7 / /short rw - \n";
    const auto table = parseMountTable(text);
    // Only three lines are parsed, because the lines without a separator or a type give no entry.
    // Optional fields such as "master:2 propagate_from:1" can come in any number before the
    // separator.
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].path, "/");
    EXPECT_EQ(table[0].type, "ext4");
    EXPECT_EQ(table[1].path, "/home/u/My Drive");
    EXPECT_EQ(table[1].type, "fuse.rclone");
    EXPECT_EQ(table[2].path, "/home/u/back\\slash");
    EXPECT_EQ(table[2].type, "tmpfs");
    // A table that can't be read gives an empty result rather than an error.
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
    // fuseblk counts as local, but plain fuse and every "fuse." subtype do not. An empty type is
    // never local.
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
    // The tmpfs under home is local, so it is not passed over. The proc mount is passed over but
    // lies outside home.
    const std::string table = line(1, "/", "ext4") + line(2, home + "/remote", "fuse.sshfs")
        + line(3, home + "/ram", "tmpfs") + line(4, home + "/proj/node_modules/.cache-mount", "nfs4")
        // Below a mount passed over: unreachable, its parent never looked at.
        + line(5, home + "/remote/inner/deeper", "fuse.rclone") + line(6, "/proc", "proc");
    const std::string file = dir / "mountinfo";
    writeFile(file, table);
    const PassedOverMounts mounts = PassedOverMounts::read(file);
    EXPECT_FALSE(mounts.empty());

    // Follows links, so a folder is known by its (device, inode) pair whatever path is used to
    // reach it.
    const auto idOf = [](const std::string& path) {
        const auto st = statFollow(path);
        return std::make_pair(st->device, st->inode);
    };
    const auto [homeDev, homeIno] = idOf(dir / "linked-home");
    ASSERT_NE(mounts.namesIn(homeDev, homeIno), nullptr);
    // Only "remote" is listed for home. "ram" is a local tmpfs, and the rclone mount lies below
    // "remote".
    EXPECT_EQ(*mounts.namesIn(homeDev, homeIno), (std::unordered_set<std::string>{"remote"}));
    const auto [nmDev, nmIno] = idOf(home + "/proj/node_modules");
    ASSERT_NE(mounts.namesIn(nmDev, nmIno), nullptr);
    EXPECT_EQ(mounts.namesIn(nmDev, nmIno)->count(".cache-mount"), 1u);
    const auto [projDev, projIno] = idOf(home + "/proj");
    // A folder with no passed-over mount in it gives nullptr, not an empty set.
    EXPECT_EQ(mounts.namesIn(projDev, projIno), nullptr);

    // covers matches whole path components below a passed-over mount point. So "/remote-not" is
    // not covered, nor is anything under the local "ram". "/proc/self" is covered, and home itself
    // is not.
    EXPECT_TRUE(mounts.covers(home + "/remote"));
    EXPECT_TRUE(mounts.covers(home + "/remote/a/b"));
    EXPECT_FALSE(mounts.covers(home + "/remote-not"));
    EXPECT_FALSE(mounts.covers(home + "/ram/x"));
    EXPECT_TRUE(mounts.covers("/proc/self"));
    EXPECT_FALSE(mounts.covers(home));

    // A default-constructed object has no mounts, so every lookup falls through.
    EXPECT_TRUE(PassedOverMounts().empty());
    EXPECT_EQ(PassedOverMounts().namesIn(homeDev, homeIno), nullptr);
    EXPECT_FALSE(PassedOverMounts().covers(home + "/remote"));
}

TEST(Mounts, ParsesIdDeviceAndRoot)
{
    const auto table = parseMountTable("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                       "31 22 8:1 /home/u/My\\040Files /home/u/mirror rw - ext4 /dev/sda1 rw\n");
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].id, 22u);
    // The device keeps the major number in the high 32 bits and the minor number in the low 32, so
    // 8:1 becomes (8 << 32) | 1.
    EXPECT_EQ(table[0].device, (uint64_t(8) << 32) | 1);
    EXPECT_EQ(table[0].root, "/");
    EXPECT_EQ(table[1].id, 31u);
    // The root is unescaped the same way the mount point is.
    EXPECT_EQ(table[1].root, "/home/u/My Files");
}

// Which local mounts below home a walk of home goes on into: not those that
// show again what home, or another mount in it that shows more (or as much
// and comes first by path), shows.
TEST(Mounts, LocalMountsThatShowHomeAgainAreNotWalkedInto)
{
    const auto mount = [](int id, const std::string& devno, const std::string& root, const std::string& point,
                          const std::string& type) {
        // Like line(), but the device and root can be chosen, and there are no optional fields.
        return std::to_string(id) + " 1 " + devno + " " + root + " " + point + " rw - " + type + " src rw\n";
    };
    // Mounts 5 and 6 both show 8:2 at /data, and "/home/u/a" sorts before "/home/u/b", so only 6
    // is walked. Mount 7 shows /data/sub, which lies inside what mount 6 already shows.
    const std::string text = mount(1, "8:1", "/", "/", "ext4") + mount(2, "8:1", "/", "/home/u/mirror", "ext4")
        + mount(3, "8:1", "/home/u/proj", "/home/u/again", "ext4") + mount(4, "0:50", "/", "/home/u/ram", "tmpfs")
        + mount(5, "8:2", "/data", "/home/u/b", "ext4") + mount(6, "8:2", "/data", "/home/u/a", "ext4")
        + mount(7, "8:2", "/data/sub", "/home/u/c", "ext4") + mount(8, "0:60", "/", "/home/u/remote", "fuse.sshfs")
        + mount(9, "8:1", "/home/u", "/srv/elsewhere", "ext4") + mount(10, "8:1", "/home", "/home/u/up", "ext4")
        + mount(11, "8:3", "/", "/home/u/disk", "ext4");
    // The table comes from text here, and home is given as a path rather than read from the
    // system.
    const PassedOverMounts mounts = PassedOverMounts::fromTable(parseMountTable(text), "/home/u");
    const struct {
        uint64_t id;
        bool walked;
        const char* what;
    } cases[] = {
        {1, true, "the root file system"},
        {2, false, "home bound inside itself"},
        {3, false, "a folder of home bound in it again"},
        {4, true, "a tmpfs of its own"},
        {5, false, "the second of two mounts of one folder, by path"},
        {6, true, "the first of two mounts of one folder, by path"},
        {7, false, "a part of what another mount shows"},
        {8, false, "a user-space file system"},
        {9, true, "a mount outside home"},
        {10, false, "home's parent bound inside home"},
        {11, true, "another disk"},
        {99, false, "a mount the table doesn't name"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mounts.walksInto(c.id), c.walked) << c.what;
}

// The live table is read again when the kernel reports a change: a mount
// made after it was read is known by its id from then on.
TEST(Mounts, TheWatchedTableIsReadAgainWhenItChanges)
{
    TempDir dir;
    makeDir(dir / "home/late");
    // A watch built from a fixed snapshot has nothing to re-read, so latest() and current() are
    // the same object.
    const MountWatch fixed(PassedOverMounts::read(dir / "no-table"));
    EXPECT_EQ(&fixed.latest(), &fixed.current());
    // The lambda unshares its own mount namespace and makes every mount private. That way the
    // tmpfs made below does not spread to the namespace it started from. Code 77 means this setup
    // failed.
    const int code = runInChild([&]() -> int {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return 77;
        // Watches the live table, with home at dir/home.
        const MountWatch watch("/proc/self/mountinfo", dir / "home");
        // Holds a reference to the snapshot taken before the mount, for the identity check below.
        const PassedOverMounts& before = watch.latest();
        if (::mount("tarnwick-test", (dir / "home/late").c_str(), "tmpfs", 0, "size=1m") != 0)
            return 77;
        const auto st = statPath(dir / "home/late");
        // 78 means stat gave no mount id, so the new mount can't be looked up by its id.
        if (!st || st->mountId == 0)
            return 78;
        // current() must keep the old snapshot: the new tmpfs is unknown there, and the object is
        // unchanged.
        if (watch.current().walksInto(st->mountId) || &watch.current() != &before)
            return 2; // read again before anyone asked
        // latest() reads the table again after the change, and a tmpfs of its own under home is
        // walked into.
        if (!watch.latest().walksInto(st->mountId))
            return 3;
        // Once latest() has re-read the table, current() returns that new snapshot.
        return &watch.latest() == &watch.current() ? 0 : 4;
    });
    if (code == 77)
        GTEST_SKIP() << "can't mount a tmpfs in a mount namespace here";
    if (code == 78)
        GTEST_SKIP() << "the kernel gives no mount ids";
    EXPECT_EQ(code, 0) << "2: read again unasked; 3: not read again after the change";
}
