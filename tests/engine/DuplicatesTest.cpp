#include "DuplicatesFixture.h"

#include "Tarnwick/engine/DiskKnowledge.h"
#include "Tarnwick/engine/FileInfo.h"
#include "Tarnwick/engine/Fmt.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

using namespace tarnwick;
using namespace tarnwick::test;
using engine::CleanAction;
using engine::CleanItem;
using engine::DiskCategory;
using engine::DiskScanner;
using engine::Safety;

namespace {

constexpr size_t MiB = 1'048'576;

std::string idsOf(const std::vector<CleanItem>& items)
{
    std::string out;
    for (const auto& item : items)
        out += item.id + "\n";
    return out;
}

} // namespace

// The partial digest covers the first MiB, plus the last MiB only beyond
// 2 MiB; the full digest covers everything. Checked against an independent
// SHA-256 of exactly those byte ranges.
TEST(DuplicateHash, DigestsExactlyTheExpectedByteRanges)
{
    const size_t lengths[] = {0, 1, MiB - 1, MiB, MiB + 1, 2 * MiB, 2 * MiB + 1, 3 * MiB + 12'345, 9 * MiB + 7};
    TempDir dir;
    uint64_t seed = 1;
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        const std::string bytes = patternBytes(length, seed++);
        const std::string path = dir / ("f" + std::to_string(length));
        writeFile(path, bytes);
        std::string partialRanges = bytes.substr(0, std::min(length, MiB));
        if (length >= 2 * MiB + 1)
            partialRanges += bytes.substr(length - MiB);
        EXPECT_EQ(DiskScanner::hash(path, true), sha256Hex(partialRanges));
        EXPECT_EQ(DiskScanner::hash(path, false), sha256Hex(bytes));
    }
    EXPECT_EQ(DiskScanner::hash(dir / "f0", false), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(DuplicateHash, PartialBoundaryAtTwoMiB)
{
    TempDir dir;
    // Exactly 2 MiB: a change in the last byte is invisible to the partial
    // digest; one byte more and the tail is digested.
    for (size_t length : {2 * MiB, 2 * MiB + 1}) {
        std::string a = patternBytes(length, 42);
        std::string b = a;
        b.back() = char(b.back() ^ 0x5a);
        writeFile(dir / "a", a);
        writeFile(dir / "b", b);
        const bool tailDigested = length > 2 * MiB;
        EXPECT_EQ(DiskScanner::hash(dir / "a", true) != DiskScanner::hash(dir / "b", true), tailDigested) << length;
        EXPECT_NE(DiskScanner::hash(dir / "a", false), DiskScanner::hash(dir / "b", false)) << length;
    }
}

TEST(DuplicateHash, AbsentForWhatCannotBeReadAsAFile)
{
    TempDir dir;
    writeFile(dir / "real", "content");
    makeSymlink(dir / "real", dir / "link");
    makeDir(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    for (const char* name : {"missing", "link", "folder", "fifo"})
        for (bool partial : {true, false})
            EXPECT_FALSE(DiskScanner::hash(dir / name, partial)) << name << " partial " << partial;
    EXPECT_TRUE(DiskScanner::hash(dir / "real", true));
}

// Three identical copies and an identical pair of another size: every copy
// but the keeper is an item, with the texts and fields of a duplicate.
TEST(FindDuplicates, SetsOfThreeAndTwoCopies)
{
    TempDir home;
    const std::string clip = patternBytes(3 * MiB + 100, 7);
    const std::string data = patternBytes(2 * MiB + 500'000, 8);
    const std::vector<std::string> paths = {
        home / "Projects/a/clip.mov", home / "Downloads/clip.mov", home / "Desktop/clip copy.mov",
        home / "Backup/data.tar.zst", home / "data.tar.zst"};
    for (size_t i = 0; i < 3; ++i)
        writeFile(paths[i], clip);
    writeFile(paths[3], data);
    writeFile(paths[4], data);
    const auto bySize = bySizeOf(paths);
    ASSERT_EQ(bySize.size(), 2u) << "the two sets must differ in length";

    const Comparison run = compareFiles(home.path(), bySize);
    ASSERT_EQ(run.items.size(), 3u) << idsOf(run.items);

    const int64_t clipSize = allocatedBytes(paths[0]);
    const int64_t dataSize = allocatedBytes(paths[3]);
    ASSERT_GT(clipSize, dataSize);
    EXPECT_EQ(run.progress, (std::vector<std::string>{
                                "Comparing 3 files of " + engine::Fmt::bytes(int64_t(clip.size())) + "…",
                                "Comparing 2 files of " + engine::Fmt::bytes(int64_t(data.size())) + "…"}));

    const auto video = engine::DiskKnowledge::fileType("mov");
    const auto zst = engine::DiskKnowledge::fileType("zst");
    struct Expected {
        std::string path;
        std::string name;
        int64_t size;
        std::string kind;
        std::string whatItIs;
        std::string keeper;
        std::string digest;
    };
    const Expected expected[] = {
        {paths[1], "clip.mov", clipSize, "Duplicate video",
         "Byte-for-byte identical to ~/Projects/a/clip.mov (3 copies in total). " + video.what, paths[0],
         sha256Hex(clip)},
        {paths[2], "clip copy.mov", clipSize, "Duplicate video",
         "Byte-for-byte identical to ~/Projects/a/clip.mov (3 copies in total). " + video.what, paths[0],
         sha256Hex(clip)},
        {paths[3], "data.tar.zst", dataSize, "Duplicate zst file",
         "Byte-for-byte identical to ~/data.tar.zst (2 copies in total). " + zst.what, paths[4], sha256Hex(data)},
    };
    for (size_t i = 0; i < 3; ++i) {
        const CleanItem& item = run.items[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.path);
        EXPECT_EQ(item.id, e.path);
        EXPECT_EQ(item.name, e.name);
        EXPECT_EQ(item.url, e.path);
        EXPECT_EQ(item.category, DiskCategory::duplicates);
        EXPECT_EQ(item.size, e.size);
        EXPECT_EQ(item.kind, e.kind);
        EXPECT_EQ(item.whatItIs, e.whatItIs);
        EXPECT_EQ(item.createdBy, "Usually a second download, a copied folder, or an export saved twice.");
        const std::string shownKeeper = "~" + e.keeper.substr(home.path().size());
        EXPECT_EQ(item.lossIfDeleted,
                  "Nothing — an identical copy stays at " + shownKeeper
                      + ". (If this copy was made as a copy-on-write clone, for example with cp --reflink, the file "
                        "system may share blocks and free less space.)");
        EXPECT_EQ(item.safety, Safety::safe);
        EXPECT_EQ(item.action, CleanAction::trash(e.path));
        EXPECT_EQ(item.modified, engine::FileInfo::modified(e.path));
        EXPECT_TRUE(item.modified.has_value());
        EXPECT_FALSE(item.lastOpened.has_value());
        EXPECT_EQ(item.groupID, e.digest);
        EXPECT_EQ(item.icon, "doc.on.doc");
        EXPECT_EQ(item.keeperPath, e.keeper);
    }
}

// Equal sizes with different content never make a set, wherever they differ.
TEST(FindDuplicates, EqualSizesWithDifferentContent)
{
    struct Case {
        const char* where;
        size_t length;
        size_t offset; // the one byte that differs
        bool partialDigestsAgree;
    };
    const Case cases[] = {
        {"in the middle", 5 * MiB, 5 * MiB / 2, true},
        {"in the last MiB", 5 * MiB, 5 * MiB - 10, false},
        {"in the first MiB", 5 * MiB, 100, false},
        {"beyond the first MiB of a 2 MiB file", 2 * MiB, 2 * MiB - 1, true},
        {"in a file shorter than a MiB", 300'000, 299'999, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        TempDir home;
        std::string a = patternBytes(c.length, c.offset);
        std::string b = a;
        b[c.offset] = char(b[c.offset] ^ 1);
        writeFile(home / "one/a.bin", a);
        writeFile(home / "two/a.bin", b);
        EXPECT_EQ(DiskScanner::hash(home / "one/a.bin", true) == DiskScanner::hash(home / "two/a.bin", true),
                  c.partialDigestsAgree);
        const Comparison run = compareFiles(home.path(), bySizeOf({home / "one/a.bin", home / "two/a.bin"}));
        EXPECT_TRUE(run.items.empty()) << idsOf(run.items);
        EXPECT_EQ(run.progress.size(), 1u);
    }
}

// Copies of equal allocated size but different length are no set, and the
// identical pair among them still is.
TEST(FindDuplicates, LengthsThatShareAnAllocatedSize)
{
    TempDir home;
    const std::string bytes = patternBytes(3 * MiB, 3);
    writeFile(home / "a", bytes);
    writeFile(home / "b", bytes.substr(0, bytes.size() - 1)); // same blocks, one byte shorter
    writeFile(home / "c", bytes);
    if (allocatedBytes(home / "a") != allocatedBytes(home / "b"))
        GTEST_SKIP() << "this file system doesn't give the three files one allocated size";
    const auto bySize = bySizeOf({home / "a", home / "b", home / "c"});
    EXPECT_EQ(bySize.size(), 2u) << "filed by length";
    const Comparison run = compareFiles(home.path(), bySize);
    ASSERT_EQ(run.items.size(), 1u) << idsOf(run.items);
    EXPECT_EQ(run.items[0].id, home / "c");
    EXPECT_EQ(run.items[0].keeperPath, home / "a");
}

// Which copy stays: the lowest score (path length in NFC code points plus
// penalties); on equal scores the earlier one in walk order.
TEST(FindDuplicates, KeeperChoice)
{
    struct Case {
        const char* why;
        std::vector<std::string> paths; // relative to home, in walk order
        size_t keeper;
    };
    // 400 characters: far longer than any plain path, far below a penalty.
    std::string longPath = "Archive";
    for (int i = 0; i < 6; ++i)
        longPath += "/" + std::string(60, char('a' + i));
    longPath += "/x.bin";
    const std::vector<Case> cases = {
        {"shorter path", {"Projects/a/long-name.bin", "b/x.bin"}, 1},
        {"equal scores keep walk order", {"a/x.bin", "b/x.bin"}, 0},
        {"equal scores keep walk order (reversed)", {"b/x.bin", "a/x.bin"}, 0},
        {"Downloads outweighs a long path", {"Downloads/x.bin", longPath}, 1},
        {"Desktop outweighs a long path", {"Desktop/x.bin", longPath}, 1},
        {"Downloads weighs more than Desktop", {"Downloads/x.bin", "Desktop/x.bin"}, 1},
        {"a numbered name weighs more than Downloads", {"Report (1).pdf", "Downloads/Report.pdf"}, 1},
        {"(12) is numbered", {"Report (12).pdf", "Downloads/Report.pdf"}, 1},
        {"(final) is not numbered", {"Report (final).pdf", "Downloads/Report.pdf"}, 0},
        {"copy in capitals", {"x COPY.bin", "Downloads/x.bin"}, 1},
        {"Copy capitalised", {"Copy of x.bin", "Downloads/x.bin"}, 1},
        {"photocopy contains copy", {"photocopy.pdf", "Downloads/scan.pdf"}, 1},
        {"copycat contains copy", {"copycat.mov", "Downloads/cat.mov"}, 1},
        {"digits of another script in brackets", {"x (\u0663).bin", "Downloads/x.bin"}, 1},
        {"only the name is tested for copy", {"copy/x.bin", "Downloads/x.bin"}, 0},
        {"penalties add up", {"Downloads/b (2).bin", "Desktop/a copy.bin"}, 1},
        {"lengths count NFC code points", {"xe\u0301.bin", "xy.bin"}, 0},
        {"a character beyond 16 bits counts once", {"x\U0001F600.bin", "xy.bin"}, 0},
        {"three copies, the last stays", {"Downloads/v.mov", "Desktop/v copy.mov", "Movies/v.mov"}, 2},
    };
    uint64_t seed = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir home;
        const std::string bytes = patternBytes(70'000, seed++);
        std::vector<std::string> paths;
        for (const auto& rel : c.paths) {
            paths.push_back(home / rel);
            writeFile(paths.back(), bytes);
        }
        const Comparison run = compareFiles(home.path(), bySizeOf(paths));
        ASSERT_EQ(run.items.size(), paths.size() - 1) << idsOf(run.items);
        std::vector<std::string> expectedIds;
        for (size_t i = 0; i < paths.size(); ++i)
            if (i != c.keeper)
                expectedIds.push_back(paths[i]);
        for (size_t i = 0; i < run.items.size(); ++i) {
            EXPECT_EQ(run.items[i].id, expectedIds[i]);
            EXPECT_EQ(run.items[i].keeperPath, paths[c.keeper]);
        }
    }
}

// Many sets over many sizes, hashed in parallel: always the serial result,
// largest size first, sets in order of their first copy, copies in walk order.
TEST(FindDuplicates, ManyGroupsGiveTheSerialOrder)
{
    TempDir home;
    std::vector<std::string> paths;
    std::map<int64_t, std::vector<std::string>, std::greater<>> expectedBySize;
    for (int group = 0; group < 24; ++group) {
        // Every third group beyond 2 MiB, so that tails are digested too.
        const size_t length = 40'000 + size_t(group) * 70'000 + (group % 3 == 0 ? 2 * MiB : 0);
        // Contents A B A C B A C in walk order; the two C differ when the
        // group number is odd.
        const char* pattern = "ABACBAC";
        std::vector<std::string> groupPaths;
        for (int i = 0; pattern[i]; ++i) {
            const char which = pattern[i];
            const uint64_t seed =
                (which == 'C' && group % 2) ? 10'000 + uint64_t(group * 10 + i) : uint64_t(group * 10 + which);
            // Names of one length: no keeper preference beyond walk order.
            const std::string path = home / ("g" + std::to_string(100 + group) + "/f" + std::to_string(i) + ".bin");
            writeFile(path, patternBytes(length, seed));
            groupPaths.push_back(path);
        }
        // Set A: copies 0, 2, 5 (0 stays); set B: 1, 4; set C: 3, 6 when identical.
        std::vector<std::string> ids = {groupPaths[2], groupPaths[5], groupPaths[4]};
        if (group % 2 == 0)
            ids.push_back(groupPaths[6]);
        expectedBySize[allocatedBytes(groupPaths[0])] = ids;
        paths.insert(paths.end(), groupPaths.begin(), groupPaths.end());
    }
    const auto bySize = bySizeOf(paths);
    ASSERT_EQ(bySize.size(), 24u);
    std::string expected;
    for (const auto& [size, ids] : expectedBySize)
        for (const auto& id : ids)
            expected += id + "\n";
    for (int round = 0; round < 3; ++round) {
        const Comparison run = compareFiles(home.path(), bySize);
        EXPECT_EQ(idsOf(run.items), expected) << "round " << round;
        EXPECT_EQ(run.progress.size(), 24u);
        EXPECT_EQ(run.polls, 24);
    }
}

TEST(FindDuplicates, SingleCandidatesAreNeverReadNorAnnounced)
{
    TempDir home;
    writeFile(home / "lonely", patternBytes(100'000, 1));
    std::map<int64_t, std::vector<std::string>> bySize;
    bySize[allocatedBytes(home / "lonely")] = {home / "lonely"};
    bySize[12345] = {};
    const Comparison run = compareFiles(home.path(), bySize);
    EXPECT_TRUE(run.items.empty());
    EXPECT_TRUE(run.progress.empty());
    EXPECT_EQ(run.polls, 0);
    EXPECT_TRUE(compareFiles(home.path(), {}).items.empty());
}

// Sizes injected for the walk are the sizes the comparison checks against.
TEST(FindDuplicates, InjectedSizesAreTheSizesOfTheGroups)
{
    TempDir home;
    const std::string bytes = patternBytes(200'000, 11);
    writeFile(home / "a.bin", bytes);
    writeFile(home / "b.bin", bytes);
    DiskScanner scanner(home.path(), {}, {}, {});
    scanner.environment.allocatedSize = [](const std::string&) -> int64_t { return 30'000'000; };
    const auto items = scanner.findDuplicates({{30'000'000, {home / "a.bin", home / "b.bin"}}});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, home / "b.bin");
    EXPECT_EQ(items[0].size, 30'000'000);
    // Without the injection the real size decides, and 30,000,000 is stale.
    DiskScanner plain(home.path(), {}, {}, {});
    EXPECT_TRUE(plain.findDuplicates({{30'000'000, {home / "a.bin", home / "b.bin"}}}).empty());
}

// Two paths of one file are not two copies: deleting either would delete it.
TEST(FindDuplicates, OneFileReachedByTwoPathsIsNoSet)
{
    TempDir home;
    const std::string bytes = patternBytes(150'000, 12);
    writeFile(home / "a/x.bin", bytes);
    makeHardLink(home / "a/x.bin", home / "b/x.bin");
    writeFile(home / "c/x.bin", bytes);
    const Comparison linkedOnly = compareFiles(home.path(), bySizeOf({home / "a/x.bin", home / "b/x.bin"}));
    EXPECT_TRUE(linkedOnly.items.empty()) << idsOf(linkedOnly.items);
    // With a real copy beside them: one set of two, the file taken at its first path.
    const Comparison withCopy =
        compareFiles(home.path(), bySizeOf({home / "a/x.bin", home / "b/x.bin", home / "c/x.bin"}));
    ASSERT_EQ(withCopy.items.size(), 1u) << idsOf(withCopy.items);
    EXPECT_EQ(withCopy.items[0].id, home / "c/x.bin");
    EXPECT_EQ(withCopy.items[0].keeperPath, home / "a/x.bin");
    EXPECT_NE(withCopy.items[0].whatItIs.find("(2 copies in total)"), std::string::npos);
}
