// Mounts under the home folder: network, user-space (FUSE) and pseudo file
// systems are passed over without a look by the walk, the known locations,
// the Trash and every size sum, so a hung mount can't stall a scan or its
// Stop, and a Trash on such a mount is never walked.
#include "Tarnwick/engine/DiskScanner.h"
#include "Tarnwick/platform/Trash.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tarnwick::engine;
using namespace tarnwick::test;

namespace {

constexpr int64_t MB = 1'000'000;

// A file of `bytes` allocated bytes (a unique first block, the rest allocated without writing).
void allocated(const std::string& path, int64_t bytes)
{
    writeUniqueFile(path, 4096);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::posix_fallocate(fd, 0, bytes), 0);
    ::close(fd);
}

std::string mountLine(int id, const std::string& point, const std::string& type)
{
    return std::to_string(id) + " 1 0:" + std::to_string(90 + id) + " / " + point + " rw,relatime - " + type
        + " src rw\n";
}

struct Published {
    std::map<DiskCategory, std::vector<CleanItem>> lists;
    std::vector<std::string> progress;

    std::vector<std::string> ids(DiskCategory category) const
    {
        std::vector<std::string> out;
        if (const auto found = lists.find(category); found != lists.end())
            for (const auto& item : found->second)
                out.push_back(item.id);
        return out;
    }
    int64_t sizeOf(DiskCategory category, const std::string& id) const
    {
        for (const auto& item : lists.at(category))
            if (item.id == id)
                return item.size;
        return -1;
    }
};

Published scan(const std::string& home, const std::string& mountInfo, unsigned threads,
               std::function<bool()> cancelled = {})
{
    Published out;
    DiskScanner scanner(
        home, {}, [&](const std::string& text) { out.progress.push_back(text); },
        [&](DiskCategory category, std::vector<CleanItem> items) { out.lists[category] = std::move(items); },
        std::move(cancelled));
    scanner.environment.trashFolder = home + "/.local/share/Trash";
    scanner.environment.applicationsFolders = {home + "/Applications"};
    scanner.environment.xcrunPath = home + "/no-xcrun";
    scanner.environment.walkThreads = threads;
    scanner.environment.mountInfo = mountInfo;
    scanner.run();
    return out;
}

} // namespace

// The mount table marks folders as FUSE and network mounts; the same home
// without those lines is the control.
TEST(DiskScannerMounts, PassedOverByTheWalkTheKnownLocationsAndTheTrash)
{
    TempDir dir;
    const std::string home = dir / "home";
    allocated(home + "/remote/film.mov", 210 * MB);             // a mount point of its own
    allocated(home + "/proj/node_modules/lib/a.bin", 52 * MB);
    writeFile(home + "/proj/package.json", "{}");
    allocated(home + "/proj/node_modules/.cache-mount/b.bin", 30 * MB); // inside an artifact
    allocated(home + "/.cache/pip/wheels.bin", 60 * MB);         // a known location's entry that is a mount
    allocated(home + "/.cache/hf/model.bin", 51 * MB);
    allocated(home + "/.cache/hf/shared/more.bin", 20 * MB);     // a mount inside a known location's entry
    allocated(home + "/.local/share/Trash/files/old.bin", 11 * MB);
    allocated(home + "/.local/share/Trash/files/net/huge.bin", 40 * MB); // a mount inside the Trash
    // A Trash on a FUSE mount inside home: its trashed copy must not become
    // the kept copy of a live document.
    writeUniqueFile(home + "/Documents/report.pdf", 21 * MB);
    makeParents(home + "/r/.Trash-0/files/report.pdf");
    ASSERT_EQ(std::system(("cp '" + home + "/Documents/report.pdf' '" + home + "/r/.Trash-0/files/report.pdf'").c_str()), 0);

    const std::string plain = dir / "mountinfo-plain";
    writeFile(plain, mountLine(1, "/", "ext4"));
    const std::string marked = dir / "mountinfo";
    writeFile(marked, mountLine(1, "/", "ext4") + mountLine(2, home + "/remote", "fuse.sshfs")
                          + mountLine(3, home + "/proj/node_modules/.cache-mount", "fuse.bindfs")
                          + mountLine(4, home + "/.cache/pip", "nfs4")
                          + mountLine(5, home + "/.cache/hf/shared", "fuse.rclone")
                          + mountLine(6, home + "/.local/share/Trash/files/net", "cifs")
                          + mountLine(7, home + "/r", "fuse.bindfs"));

    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Published control = scan(home, plain, threads);
        EXPECT_EQ(control.ids(DiskCategory::large), std::vector<std::string>{home + "/remote/film.mov"});
        EXPECT_EQ(control.ids(DiskCategory::duplicates).size(), 1u);
        EXPECT_GE(control.sizeOf(DiskCategory::rebuildable, "trash"), 51 * MB);

        const Published found = scan(home, marked, threads);
        EXPECT_TRUE(found.ids(DiskCategory::large).empty());
        EXPECT_TRUE(found.ids(DiskCategory::duplicates).empty()) << "the Trash on the mount was walked";
        const int64_t artifact = found.sizeOf(DiskCategory::rebuildable, home + "/proj/node_modules");
        EXPECT_GE(artifact, 52 * MB);
        EXPECT_LT(artifact, 60 * MB);
        EXPECT_EQ(found.sizeOf(DiskCategory::rebuildable, home + "/.cache/pip"), -1);
        const int64_t hf = found.sizeOf(DiskCategory::rebuildable, home + "/.cache/hf");
        EXPECT_GE(hf, 51 * MB);
        EXPECT_LT(hf, 60 * MB);
        const int64_t trash = found.sizeOf(DiskCategory::rebuildable, "trash");
        EXPECT_GE(trash, 11 * MB);
        EXPECT_LT(trash, 20 * MB);
        for (const auto& text : found.progress)
            EXPECT_EQ(text.find("pip"), std::string::npos) << text;
    }
}

// A real FUSE mount whose server never answers: every look into it blocks.
// The scan runs in a child with a mount namespace of its own; it must
// complete, find what lies beside the mount, and stop at once when asked.
TEST(DiskScannerMounts, AHungFuseMountNeverStallsTheScanOrItsStop)
{
    TempDir dir;
    const std::string home = dir / "home";
    allocated(home + "/beside.mov", 210 * MB);
    writeFile(home + "/proj/package.json", "{}");
    allocated(home + "/proj/node_modules/a.bin", 51 * MB);
    makeDir(home + "/hung");
    makeDir(home + "/proj/node_modules/hung");
    makeDir(home + "/.cache/hung");
    makeDir(home + "/.local/share/Trash/files/hung");
    makeDir(home + "/Applications");
    const std::vector<std::string> points = {home + "/hung", home + "/proj/node_modules/hung", home + "/.cache/hung",
                                             home + "/.local/share/Trash/files/hung", home + "/Applications"};
    const int code = runInChild(
        [&]() -> int {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return 77;
            std::vector<int> servers; // held open and never read: the mounts hang
            for (const std::string& point : points) {
                const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
                if (fd < 0)
                    return 77;
                servers.push_back(fd);
                const std::string options = "fd=" + std::to_string(fd) + ",rootmode=40000,user_id=0,group_id=0";
                if (::mount("tarnwick-test", point.c_str(), "fuse.hung", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
                    return 77;
            }
            // The mounts do hang: a look at one doesn't come back.
            std::atomic<bool> answered{false};
            std::thread([&] {
                struct stat st {};
                ::stat(points[0].c_str(), &st);
                answered = true;
            }).detach();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (answered)
                return 78;
            for (const unsigned threads : {1u, 4u}) {
                const Published found = scan(home, "/proc/self/mountinfo", threads);
                if (found.ids(DiskCategory::large) != std::vector<std::string>{home + "/beside.mov"})
                    return 2;
                if (found.sizeOf(DiskCategory::rebuildable, home + "/proj/node_modules") < 51 * MB)
                    return 3;
                // Stopped as soon as the walk begins: back within half a second.
                std::atomic<bool> stop{false};
                const auto begin = std::chrono::steady_clock::now();
                std::chrono::steady_clock::time_point stoppedAt{};
                scan(home, "/proc/self/mountinfo", threads, [&] {
                    if (!stop && std::chrono::steady_clock::now() - begin > std::chrono::milliseconds(20)) {
                        stop = true;
                        stoppedAt = std::chrono::steady_clock::now();
                    }
                    return stop.load();
                });
                if (stop && std::chrono::steady_clock::now() - stoppedAt > std::chrono::milliseconds(500))
                    return 4;
            }
            return 0;
        },
        30);
    if (code == 77)
        GTEST_SKIP() << "can't mount a FUSE file system in a mount namespace here";
    if (code == 78)
        GTEST_SKIP() << "a FUSE mount without a server doesn't block here";
    EXPECT_EQ(code, 0) << "-1: the scan hung on the mount (killed); 2: wrong findings; 3: artifact; 4: slow stop";
}

// tmpfs is a local file system: walked. A Trash on a tmpfs mount inside home
// is this user's Trash on that file system, measured with the home Trash and
// skipped by the walk as every Trash is, so its trashed copy never becomes
// the kept copy of a live document.
TEST(DiskScannerMounts, ATrashOnATmpfsMountInsideHomeIsMeasuredNotWalked)
{
    TempDir dir;
    const std::string home = dir / "home";
    writeUniqueFile(home + "/Documents/report.pdf", 21 * MB);
    makeDir(home + "/r");
    makeDir(home + "/.local/share/Trash");
    const int code = runInChild(
        [&]() -> int {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("tarnwick-test", (home + "/r").c_str(), "tmpfs", 0, "size=64m") != 0)
                return 77;
            const std::string trashed = home + "/r/.Trash-" + std::to_string(::getuid()) + "/files/report.pdf";
            makeParents(trashed);
            if (std::system(("cp '" + home + "/Documents/report.pdf' '" + trashed + "'").c_str()) != 0)
                return 5;
            Published out;
            DiskScanner scanner(
                home, {}, {},
                [&](DiskCategory category, std::vector<CleanItem> items) { out.lists[category] = std::move(items); });
            scanner.environment.trashFolder = home + "/.local/share/Trash";
            scanner.environment.otherTrashFolders = tarnwick::platform::otherTrashFolders(scanner.environment.trashFolder);
            scanner.environment.applicationsFolders = {};
            scanner.environment.xcrunPath = home + "/no-xcrun";
            if (scanner.environment.otherTrashFolders
                != std::vector<std::string>{home + "/r/.Trash-" + std::to_string(::getuid())})
                return 2;
            scanner.run();
            if (!out.ids(DiskCategory::duplicates).empty())
                return 3;
            if (out.sizeOf(DiskCategory::rebuildable, "trash") < 21 * MB)
                return 4;
            return 0;
        },
        30);
    if (code == 77)
        GTEST_SKIP() << "can't mount a tmpfs in a mount namespace here";
    EXPECT_EQ(code, 0) << "2: the Trash on the tmpfs not found; 3: walked (a duplicate offered); 4: not measured";
}
