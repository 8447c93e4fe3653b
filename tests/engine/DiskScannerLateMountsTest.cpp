// Mounts that the mount table didn't have when the scan read it: a user-space
// file system mounted under home while the walk or the duplicate comparison
// runs is passed over without a look (a hung one would stall the scan, its
// Stop and the program's quit), and a local mount that shows again a part of
// the home folder (home bound inside itself) is passed over, so every item
// is offered once, at one path. Each case runs in a child with a mount
// namespace of its own.
#include "DiskScannerKnownFixture.h"

#include "Tarnwick/engine/DiskScanner.h"
#include "Tarnwick/engine/FileInfo.h"
#include "support/Fixture.h"
#include "support/HungMount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mount.h>
#include <unistd.h>

using namespace tarnwick::engine;
using namespace tarnwick::test;

namespace {

constexpr int64_t MB = 1'000'000;

void copy(const std::string& from, const std::string& to)
{
    makeParents(to);
    ASSERT_EQ(std::system(("cp '" + from + "' '" + to + "'").c_str()), 0);
}

using Lists = std::map<DiskCategory, std::vector<std::string>>;

struct Hooks {
    // Called with each progress text, on the scanning thread.
    std::function<void(const std::string&)> progress;
    // Called with each file the walk measures, from the walk's threads.
    std::function<void(const std::string&)> measuring;
    std::function<bool()> cancelled;
};

// The ids offered in each category by a scan of `home` with the live mount table.
Lists scan(const std::string& home, unsigned threads, const Hooks& hooks = {})
{
    Lists out;
    DiskScanner scanner(
        home, {},
        [&](const std::string& text) {
            if (hooks.progress)
                hooks.progress(text);
        },
        [&](DiskCategory category, std::vector<CleanItem> items) {
            auto& ids = out[category];
            ids.clear();
            for (const CleanItem& item : items)
                ids.push_back(item.id);
        },
        hooks.cancelled);
    scanner.environment.trashFolder = home + "/.local/share/Trash";
    scanner.environment.applicationsFolders = {};
    scanner.environment.xcrunPath = home + "/no-xcrun";
    scanner.environment.walkThreads = threads;
    if (hooks.measuring)
        scanner.environment.allocatedSize = [&](const std::string& path) {
            hooks.measuring(path);
            return FileInfo::allocatedSize(path);
        };
    scanner.run();
    return out;
}

// Runs `body` in a child with a mount namespace of its own in which a hung
// FUSE mount can be made; 77 and 78 when it can't.
int inMountNamespace(const std::string& probe, const std::function<int()>& body)
{
    return runInChild(
        [&]() -> int {
            if (!ownMountNamespace() || !mountHungFuse(probe))
                return 77;
            if (!looksBlock(probe))
                return 78;
            return body();
        },
        30);
}

void skipOrExpectDone(int code, const char* faults)
{
    if (code == 77)
        GTEST_SKIP() << "can't mount a FUSE file system in a mount namespace here";
    if (code == 78)
        GTEST_SKIP() << "a FUSE mount without a server doesn't block here";
    EXPECT_EQ(code, 0) << "-1: the scan hung on the mount (killed); " << faults;
}

// Mounts a hung file system at `point` the first time `trigger` is seen, and
// sets `stop` then when asked to.
struct LateMount {
    std::string trigger;
    std::string point;
    bool stopThen = false;
    std::atomic<bool> stop{false};
    std::atomic<int> made{0}; // 1 mounted, -1 failed

    void seen(const std::string& what)
    {
        std::lock_guard lock(mutex);
        if (made != 0 || what != trigger)
            return;
        made = mountHungFuse(point) ? 1 : -1;
        stop = stopThen;
    }
    std::mutex mutex;
};

} // namespace

// The mount is made when the walk measures a file in the folder that holds
// the mount point, just before it comes to it: once left to finish, once
// stopped as soon as the mount is made.
TEST(DiskScannerLateMounts, AHungMountMadeDuringTheWalkIsPassedOver)
{
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        TempDir dir;
        const std::string home = dir / "home";
        makeDir(dir / "probe");
        ASSERT_TRUE(writeAllocatedFile(home + "/beside.mov", 210 * MB) > 0);
        for (const char* folder : {"/d", "/e"}) {
            writeFile(home + folder + "/a-trigger.txt", "x");
            makeDir(home + folder + "/z-late");
            ASSERT_TRUE(writeAllocatedFile(home + folder + "/zz-after.mov", 210 * MB) > 0);
        }
        const int code = inMountNamespace(dir / "probe", [&]() -> int {
            LateMount late{home + "/d/a-trigger.txt", home + "/d/z-late"};
            Lists found = scan(home, threads, {{}, [&](const std::string& path) { late.seen(path); }, {}});
            if (late.made != 1)
                return 2;
            std::vector<std::string>& large = found[DiskCategory::large];
            std::sort(large.begin(), large.end()); // of one size, in whatever blocks the disk gave them
            if (large != std::vector<std::string>{home + "/beside.mov", home + "/d/zz-after.mov", home + "/e/zz-after.mov"})
                return 3;
            LateMount stopped{home + "/e/a-trigger.txt", home + "/e/z-late", true};
            scan(home, threads,
                 {{}, [&](const std::string& path) { stopped.seen(path); }, [&] { return stopped.stop.load(); }});
            return stopped.made == 1 ? 0 : 2;
        });
        skipOrExpectDone(code, "2: not mounted; 3: wrong findings");
    }
}

// The mount is made over a folder of duplicates as the comparison begins:
// those files are never looked at again; a set elsewhere is still found.
TEST(DiskScannerLateMounts, AHungMountMadeDuringTheComparisonIsPassedOver)
{
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        TempDir dir;
        const std::string home = dir / "home";
        makeDir(dir / "probe");
        writeUniqueFile(home + "/dups/one.bin", 21 * MB);
        copy(home + "/dups/one.bin", home + "/dups/two.bin");
        writeUniqueFile(home + "/keep/a.bin", 22 * MB);
        copy(home + "/keep/a.bin", home + "/keep/b.bin");
        const int code = inMountNamespace(dir / "probe", [&]() -> int {
            for (const bool stop : {false, true}) {
                LateMount late{"Comparing", home + "/dups", stop};
                const Lists found = scan(home, threads,
                                         {[&](const std::string& text) { late.seen(text.substr(0, 9)); }, {},
                                          [&] { return late.stop.load(); }});
                if (late.made != 1)
                    return 2;
                if (!stop && found.at(DiskCategory::duplicates) != std::vector<std::string>{home + "/keep/b.bin"})
                    return 3;
                ::umount2((home + "/dups").c_str(), MNT_DETACH);
            }
            return 0;
        });
        skipOrExpectDone(code, "2: not mounted; 3: wrong findings");
    }
}

// Home bound inside itself, and a project bound a second time elsewhere in
// it: every item is offered once, at its path in the home folder, the same
// in every scan. A local file system of its own (a tmpfs) is still walked.
TEST(DiskScannerLateMounts, HomeBoundInsideItselfOffersEveryItemOnce)
{
    TempDir dir;
    const std::string home = dir / "home";
    writeFile(home + "/proj/package.json", "{}");
    ASSERT_TRUE(writeAllocatedFile(home + "/proj/node_modules/lib/a.bin", 52 * MB) > 0);
    ASSERT_TRUE(writeAllocatedFile(home + "/Movies/film.mov", 210 * MB) > 0);
    writeUniqueFile(home + "/Documents/report.pdf", 21 * MB);
    copy(home + "/Documents/report.pdf", home + "/Documents/old/report.pdf");
    makeDir(home + "/mirror");
    makeDir(home + "/other/again");
    makeDir(home + "/ram");
    const int code = runInChild(
        [&]() -> int {
            if (!ownMountNamespace() || ::mount(home.c_str(), (home + "/mirror").c_str(), nullptr, MS_BIND, nullptr) != 0
                || ::mount((home + "/proj").c_str(), (home + "/other/again").c_str(), nullptr, MS_BIND, nullptr) != 0
                || ::mount("tarnwick-test", (home + "/ram").c_str(), "tmpfs", 0, "size=80m") != 0)
                return 77;
            writeFile(home + "/ram/proj/package.json", "{}");
            if (writeAllocatedFile(home + "/ram/proj/node_modules/b.bin", 60 * MB) <= 0)
                return 77;
            const Lists expected = {
                {DiskCategory::rebuildable, {home + "/proj/node_modules", home + "/ram/proj/node_modules"}},
                {DiskCategory::installers, {}},
                {DiskCategory::large, {home + "/Movies/film.mov"}},
                {DiskCategory::duplicates, {home + "/Documents/old/report.pdf"}},
            };
            for (const unsigned threads : {1u, 4u, 1u, 4u}) {
                Lists found = scan(home, threads);
                std::sort(found[DiskCategory::rebuildable].begin(), found[DiskCategory::rebuildable].end());
                if (found != expected) {
                    for (const auto& [category, ids] : found)
                        for (const auto& id : ids)
                            std::fprintf(stderr, "%d threads: %d %s\n", int(threads), int(category), id.c_str());
                    return 2;
                }
            }
            return 0;
        },
        60);
    if (code == 77)
        GTEST_SKIP() << "can't bind-mount or mount a tmpfs in a mount namespace here";
    EXPECT_EQ(code, 0) << "2: an item offered twice, at a bound path, or missed";
}
