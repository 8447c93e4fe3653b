// On a generated tree, the sets of identical files found must be those a
// well-known duplicate finder of the distribution finds with the same minimum
// size. The peer is optional: without it the test is skipped.
#include "DuplicatesFixture.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

using FileSets = std::set<std::set<std::string>>;

// The test is skipped when this path is not executable.
constexpr const char* peer = "/usr/bin/jdupes";
// Both the peer and the candidate list below drop files smaller than this, so both sides compare
// the same files.
constexpr int64_t minimumSize = 8192;

// A reproducible tree: identical sets of 2 to 4 copies, look-alikes of equal
// length that differ in one byte (first MiB, middle, last MiB), unique files,
// and identical files below the minimum size.
void generateTree(const std::string& root)
{
    // A fixed seed makes the tree the same on every run.
    std::mt19937_64 random(20241216);
    const char* folders[] = {"Downloads", "Desktop", "Projects/app/assets", "Movies", "Backup/old copy", "Music/a b"};
    const auto folderFor = [&] { return root + "/" + folders[random() % std::size(folders)]; };
    uint64_t seed = 1;
    int name = 0;
    // The running counter makes every name unique, so copies never overwrite each other even in
    // one folder.
    const auto nextName = [&](const char* ext) { return "file " + std::to_string(name++) + ext; };

    for (int set = 0; set < 20; ++set) {
        // Lengths run from 9,000 to 3,508,999 bytes, all above minimumSize, so every one of the 20
        // sets counts.
        const size_t length = 9'000 + size_t(random() % 3'500'000);
        const std::string bytes = patternBytes(length, seed++);
        const int copies = 2 + int(random() % 3);
        for (int c = 0; c < copies; ++c)
            writeFile(folderFor() + "/" + nextName(c == 1 ? " (1).bin" : ".bin"), bytes);
    }
    for (int pair = 0; pair < 12; ++pair) {
        // Look-alikes are 2,200,000 to 3,199,999 bytes, beyond 2 MiB. The offsets 10, the middle
        // and length − 5 cycle with pair % 3, and flipping bit 0x20 keeps the length while the
        // content differs.
        const size_t length = 2'200'000 + size_t(random() % 1'000'000);
        std::string bytes = patternBytes(length, seed++);
        writeFile(folderFor() + "/" + nextName(".dat"), bytes);
        const size_t offsets[] = {10, length / 2, length - 5};
        bytes[offsets[pair % 3]] ^= 0x20;
        writeFile(folderFor() + "/" + nextName(".dat"), bytes);
    }
    for (int unique = 0; unique < 25; ++unique)
        writeFile(folderFor() + "/" + nextName(".u"), patternBytes(9'000 + size_t(random() % 900'000), seed++));
    // At 4,000 bytes these three identical files are below minimumSize, and both sides must leave
    // them out.
    const std::string small = patternBytes(4'000, seed++);
    for (int c = 0; c < 3; ++c)
        writeFile(folderFor() + "/" + nextName(".small"), small);
}

FileSets peerSets(const std::string& root)
{
    QProcess process;
    process.start(peer, {QStringLiteral("-r"), QStringLiteral("-q"),
                         QStringLiteral("-X"), QStringLiteral("size+=:%1").arg(minimumSize),
                         QString::fromStdString(root)});
    // The wait allows up to 120 seconds before the output is read.
    process.waitForFinished(120'000);
    FileSets sets;
    std::set<std::string> current;
    // The peer prints each set as lines of paths ended by a blank line; lines gather in current
    // until a blank line closes the set.
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.isEmpty()) {
            if (!current.empty())
                sets.insert(current);
            current.clear();
        } else {
            current.insert(line.toStdString());
        }
    }
    // Output may end without a blank line, so the last set is closed here.
    if (!current.empty())
        sets.insert(current);
    return sets;
}

} // namespace

TEST(FindDuplicatesPeer, SameSetsAsTheDistributionsDuplicateFinder)
{
    if (::access(peer, X_OK) != 0)
        GTEST_SKIP() << peer << " is not installed";
    TempDir home;
    generateTree(home.path());

    std::vector<std::string> candidates;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        if (entry.is_regular_file() && int64_t(entry.file_size()) >= minimumSize)
            candidates.push_back(entry.path().string());
    // Sorting gives a fixed walk order for the comparison.
    std::sort(candidates.begin(), candidates.end());

    std::map<std::string, std::set<std::string>> byGroup;
    for (const auto& item : compareFiles(home.path(), bySizeOf(candidates)).items) {
        ASSERT_TRUE(item.groupID && item.keeperPath);
        // Each item holds one removable copy plus its keeper; collecting both under the digest
        // rebuilds every whole set.
        byGroup[*item.groupID].insert(item.id);
        byGroup[*item.groupID].insert(*item.keeperPath);
    }
    FileSets ours;
    for (const auto& [group, files] : byGroup)
        ours.insert(files);

    const FileSets theirs = peerSets(home.path());
    // Only the 20 generated sets qualify: look-alikes, unique files and small files make none.
    EXPECT_EQ(ours.size(), 20u);
    EXPECT_EQ(ours, theirs);
}
