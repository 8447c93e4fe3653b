// Removal that a racing rename can't redirect: while a clean removes the
// chosen entry, another thread keeps swapping it with a sibling
// (renameat2 RENAME_EXCHANGE). The clean may then fail or refuse, but no
// entry other than the chosen one may ever go.
#include "support/Fixture.h"

#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/TrashOps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <set>
#include <stdio.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tarnwick::platform;
using namespace tarnwick::test;

namespace {

// file swaps a file with a file, folder swaps a filled folder with a filled folder, and
// fileForFolder swaps a filled folder with a plain file.
enum class Kind { file, folder, fileForFolder };

struct RaceCase {
    const char* name;
    Kind kind;
};

// Every (device, inode) below `folder`, links not followed.
std::set<std::pair<uint64_t, uint64_t>> inodesBelow(int dirFd)
{
    std::set<std::pair<uint64_t, uint64_t>> found;
    std::vector<DirEntry> entries;
    listDir(dirFd, entries);
    for (const DirEntry& entry : entries) {
        const auto st = statAt(dirFd, entry.name.c_str());
        if (!st)
            continue;
        found.insert({st->device, st->inode});
        if (st->type == FileType::directory) {
            const FdGuard child(openDirAt(dirFd, entry.name.c_str()));
            if (child)
                found.merge(inodesBelow(child.get()));
        }
    }
    return found;
}

void fill(const std::string& folder)
{
    writeFile(folder + "/a.txt", "a");
    writeFile(folder + "/deeper/b.txt", "b");
}

// gtest calls this to print the parameter by its name in failure messages.
void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.name; }

class RemovalRace : public testing::TestWithParam<RaceCase> {};

} // namespace

TEST_P(RemovalRace, ASwappedInSiblingIsNeverRemoved)
{
    // Each race lasts only a moment, so many tries are needed to hit the interleavings.
    constexpr int tries = 2000;
    const Kind kind = GetParam().kind;
    TempDir tmp;
    int removedChosen = 0;
    for (int attempt = 0; attempt < tries; ++attempt) {
        const std::string folder = tmp / ("try" + std::to_string(attempt));
        const std::string chosen = folder + "/chosen";
        const std::string sibling = folder + "/sibling";
        if (kind == Kind::file) {
            writeFile(chosen, "chosen");
        } else {
            fill(chosen);
        }
        if (kind == Kind::folder)
            fill(sibling);
        else
            writeFile(sibling, "sibling");
        writeFile(folder + "/neighbour", "never chosen");
        const FdGuard dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(dir);
        const auto chosenSt = statPath(chosen);
        ASSERT_TRUE(chosenSt);
        const std::pair<uint64_t, uint64_t> chosenID {chosenSt->device, chosenSt->inode};
        // The set ends up holding every identity that must survive: everything except the chosen
        // entry and what it holds. The race hasn't started yet, so chosen is still the original
        // entry at this point.
        auto before = inodesBelow(dir.get());
        // What the chosen folder holds may go with it.
        if (kind != Kind::file) {
            const FdGuard inside(::open(chosen.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            for (const auto& id : inodesBelow(inside.get()))
                before.erase(id);
        }
        before.erase(chosenID);

        std::atomic<bool> stop {false};
        std::atomic<int> swaps {0};
        // Each successful exchange flips which name points at which entry, so during the removal
        // "chosen" may name the sibling.
        std::thread racer([&] {
            while (!stop.load())
                if (::renameat2(dir.get(), "chosen", dir.get(), "sibling", RENAME_EXCHANGE) == 0)
                    ++swaps;
        });
        // The removal starts only after at least one swap, so it always runs against a live race.
        while (swaps.load() < 1) // racing from the start
            std::this_thread::yield();
        // The identity is recorded before the race begins, so removeNow can tell the chosen entry
        // from a sibling swapped in under its name.
        const std::string error = removeNow(CleanTarget {tmp.path(), chosen, identityOf(*chosenSt)});
        stop = true;
        racer.join();

        const auto after = inodesBelow(dir.get());
        for (const auto& id : before)
            ASSERT_TRUE(after.count(id)) << "try " << attempt << ": an entry that wasn't chosen went (" << error << ")";
        // If the chosen entry's identity is gone, the removal must also have reported success.
        if (!after.count(chosenID)) {
            ++removedChosen;
            EXPECT_EQ(error, "") << "try " << attempt;
        }
        // No private name is left behind.
        std::vector<DirEntry> entries;
        listDir(dir.get(), entries);
        // An entry renamed with the private prefix and then abandoned would count as a leftover.
        for (const DirEntry& entry : entries)
            ASSERT_FALSE(entry.name.starts_with(".tarnwick-")) << "try " << attempt << ": " << error;
        removeTree(folder);
    }
    // The race slows the removal down; it doesn't stop it.
    EXPECT_GT(removedChosen, 0);
    std::printf("%s: the chosen entry went in %d of %d tries\n", GetParam().name, removedChosen, tries);
}

// The lambda names each instance after its case, e.g.
// Swaps/RemovalRace.ASwappedInSiblingIsNeverRemoved/File.
INSTANTIATE_TEST_SUITE_P(Swaps, RemovalRace,
                         testing::Values(RaceCase {"File", Kind::file}, RaceCase {"Folder", Kind::folder},
                                         RaceCase {"FileForFolder", Kind::fileForFolder}),
                         [](const testing::TestParamInfo<RaceCase>& c) { return std::string(c.param.name); });
