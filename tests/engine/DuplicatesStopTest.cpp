// Stopping the duplicate comparison: the group in progress is finished, the
// groups after it are never read, and each group's text names a group being
// read. Also dates beyond the clock's range.
#include "DuplicatesFixture.h"

#include "Tarnwick/engine/Fmt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using namespace tarnwick::engine;
using namespace tarnwick::test;

namespace {

constexpr int groupCount = 8;

// Eight identical pairs of different lengths, largest group first in
// `copies` (the copy that goes: "b/<group>.bin").
struct Pairs {
    Pairs()
    {
        for (int g = 0; g < groupCount; ++g) {
            const std::string bytes = patternBytes(1'500'000 + size_t(groupCount - g) * 100'000, uint64_t(g) + 7);
            for (const char* copy : {"a", "b"}) {
                paths.push_back(home / (std::string(copy) + "/" + std::to_string(g) + ".bin"));
                writeFile(paths.back(), bytes);
            }
            copies.push_back(home / ("b/" + std::to_string(g) + ".bin"));
        }
        bySize = bySizeOf(paths);
    }
    TempDir home;
    std::vector<std::string> paths;
    std::vector<std::string> copies;
    std::map<int64_t, std::vector<std::string>> bySize;
};

std::vector<std::string> idsOf(const std::vector<CleanItem>& items)
{
    std::vector<std::string> ids;
    for (const auto& item : items)
        ids.push_back(item.id);
    return ids;
}

} // namespace

// Stop before the first group, then as each group's text arrives: only the
// groups announced are read and returned, one group at a time when groups
// are large (no lookahead).
TEST(FindDuplicatesStop, StopAtEachPointReturnsOnlyTheGroupsBegun)
{
    Pairs pairs;
    ASSERT_EQ(pairs.bySize.size(), size_t(groupCount));
    for (int k = 0; k <= groupCount; ++k) {
        SCOPED_TRACE("stop with text " + std::to_string(k));
        std::atomic<bool> stop{k == 0};
        std::vector<std::string> progress;
        int polls = 0;
        DiskScanner scanner(
            pairs.home.path(), {},
            [&](const std::string& text) {
                progress.push_back(text);
                if (int(progress.size()) == k)
                    stop = true;
            },
            {}, [&] { return ++polls, stop.load(); });
        scanner.environment.comparisonLookaheadBytes = 0;
        const auto items = scanner.findDuplicates(pairs.bySize);
        const std::vector<std::string> expected(pairs.copies.begin(), pairs.copies.begin() + k);
        EXPECT_EQ(idsOf(items), expected);
        EXPECT_EQ(int(progress.size()), k);
        EXPECT_EQ(polls, std::min(k + 1, groupCount));
    }
}

// With the default lookahead small groups are read several at once; a Stop
// from another thread at any moment returns exactly the groups whose texts
// went out, each complete.
TEST(FindDuplicatesStop, StopFromAnotherThreadReturnsTheGroupsAnnounced)
{
    Pairs pairs;
    for (int delayMs : {0, 1, 3, 8, 20}) {
        SCOPED_TRACE(delayMs);
        std::atomic<bool> stop{false};
        std::vector<std::string> progress;
        DiskScanner scanner(
            pairs.home.path(), {}, [&](const std::string& text) { progress.push_back(text); }, {},
            [&] { return stop.load(); });
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            stop = true;
        });
        const auto items = scanner.findDuplicates(pairs.bySize);
        stopper.join();
        const std::vector<std::string> expected(pairs.copies.begin(), pairs.copies.begin() + progress.size());
        EXPECT_EQ(idsOf(items), expected);
        for (const auto& item : items)
            EXPECT_EQ(item.keeperPath, pairs.home / ("a/" + item.name));
    }
}

// Large groups are read one at a time: a group's text goes out when the
// group before it has been read (both passes), and a Stop returns after the
// group in progress without reading the large groups after it.
TEST(FindDuplicatesStop, LargeGroupsAreReadOneAtATime)
{
    TempDir home;
    makeDir(home / "a");
    makeDir(home / "b");
    // Four pairs of 40 MB sparse files (a unique first block each pair, holes
    // after: equal partial digests, so both passes read them).
    std::vector<std::string> paths;
    for (int g = 0; g < 4; ++g) {
        const std::string head = patternBytes(4096, uint64_t(g) + 100);
        for (const char* copy : {"a", "b"}) {
            const std::string path = home / (std::string(copy) + "/" + std::to_string(g) + ".bin");
            writeFile(path, head);
            ASSERT_EQ(::truncate(path.c_str(), 40'000'000 + g * 4096), 0);
            paths.push_back(path);
        }
    }
    // Which files were read to the end and closed, as the comparison goes.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    std::map<int, std::string> folders;
    for (const char* folder : {"a", "b"})
        folders[::inotify_add_watch(watch, (home / folder).c_str(), IN_OPEN | IN_CLOSE_NOWRITE)] = folder;
    std::map<std::string, int> closes;
    const auto drain = [&] {
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // Opens are watched too: inotify merges an event with an unread identical one.
                if (event->len && (event->mask & IN_CLOSE_NOWRITE))
                    ++closes[folders[event->wd] + "/" + event->name];
                p += sizeof(inotify_event) + event->len;
            }
    };
    std::atomic<bool> stop{false};
    std::vector<std::string> progress;
    std::vector<std::map<std::string, int>> closedAtText;
    DiskScanner scanner(
        home.path(), {},
        [&](const std::string& text) {
            progress.push_back(text);
            drain();
            closedAtText.push_back(closes);
            if (progress.size() == 2)
                stop = true;
        },
        {}, [&] { return stop.load(); });
    scanner.environment.comparisonLookaheadBytes = 64'000'000; // below one group of two 40 MB files
    const auto items = scanner.findDuplicates(bySizeOf(paths));
    ::close(watch);
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0], "Comparing 2 files of " + Fmt::bytes(int64_t(40'000'000 + 3 * 4096)) + "…");
    EXPECT_TRUE(closedAtText[0].empty());
    // At the second text the first group (3) is read through both passes, the second (2) not begun.
    EXPECT_EQ(closedAtText[1], (std::map<std::string, int>{{"a/3.bin", 2}, {"b/3.bin", 2}}));
    EXPECT_EQ(idsOf(items), (std::vector<std::string>{home / "b/3.bin", home / "b/2.bin"}));
    drain();
    EXPECT_EQ(closes.count("a/1.bin") + closes.count("a/0.bin"), 0u) << "groups after the stop are never read";
}

// Two identical files dated 2300: the comparison records the date clamped
// to the clock's last moment, never an overflowed one (the sanitizer build
// aborts on an overflow).
TEST(FindDuplicatesDates, CopiesDatedBeyondTheClockAreClamped)
{
    TempDir home;
    const std::string bytes = patternBytes(300'000, 42);
    const std::vector<std::string> paths = {home / "a/far.bin", home / "b/far.bin"};
    const timespec times[2] = {{10'413'792'000, 123'456'789}, {10'413'792'000, 123'456'789}}; // 2300
    for (const auto& path : paths) {
        writeFile(path, bytes);
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    struct stat st {};
    ASSERT_EQ(::stat(paths[0].c_str(), &st), 0);
    if (st.st_mtim.tv_sec != times[1].tv_sec)
        GTEST_SKIP() << "this file system can't hold a date in 2300";
    DiskScanner scanner(home.path(), {}, {}, {});
    const auto items = scanner.findDuplicates(bySizeOf(paths));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].modified, TimePoint::max());
    for (const auto& path : paths) {
        const auto found = scanner.identities().find(path);
        ASSERT_NE(found, scanner.identities().end()) << path;
        EXPECT_EQ(found->second.modified, TimePoint::max()) << path;
    }
}
