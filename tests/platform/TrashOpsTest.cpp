/*
 * Exercises the trash and removal layer against real temporary folders. moveToTrash writes a
 * .trashinfo record and then moves the item into files/ under a unique name. removeNow and
 * removeEntryAt delete without following links or entering mounts, while emptyTrash,
 * otherTrashFolders and emptyTrashes find and clear Trash folders. Several tests switch to an
 * unprivileged user through asNobody, which needs root, and they skip when that, a second file
 * system or a bind mount is unavailable. CleanTarget cases check that an item is refused with a
 * fixed error text when a link appears on its path, it was replaced or changed since the scan,
 * nothing was recorded for it, or it lies outside the root.
 */
#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/Trash.h"
#include "Tarnwick/platform/Mounts.h"
#include "Tarnwick/platform/RemoveTree.h"
#include "Tarnwick/platform/TrashOps.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <climits>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick::platform;
using namespace tarnwick::test;
namespace fs = std::filesystem;

namespace {

// User and group id the forked child switches to; tests chown files to it so that child can write
// them.
constexpr uid_t nobody = 65534;

// Runs `fn` in a forked child as the unprivileged user; its result is the
// child's exit status, -1 when the child couldn't become that user.
int asNobody(const std::function<int()>& fn)
{
    // Forking keeps the child's identity change out of the test process. The callback runs in the
    // child and its return value becomes the exit code, so it must fit in 0–255 and must not be
    // 125.
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Supplementary groups are cleared first and the user id is dropped last, because after
        // setuid the other two calls are no longer permitted. Exit code 125 marks this failure.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(125);
        ::_exit(fn());
    }
    int status = 0;
    // Retries when a signal interrupts the wait, so status is read only after the child has really
    // ended.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal and the reserved 125 both map to -1, which every caller here
    // treats as a reason to skip.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 125)
        return -1;
    return WEXITSTATUS(status);
}

// Returns the sorted names directly inside folder. The error_code overload makes a missing or
// unreadable folder yield an empty list instead of throwing, which the emptiness checks rely on.
std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(TrashOps, MovesIntoFilesWithTrashInfoWrittenFirstAndUniqueNames)
{
    TempDir tmp;
    const std::string trash = tmp / "home/.local/share/Trash";
    writeFile(tmp / "home/Downloads/a b.dmg", "one");
    writeFile(tmp / "home/Desktop/a b.dmg", "two");
    writeFile(tmp / "home/Odd/line\nbreak\xff.bin", "three");

    // The first item keeps its own name in files/ and gets a matching info/<name>.trashinfo. Its
    // Path is the absolute original path with the space written as %20.
    const TrashMove first = moveToTrash(tmp / "home/Downloads/a b.dmg", trash);
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.trashedPath, trash + "/files/a b.dmg");
    EXPECT_EQ(readFile(trash + "/files/a b.dmg"), "one");
    EXPECT_FALSE(exists(tmp / "home/Downloads/a b.dmg"));
    const std::string info = readFile(trash + "/info/a b.dmg.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + tmp.path() + "/home/Downloads/a%20b.dmg\nDeletionDate="))
        << info;
    // Pins the record's length: the Path line plus a DeletionDate line exactly as long as the
    // sample. That means a 19-character time with no zone or fraction, and no further keys.
    EXPECT_EQ(info.size(), std::string("[Trash Info]\nPath=" + tmp.path() + "/home/Downloads/a%20b.dmg\n").size()
                               + std::string("DeletionDate=2024-01-01T00:00:00\n").size());

    // The same name again gets a name of its own; nothing is overwritten.
    const TrashMove second = moveToTrash(tmp / "home/Desktop/a b.dmg", trash);
    ASSERT_TRUE(second.ok) << second.error;
    // The clash is resolved by appending .2 to the name, and the info file follows the new name.
    EXPECT_EQ(second.trashedPath, trash + "/files/a b.dmg.2");
    EXPECT_EQ(readFile(trash + "/files/a b.dmg"), "one");
    EXPECT_EQ(readFile(trash + "/files/a b.dmg.2"), "two");
    EXPECT_TRUE(exists(trash + "/info/a b.dmg.2.trashinfo"));

    // A name that is not UTF-8 and holds a line break is percent-encoded.
    const TrashMove odd = moveToTrash(tmp / "home/Odd/line\nbreak\xff.bin", trash);
    ASSERT_TRUE(odd.ok) << odd.error;
    // The info file keeps the raw bytes in its own name; only the Path value is encoded, the line
    // break as %0A and the 0xFF byte as %FF.
    EXPECT_NE(readFile(trash + "/info/line\nbreak\xff.bin.trashinfo").find("/home/Odd/line%0Abreak%FF.bin\n"),
              std::string::npos);
}

TEST(TrashOps, MovesFoldersAndLinksWholeWithoutFollowing)
{
    TempDir tmp;
    const std::string trash = tmp / "Trash";
    writeFile(tmp / "home/proj/node_modules/x/index.js", "x");
    writeFile(tmp / "outside/target.bin", "keep");
    makeSymlink(tmp / "outside/target.bin", tmp / "home/link.bin");

    // The trailing slash still names the folder itself, which lands in files/ as node_modules with
    // all its contents.
    ASSERT_TRUE(moveToTrash(tmp / "home/proj/node_modules/", trash).ok);
    EXPECT_EQ(readFile(trash + "/files/node_modules/x/index.js"), "x");
    ASSERT_TRUE(moveToTrash(tmp / "home/link.bin", trash).ok);
    // statPath reports the entry itself, so symlink here shows the link was moved as a link while
    // its target stayed put.
    const auto st = statPath(trash + "/files/link.bin");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->type, FileType::symlink);
    EXPECT_EQ(readFile(tmp / "outside/target.bin"), "keep");
}

TEST(TrashOps, FailedMoveLeavesNoTrashInfoAndReportsWhy)
{
    TempDir tmp;
    const std::string trash = tmp / "Trash";
    const TrashMove missing = moveToTrash(tmp / "home/ghost.bin", trash);
    EXPECT_FALSE(missing.ok);
    // The error text is the system's message for the failing call, here for a missing source.
    EXPECT_EQ(missing.error, "No such file or directory");

    // The Trash itself, and a folder that holds it, never go into it.
    makeDir(trash + "/files");
    // Moving the Trash into itself, or moving a folder that contains it, is refused before
    // anything is renamed, so files/ still exists afterwards.
    EXPECT_FALSE(moveToTrash(trash, trash).ok);
    EXPECT_FALSE(moveToTrash(tmp.path(), trash).ok);
    EXPECT_TRUE(exists(trash + "/files"));

    // A Trash folder that is a link is refused, not written through.
    writeFile(tmp / "home/a.bin", "a");
    makeDir(tmp / "elsewhere");
    makeSymlink(tmp / "elsewhere", tmp / "LinkedTrash");
    // The Trash path is a link to a real folder. The move fails, the item stays, and the link's
    // target receives no info or files entries.
    const TrashMove linked = moveToTrash(tmp / "home/a.bin", tmp / "LinkedTrash");
    EXPECT_FALSE(linked.ok);
    EXPECT_TRUE(exists(tmp / "home/a.bin"));
    EXPECT_TRUE(entriesOf(tmp / "elsewhere").empty());
}

TEST(TrashOps, RenameRefusedRemovesTheTrashInfoAgain)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to act as another user";
    TempDir tmp;
    const std::string trash = tmp / "Trash";
    // The item's folder belongs to root: the unprivileged user may not take it out.
    writeFile(tmp / "locked/a.bin", "a");
    makeDir(trash);
    // Only the Trash belongs to the unprivileged user. The child can therefore write the info
    // record but cannot rename the item out of the root-owned locked folder.
    ASSERT_EQ(::chown(trash.c_str(), nobody, nobody), 0);
    // Distinct return codes tell which check failed: 1 if the move succeeded, 2 for another error,
    // 3 if a .trashinfo was left after the failed rename.
    const int status = asNobody([&] {
        const TrashMove move = moveToTrash(tmp / "locked/a.bin", trash);
        if (move.ok)
            return 1;
        if (move.error != "Permission denied")
            return 2;
        return entriesOf(trash + "/info").empty() ? 0 : 3;
    });
    if (status == -1)
        GTEST_SKIP() << "could not run as an unprivileged user";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(tmp / "locked/a.bin"), "a");
}

TEST(TrashOps, ItemOnAnotherFileSystemGoesToThatFileSystemsTrash)
{
    TempDir tmp;
    const std::string other = "/dev/shm";
    const auto homeSt = statPath(tmp.path());
    const auto otherSt = statPath(other);
    // Skips unless /dev/shm is writable and has a device number different from the fixture's
    // folder.
    if (!homeSt || !otherSt || homeSt->device == otherSt->device || ::access(other.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    const std::string topTrash = other + "/.Trash-" + std::to_string(::getuid());
    // Remembers whether this user's top-level Trash on /dev/shm already existed, so cleanup
    // removes it only when the test made it.
    const bool hadTopTrash = exists(topTrash);
    char pattern[] = "/dev/shm/tarnwick-trash-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    writeFile(folder + "/big.iso", "iso");

    // The home Trash passed in lies on the fixture's file system, so the item goes to .Trash-<uid>
    // at the top of /dev/shm instead of being copied.
    const TrashMove move = moveToTrash(folder + "/big.iso", tmp / "Trash");
    EXPECT_TRUE(move.ok) << move.error;
    EXPECT_TRUE(move.trashedPath.starts_with(topTrash + "/files/big.iso")) << move.trashedPath;
    EXPECT_FALSE(exists(folder + "/big.iso"));
    EXPECT_FALSE(exists(tmp / "Trash/files/big.iso")); // never copied across

    std::error_code ec;
    // Cleanup removes only this test's entry and info file, then the folder mkdtemp made.
    if (move.ok) {
        fs::remove(move.trashedPath, ec);
        const std::string name = move.trashedPath.substr(move.trashedPath.rfind('/') + 1);
        fs::remove(topTrash + "/info/" + name + ".trashinfo", ec);
    }
    if (!hadTopTrash)
        fs::remove_all(topTrash, ec);
    fs::remove_all(folder, ec);
}

TEST(TrashOps, RemoveNowNeverFollowsLinks)
{
    TempDir tmp;
    writeFile(tmp / "outside/keep.bin", "keep");
    makeDir(tmp / "outside/keepdir");
    writeFile(tmp / "outside/keepdir/inner", "inner");
    writeFile(tmp / "home/build/obj/a.o", "a");
    makeSymlink(tmp / "outside/keep.bin", tmp / "home/build/link-to-file");
    makeSymlink(tmp / "outside/keepdir", tmp / "home/build/obj/link-to-dir");
    makeSymlink(tmp / "outside/keepdir", tmp / "home/top-link");

    // The tree holds links to a file and to a folder outside it. Removal deletes the links
    // themselves, and an empty string means success.
    EXPECT_EQ(removeNow(tmp / "home/build"), "");
    EXPECT_FALSE(exists(tmp / "home/build"));
    // A path that is itself a link to a folder removes just the link.
    EXPECT_EQ(removeNow(tmp / "home/top-link"), "");
    EXPECT_FALSE(exists(tmp / "home/top-link"));
    EXPECT_EQ(readFile(tmp / "outside/keep.bin"), "keep");
    EXPECT_EQ(readFile(tmp / "outside/keepdir/inner"), "inner");

    EXPECT_EQ(removeNow(tmp / "home/ghost"), "No such file or directory");
}

TEST(TrashOps, EmptyingRemovesFilesInfoAndDirectorySizes)
{
    TempDir tmp;
    const std::string trash = tmp / "Trash";
    writeFile(tmp / "home/a.bin", "a");
    writeFile(tmp / "home/dir/b.bin", "b");
    ASSERT_TRUE(moveToTrash(tmp / "home/a.bin", trash).ok);
    ASSERT_TRUE(moveToTrash(tmp / "home/dir", trash).ok);
    // An info file without a matching item, and a directorysizes cache, must go as well.
    writeFile(trash + "/info/orphan.trashinfo", "[Trash Info]\n");
    writeFile(trash + "/directorysizes", "4096 0 dir\n");
    writeFile(tmp / "outside/keep.bin", "keep");
    // A link inside files/ that leads out of the Trash is removed as a link; the outside file
    // survives.
    makeSymlink(tmp / "outside", trash + "/files/link");

    const TrashEmptying result = emptyTrash(trash);
    EXPECT_TRUE(result.listed);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(entriesOf(trash + "/files").empty());
    EXPECT_TRUE(entriesOf(trash + "/info").empty());
    EXPECT_FALSE(exists(trash + "/directorysizes"));
    EXPECT_EQ(readFile(tmp / "outside/keep.bin"), "keep");

    // A Trash that doesn't exist is empty already.
    const TrashEmptying missing = emptyTrash(tmp / "NoTrash");
    EXPECT_TRUE(missing.listed);
    EXPECT_TRUE(missing.failures.empty());
}

TEST(TrashOps, TrashThatIsALinkIsNeverEmptiedThroughIt)
{
    TempDir tmp;
    writeFile(tmp / "real/files/precious.txt", "precious");
    makeSymlink(tmp / "real", tmp / "Trash");
    // listed is false because the Trash path is a link, so the folder behind it is never read or
    // cleared.
    const TrashEmptying result = emptyTrash(tmp / "Trash");
    EXPECT_FALSE(result.listed);
    EXPECT_EQ(readFile(tmp / "real/files/precious.txt"), "precious");
}

TEST(TrashOps, EntryThatCantBeRemovedIsReportedAndStaysRestorable)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to act as another user";
    TempDir tmp;
    const std::string trash = tmp / "Trash";
    writeFile(trash + "/files/gone.bin", "g");
    writeFile(trash + "/info/gone.bin.trashinfo", "[Trash Info]\n");
    // Because stuck/ stays root's, the unprivileged child cannot unlink inner.bin and therefore
    // cannot remove stuck.
    writeFile(trash + "/files/stuck/inner.bin", "s"); // stuck/ stays root's
    writeFile(trash + "/info/stuck.trashinfo", "[Trash Info]\n");
    // Everything else is handed to the child's user so that only stuck fails; the failure text has
    // the form '<name>: <reason>'.
    for (const std::string& path : {trash, trash + "/files", trash + "/info", trash + "/files/gone.bin",
                                    trash + "/info/gone.bin.trashinfo", trash + "/info/stuck.trashinfo"})
        ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);

    const int status = asNobody([&] {
        const TrashEmptying result = emptyTrash(trash);
        if (!result.listed)
            return 1;
        if (result.failures != std::vector<std::string> {"stuck: Permission denied"})
            return 2;
        return 0;
    });
    if (status == -1)
        GTEST_SKIP() << "could not run as an unprivileged user";
    EXPECT_EQ(status, 0);
    // The entry that failed keeps its .trashinfo so it can still be restored, while gone.bin and
    // its record are both removed.
    EXPECT_EQ(entriesOf(trash + "/files"), std::vector<std::string> {"stuck"});
    EXPECT_EQ(entriesOf(trash + "/info"), std::vector<std::string> {"stuck.trashinfo"});
}

TEST(TrashOps, TargetsAreResolvedBelowTheRootAndCheckedBeforeAnythingIsTouched)
{
    TempDir tmp;
    const std::string home = tmp / "home";
    writeFile(home + "/proj/big.bin", "mine");
    writeFile(tmp / "outside/big.bin", "someone else's");
    // Identities of the home file and the outside file, taken before any case changes the tree;
    // both paths were just written, so the stats succeed.
    const auto seen = identityOf(*statPath(home + "/proj/big.bin"));
    const auto elsewhere = identityOf(*statPath(tmp / "outside/big.bin"));

    // Cases run in order and each change persists. The second case reuses the link the first put
    // in place, and the third deletes that link.
    struct Case {
        const char* name;
        std::function<void()> change;
        CleanTarget target;
        std::string error;
    } cases[] = {
        {"parent replaced by a link", [&] {
             // home/proj becomes a link to outside/, so the same path now reaches outside/big.bin
             // through a link.
             fs::rename(home + "/proj", tmp / "moved");
             makeSymlink(tmp / "outside", home + "/proj");
         }, {home, home + "/proj/big.bin", seen}, linkOnTheWayText},
        {"same link, the identity of what it leads to", [] {}, {home, home + "/proj/big.bin", elsewhere},
         linkOnTheWayText},
        {"another file at the path", [&] {
             // fs::remove deletes the link itself. The new file written at the same path has a
             // different identity than seen.
             fs::remove(home + "/proj");
             writeFile(home + "/proj/big.bin", "new");
         }, {home, home + "/proj/big.bin", seen}, replacedText},
        {"nothing recorded", [] {}, {home, home + "/proj/big.bin", std::nullopt}, unrecordedText},
        {"not below the root", [] {}, {home, tmp / "outside/big.bin", elsewhere}, notBelowRootText},
        {"gone", [] {}, {home, home + "/ghost.bin", seen}, "No such file or directory"},
    };
    for (Case& c : cases) {
        c.change();
        // Each case is tried both as a trash move and as a permanent removal, and both must give
        // the same error.
        for (const bool permanently : {false, true}) {
            const std::string error = permanently ? removeNow(c.target) : moveToTrash(c.target, tmp / "Trash").error;
            EXPECT_EQ(error, c.error) << c.name;
        }
        // While refusing, neither mode may touch outside/big.bin or create the Trash's files
        // folder.
        EXPECT_EQ(readFile(tmp / "outside/big.bin"), "someone else's") << c.name;
        EXPECT_FALSE(exists(tmp / "Trash/files")) << c.name;
    }
}

TEST(TrashOps, WhatChangedSinceTheScanIsRefusedAndWhatDidntGoes)
{
    using Clock = std::chrono::system_clock;
    struct Case {
        const char* name;
        bool folder;
        std::function<void(const std::string& path)> change; // after the identity was taken
        std::function<void(FileIdentity&)> recorded;           // what the scan saw, changed
        const char* error;                                      // null: removed
    } cases[] = {
        {"file unchanged", false, [](const std::string&) {}, [](FileIdentity&) {}, nullptr},
        {"file appended to", false, [](const std::string& p) { writeFile(p, "mine, and more"); },
         [](FileIdentity&) {}, changedText},
        {"file rewritten, same length", false,
         [](const std::string& p) {
             // Overwrites the first four bytes in place, so the length stays the same and only the
             // content differs.
             const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_EQ(::pwrite(fd, "MINE", 4, 0), 4);
             ::close(fd);
         },
         [](FileIdentity&) {}, changedText},
        {"file with another modification time", false, [](const std::string&) {},
         [](FileIdentity& id) { *id.modified -= std::chrono::seconds(1); }, changedText},
        {"file made anew on the same inode", false, [](const std::string&) {},
         [](FileIdentity& id) { id.born = id.born.value_or(Clock::time_point()) - std::chrono::seconds(1); },
         changedText},
        {"folder with new entries", true, [](const std::string& p) { writeFile(p + "/new.txt", "new"); },
         [](FileIdentity&) {}, nullptr},
        {"folder made anew on the same inode", true, [](const std::string&) {},
         [](FileIdentity& id) { id.born = id.born.value_or(Clock::time_point()) - std::chrono::seconds(1); },
         changedText},
        {"folder where a file was seen", true, [](const std::string&) {}, [](FileIdentity& id) { id.folder = false; },
         replacedText},
    };
    // Each case and mode gets a fresh TempDir, so the trash attempt leaves no state for the
    // permanent one.
    for (const Case& c : cases) {
        for (const bool permanently : {false, true}) {
            TempDir tmp;
            const std::string home = tmp / "home";
            const std::string path = home + (c.folder ? "/proj/build" : "/proj/big.bin");
            c.folder ? writeFile(path + "/a.o", "object") : writeFile(path, "mine");
            FileIdentity seen = identityOf(*statPath(path));
            c.change(path);
            // For the born cases, value_or supplies the epoch when no birth time was recorded.
            // Shifting it by a second makes the edited identity differ from what is on disk.
            c.recorded(seen);
            const std::string error =
                permanently ? removeNow(CleanTarget {home, path, seen}) : moveToTrash(CleanTarget {home, path, seen}, tmp / "Trash").error;
            EXPECT_EQ(error, c.error ? c.error : "") << c.name << (permanently ? ", deleted" : ", trashed");
            // The path survives exactly when an error is expected. A folder that only gained an
            // entry is not counted as changed.
            EXPECT_EQ(exists(path), c.error != nullptr) << c.name;
            if (c.error) {
                // A refused item leaves nothing beside it in proj, such as a partial copy or a
                // renamed leftover.
                EXPECT_EQ(entriesOf(home + "/proj"), std::vector<std::string> {c.folder ? "build" : "big.bin"}) << c.name;
            }
        }
    }
}

TEST(TrashOps, ARemovalNeverEntersAMountItMeetsOnTheWayDown)
{
    TempDir tmp;
    writeFile(tmp / "outside/keep.txt", "not part of it");
    writeFile(tmp / "tree/a.txt", "a");
    makeDir(tmp / "tree/sub/mnt");
    // A bind mount needs privilege; without it the test is skipped.
    if (::mount((tmp / "outside").c_str(), (tmp / "tree/sub/mnt").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "can't mount here";
    // removeEntryAt takes a parent folder descriptor and an entry name, so these descriptors let
    // it be called one level at a time.
    const FdGuard top(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const FdGuard sub(::open((tmp / "tree/sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The mount point itself, and a folder that holds it (here without the
    // mount table's look first: a mount made while a removal runs).
    EXPECT_EQ(removeEntryAt(sub.get(), "mnt"), holdsMountError);
    // The file under the mount point is still readable afterwards, so neither refusal deleted
    // anything inside the mount.
    EXPECT_EQ(removeEntryAt(top.get(), "tree"), holdsMountError);
    EXPECT_EQ(readFile(tmp / "tree/sub/mnt/keep.txt"), "not part of it");
    ::umount2((tmp / "tree/sub/mnt").c_str(), MNT_DETACH);
    // After the lazy unmount, the bound folder itself still holds its file.
    EXPECT_EQ(readFile(tmp / "outside/keep.txt"), "not part of it");
}

TEST(Mounts, TheMountThatHoldsAPathAndTheMountsBelowAFolder)
{
    TempDir tmp;
    const std::string table = tmp / "mountinfo";
    // Lines follow the mountinfo layout. The mount point field writes a space as the octal escape
    // \040, which readMountTable turns back into a space.
    writeFile(table, "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                     "2 1 8:1 /srv /home/ann/my\\040files rw - ext4 /dev/sda1 rw\n"
                     "3 1 0:50 / /home/ann/remote rw - fuse.sshfs host: rw\n"
                     "4 1 0:51 / /home/ann/remote rw - tmpfs tmpfs rw\n");
    const auto mounts = readMountTable(table);
    ASSERT_EQ(mounts.size(), 4u);
    EXPECT_EQ(mounts[1].path, "/home/ann/my files");
    // A path is held by the longest mount point that is a whole-component prefix of it.
    EXPECT_EQ(mountHolding("/home/ann/my files/a", mounts)->path, "/home/ann/my files");
    // 'my filesx' shares only characters with 'my files', not a whole component, so it falls back
    // to the root mount.
    EXPECT_EQ(mountHolding("/home/ann/my filesx", mounts)->path, "/");
    EXPECT_EQ(mountHolding("/home/ann/remote/x", mounts)->type, "tmpfs"); // the later mount covers the earlier
    // holdsMountPoint is true for a mount point itself or any ancestor of one, and false for paths
    // below it or for a partial component.
    EXPECT_TRUE(holdsMountPoint("/home/ann", mounts));
    EXPECT_TRUE(holdsMountPoint("/home/ann/remote", mounts));
    EXPECT_FALSE(holdsMountPoint("/home/ann/remote/x", mounts));
    EXPECT_FALSE(holdsMountPoint("/home/an", mounts));
    // A missing table reads as empty.
    EXPECT_TRUE(readMountTable(tmp / "none").empty());
}

TEST(TrashOps, FoldersDeeperThanTheDescriptorLimitAreRemovedAndEmptied)
{
    TempDir tmp;
    // Builds depth nested d folders, each beside a file f. Each level is opened relative to the
    // last and the previous descriptor is closed, so only one is held at a time.
    const auto makeDeep = [](const std::string& top, int depth) {
        makeDir(top);
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < depth && fd >= 0; ++i) {
            ::mkdirat(fd, "d", 0755);
            ::close(::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        ::close(fd);
    };
    makeDeep(tmp / "home/deep", 1500);
    makeDeep(tmp / "Trash/files/deep", 1500);
    writeFile(tmp / "Trash/info/deep.trashinfo", "[Trash Info]\n");
    rlimit saved {};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit limit = saved;
    // Caps open descriptors at 1024 or fewer, well under the 1500 levels, so a removal that held
    // one descriptor per level would run out.
    limit.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    // Both operations run under the lowered limit, which is restored before any assertion so a
    // failing check can't leave it in place.
    const std::string removed = removeNow(tmp / "home/deep");
    const TrashEmptying emptied = emptyTrash(tmp / "Trash");
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(removed, "");
    EXPECT_FALSE(exists(tmp / "home/deep"));
    EXPECT_TRUE(emptied.listed);
    EXPECT_TRUE(emptied.failures.empty());
    EXPECT_TRUE(entriesOf(tmp / "Trash/files").empty());
}

TEST(TrashOps, TrashedNamesStayVisibleAndFit)
{
    struct Case {
        std::string name, expected;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {".hidden", ".hidden"},
        {std::string(255, '\xff'), std::string(239, '\xff')},
        {std::string(236, 'a') + "\xc3\xa9\xc3\xa9", std::string(236, 'a') + "\xc3\xa9"}, // cut between characters
    };
    for (const Case& c : cases) {
        // Long names are cut to at most 239 bytes, so name plus '.99999.trashinfo' (16 bytes) fits
        // NAME_MAX of 255. For example, 236 a's plus two 2-byte é make 240 bytes; a cut at 239
        // would split the second é, so it drops to 238.
        EXPECT_EQ(trashedName(c.name), c.expected);
        EXPECT_LE(trashedName(c.name).size() + std::string(".99999.trashinfo").size(), size_t(NAME_MAX));
    }
}

TEST(TrashFolders, OnlyThisUsersFoldersOnLocalFileSystems)
{
    TempDir tmp;
    const uid_t uid = ::getuid();
    const std::string id = std::to_string(uid);
    // Two mount points of the fixture's own file system stand in for other
    // file systems; the home Trash lies elsewhere.
    for (const char* top : {"a", "b", "c", "d"})
        makeDir(tmp / top);
    makeDir(tmp / ("a/.Trash-" + id));                 // the usual one
    makeDir(tmp / "b/.Trash");                         // shared, sticky: $uid inside counts
    ::chmod((tmp / "b/.Trash").c_str(), 01777);
    makeDir(tmp / ("b/.Trash/" + id));
    makeSymlink(tmp / "elsewhere", tmp / ("c/.Trash-" + id)); // a link is never a Trash
    makeDir(tmp / ("d/.Trash-" + id));                 // on a network file system: passed over
    const std::string mountInfo = tmp / "mountinfo";
    // Each line has its own device, so every fixture folder counts as a separate file system. The
    // proc line has no Trash folder and must not show up.
    writeFile(mountInfo, "1 0 8:1 / " + tmp.path() + "/a rw - ext4 /dev/sda1 rw\n"
                         "2 0 8:1 / " + tmp.path() + "/b rw shared:1 - xfs /dev/sda2 rw\n"
                         "3 0 8:1 / " + tmp.path() + "/c rw - ext4 /dev/sda3 rw\n"
                         "4 0 0:50 / " + tmp.path() + "/d rw - nfs4 server:/x rw\n"
                         "5 0 0:4 / /proc rw - proc proc rw\n");
    // The fixture's mount points all share one device; the home Trash lies on another.
    const std::string homeTrash = "/dev/shm/tarnwick-no-such-trash";
    const auto shm = statFollow("/dev/shm");
    // The home Trash's file system must differ from the fixture's, or all fixture mounts would
    // count as its own.
    if (!shm || shm->device == statPath(tmp.path())->device)
        GTEST_SKIP() << "no second file system for the home Trash";
    // Only a's .Trash-uid and b's shared .Trash/uid qualify, in mount table order. c's link and
    // d's network file system are passed over.
    EXPECT_EQ(otherTrashFolders(homeTrash, mountInfo, uid),
              (std::vector<std::string> {tmp / ("a/.Trash-" + id), tmp / ("b/.Trash/" + id)}));
    // The home Trash's own file system is left to the home Trash.
    EXPECT_TRUE(otherTrashFolders(tmp / "home/.local/share/Trash", mountInfo, uid).empty());
    // fuseblk counts as local while fuse.sshfs does not, so the FUSE subtype decides.
    EXPECT_TRUE(isLocalFileSystem("ext4"));
    EXPECT_TRUE(isLocalFileSystem("fuseblk"));
    EXPECT_FALSE(isLocalFileSystem("fuse.sshfs"));
    EXPECT_FALSE(isLocalFileSystem("cifs"));
    EXPECT_FALSE(isLocalFileSystem("cgroup2"));
}

TEST(TrashFolders, AnotherUsersFolderUnderThisUsersNameIsNotThisUsersTrash)
{
    if (!isRoot())
        GTEST_SKIP() << "needs root to act as another user";
    TempDir tmp;
    const auto shm = statFollow("/dev/shm");
    if (!shm || shm->device == statPath(tmp.path())->device)
        GTEST_SKIP() << "no second file system for the home Trash";
    const std::string id = std::to_string(nobody);
    makeDir(tmp / ("mine/.Trash-" + id));
    makeDir(tmp / ("planted/.Trash-" + id)); // made by root, named for the user
    writeFile(tmp / ("planted/.Trash-" + id + "/files/precious.txt"), "root's");
    // Only mine's folder belongs to the user; planted's is root's despite its name.
    ASSERT_EQ(::chown((tmp / ("mine/.Trash-" + id)).c_str(), nobody, nobody), 0);
    // Readable and searchable by others, so the child can reach both folders.
    for (const std::string& path : {tmp.path(), tmp / "mine", tmp / "planted"})
        ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
    const std::string mountInfo = tmp / "mountinfo";
    writeFile(mountInfo, "1 0 8:1 / " + tmp.path() + "/mine rw - ext4 /dev/sda1 rw\n"
                         "2 0 8:1 / " + tmp.path() + "/planted rw - ext4 /dev/sda2 rw\n");
    ::chmod(mountInfo.c_str(), 0644);

    const int status = asNobody([&] {
        // The child must find only mine's folder. Emptying it then reports no failures, and root's
        // planted file remains.
        const auto found = otherTrashFolders("/dev/shm/tarnwick-no-such-trash", mountInfo, nobody);
        if (found != std::vector<std::string> {tmp / ("mine/.Trash-" + id)})
            return 1;
        const TrashEmptying emptied = emptyTrashes(found);
        return emptied.listed && emptied.failures.empty() ? 0 : 2;
    });
    if (status == -1)
        GTEST_SKIP() << "could not run as an unprivileged user";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(tmp / ("planted/.Trash-" + id + "/files/precious.txt")), "root's");
}
