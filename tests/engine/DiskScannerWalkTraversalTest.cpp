// The traversal under the home-folder walk: order, what is never entered,
// serial and parallel runs giving the same findings, and stopping.
#include "Tarnwick/engine/HomeWalk.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <thread>

using namespace tarnwick::engine;
using namespace tarnwick::test;

namespace {

// Writes every event as one line, paths relative to the root; each entry is a
// line of its own so that logs can be compared entry by entry.
class Recorder final : public WalkSink {
public:
    explicit Recorder(std::string root) : root_(std::move(root)) {}

    void enterFolder(const std::string& path) override { add("enter " + rel(path)); }
    void leaveFolder() override { add("leave"); }
    void entries(uint64_t count) override
    {
        for (uint64_t i = 0; i < count; ++i)
            add("entry");
        entryCount += count;
    }
    void measuring(const std::string& path) override { add("measure " + rel(path)); }
    void artifact(WalkedArtifact a) override
    {
        artifacts.push_back(rel(a.path));
        add("artifact " + rel(a.path) + " #" + std::to_string(a.rule) + " " + std::to_string(a.size)
            + (a.modified ? " dated" : " undated"));
    }
    void file(WalkedFile f) override
    {
        files.push_back(rel(f.path));
        ids.push_back({f.device, f.inode});
        add("file " + rel(f.path) + " " + std::to_string(f.size));
    }

    std::vector<std::string> log;
    std::vector<std::string> files;
    std::vector<std::string> artifacts;
    std::vector<std::pair<uint64_t, uint64_t>> ids;
    uint64_t entryCount = 0;
    std::thread::id otherThread; // set when a call came from another thread

private:
    void add(std::string line)
    {
        if (std::this_thread::get_id() != caller_)
            otherThread = std::this_thread::get_id();
        log.push_back(std::move(line));
    }
    std::string rel(const std::string& path) const
    {
        return path.compare(0, root_.size(), root_) == 0 ? path.substr(root_.size()) : "!" + path;
    }

    std::string root_;
    std::thread::id caller_ = std::this_thread::get_id();
};

size_t countEntries(const std::vector<std::string>& log)
{
    return size_t(std::count(log.begin(), log.end(), "entry"));
}

bool isPrefix(const std::vector<std::string>& part, const std::vector<std::string>& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

WalkRules rulesFor(const std::string& root)
{
    WalkRules rules;
    rules.root = root;
    rules.skipNames = {".git", ".svn", ".hg"};
    rules.artifactRules = {
        {"node_modules", {"package.json"}, false},  // #0
        {"build", {"CMakeLists.txt"}, false},        // #1
        {"build", {}, false},                        // #2: the name alone, tried after #1
        {"venv", {"pyvenv.cfg"}, true},              // #3
        {".terraform", {}, false},                   // #4
    };
    rules.artifactMin = 0;
    return rules;
}

// A reproducible tree of a few thousand entries: nested folders, artifact
// folders with and without markers, links, hard links, odd names.
void buildTree(const std::string& root, unsigned seed, int folders)
{
    std::mt19937 random(seed);
    std::vector<std::string> dirs = {root};
    const char* names[] = {"src", "lib", "node_modules", "build", "venv", "docs", "a b", "x\ny", "\xc3\xa9t\xc3\xa9", "\xff"};
    for (int i = 0; i < folders; ++i) {
        const std::string parent = dirs[random() % dirs.size()];
        const std::string dir = parent + "/" + names[random() % std::size(names)] + std::to_string(i % 7);
        makeDir(dir);
        dirs.push_back(dir);
        const int files = int(random() % 6);
        for (int f = 0; f < files; ++f)
            writeFile(dir + "/f" + std::to_string(random() % 50) + ".txt", std::string(random() % 5000, 'x'));
        switch (random() % 10) {
        case 0: writeFile(dir + "/package.json", "{}"); break;
        case 1: writeFile(dir + "/CMakeLists.txt", ""); break;
        case 2: writeFile(dir + "/pyvenv.cfg", ""); break;
        case 3:
            if (!exists(dir + "/up"))
                makeSymlink(parent, dir + "/up");
            break;
        case 4: makeDir(dir + "/.git/objects"); writeFile(dir + "/.git/objects/o", "o"); break;
        case 5: makeDir(dir + "/Tool.app/Contents"); writeFile(dir + "/Tool.app/Contents/x", "x"); break;
        default: break;
        }
    }
}

// The same, with hard links across subtrees that different workers walk.
void buildTreeWithLinks(const std::string& root, unsigned seed, int folders)
{
    writeFile(root + "/zz-first.bin", std::string(9000, 'h'));
    makeHardLink(root + "/zz-first.bin", root + "/zz-second.bin");
    buildTree(root, seed, folders);
    makeDir(root + "/aa/deep");
    makeHardLink(root + "/zz-first.bin", root + "/aa/deep/link.bin");
}

// `slowListing` 0 takes the disk for slow: the extra walkers walk too.
std::vector<std::string> walkLog(const WalkRules& rules, unsigned threads, const std::function<bool()>& cancelled = {},
                                 bool* complete = nullptr,
                                 std::chrono::nanoseconds slowListing = HomeWalk::defaultSlowListing)
{
    Recorder recorder(rules.root);
    const bool done = HomeWalk(rules).run(recorder, threads, cancelled, nullptr, slowListing);
    if (complete)
        *complete = done;
    EXPECT_EQ(recorder.otherThread, std::thread::id()) << "the sink was called from a worker";
    return recorder.log;
}

} // namespace

TEST(DiskScannerWalkTraversal, WalksInByteOrderAndNeverEntersWhatItMustNot)
{
    TempDir dir;
    const std::string home = dir / "home";
    writeFile(home + "/B.txt", "B");
    writeFile(home + "/a.txt", "a");
    writeFile(home + "/b1/CMakeLists.txt", "");
    writeFile(home + "/b1/build/o.o", "o");            // build with its marker beside: rule #1
    writeFile(home + "/b2/build/o.o", "o");            // without: rule #2
    writeFile(home + "/env/venv/pyvenv.cfg", "cfg");   // marker inside
    writeFile(home + "/env2/pyvenv.cfg", "cfg");       // beside only: no match, entered
    writeFile(home + "/env2/venv/lib.py", "py");
    writeFile(home + "/name with space", "s");
    writeFile(home + "/new\nline", "n");
    writeFile(home + "/proj/package.json", "{}");
    writeFile(home + "/proj/node_modules/m.js", "m");
    writeFile(home + "/proj2/node_modules/n.js", "n");  // no package.json beside: entered
    writeFile(home + "/sub/inner.bin", "i");
    makeHardLink(home + "/a.txt", home + "/sub/hard");
    writeFile(home + "/tf/.terraform/p", "p");
    writeFile(home + "/\xff\xfeinvalid", "x");
    writeFile(home + "/.git/objects/o", "o");
    writeFile(home + "/Thing.app/Contents/bin", "b");
    writeFile(home + "/skipme/y", "y");
    makeSymlink(home + "/sub", home + "/link-to-dir");
    makeSymlink(home + "/a.txt", home + "/link-to-file");
    makeSymlink("/", home + "/link-to-root");

    WalkRules rules = rulesFor(home);
    rules.skipPaths = {home + "/skipme"};

    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        Recorder recorder(home);
        EXPECT_TRUE(HomeWalk(rules).run(recorder, threads, {}));
        const std::vector<std::string> files = {
            "/B.txt", "/a.txt", "/b1/CMakeLists.txt", "/env2/pyvenv.cfg", "/env2/venv/lib.py",
            "/name with space", "/new\nline", "/proj/package.json", "/proj2/node_modules/n.js",
            "/sub/hard", "/sub/inner.bin", "/\xff\xfeinvalid"};
        EXPECT_EQ(recorder.files, files);
        const std::vector<std::string> artifacts = {"/b1/build", "/b2/build", "/env/venv", "/proj/node_modules",
                                                    "/tf/.terraform"};
        EXPECT_EQ(recorder.artifacts, artifacts);
        EXPECT_NE(std::find(recorder.log.begin(), recorder.log.end(),
                            "artifact /b1/build #1 " + std::to_string(allocatedBytes(home + "/b1/build/o.o")) + " dated"),
                  recorder.log.end());
        EXPECT_NE(std::find(recorder.log.begin(), recorder.log.end(),
                            "artifact /b2/build #2 " + std::to_string(allocatedBytes(home + "/b2/build/o.o")) + " dated"),
                  recorder.log.end());
        // Every artifact is announced before it is measured.
        for (const auto& a : artifacts) {
            const auto measured = std::find(recorder.log.begin(), recorder.log.end(), "measure " + a);
            ASSERT_NE(measured, recorder.log.end()) << a;
            EXPECT_EQ((measured + 1)->rfind("artifact " + a + " ", 0), 0u) << a;
        }
        // Hard links keep their shared identity; dropping the second is the caller's choice.
        EXPECT_EQ(recorder.ids[1], recorder.ids[9]);
        // 19 entries at the top, 14 in the folders entered.
        EXPECT_EQ(countEntries(recorder.log), 33u);
        EXPECT_EQ(std::count(recorder.log.begin(), recorder.log.end(), "leave"),
                  std::count_if(recorder.log.begin(), recorder.log.end(),
                                [](const std::string& l) { return l.rfind("enter ", 0) == 0; }));
    }
}

TEST(DiskScannerWalkTraversal, SmallFilesAreDroppedAndSizesCanBeInjected)
{
    TempDir dir;
    const std::string home = dir / "home";
    writeFile(home + "/small", "s");
    writeFile(home + "/named-big", "b");
    writeFile(home + "/node/package.json", "{}");
    writeFile(home + "/node/node_modules/x", "x");
    WalkRules rules = rulesFor(home);
    rules.fileMin = 1'000;
    rules.artifactMin = 50'000'000;
    rules.sizeOf = [](const std::string& path, int64_t allocated) -> int64_t {
        if (path.ends_with("/named-big"))
            return 1'000;
        if (path.ends_with("/node_modules"))
            return 50'000'000;
        return allocated > 0 ? 999 : 0;
    };
    Recorder recorder(home);
    HomeWalk(rules).run(recorder, 1, {});
    EXPECT_EQ(recorder.files, std::vector<std::string>{"/named-big"});
    EXPECT_EQ(recorder.artifacts, std::vector<std::string>{"/node/node_modules"});

    rules.sizeOf = [](const std::string&, int64_t) -> int64_t { return 49'999'999; };
    Recorder smaller(home);
    HomeWalk(rules).run(smaller, 1, {});
    EXPECT_TRUE(smaller.artifacts.empty()); // measured (announced) but too small, and not entered
    EXPECT_NE(std::find(smaller.log.begin(), smaller.log.end(), "measure /node/node_modules"), smaller.log.end());
    EXPECT_EQ(smaller.files, (std::vector<std::string>{"/named-big", "/node/package.json", "/small"}));
}

TEST(DiskScannerWalkTraversal, MissingRootWalksNothing)
{
    TempDir dir;
    WalkRules rules = rulesFor(dir / "absent");
    for (const unsigned threads : {1u, 3u})
        EXPECT_TRUE(walkLog(rules, threads).empty());
}

TEST(DiskScannerWalkTraversal, ParallelWalkGivesTheSerialFindings)
{
    TempDir dir;
    const std::string home = dir / "home";
    buildTreeWithLinks(home, 4242, 900);
    WalkRules rules = rulesFor(home);
    rules.skipPaths = {home + "/src3"};
    const auto serial = walkLog(rules, 1);
    ASSERT_GT(countEntries(serial), 1000u);
    for (const unsigned threads : {2u, 3u, 8u, 16u})
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(walkLog(rules, threads), serial) << threads << " threads, round " << round;
    // With a slow disk, the extra walkers too.
    for (const unsigned threads : {2u, 8u})
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(walkLog(rules, threads, {}, nullptr, std::chrono::nanoseconds(0)), serial)
                << threads << " threads and their extra walkers, round " << round;
}

// While the disk is slow, more walkers than asked for walk, so that more
// requests are in flight; while it is fast, only those asked for.
TEST(DiskScannerWalkTraversal, MoreWalkersWalkOnlyWhileTheDiskIsSlow)
{
    TempDir dir;
    const std::string home = dir / "home";
    buildTree(home, 99, 300);
    WalkRules rules = rulesFor(home);
    // Every file and artifact folder is sized on the thread that walks it, slowly
    // enough that the work spreads to every walker that may take it.
    std::mutex mutex;
    std::set<std::thread::id> walkers;
    rules.sizeOf = [&](const std::string&, int64_t allocated) {
        {
            std::lock_guard lock(mutex);
            walkers.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        return allocated;
    };
    const auto walkersSeen = [&](std::chrono::nanoseconds slowListing) {
        walkers.clear();
        Recorder recorder(home);
        EXPECT_TRUE(HomeWalk(rules).run(recorder, 2, {}, nullptr, slowListing));
        return walkers.size();
    };
    ASSERT_GT(HomeWalk::ioThreads(2), 2u);
    EXPECT_LE(walkersSeen(std::chrono::hours(1)), 2u) << "a fast disk: the two walkers asked for";
    EXPECT_GT(walkersSeen(std::chrono::nanoseconds(0)), 2u) << "a slow disk: more walkers";
    EXPECT_LE(walkersSeen(std::chrono::nanoseconds(0)), size_t(HomeWalk::ioThreads(2)));
}

// A small tree, its whole serial log, and where the log stands just before
// each entry is taken.
struct StoppingTree {
    StoppingTree()
    {
        for (size_t i = 0; i < full.size(); ++i)
            if (full[i] == "entry")
                before.push_back(i);
    }
    static std::string built(const std::string& home)
    {
        buildTreeWithLinks(home, 7, 25);
        return home;
    }
    TempDir dir;
    const std::string home = built(dir / "home");
    const WalkRules rules = rulesFor(home);
    const std::vector<std::string> full = walkLog(rules, 1);
    std::vector<size_t> before;
};

TEST(DiskScannerWalkTraversal, SerialWalkStopsAtEachEntryWithWhatCameBefore)
{
    const StoppingTree tree;
    const auto& [dir, home, rules, full, before] = tree;
    const size_t entries = before.size();
    ASSERT_GT(entries, 20u);

    for (size_t k = 0; k <= entries; ++k) {
        size_t polls = 0;
        bool complete = true;
        const auto log = walkLog(rules, 1, [&] { return ++polls > k; }, &complete);
        if (k == entries) {
            EXPECT_TRUE(complete);
            EXPECT_EQ(log, full);
            EXPECT_EQ(polls, entries);
            continue;
        }
        EXPECT_FALSE(complete) << k;
        EXPECT_EQ(polls, k + 1) << "one poll per entry, none after the stop";
        EXPECT_EQ(log, std::vector<std::string>(full.begin(), full.begin() + long(before[k]))) << k;
    }
}

TEST(DiskScannerWalkTraversal, ParallelWalkStopsWithAPrefixOfTheSerialFindings)
{
    TempDir dir;
    const std::string home = dir / "home";
    buildTreeWithLinks(home, 99, 300);
    WalkRules rules = rulesFor(home);
    const auto full = walkLog(rules, 1);

    // Cancelled before the start: nothing at all.
    bool complete = true;
    EXPECT_TRUE(walkLog(rules, 4, [] { return true; }, &complete).empty());
    EXPECT_FALSE(complete);

    // Slow workers, so that the caller polls while they run; stop at its second poll (the first comes before any work).
    rules.sizeOf = [](const std::string&, int64_t allocated) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return allocated;
    };
    for (const unsigned threads : {2u, 8u}) {
        std::atomic<int> polls{0};
        const auto log = walkLog(rules, threads, [&] { return ++polls >= 2; }, &complete);
        EXPECT_FALSE(complete);
        EXPECT_TRUE(isPrefix(log, full)) << threads;
        EXPECT_LT(log.size(), full.size()) << threads;
    }
}

// A cancel that comes while the parallel walk hands its findings over stops it
// exactly where the serial walk stops: before the next entry.
TEST(DiskScannerWalkTraversal, ParallelWalkStopsDuringItsReplayAsTheSerialWalkDoes)
{
    const StoppingTree tree;
    const auto& [dir, home, rules, full, before] = tree;
    const size_t entries = before.size();
    ASSERT_GT(entries, 20u);

    for (const unsigned threads : {1u, 2u, 4u}) {
        // (Cancelled before the first entry, the parallel walk doesn't even start: see above.)
        for (size_t k = 1; k < entries; ++k) {
            SCOPED_TRACE(std::to_string(threads) + " threads, cancelled after " + std::to_string(k) + " entries");
            Recorder recorder(home);
            // Set once the sink has seen k entries: while the findings are replayed.
            const bool complete = HomeWalk(rules).run(recorder, threads, [&] { return recorder.entryCount >= k; });
            EXPECT_FALSE(complete);
            EXPECT_EQ(recorder.log, std::vector<std::string>(full.begin(), full.begin() + long(before[k])));
        }
    }
}
