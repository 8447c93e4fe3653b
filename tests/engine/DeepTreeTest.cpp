// Walks and measurements at any depth under the common limit of 1,024 open
// descriptors: a chain of 3,000 folders and sixteen chains of 400, walked
// serially and by several threads, give what find gives.
#include "Tarnwick/engine/DiskScanner.h"
#include "Tarnwick/engine/FileInfo.h"
#include "Tarnwick/engine/FolderMeasure.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick::engine;
using namespace tarnwick::test;

namespace {

// A chain of `levels` folders named `name` below `root` (which exists), with
// a file of `bytes` bytes every `every` levels and at the bottom. Made
// through descriptors: the path is far longer than a path may be.
void makeChain(const std::string& root, int levels, const char* name, int every, size_t bytes)
{
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string content(bytes, 'x');
    for (int level = 1; level <= levels; ++level) {
        ASSERT_EQ(::mkdirat(fd, name, 0755), 0);
        const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(child, 0);
        fd = child;
        if (level % every == 0 || level == levels) {
            const std::string file = "file" + std::to_string(level) + ".bin";
            const int out = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(out, 0);
            ASSERT_EQ(::write(out, content.data(), content.size()), ssize_t(content.size()));
            ::close(out);
        }
    }
    ::close(fd);
}

// Lines printed by a command.
std::vector<std::string> linesOf(const std::string& command)
{
    std::vector<std::string> lines;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return lines;
    std::string line;
    for (int c; (c = std::fgetc(pipe)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(char(c));
        }
    }
    ::pclose(pipe);
    return lines;
}

// What find says: every file with content, and the allocated bytes below `folder`.
std::set<std::string> filesByFind(const std::string& home)
{
    const auto lines = linesOf("find '" + home + "' -type f -size +0c");
    return {lines.begin(), lines.end()};
}

int64_t blocksByFind(const std::string& folder)
{
    int64_t total = 0;
    for (const auto& line : linesOf("find '" + folder + "' -type f -printf '%b\\n'"))
        total += std::atoll(line.c_str()) * 512;
    return total;
}

// Runs `body` in a child whose descriptor limit is `descriptors`; 3 when
// the limit can't be set.
int withDescriptorLimit(rlim_t descriptors, const std::function<int()>& body, int timeoutSeconds)
{
    return runInChild(
        [&] {
            const rlimit limit{descriptors, descriptors};
            return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 ? body() : 3;
        },
        timeoutSeconds);
}

std::set<std::string> filesByWalk(const std::string& home, unsigned threads)
{
    DiskScanner scanner(home, DiskScanner::Options{1, 1, 1}, {}, {});
    scanner.environment.trashFolder = home + "/.local/share/Trash";
    scanner.environment.applicationsFolders = {};
    scanner.environment.walkThreads = threads;
    std::set<std::string> files;
    for (const auto& [length, paths] : scanner.walkHome().bySize)
        files.insert(paths.begin(), paths.end());
    return files;
}

} // namespace

TEST(DeepTree, WalksAndMeasuresEveryLevelUnderTheDescriptorLimit)
{
    TempDir dir;
    const std::string home = dir / "home";
    makeDir(home + "/deep");
    makeDir(home + "/chains");
    makeChain(home + "/deep", 3'000, "d", 500, 5'000);
    for (int c = 0; c < 16; ++c) {
        const std::string root = home + "/chains/c" + std::to_string(c);
        makeDir(root);
        makeChain(root, 400, "level", 400, 3'000 + size_t(c));
    }
    if (HasFailure())
        return;
    const auto expected = filesByFind(home);
    ASSERT_EQ(expected.size(), 6u + 16u) << "find must see every file of the fixture";
    const int64_t deepBytes = blocksByFind(home + "/deep");
    const int64_t chainsBytes = blocksByFind(home + "/chains");
    ASSERT_GT(deepBytes, 0);

    // In a child with the common limit, so that a walk holding a descriptor
    // per level runs out of them; and with a limit far below what sixteen
    // threads would hold, so that they run short and wait for each other.
    for (const rlim_t descriptors : {rlim_t(1'024), rlim_t(80)}) {
        SCOPED_TRACE(descriptors);
        const int status = withDescriptorLimit(
            descriptors,
            [&] {
                const auto serial = filesByWalk(home, 1);
                if (serial != expected) {
                    std::fprintf(stderr, "serial walk: %zu files, find: %zu\n", serial.size(), expected.size());
                    return 2;
                }
                for (const unsigned threads : {2u, 4u, 8u, 16u}) {
                    const auto parallel = filesByWalk(home, threads);
                    if (parallel != serial) {
                        std::fprintf(stderr, "%u threads: %zu files, serial: %zu\n", threads, parallel.size(),
                                     serial.size());
                        return 2;
                    }
                }
                if (FolderMeasure(16).measure({home + "/deep", home + "/chains"})
                    != std::vector<int64_t>{deepBytes, chainsBytes}) {
                    std::fprintf(stderr, "measured on 16 threads: other sizes than find's\n");
                    return 2;
                }
                if (FileInfo::allocatedSize(home + "/deep") != deepBytes
                    || FileInfo::allocatedSize(home + "/chains") != chainsBytes) {
                    std::fprintf(stderr, "measured %lld and %lld, find %lld and %lld\n",
                                 (long long)FileInfo::allocatedSize(home + "/deep"),
                                 (long long)FileInfo::allocatedSize(home + "/chains"), (long long)deepBytes,
                                 (long long)chainsBytes);
                    return 2;
                }
                return 0;
            },
            60);
        EXPECT_EQ(status, 0);
    }
    removeTree(home); // quicker than by paths at this depth
}

// An artifact folder and an identical pair more than 5,000 bytes of path
// below the home folder are found, measured and compared like any others.
TEST(DeepTree, ArtifactAndDuplicatesBeyondTheLongestPathASystemCallTakes)
{
    TempDir dir;
    const std::string home = dir / "home";
    makeDir(home);
    const std::string name(120, 'n');
    int fd = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string deep = home;
    for (int level = 0; level < 42; ++level) { // 42 × 121 bytes
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(child, 0);
        fd = child;
        deep += "/" + name;
    }
    ASSERT_GT(deep.size(), 5'000u);
    // A file of `bytes` bytes: a first block of `seed`, allocated zeros after.
    const auto makeFile = [](int folder, const char* file, int64_t bytes, char seed) {
        const int out = ::openat(folder, file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(out, 0);
        const std::string head(4096, seed);
        ASSERT_EQ(::write(out, head.data(), head.size()), ssize_t(head.size()));
        ASSERT_EQ(::posix_fallocate(out, 0, bytes), 0);
        ::close(out);
    };
    makeFile(fd, "package.json", 2, '{');
    ASSERT_EQ(::mkdirat(fd, "node_modules", 0755), 0);
    const int modules = ::openat(fd, "node_modules", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(modules, 0);
    makeFile(modules, "lib.bin", 60'000'000, 'L');
    ::close(modules);
    makeFile(fd, "copy-a.bin", 21'000'000, 'D');
    makeFile(fd, "copy-b.bin", 21'000'000, 'D');
    ::close(fd);
    if (HasFailure())
        return;

    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        std::map<DiskCategory, std::vector<CleanItem>> published;
        DiskScanner scanner(home, {}, {}, [&](DiskCategory category, std::vector<CleanItem> items) {
            published[category] = std::move(items);
        });
        scanner.environment.trashFolder = home + "/.local/share/Trash";
        scanner.environment.applicationsFolders = {};
        scanner.environment.xcrunPath = dir / "no-xcrun";
        scanner.environment.walkThreads = threads;
        scanner.run();
        const auto& rebuildable = published[DiskCategory::rebuildable];
        ASSERT_EQ(rebuildable.size(), 1u);
        EXPECT_EQ(rebuildable[0].id, deep + "/node_modules");
        EXPECT_GE(rebuildable[0].size, 60'000'000);
        const auto& duplicates = published[DiskCategory::duplicates];
        ASSERT_EQ(duplicates.size(), 1u);
        EXPECT_EQ(duplicates[0].id, deep + "/copy-b.bin");
        EXPECT_EQ(duplicates[0].keeperPath, deep + "/copy-a.bin");
        EXPECT_GE(duplicates[0].size, 21'000'000);
        EXPECT_TRUE(duplicates[0].modified.has_value());
    }
    removeTree(home);
}

// With descriptors short (a limit just above what one walker needs), the
// walk on sixteen threads finds exactly what the serial walk finds: it may
// slow down, never lose entries.
TEST(DeepTree, SixteenThreadsEqualTheSerialWalkWhenDescriptorsRunShort)
{
    TempDir dir;
    const std::string home = dir / "home";
    makeDir(home + "/deep");
    makeChain(home + "/deep", 3'000, "d", 1'000, 4'000);
    for (int c = 0; c < 24; ++c) {
        const std::string project = home + "/p" + std::to_string(c);
        makeDir(project + "/chain");
        makeChain(project + "/chain", 60, "l", 20, 2'000 + size_t(c));
        // An artifact folder with nested folders to measure.
        writeFile(project + "/package.json", "{}");
        makeDir(project + "/node_modules");
        makeChain(project + "/node_modules", 30, "m", 10, 1'000);
        for (int f = 0; f < 5; ++f)
            writeFile(project + "/src/d" + std::to_string(f) + "/copy.bin", std::string(3'000 + size_t(f), 'c'));
    }
    if (HasFailure())
        return;
    // Everything of 1,000 bytes or more; artifact folders of any size.
    // A slow disk (every listing taken for slow) brings the extra walkers in.
    const auto walk = [&](unsigned threads, bool slowDisk = false) {
        DiskScanner scanner(home, DiskScanner::Options{1'000, 1'000, 1'000}, {}, {});
        scanner.environment.trashFolder = home + "/.local/share/Trash";
        scanner.environment.applicationsFolders = {};
        scanner.environment.walkThreads = threads;
        if (slowDisk)
            scanner.environment.slowListing = std::chrono::nanoseconds(0);
        std::string out;
        const auto result = scanner.walkHome();
        for (const auto& [length, paths] : result.bySize)
            for (const auto& path : paths)
                out += std::to_string(length) + " " + path + "\n";
        for (const auto& item : result.largeItems)
            out += "large " + item.id + "\n";
        return out;
    };
    const std::string unlimited = walk(1);
    for (const rlim_t descriptors : {rlim_t(24), rlim_t(32), rlim_t(40)}) {
        SCOPED_TRACE(descriptors);
        const int status = withDescriptorLimit(
            descriptors,
            [&] {
                const std::string serial = walk(1);
                if (serial != unlimited) {
                    std::fprintf(stderr, "the serial walk lost entries:\n%s", serial.c_str());
                    return 4;
                }
                for (int round = 0; round < 5; ++round) {
                    const std::string parallel = walk(16, round >= 3);
                    if (parallel != serial) {
                        std::fprintf(stderr, "16 threads at %d descriptors: %zu lines, serial %zu\n", int(descriptors),
                                     size_t(std::count(parallel.begin(), parallel.end(), '\n')),
                                     size_t(std::count(serial.begin(), serial.end(), '\n')));
                        return 2;
                    }
                }
                return 0;
            },
            120);
        EXPECT_EQ(status, 0);
    }
    removeTree(home);
}
