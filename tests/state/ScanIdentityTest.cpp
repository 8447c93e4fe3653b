// The identity (device, inode) a scan records beside every item it finds, and
// its hand-over to the model.
#include "StateFakes.h"

#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/state/Settings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace tarnwick;
using namespace tarnwick::test;
namespace fs = std::filesystem;

// Each item path the scan lists, and each kept copy it names, gets checked for an identity in the
// record of the list that holds it. writeAllocatedFile writes a unique first 64 KiB and then uses
// posix_fallocate to reserve all 52,000,000 bytes, so the file takes that much disk without the
// bytes being written.
TEST(ScanIdentity, EveryItemAndEveryKeptCopyArriveWithTheirIdentity)
{
    Harness h;
    const std::string home = h.home();
    writeAllocatedFile(home + "/.gradle/caches/modules.bin", 52'000'000);
    writeFile(home + "/proj/package.json", "{}");
    writeAllocatedFile(home + "/proj/node_modules/dist.js", 52'000'000);
    writeAllocatedFile(home + "/Downloads/Setup.dmg", 21'000'000);
    writeUniqueFile(home + "/Movies/film.mov", 21'000'000);
    // The copy is byte-for-byte the same as Movies/film.mov, so the two files form a duplicate set
    // whose kept copy is read further down.
    fs::copy_file(home + "/Movies/film.mov", home + "/Downloads/film.mov");

    auto deps = h.dependencies();
    // This swaps the Harness's fake scan, which only logs "scan", for diskScannerRun on the test's
    // trash folder, so the home folder is actually walked.
    deps.scan = state::diskScannerRun(h.trash());
    auto& app = h.start(std::move(deps));
    app.scan();
    // waitFor runs the event loop for up to 60 s until scanning() turns false.
    ASSERT_TRUE(waitFor([&] { return !app.scanning(); }, 60000));

    std::set<std::string> paths;
    std::set<std::pair<DiskCategory, std::string>> listed; // each path with the list that holds it
    for (const auto& [category, list] : app.items())
        for (const CleanItem& item : list) {
            // The item whose id is "trash" is not checked here.
            if (item.url && item.id != "trash")
                listed.insert({category, *item.url});
            if (item.keeperPath)
                listed.insert({category, *item.keeperPath});
        }
    for (const auto& [category, path] : listed)
        paths.insert(path);
    // The build caches are expected as their folders, not as the files written inside them.
    EXPECT_TRUE(paths.count(home + "/.gradle/caches"));
    EXPECT_TRUE(paths.count(home + "/proj/node_modules"));
    EXPECT_TRUE(paths.count(home + "/Downloads/Setup.dmg"));
    EXPECT_TRUE(paths.count(home + "/Movies/film.mov"));
    EXPECT_TRUE(paths.count(home + "/Downloads/film.mov"));
    // Each list carries what its own scan saw, unchanged since.
    for (const auto& [category, path] : listed) {
        // The lookup is per category, so a path held by two lists is checked against each list's
        // own record.
        const auto& own = app.identities(category);
        const auto it = own.find(path);
        ASSERT_NE(it, own.end()) << path;
        const auto st = platform::statPath(path);
        ASSERT_TRUE(st) << path;
        // The recorded identity must still match a fresh stat. Its folder flag must equal whether
        // the path is a directory, and its birth time must be unchanged.
        EXPECT_EQ(platform::matchIdentity(it->second, *st), platform::IdentityMatch::same) << path;
        EXPECT_EQ(it->second.folder, st->type == platform::FileType::directory) << path;
        EXPECT_EQ(it->second.born, st->born) << path;
    }
    // The copies of a set carry what their content was read from.
    const auto& kept = app.identities(DiskCategory::duplicates).at(home + "/Movies/film.mov");
    // The kept copy's record carries its length of 21,000,000 and the modified and birth times of
    // Movies/film.mov as stat reads them now.
    EXPECT_EQ(kept.length, 21'000'000);
    EXPECT_EQ(kept.modified, platform::statPath(home + "/Movies/film.mov")->modified);
    EXPECT_EQ(kept.born, platform::statPath(home + "/Movies/film.mov")->born);
}
