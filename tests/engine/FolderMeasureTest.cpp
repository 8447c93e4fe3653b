// Measuring on several threads gives exactly what measuring one folder after
// another gives.
#include "Tarnwick/engine/FileInfo.h"
#include "Tarnwick/engine/FolderMeasure.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>

#include <random>

using namespace tarnwick::engine;
using namespace tarnwick::test;

TEST(FolderMeasure, SameSizesAsOneAfterAnother)
{
    TempDir dir;
    // A fixed seed makes the random tree identical on every run: 300 folders, each under a
    // randomly chosen earlier one, holding zero to three files of up to 20,000 bytes.
    std::mt19937 random(11);
    std::vector<std::string> folders = {dir / "a"};
    for (int i = 0; i < 300; ++i) {
        const std::string parent = folders[random() % folders.size()];
        const std::string folder = parent + "/f" + std::to_string(i);
        makeDir(folder);
        folders.push_back(folder);
        for (int f = int(random() % 4); f > 0; --f)
            writeFile(folder + "/x" + std::to_string(f), std::string(random() % 20'000, 'x'));
    }
    // The paths list adds a link looping back to the root, a hard link shared by two folders, a
    // plain file, a missing path and the link itself, so threaded results must match on these edge
    // cases too.
    makeSymlink(dir / "a", dir / "a/f0/loop");
    writeFile(folders[5] + "/linked", std::string(5'000, 'l'));
    makeHardLink(folders[5] + "/linked", folders[7] + "/hard");
    writeFile(dir / "plain", std::string(9'000, 'p'));
    const std::vector<std::string> paths = {dir / "a", folders[3], dir / "plain", dir / "missing", dir / "a/f0/loop",
                                            folders.back()};
    // The expected sizes come from the single-threaded FileInfo::allocatedSize, one path after
    // another.
    std::vector<int64_t> expected;
    for (const auto& path : paths)
        expected.push_back(FileInfo::allocatedSize(path));
    ASSERT_GT(expected[0], 0);
    for (const unsigned threads : {1u, 2u, 8u}) {
        FolderMeasure measure(threads);
        // Three rounds on the same pool check that it gives the same results when reused.
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(measure.measure(paths), expected) << threads << " threads";
        EXPECT_EQ(measure.measure(dir / "a"), expected[0]);

        // Several measurements begun before any is finished, finished in any
        // order; one left unfinished waits for its folders as it goes.
        std::vector<FolderMeasure::Measurement> begun;
        for (size_t i = 0; i < paths.size(); ++i)
            begun.push_back(measure.begin({paths[i], paths[(i + 1) % paths.size()]}));
        {
            // This measurement goes out of scope unfinished before any other is finished, and the
            // finishes below must still be exact.
            FolderMeasure::Measurement dropped = measure.begin(paths);
        }
        // The countdown i-- > 0 visits size-1 down to 0 without unsigned wraparound, so
        // measurements finish in reverse order of beginning.
        for (size_t i = paths.size(); i-- > 0;)
            EXPECT_EQ(measure.finish(begun[i]), (std::vector<int64_t>{expected[i], expected[(i + 1) % paths.size()]}))
                << threads << " threads, path " << i;
    }
}
