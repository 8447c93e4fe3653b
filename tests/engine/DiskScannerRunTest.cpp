// The run sequence: five publications in a fixed order, each list sorted by
// size, also after a cancellation and for a home folder with nothing in it.
#include "Tarnwick/engine/DiskScanner.h"
#include "Tarnwick/engine/FileInfo.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace tarnwick::engine;
using namespace tarnwick::test;

namespace {

// Decimal megabytes: the Options values and the sizes map entries below are whole multiples of it.
constexpr int64_t MB = 1'000'000;

// One scan over a fixture home, recording every callback in order.
struct ScanRun {
    // Members initialise in declaration order, so home is set before scanner is built from it. The
    // callbacks capture this, so a ScanRun must stay where it was constructed.
    explicit ScanRun(std::string homePath, unsigned threads = 1)
        : home(std::move(homePath))
        , scanner(
              home, DiskScanner::Options{200 * MB, 20 * MB, 20 * MB},
              [this](const std::string& text) { log.push_back("progress " + text); },
              [this](DiskCategory category, std::vector<CleanItem> items) {
                  // Each publication is both logged, so its place among the progress texts can be
                  // checked, and stored in lists in arrival order, so lists[i] is the i-th
                  // publication.
                  log.push_back("publish " + std::string(categoryValue(category)));
                  lists.push_back({category, std::move(items)});
              })
    {
        // The home folder is created even when a test adds nothing to it, which is what the
        // empty-home test relies on.
        makeDir(home);
        scanner.environment.trashFolder = home + "/.local/share/Trash";
        scanner.environment.applicationsFolders = {home + "/Applications"};
        // This path is never created by the fixture.
        scanner.environment.xcrunPath = home + "/no-xcrun";
        scanner.environment.walkThreads = threads;
        // The lambda reads sizes at scan time, so entries added after construction still count.
        // For example, sizes[h + "/Movies/z.mov"] = 600 * MB makes a three-byte file measure 600
        // MB. Paths missing from the map are measured on disk.
        scanner.environment.allocatedSize = [this](const std::string& path) {
            const auto found = sizes.find(path);
            return found == sizes.end() ? FileInfo::allocatedSize(path) : found->second;
        };
    }

    void run() { scanner.run(); }

    // Keeps only log lines whose prefix is "publish ", tested with rfind at position 0, dropping
    // the progress texts.
    std::vector<std::string> publications() const
    {
        std::vector<std::string> out;
        for (const auto& line : log)
            if (line.rfind("publish ", 0) == 0)
                out.push_back(line);
        return out;
    }

    std::string home;
    std::map<std::string, int64_t> sizes;
    std::vector<std::string> log;
    std::vector<std::pair<DiskCategory, std::vector<CleanItem>>> lists;
    DiskScanner scanner;
};

// As the first test checks, the first rebuildable list holds only known locations and the Trash,
// and the second adds the artifacts.
const std::vector<std::string> fivePublications = {"publish rebuildable", "publish rebuildable", "publish installers",
                                                   "publish large", "publish duplicates"};

std::vector<std::string> ids(const std::vector<CleanItem>& items)
{
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.id);
    return out;
}

// Every file of a given size holds the same bytes, so same-sized calls produce true copies.
void identicalFile(const std::string& path, int64_t bytes)
{
    writeFile(path, std::string(size_t(bytes), 'd'));
}

} // namespace

TEST(DiskScannerRun, FivePublicationsInOrderEachSortedBySize)
{
    TempDir dir;
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        // A separate home for each thread count keeps the second run from seeing the first run's
        // files.
        ScanRun r(dir / ("home" + std::to_string(threads)), threads);
        const std::string& h = r.home;
        writeFile(h + "/.npm/_cacache/index", "i");
        r.sizes[h + "/.npm/_cacache"] = 70 * MB;
        writeFile(h + "/.local/share/Trash/files/old", "o");
        r.sizes[h + "/.local/share/Trash"] = 20 * MB;
        writeFile(h + "/a/package.json", "{}");
        makeDir(h + "/a/node_modules");
        r.sizes[h + "/a/node_modules"] = 70 * MB;
        makeDir(h + "/b/.terraform");
        r.sizes[h + "/b/.terraform"] = 90 * MB;
        writeFile(h + "/Downloads/small.zip", "zip");
        r.sizes[h + "/Downloads/small.zip"] = 25 * MB;
        writeFile(h + "/Downloads/tool.dmg", "dmg");
        r.sizes[h + "/Downloads/tool.dmg"] = 40 * MB;
        writeFile(h + "/Movies/talk.mov", "mov");
        r.sizes[h + "/Movies/talk.mov"] = 300 * MB;
        writeFile(h + "/Movies/z.mov", "mov");
        r.sizes[h + "/Movies/z.mov"] = 600 * MB;
        r.run();

        ASSERT_EQ(r.publications(), fivePublications);
        // 70 MB for the cache comes before 20 MB for the Trash. The artifacts and the installers,
        // large files and duplicates are not in this list.
        EXPECT_EQ(ids(r.lists[0].second), (std::vector<std::string>{h + "/.npm/_cacache", "trash"}));
        // Equal sizes keep their order of production: the known location before the artifact.
        EXPECT_EQ(ids(r.lists[1].second),
                  (std::vector<std::string>{h + "/b/.terraform", h + "/.npm/_cacache", h + "/a/node_modules", "trash"}));
        // Descending by size: 40 MB before 25 MB. The same holds for the large files next, 600 MB
        // before 300 MB.
        EXPECT_EQ(ids(r.lists[2].second), (std::vector<std::string>{h + "/Downloads/tool.dmg", h + "/Downloads/small.zip"}));
        EXPECT_EQ(ids(r.lists[3].second), (std::vector<std::string>{h + "/Movies/z.mov", h + "/Movies/talk.mov"}));
        // "Comparing possible duplicates…" comes after the large files and before the duplicates.
        const auto comparing = std::find(r.log.begin(), r.log.end(), "progress Comparing possible duplicates…");
        ASSERT_NE(comparing, r.log.end());
        EXPECT_EQ(*(comparing - 1), "publish large");
        EXPECT_EQ(r.log.back(), "publish duplicates");
    }
}

TEST(DiskScannerRun, DuplicatesArePublishedLastAndSorted)
{
    TempDir dir;
    ScanRun r(dir / "home");
    // Move-assigning a new scanner drops the environment set in the constructor. Trash and xcrun
    // are set again here, but applicationsFolders and allocatedSize are not, so real on-disk sizes
    // apply. The third option drops from 20 MB to 1,000,000, below the 2,000,000- and
    // 3,000,000-byte copies.
    r.scanner = DiskScanner(
        r.home, DiskScanner::Options{200 * MB, 20 * MB, 1'000'000},
        [&](const std::string& text) { r.log.push_back("progress " + text); },
        [&](DiskCategory category, std::vector<CleanItem> items) {
            r.log.push_back("publish " + std::string(categoryValue(category)));
            r.lists.push_back({category, std::move(items)});
        });
    r.scanner.environment.trashFolder = r.home + "/.local/share/Trash";
    r.scanner.environment.xcrunPath = r.home + "/no-xcrun";
    for (const char* copy : {"/Projects/clip.bin", "/Downloads/clip.bin", "/Desktop/clip copy.bin"})
        identicalFile(r.home + copy, 2'000'000);
    for (const char* copy : {"/Projects/big.bin", "/Pictures/big.bin"})
        identicalFile(r.home + copy, 3'000'000);
    r.run();
    ASSERT_EQ(r.publications(), fivePublications);
    const auto& duplicates = r.lists[4].second;
    // Three clip copies leave two to offer and two big copies leave one: 2 + 1 = 3 items, each
    // naming its kept copy in keeperPath.
    ASSERT_EQ(duplicates.size(), 3u);
    EXPECT_GT(duplicates[0].size, duplicates[1].size);
    EXPECT_EQ(duplicates[0].keeperPath, r.home + "/Pictures/big.bin"); // equal scores: the first walked
    EXPECT_EQ(duplicates[1].keeperPath, r.home + "/Projects/clip.bin");
    // The two smaller items are the clip copies, so they share one group.
    EXPECT_EQ(duplicates[1].groupID, duplicates[2].groupID);
    for (const auto& item : duplicates)
        EXPECT_EQ(item.category, DiskCategory::duplicates);
}

TEST(DiskScannerRun, CancelledBeforeTheStartStillPublishesFiveTimes)
{
    TempDir dir;
    ScanRun r(dir / "home");
    const std::string& h = r.home;
    writeFile(h + "/.npm/_cacache/index", "i");
    r.sizes[h + "/.npm/_cacache"] = 70 * MB;
    writeFile(h + "/.local/share/Trash/files/old", "o");
    r.sizes[h + "/.local/share/Trash"] = 10 * MB + 1;
    writeFile(h + "/Movies/talk.mov", "mov");
    r.sizes[h + "/Movies/talk.mov"] = 300 * MB;
    writeFile(h + "/Movies/again.mov", "mov");
    r.sizes[h + "/Movies/again.mov"] = 300 * MB;
    int polls = 0;
    // Cancellation is reported at every poll, from the first one on, and the polls are counted.
    r.scanner.isCancelled = [&] {
        ++polls;
        return true;
    };
    r.run();
    ASSERT_EQ(r.publications(), fivePublications);
    // No known location measured, but the Trash is; the walk stopped at its first entry.
    EXPECT_EQ(ids(r.lists[0].second), std::vector<std::string>{"trash"});
    EXPECT_EQ(ids(r.lists[1].second), std::vector<std::string>{"trash"});
    EXPECT_TRUE(r.lists[2].second.empty());
    EXPECT_TRUE(r.lists[3].second.empty());
    EXPECT_TRUE(r.lists[4].second.empty());
    for (const auto& line : r.log)
        EXPECT_EQ(line.rfind("progress Measuring ~/.npm", 0), std::string::npos) << line;
    // The comparison text is still sent exactly once after a cancellation.
    EXPECT_EQ(std::count_if(r.log.begin(), r.log.end(),
                            [](const std::string& l) { return l.rfind("progress Comparing", 0) == 0; }),
              1);
    EXPECT_GE(polls, 2); // the known locations and the walk both asked
}

TEST(DiskScannerRun, EmptyHomePublishesEmptyListsAndEndsWithTheComparisonText)
{
    TempDir dir;
    for (const unsigned threads : {1u, 4u}) {
        ScanRun r(dir / ("home" + std::to_string(threads)), threads);
        r.run();
        ASSERT_EQ(r.publications(), fivePublications);
        for (const auto& [category, items] : r.lists)
            EXPECT_TRUE(items.empty()) << categoryValue(category);
        // Searches from the end of the log for the last progress text, skipping the publications
        // after it.
        const auto last = std::find_if(r.log.rbegin(), r.log.rend(),
                                       [](const std::string& l) { return l.rfind("progress ", 0) == 0; });
        ASSERT_NE(last, r.log.rend());
        EXPECT_EQ(*last, "progress Comparing possible duplicates…");
        EXPECT_EQ(r.log.back(), "publish duplicates");
    }
}
