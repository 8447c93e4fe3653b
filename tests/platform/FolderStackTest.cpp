// The folders of a deep walk held with a bounded number of descriptors: each
// folder given up is opened again as the same folder, or not at all.
#include "Tarnwick/platform/FolderStack.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace tarnwick::platform;
using namespace tarnwick::test;

namespace {

int openDescriptors()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir))
            ++count;
        ::closedir(dir);
    }
    return count;
}

std::pair<uint64_t, uint64_t> identityOf(int fd)
{
    const auto st = statFd(fd);
    return st ? std::pair{st->device, st->inode} : std::pair<uint64_t, uint64_t>{};
}

} // namespace

TEST(FolderStack, DownAndBackUpHoldingFewDescriptors)
{
    TempDir dir;
    std::string path = dir / "root";
    std::vector<std::pair<uint64_t, uint64_t>> identities;
    makeDir(path);
    for (int level = 0; level < 40; ++level) {
        path += "/d";
        makeDir(path);
    }
    FolderStack stack(3);
    const int before = openDescriptors();
    ASSERT_TRUE(stack.start(FdGuard(::open((dir / "root").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))));
    identities.push_back(identityOf(stack.top()));
    for (int level = 0; level < 40; ++level) {
        ASSERT_TRUE(stack.push("d"));
        identities.push_back(identityOf(stack.top()));
        EXPECT_LE(openDescriptors() - before, 1 + 3) << "the start and the deepest three";
    }
    EXPECT_FALSE(stack.push("missing"));
    EXPECT_EQ(stack.size(), 41u);
    while (stack.size() > 1) {
        stack.pop();
        ASSERT_GE(stack.top(), 0) << stack.size();
        EXPECT_EQ(identityOf(stack.top()), identities[stack.size() - 1]) << stack.size();
        EXPECT_LE(openDescriptors() - before, 1 + 3);
    }
    stack.pop();
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(openDescriptors(), before);
}

TEST(FolderStack, AFolderMovedAwayIsNotTakenForItsOldParent)
{
    TempDir dir;
    std::string deep = dir / "root";
    for (int level = 0; level < 10; ++level)
        deep += "/d";
    makeDir(deep);
    FolderStack stack(2);
    ASSERT_TRUE(stack.start(FdGuard(::open((dir / "root").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))));
    for (int level = 0; level < 10; ++level)
        ASSERT_TRUE(stack.push("d"));
    // The deepest folder moves elsewhere while the walk is inside it: its ".."
    // is no longer the folder the walk came from.
    ASSERT_EQ(::rename(deep.c_str(), (dir / "elsewhere").c_str()), 0);
    stack.pop(); // back to level 9, still open: the moved folder took nothing with it
    EXPECT_GE(stack.top(), 0);
    stack.pop(); // level 8 was given up; reopened through level 9's "..", still the same folder
    EXPECT_GE(stack.top(), 0);
    // Now one that moved while given up.
    FolderStack moved(1);
    std::string chain = dir / "chain";
    for (int level = 0; level < 3; ++level)
        chain += "/c";
    makeDir(chain);
    ASSERT_TRUE(moved.start(FdGuard(::open((dir / "chain").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))));
    for (int level = 0; level < 3; ++level)
        ASSERT_TRUE(moved.push("c"));
    // chain/c/c/c is open; chain/c/c was given up. Move chain/c/c/c out.
    ASSERT_EQ(::rename(chain.c_str(), (dir / "out").c_str()), 0);
    moved.pop();
    EXPECT_EQ(moved.top(), -1) << "its \"..\" is another folder now: not reopened";
}
