// Identical files are found by their length, whatever blocks the file system
// gave them: an extended-attribute block, holes, space kept beyond the end.
// Items still show what each copy occupies.
#include "DuplicatesFixture.h"

#include "Tarnwick/engine/Fmt.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <linux/falloc.h>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
using engine::DiskScanner;

namespace {

constexpr size_t MiB = 1'048'576;

// Data, a 4 MiB run of zeros, data: a file with room for a hole.
std::string withZeroRun(uint64_t seed)
{
    return patternBytes(MiB, seed) + std::string(4 * MiB, '\0') + patternBytes(MiB, seed + 1);
}

// Writes `bytes` leaving every 64 KiB block of zeros as a hole.
void writeSparse(const std::string& path, const std::string& bytes)
{
    // O_TRUNC starts the file empty, so any 64 KiB block skipped below is never written and stays
    // a hole rather than keeping old data.
    makeParents(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    constexpr size_t block = 65'536;
    for (size_t at = 0; at < bytes.size(); at += block) {
        const size_t n = std::min(block, bytes.size() - at);
        // find_first_not_of returns npos, or an index at or past at + n, when the block holds only
        // zeros; npos is the largest size_t, so one >= test covers both cases and the block is
        // left unwritten.
        if (bytes.find_first_not_of('\0', at) >= at + n)
            continue;
        // Writing at an explicit offset leaves the skipped ranges unallocated. With withZeroRun
        // the zero run starts exactly at 1 MiB, so its 4 MiB make 64 whole skipped blocks.
        ASSERT_EQ(::pwrite(fd, bytes.data() + at, n, off_t(at)), ssize_t(n));
    }
    // Setting the length here keeps trailing zero blocks that were never written inside the file,
    // so the copy's length equals bytes.size() whatever was skipped.
    ASSERT_EQ(::ftruncate(fd, off_t(bytes.size())), 0);
    ::close(fd);
}

// The copy keeps 2 MiB allocated beyond its end.
void preallocateBeyondEnd(const std::string& path)
{
    // There is no O_CREAT, so the file must already exist; otherwise the assert below ends the
    // test.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The current length is where the extra space begins. FALLOC_FL_KEEP_SIZE then allocates 2 MiB
    // past it without changing the length, so the copy is as long as the original but occupies
    // more.
    const off_t length = ::lseek(fd, 0, SEEK_END);
    ::fallocate(fd, FALLOC_FL_KEEP_SIZE, length, off_t(2 * MiB));
    ::close(fd);
}

} // namespace

TEST(FindDuplicatesByLength, CopiesWithDifferentAllocatedBlocksFormOneSet)
{
    // what labels the case in failure traces; makeCopy writes the same bytes at the copy's path in
    // its own way.
    struct Case {
        const char* what;
        std::function<void(const std::string& path, const std::string& bytes)> makeCopy;
    };
    const Case cases[] = {
        {"an extended-attribute block on the copy",
         [](const std::string& path, const std::string& bytes) {
             writeFile(path, bytes);
             // The parent folder is the path cut at its last '/'. Where attributes are unsupported
             // the copy stays dense like the original, and the equal-allocation check below skips
             // the case.
             if (xattrsSupported(path.substr(0, path.rfind('/'))))
                 setXattr(path, "user.xdg.origin.url", "https://example.org/" + std::string(3000, 'x'));
         }},
        {"a sparse copy of a dense file", [](const std::string& path, const std::string& bytes) { writeSparse(path, bytes); }},
        {"space kept beyond the copy's end",
         [](const std::string& path, const std::string& bytes) {
             writeFile(path, bytes);
             preallocateBeyondEnd(path);
         }},
    };
    // Each case takes seed and seed + 1 (502/503, 504/505, 506/507), so no two cases share
    // content.
    uint64_t seed = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir home;
        const std::string bytes = withZeroRun(seed += 2);
        const std::string original = home / "Projects/clip.bin";
        const std::string copy = home / "Backup/old/clip.bin";
        writeFile(original, bytes);
        c.makeCopy(copy, bytes);
        // The case proves something only if the two copies occupy different amounts; equal
        // allocations would pass without testing length-based grouping.
        if (allocatedBytes(original) == allocatedBytes(copy))
            GTEST_SKIP() << "this file system gives both copies the same blocks";

        // The walk files both under one length; the comparison makes one set.
        DiskScanner scanner(home.path(), DiskScanner::Options{100 * 1'000'000, 100 * 1'000'000, 1'000'000}, {}, {});
        // The trash and applications folders are pointed inside or away from the temporary home,
        // so the walk sees only the two files.
        scanner.environment.trashFolder = home / ".local/share/Trash";
        scanner.environment.applicationsFolders = {};
        scanner.environment.walkThreads = 1;
        const auto walk = scanner.walkHome();
        // One key means both copies were filed under their 6 MiB length (1 + 4 + 1 MiB), even
        // though their allocations differ.
        ASSERT_EQ(walk.bySize.size(), 1u);
        EXPECT_EQ(walk.bySize.begin()->first, int64_t(bytes.size()));
        const auto items = scanner.findDuplicates(walk.bySize);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].id, copy);
        // The original stays because its relative path is shorter: "Projects/clip.bin" has 17
        // characters against 19 for "Backup/old/clip.bin".
        EXPECT_EQ(items[0].keeperPath, original);
        EXPECT_EQ(items[0].groupID, sha256Hex(bytes));
        // The size is the copy's allocated bytes, not the shared length the grouping used.
        EXPECT_EQ(items[0].size, allocatedBytes(copy)) << "an item shows what its copy occupies";
    }
}

// Three copies, each with other blocks: one set of three, largest allocation first.
TEST(FindDuplicatesByLength, ThreeCopiesOfThreeAllocationsAreOneSetOfThree)
{
    TempDir home;
    const std::string bytes = withZeroRun(900);
    const std::vector<std::string> paths = {home / "a/x.bin", home / "b/x.bin", home / "c/x.bin"};
    writeFile(paths[0], bytes);
    writeSparse(paths[1], bytes);
    writeFile(paths[2], bytes);
    preallocateBeyondEnd(paths[2]);
    // The expected order depends on sparse < dense < preallocated; if the file system does not
    // produce that, the order cannot be checked.
    if (allocatedBytes(paths[1]) >= allocatedBytes(paths[0]) || allocatedBytes(paths[2]) <= allocatedBytes(paths[0]))
        GTEST_SKIP() << "this file system doesn't keep holes or space beyond the end";
    const Comparison run = compareFiles(home.path(), bySizeOf(paths));
    ASSERT_EQ(run.items.size(), 2u);
    EXPECT_EQ(run.items[0].id, paths[2]);
    EXPECT_EQ(run.items[0].size, allocatedBytes(paths[2]));
    EXPECT_EQ(run.items[1].id, paths[1]);
    EXPECT_EQ(run.items[1].size, allocatedBytes(paths[1]));
    for (const auto& item : run.items) {
        EXPECT_EQ(item.keeperPath, paths[0]);
        EXPECT_NE(item.whatItIs.find("(3 copies in total)"), std::string::npos);
    }
    // There is only one text, because all three copies share one length, and it shows that length
    // rather than any allocation.
    EXPECT_EQ(run.progress, std::vector<std::string>{"Comparing 3 files of " + engine::Fmt::bytes(int64_t(bytes.size())) + "…"});
}

// The text about clones names what Linux file systems do.
TEST(FindDuplicatesByLength, LossTextSpeaksOfCopyOnWriteClones)
{
    TempDir home;
    const std::string bytes = patternBytes(70'000, 31);
    writeFile(home / "a/x.bin", bytes);
    writeFile(home / "b/x.bin", bytes);
    const Comparison run = compareFiles(home.path(), bySizeOf({home / "a/x.bin", home / "b/x.bin"}));
    ASSERT_EQ(run.items.size(), 1u);
    EXPECT_EQ(run.items[0].lossIfDeleted,
              "Nothing — an identical copy stays at ~/a/x.bin. (If this copy was made as a copy-on-write clone, for "
              "example with cp --reflink, the file system may share blocks and free less space.)");
}
