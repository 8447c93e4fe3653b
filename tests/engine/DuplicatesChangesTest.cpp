// Duplicate detection when files can't be read, vanish or change between
// the walk and the comparison, and when the scan is cancelled.
#include "DuplicatesFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
using engine::CleanItem;

namespace {

std::vector<std::string> idsOf(const std::vector<CleanItem>& items)
{
    std::vector<std::string> ids;
    for (const auto& item : items)
        ids.push_back(item.id);
    return ids;
}

// Three identical copies of `bytes` in three folders a, b and c, in that order.
std::vector<std::string> threeCopies(const TempDir& home, const std::string& bytes)
{
    const std::vector<std::string> paths = {home / "a/x.bin", home / "b/x.bin", home / "c/x.bin"};
    for (const auto& path : paths)
        writeFile(path, bytes);
    return paths;
}

} // namespace

TEST(FindDuplicatesChanges, UnreadableCopiesAreNeverInASet)
{
    struct Case {
        const char* what;
        std::vector<int> locked;      // indices of the three copies made unreadable
        std::vector<int> expectedIds; // indices of the expected items, in order
    };
    const Case cases[] = {
        {"a copy", {2}, {1}},
        {"the would-be keeper", {0}, {2}},
        {"all but one", {0, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        const std::vector<std::string> paths = threeCopies(home, patternBytes(3'000'000, 5));
        for (const char* folder : {"a", "b", "c"})
            ::chmod((home / folder).c_str(), 0755);
        for (int i : c.locked)
            ::chmod(paths[size_t(i)].c_str(), 0);
        std::vector<std::string> expected;
        for (int i : c.expectedIds)
            expected.push_back(paths[size_t(i)]);
        if (isRoot()) {
            // Root reads everything: compare in an unprivileged child.
            std::vector<std::string> argv = {std::string(TARNWICK_TEST_HELPERS) + "/find-duplicates", home.path()};
            argv.insert(argv.end(), paths.begin(), paths.end());
            argv.push_back("--");
            argv.insert(argv.end(), expected.begin(), expected.end());
            const int status = runUnprivileged(argv);
            if (status == 127 || status < 0)
                GTEST_SKIP() << "can't run an unprivileged child here";
            EXPECT_EQ(status, 0) << "the unprivileged comparison found other items";
        } else {
            EXPECT_EQ(idsOf(compareFiles(home.path(), bySizeOf(paths)).items), expected);
        }
    }
}

// A change made after the walk (at the group's progress text, before any of
// its files is read) keeps the changed file out of every set.
TEST(FindDuplicatesChanges, FilesThatVanishOrChangeAfterTheWalk)
{
    struct Case {
        const char* what;
        std::function<void(const std::vector<std::string>& paths, const std::string& bytes)> change;
        std::vector<int> expectedIds;
        const char* copiesInTotal;
    };
    const Case cases[] = {
        {"nothing changes", [](auto&, auto&) {}, {1, 2}, "(3 copies in total)"},
        {"a copy vanishes", [](auto& p, auto&) { ::unlink(p[2].c_str()); }, {1}, "(2 copies in total)"},
        {"the would-be keeper vanishes", [](auto& p, auto&) { ::unlink(p[0].c_str()); }, {2}, "(2 copies in total)"},
        {"a copy becomes a link to another copy",
         [](auto& p, auto&) {
             ::unlink(p[2].c_str());
             makeSymlink(p[0], p[2]);
         },
         {1}, "(2 copies in total)"},
        {"a copy becomes a FIFO",
         [](auto& p, auto&) {
             ::unlink(p[2].c_str());
             ::mkfifo(p[2].c_str(), 0644);
         },
         {1}, "(2 copies in total)"},
        {"a copy becomes a folder",
         [](auto& p, auto&) {
             ::unlink(p[2].c_str());
             makeDir(p[2]);
         },
         {1}, "(2 copies in total)"},
        // Still identical, but the size under which the walk filed them is stale.
        {"every copy shrinks alike",
         [](auto& p, auto& bytes) {
             for (const auto& path : p)
                 writeFile(path, bytes.substr(0, bytes.size() / 2));
         },
         {}, ""},
        {"a copy grows",
         [](auto& p, auto& bytes) { writeFile(p[1], bytes + patternBytes(300'000, 77)); },
         {2}, "(2 copies in total)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        const std::string bytes = patternBytes(3'000'000, 9);
        const std::vector<std::string> paths = threeCopies(home, bytes);
        const auto bySize = bySizeOf(paths);
        ASSERT_EQ(bySize.size(), 1u);
        const Comparison run = compareFiles(home.path(), bySize, 0, [&](const std::string&) { c.change(paths, bytes); });
        std::vector<std::string> expected;
        for (int i : c.expectedIds)
            expected.push_back(paths[size_t(i)]);
        EXPECT_EQ(idsOf(run.items), expected);
        for (const auto& item : run.items) {
            EXPECT_NE(item.whatItIs.find(c.copiesInTotal), std::string::npos) << item.whatItIs;
            EXPECT_EQ(item.size, allocatedBytes(item.id));
        }
    }
}

TEST(FindDuplicatesChanges, CancellationStopsBeforeTheNextSizeGroup)
{
    TempDir home;
    // Three size groups, each an identical pair.
    std::vector<std::string> paths;
    for (int group = 0; group < 3; ++group) {
        const std::string bytes = patternBytes(500'000 + size_t(group) * 400'000, uint64_t(group));
        for (const char* copy : {"a", "b"}) {
            paths.push_back(home / (std::string(copy) + "/" + std::to_string(group) + ".bin"));
            writeFile(paths.back(), bytes);
        }
    }
    const auto bySize = bySizeOf(paths);
    ASSERT_EQ(bySize.size(), 3u);

    struct Case {
        int cancelAtPoll;
        size_t groupsCompared;
    };
    for (const Case c : {Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{0, 3}}) {
        SCOPED_TRACE(c.cancelAtPoll);
        const Comparison run = compareFiles(home.path(), bySize, c.cancelAtPoll);
        EXPECT_EQ(run.progress.size(), c.groupsCompared);
        // The groups already begun are finished: one item each, largest first.
        std::vector<std::string> expected;
        for (size_t g = 0; g < c.groupsCompared; ++g)
            expected.push_back(home / ("b/" + std::to_string(2 - g) + ".bin"));
        EXPECT_EQ(idsOf(run.items), expected);
        // Polled once before each group, never again after the stop.
        EXPECT_EQ(run.polls, c.cancelAtPoll ? c.cancelAtPoll : 3);
    }
}
