// The home-folder walk of the scanner: what it finds, what it never enters,
// its thresholds, hard links, progress and stopping.
#include "Tarnwick/engine/DiskKnowledge.h"
#include "Tarnwick/engine/DiskScanner.h"
#include "Tarnwick/engine/FileInfo.h"
#include "WalkFindings.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>

using namespace tarnwick::engine;
using namespace tarnwick::test;

namespace {

constexpr int64_t MB = 1'000'000;

// A scanner over `home` whose files and folders measure as `sizes` says (by
// path; everything else measures its real allocation), with the Trash and the
// applications folder inside the fixture.
struct Scan {
    explicit Scan(std::string homePath, DiskScanner::Options options = {}, unsigned threads = 1)
        : home(std::move(homePath))
        , scanner(home, options, [this](const std::string& text) { progress.push_back(text); }, {})
    {
        scanner.environment.trashFolder = home + "/.local/share/Trash";
        scanner.environment.applicationsFolders = {home + "/Applications"};
        scanner.environment.walkThreads = threads;
        scanner.environment.allocatedSize = [this](const std::string& path) {
            const auto found = sizes.find(path);
            return found == sizes.end() ? FileInfo::allocatedSize(path) : found->second;
        };
    }

    // A file of `size` bytes (as the walk sees it) at home + "/" + relative.
    void file(const std::string& relative, int64_t size)
    {
        writeFile(home + "/" + relative, relative);
        sizes[home + "/" + relative] = size;
    }
    // A folder (made when missing) that measures `size` bytes.
    void folderSize(const std::string& relative, int64_t size)
    {
        makeDir(home + "/" + relative);
        sizes[home + "/" + relative] = size;
    }

    DiskScanner::WalkResult walk() { return scanner.walkHome(); }

    std::string home;
    std::map<std::string, int64_t> sizes;
    std::vector<std::string> progress;
    DiskScanner scanner;
};

std::vector<std::string> ids(const std::vector<CleanItem>& items)
{
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.id);
    return out;
}

void expectSameResult(const DiskScanner::WalkResult& a, const DiskScanner::WalkResult& b)
{
    EXPECT_EQ(a.artifacts, b.artifacts);
    EXPECT_EQ(a.installerItems, b.installerItems);
    EXPECT_EQ(a.largeItems, b.largeItems);
    EXPECT_EQ(a.bySize, b.bySize);
}

} // namespace

TEST(DiskScannerWalk, EveryArtifactRuleWithAndWithoutItsMarkers)
{
    const auto& rules = DiskKnowledge::artifactRules();
    ASSERT_EQ(rules.size(), 16u);
    for (size_t r = 0; r < rules.size(); ++r) {
        const ArtifactRule& rule = rules[r];
        const std::string dirName(rule.dirName);
        SCOPED_TRACE(dirName);
        // One project per marker, with the marker where the rule looks; one
        // without any marker; one with the markers on the wrong side.
        std::vector<std::string> markers;
        for (const auto m : rule.markers)
            markers.emplace_back(m);
        TempDir dir;
        Scan scan(dir / "home");
        std::vector<std::string> matched;
        for (size_t m = 0; m < markers.size(); ++m) {
            const std::string project = "with" + std::to_string(m);
            const std::string marker = rule.markerInside ? project + "/" + dirName + "/" + markers[m]
                                                         : project + "/" + markers[m];
            writeFile(scan.home + "/" + marker, "");
            scan.file(project + "/" + dirName + "/inside.mov", 300 * MB);
            scan.folderSize(project + "/" + dirName, 60 * MB);
            matched.push_back(project);
        }
        scan.file("without/" + dirName + "/inside.mov", 300 * MB);
        scan.folderSize("without/" + dirName, 60 * MB);
        for (const auto& m : markers) {
            writeFile(scan.home + "/wrongside/" + (rule.markerInside ? m : dirName + "/" + m), "");
            scan.file("wrongside/" + dirName + "/inside.mov", 300 * MB);
        }
        if (!markers.empty())
            scan.folderSize("wrongside/" + dirName, 60 * MB);

        const auto result = scan.walk();
        std::vector<std::string> expectedArtifacts;
        std::vector<std::string> expectedLarge;
        if (markers.empty()) {
            expectedArtifacts = {scan.home + "/without/" + dirName};
        } else {
            for (const auto& project : matched)
                expectedArtifacts.push_back(scan.home + "/" + project + "/" + dirName);
            expectedLarge = {scan.home + "/without/" + dirName + "/inside.mov",
                             scan.home + "/wrongside/" + dirName + "/inside.mov"};
        }
        std::sort(expectedArtifacts.begin(), expectedArtifacts.end()); // byte order is walk order here
        EXPECT_EQ(ids(result.artifacts), expectedArtifacts);
        EXPECT_EQ(ids(result.largeItems), expectedLarge);
        for (const auto& item : result.artifacts) {
            EXPECT_EQ(item.name, item.id.substr(scan.home.size() + 1));
            EXPECT_EQ(item.url, item.id);
            EXPECT_EQ(item.category, DiskCategory::rebuildable);
            EXPECT_EQ(item.size, 60 * MB);
            EXPECT_EQ(item.kind, rule.kind);
            EXPECT_EQ(item.whatItIs, rule.what);
            EXPECT_EQ(item.createdBy, rule.by);
            EXPECT_EQ(item.lossIfDeleted, rule.loss);
            EXPECT_EQ(item.safety, rule.safety);
            EXPECT_EQ(item.icon, rule.icon);
            EXPECT_EQ(item.action, CleanAction::trash(item.id));
            EXPECT_TRUE(item.modified.has_value());
            EXPECT_FALSE(item.lastOpened || item.groupID || item.keeperPath);
        }
    }
}

TEST(DiskScannerWalk, NestedArtifactsAndTheFiftyMegabyteBoundary)
{
    TempDir dir;
    Scan scan(dir / "home");
    // A matched folder hides every artifact and file inside it.
    writeFile(scan.home + "/web-app/package.json", "{}");
    writeFile(scan.home + "/web-app/node_modules/dep/package.json", "{}");
    scan.file("web-app/node_modules/dep/node_modules/big.mov", 300 * MB);
    scan.folderSize("web-app/node_modules", 80 * MB);
    scan.folderSize("web-app/node_modules/dep/node_modules", 70 * MB);
    // An unmatched folder is entered and what it holds is found.
    writeFile(scan.home + "/plain/node_modules/lib/package.json", "{}");
    scan.folderSize("plain/node_modules/lib/node_modules", 55 * MB);
    // Exactly at the minimum, and one byte below it (then nothing inside counts).
    scan.folderSize("tf-at/.terraform", 50 * MB);
    scan.file("tf-below/.terraform/provider.bin", 300 * MB);
    scan.folderSize("tf-below/.terraform", 50 * MB - 1);

    const auto result = scan.walk();
    ASSERT_EQ(ids(result.artifacts),
              (std::vector<std::string>{scan.home + "/plain/node_modules/lib/node_modules",
                                        scan.home + "/tf-at/.terraform", scan.home + "/web-app/node_modules"}));
    EXPECT_EQ(result.artifacts[0].name, "lib/node_modules");
    EXPECT_EQ(result.artifacts[2].name, "web-app/node_modules");
    EXPECT_EQ(result.artifacts[1].size, 50 * MB);
    EXPECT_TRUE(result.largeItems.empty());
    EXPECT_TRUE(result.bySize.empty());
    // Each matched folder is announced once, the inner ones never.
    EXPECT_EQ(scan.progress, (std::vector<std::string>{"Measuring ~/plain/node_modules/lib/node_modules",
                                                       "Measuring ~/tf-at/.terraform", "Measuring ~/tf-below/.terraform",
                                                       "Measuring ~/web-app/node_modules"}));
}

TEST(DiskScannerWalk, NeverEntersSkipPathsPackagesOrVersionControl)
{
    TempDir dir;
    Scan scan(dir / "home");
    std::vector<std::string> hidden = {"Library/Movies/a.mov", ".Trash/b.mov", ".local/share/Trash/files/c.mov",
                                       "code/.git/objects/pack.mov", "code/.svn/d.mov", "code/.hg/e.mov",
                                       "Apps/Tool.app/Contents/f.mov", "Apps/Kit.framework/g.mov",
                                       "Photos/P.photoslibrary/h.mov", "Pictures/Lib.PHOTOSLIBRARY/i.mov"};
    for (const auto& location : DiskKnowledge::pathRules)
        hidden.push_back(std::string(location.relPath) + "/inside/j.mov");
    for (const auto& path : hidden)
        scan.file(path, 300 * MB);
    // Beside the skipped folders, and under names that merely look alike.
    const std::vector<std::string> found = {".cache-not/k.mov", ".gitx/l.mov", "Apps/Tool.app.old/m.mov",
                                            "Librarything/n.mov", "go/pkg/o.mov", "code/p.mov"};
    for (const auto& path : found)
        scan.file(path, 300 * MB);

    const auto result = scan.walk();
    std::vector<std::string> expected;
    for (const auto& path : found)
        expected.push_back(scan.home + "/" + path);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids(result.largeItems), expected);
    EXPECT_EQ(result.bySize.size(), 1u);
    EXPECT_EQ(result.bySize.at(300 * MB).size(), found.size());
}

TEST(DiskScannerWalk, TrashOutsideTheHomeAndTrailingSlashes)
{
    TempDir dir;
    Scan scan(dir / "home");
    scan.scanner.environment.trashFolder = scan.home + "/elsewhere/Trash/";
    scan.file("elsewhere/Trash/files/a.mov", 300 * MB);
    // Not the Trash of this scan (outside ~/.local, which the walk never enters).
    scan.file("data/share/Trash/files/b.mov", 300 * MB);
    EXPECT_EQ(ids(scan.walk().largeItems),
              std::vector<std::string>{scan.home + "/data/share/Trash/files/b.mov"});
}

TEST(DiskScannerWalk, LinksAreNeverFollowedAndHardLinksCountOnce)
{
    TempDir dir;
    Scan scan(dir / "home");
    scan.file("../outside/huge.mov", 300 * MB);
    makeSymlink(dir / "outside", scan.home + "/link-to-folder");
    makeSymlink(dir / "outside/huge.mov", scan.home + "/link-to-file.mov");
    makeSymlink(scan.home, scan.home + "/loop");
    scan.file("a/first.mov", 500 * MB);
    makeHardLink(scan.home + "/a/first.mov", scan.home + "/b/second.mov");
    scan.sizes[scan.home + "/b/second.mov"] = 500 * MB;

    for (const unsigned threads : {1u, 4u}) {
        scan.scanner.environment.walkThreads = threads;
        const auto result = scan.walk();
        EXPECT_EQ(findings(result, scan.home),
                  (std::vector<std::string>{"large a/first.mov", "candidate 500000000 a/first.mov"}));
    }
}

TEST(DiskScannerWalk, ThresholdsDecideInstallerLargeAndCandidate)
{
    const struct {
        const char* name;
        int64_t size;
        const char* expected; // i installer, l large, c candidate
    } cases[] = {
        {"a.zip", 30 * MB, "ic"},
        {"b.mov", 30 * MB, "c"},
        {"c.mov", 300 * MB, "lc"},
        {"d.mov", 15 * MB, ""},
        {"e.zip", 20 * MB, "ic"},
        {"f.zip", 20 * MB - 1, ""},
        {"g.mov", 200 * MB, "lc"},
        {"h.mov", 200 * MB - 1, "c"},
        {"i.DMG", 300 * MB, "ic"}, // an installer by its lower-cased extension, never also large
        {"j.sparseimage", 300 * MB, "lc"},
        {"k", 300 * MB, "lc"},
        {"l.tar.gz", 25 * MB, "ic"},
        {".zip", 30 * MB, "c"}, // a hidden name has no extension
    };
    TempDir dir;
    Scan scan(dir / "home");
    for (const auto& c : cases)
        scan.file(c.name, c.size);
    const auto result = scan.walk();
    for (const auto& c : cases) {
        const std::string path = scan.home + "/" + c.name;
        const std::string expected = c.expected;
        const auto in = [&](const std::vector<CleanItem>& items) {
            return std::any_of(items.begin(), items.end(), [&](const CleanItem& i) { return i.id == path; });
        };
        EXPECT_EQ(in(result.installerItems), expected.find('i') != std::string::npos) << c.name;
        EXPECT_EQ(in(result.largeItems), expected.find('l') != std::string::npos) << c.name;
        const auto group = result.bySize.find(c.size);
        const bool candidate = group != result.bySize.end()
                               && std::find(group->second.begin(), group->second.end(), path) != group->second.end();
        EXPECT_EQ(candidate, expected.find('c') != std::string::npos) << c.name;
    }
    for (const auto& item : result.installerItems)
        EXPECT_EQ(item.category, DiskCategory::installers);
    for (const auto& item : result.largeItems)
        EXPECT_EQ(item.category, DiskCategory::large);
}

TEST(DiskScannerWalk, SmallestThresholdGatesEverything)
{
    TempDir dir;
    Scan scan(dir / "home", DiskScanner::Options{10, 20 * MB, 20 * MB});
    scan.file("tiny.mov", 10);
    scan.file("tinier.mov", 9);
    scan.file("tiny.zip", 10);
    const auto result = scan.walk();
    EXPECT_EQ(findings(result, scan.home), (std::vector<std::string>{"large tiny.mov", "large tiny.zip"}));
}

TEST(DiskScannerWalk, OddNamesKeepTheirBytes)
{
    TempDir dir;
    Scan scan(dir / "home");
    const std::vector<std::string> names = {"with space.mov", "new\nline.mov", "bad\xff\xfe.mov", "caf\xc3\xa9.mov"};
    for (const auto& n : names)
        scan.file("odd dir\n\xff/" + n, 300 * MB);
    const auto result = scan.walk();
    ASSERT_EQ(result.largeItems.size(), names.size());
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_EQ(result.largeItems[i].name, sorted[i]);
        EXPECT_EQ(result.largeItems[i].id, scan.home + "/odd dir\n\xff/" + sorted[i]);
        EXPECT_TRUE(exists(result.largeItems[i].id));
    }
}

TEST(DiskScannerWalk, ProgressEveryTwoThousandEntriesNamesTheParentFolder)
{
    TempDir dir;
    Scan scan(dir / "home");
    // 2 + 1,999 + 2,500 entries: the 2,000th is the last in "many files", the 4,000th in "zz".
    makeDir(scan.home + "/many files");
    for (int i = 0; i < 1999; ++i)
        writeFile(scan.home + "/many files/" + std::to_string(10000 + i), "");
    makeDir(scan.home + "/zz");
    for (int i = 0; i < 2500; ++i)
        writeFile(scan.home + "/zz/" + std::to_string(10000 + i), "");
    scan.walk();
    EXPECT_EQ(scan.progress, (std::vector<std::string>{"Scanning ~/many files", "Scanning ~/zz"}));
    // Several threads count the entries together and tell as they go: as
    // many texts, each naming a folder one of them was walking (which one
    // takes the 2,000th entry depends on how the threads run).
    scan.progress.clear();
    scan.scanner.environment.walkThreads = 4;
    scan.walk();
    ASSERT_EQ(scan.progress.size(), 2u);
    for (const auto& text : scan.progress)
        EXPECT_TRUE(text == "Scanning ~/many files" || text == "Scanning ~/zz") << text;
}

TEST(DiskScannerWalk, CancellingAtEachEntryKeepsWhatWasFound)
{
    TempDir dir;
    Scan scan(dir / "home");
    scan.file("a.zip", 30 * MB);
    scan.file("b/c.mov", 300 * MB);
    writeFile(scan.home + "/b/package.json", "{}");
    scan.folderSize("b/node_modules", 60 * MB);
    scan.file("b/z.dmg", 40 * MB);
    scan.file("d.mov", 40 * MB);
    // Entries in walk order: a.zip, b, b/c.mov, b/node_modules, b/package.json, b/z.dmg, d.mov;
    // expected[k] is what the first k of them give.
    const std::vector<std::string> zip = {"installer a.zip", "candidate 30000000 a.zip"};
    const std::vector<std::string> mov = {"installer a.zip", "large b/c.mov", "candidate 30000000 a.zip",
                                          "candidate 300000000 b/c.mov"};
    std::vector<std::string> art = mov;
    art.insert(art.begin(), "artifact b/node_modules");
    const std::vector<std::string> dmg = {"artifact b/node_modules", "installer a.zip", "installer b/z.dmg",
                                          "large b/c.mov", "candidate 30000000 a.zip", "candidate 40000000 b/z.dmg",
                                          "candidate 300000000 b/c.mov"};
    std::vector<std::string> all = dmg;
    all.insert(all.end() - 1, "candidate 40000000 d.mov");
    const std::vector<std::vector<std::string>> expected = {{}, zip, zip, mov, art, art, dmg, all};
    for (size_t k = 0; k < expected.size(); ++k) {
        size_t polls = 0;
        scan.scanner.isCancelled = [&] { return ++polls > k; };
        scan.progress.clear();
        const auto result = scan.walk();
        EXPECT_EQ(findings(result, scan.home), expected[k]) << "cancelled at poll " << k + 1;
        EXPECT_EQ(polls, std::min<size_t>(k + 1, 7)) << k;
        EXPECT_EQ(scan.progress.size(), k >= 4 ? 1u : 0u) << k; // "Measuring ~/b/node_modules"
    }
}

TEST(DiskScannerWalk, ParallelWalkEqualsSerialWalkOnAGeneratedTree)
{
    TempDir dir;
    const std::string home = dir / "home";
    Scan serial(home);
    // 40 projects of nested folders with artifacts, installers, large files,
    // candidates of shared sizes and hard links across projects.
    for (int p = 0; p < 40; ++p) {
        const std::string project = "projects/p" + std::to_string(p % 13) + "/sub" + std::to_string(p);
        for (int f = 0; f < 60; ++f)
            writeFile(home + "/" + project + "/src/d" + std::to_string(f % 7) + "/f" + std::to_string(f), "x");
        serial.file(project + "/setup.dmg", (20 + p % 5) * MB);
        serial.file(project + "/movie" + std::to_string(p) + ".mov", (200 + p % 3) * MB);
        serial.file(project + "/data/blob.bin", (20 + p % 4) * MB);
        if (p % 3 == 0) {
            writeFile(home + "/" + project + "/package.json", "{}");
            serial.file(project + "/node_modules/x/big.mov", 300 * MB);
            serial.folderSize(project + "/node_modules", (40 + p) * MB);
        }
        if (p > 0 && p % 4 == 0) {
            makeHardLink(home + "/projects/p0/sub0/setup.dmg", home + "/" + project + "/linked.dmg");
            serial.sizes[home + "/" + project + "/linked.dmg"] = 20 * MB;
        }
    }
    const auto expected = serial.walk();
    ASSERT_GT(expected.installerItems.size(), 30u);
    ASSERT_GT(expected.artifacts.size(), 3u);
    for (const unsigned threads : {2u, 8u}) {
        Scan parallel(home, {}, threads);
        parallel.sizes = serial.sizes;
        expectSameResult(parallel.walk(), expected);
        // The texts come as the threads go: the same ones for the measured
        // folders, as many for the entries, in the order the threads got there.
        const auto kinds = [](std::vector<std::string> texts) {
            std::sort(texts.begin(), texts.end());
            for (auto& text : texts)
                if (text.starts_with("Scanning "))
                    text = "Scanning";
            return texts;
        };
        EXPECT_EQ(kinds(parallel.progress), kinds(serial.progress)) << threads;
    }
}

TEST(DiskScannerWalk, MeasuredFoldersEqualTheBlocksFindCounts)
{
    TempDir dir;
    const std::string home = dir / "home";
    // Artifact folders with really allocated files (nested, hard-linked, linked
    // out), each above the minimum.
    const std::vector<std::string> folders = {"a/node_modules", "b/sub/target", "c/.venv"};
    writeFile(home + "/a/package.json", "{}");
    writeFile(home + "/b/sub/Cargo.toml", "");
    writeFile(home + "/c/.venv/pyvenv.cfg", "");
    int n = 0;
    for (const auto& folder : folders) {
        for (int i = 0; i < 4; ++i) {
            const std::string path = home + "/" + folder + "/lib" + std::to_string(i) + "/part" + std::to_string(n++);
            makeParents(path);
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::posix_fallocate(fd, 0, 13 * MB + i * 12'345), 0);
            ::close(fd);
        }
        writeFile(home + "/" + folder + "/small.txt", "tiny");
        makeHardLink(home + "/" + folder + "/lib0/part" + std::to_string(n - 4), home + "/" + folder + "/again");
        makeSymlink("/etc/hostname", home + "/" + folder + "/link");
    }
    DiskScanner scanner(home, {}, {}, {});
    scanner.environment.trashFolder = home + "/.local/share/Trash";
    const auto result = scanner.walkHome();
    ASSERT_EQ(result.artifacts.size(), folders.size());
    for (const auto& item : result.artifacts) {
        FILE* find = ::popen(("find '" + item.id + "' -type f -printf '%b\\n'").c_str(), "r");
        ASSERT_NE(find, nullptr);
        int64_t blocks = 0;
        long long b = 0;
        while (std::fscanf(find, "%lld", &b) == 1)
            blocks += b;
        ::pclose(find);
        EXPECT_EQ(item.size, blocks * 512) << item.id;
        EXPECT_GE(item.size, DiskScanner::artifactMin);
    }
}

TEST(DiskScannerWalk, FolderThatCannotBeReadIsPassedOver)
{
    TempDir dir;
    const std::string home = dir / "home";
    const auto bigFile = [](const std::string& path) {
        makeParents(path);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::posix_fallocate(fd, 0, 300'000), 0);
        ::close(fd);
    };
    bigFile(home + "/open/seen.mov");
    bigFile(home + "/closed/hidden.mov");
    bigFile(home + "/closed/inner/hidden2.mov");
    bigFile(home + "/zz-after.mov");
    ::chmod((home + "/closed").c_str(), 0);
    const std::string out = dir / "out";
    makeDir(out);
    ::chmod(out.c_str(), 0777);
    if (!isRoot()) {
        // Not root: the folder can't be read by this process either.
        DiskScanner scanner(home, {100'000, 100'000, 100'000}, {}, {});
        scanner.environment.trashFolder = home + "/.local/share/Trash";
        EXPECT_EQ(ids(scanner.walkHome().largeItems),
                  (std::vector<std::string>{home + "/open/seen.mov", home + "/zz-after.mov"}));
        return;
    }
    const std::string helper = std::string(TARNWICK_TEST_HELPERS) + "/walk";
    const int status = runUnprivileged({helper, home, "100000", out + "/found"});
    if (status == 127 || status < 0)
        GTEST_SKIP() << "can't run an unprivileged child here";
    ASSERT_EQ(status, 0);
    EXPECT_EQ(readFile(out + "/found"), "large " + home + "/open/seen.mov\nlarge " + home + "/zz-after.mov\n");
}
