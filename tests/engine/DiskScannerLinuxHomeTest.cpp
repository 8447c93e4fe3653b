// What a real Linux home holds that the walk must leave alone or describe in
// its Linux form: application-managed stores, bare repositories, a stray
// build file at the top of the home folder, and Linux packages.
#include "Tarnwick/engine/DiskKnowledge.h"
#include "Tarnwick/engine/DiskScanner.h"
#include "Tarnwick/engine/FileInfo.h"
#include "WalkFindings.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace tarnwick::engine;
using namespace tarnwick::test;

namespace {

constexpr int64_t MB = 1'000'000;

struct Entry {
    const char* path;  // relative to the home folder
    int64_t size = -1;   // what it measures; -1 as it is (a small file)
    bool folder = false; // a folder rather than a file
};

struct HomeCase {
    const char* name;
    std::vector<Entry> entries;
    std::vector<std::string> expected; // the walk's findings, as findings() spells them
};

const std::vector<HomeCase> homeCases = {
    {"container and flatpak stores, per-application folders",
     {{".local/share/containers/storage/overlay/1a/diff/lib/modules/vmlinuz", 128 * MB},
      {".local/share/containers/storage/overlay/2b/diff/usr/lib/jvm/libjvm.so", 24 * MB},
      {".local/share/flatpak/repo/objects/ab/cdef.file", 300 * MB},
      {".local/state/app/journal.bin", 300 * MB},
      {".config/Code/Cache/data.bin", 300 * MB},
      {".var/app/org.example.Mail/data/mail.mbox", 300 * MB},
      {"snap/firefox/common/profile/places.sqlite", 300 * MB},
      // The same sizes outside: found, and alone in their size groups.
      {"proj/vmlinuz", 128 * MB},
      {"proj/libjvm.so", 24 * MB}},
     {"candidate 24MB proj/libjvm.so", "candidate 128MB proj/vmlinuz"}},
    {"bare repositories are never entered",
     {{"git/thesis.git/HEAD"},
      {"git/thesis.git/refs/heads/main"},
      {"git/thesis.git/objects/pack/pack-1.pack", 250 * MB},
      {"git/mirror/HEAD"},
      {"git/mirror/refs/tags/v1"},
      {"git/mirror/objects/ab/cdef", 30 * MB},
      // Missing one of the three: an ordinary folder.
      {"notes/HEAD"},
      {"notes/objects/film.mov", 250 * MB},
      {"work/refs/a.mov", 30 * MB},
      {"work/objects/b.mov", 40 * MB}},
     {"large notes/objects/film.mov", "candidate 30MB work/refs/a.mov", "candidate 40MB work/objects/b.mov",
      "candidate 250MB notes/objects/film.mov"}},
    {"a stray settings.gradle at the top of home",
     {{"settings.gradle"},
      {"CMakeLists.txt"},
      {".gradle", -1, true},
      {".gradle/gradle.properties"},
      {".gradle/caches/modules-2/big.jar", 120 * MB},   // a known location: not walked
      {".gradle/daemon/8.5/daemon.log", 300 * MB},       // the user's Gradle home is walked
      {"build/report.pdf", 30 * MB},                     // ~/build is no artifact either
      {"app/settings.gradle"},
      {"app/.gradle", 60 * MB, true}},                   // a project's still is
     {"artifact app/.gradle", "large .gradle/daemon/8.5/daemon.log", "candidate 30MB build/report.pdf",
      "candidate 300MB .gradle/daemon/8.5/daemon.log"}},
    {"Linux packages are installers; an AppImage is a large file",
     {{"Downloads/tool_1.0_amd64.deb", 80 * MB},
      {"Downloads/tool-1.0.x86_64.rpm", 33 * MB},
      {"Downloads/Tool.AppImage", 300 * MB},
      {"Downloads/small.deb", 19 * MB}},
     {"installer Downloads/tool-1.0.x86_64.rpm", "installer Downloads/tool_1.0_amd64.deb",
      "large Downloads/Tool.AppImage", "candidate 33MB Downloads/tool-1.0.x86_64.rpm",
      "candidate 80MB Downloads/tool_1.0_amd64.deb", "candidate 300MB Downloads/Tool.AppImage"}},
};

} // namespace

TEST(DiskScannerLinuxHome, FixtureHomes)
{
    for (const HomeCase& c : homeCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string home = dir / "home";
        std::map<std::string, int64_t> sizes;
        for (const Entry& e : c.entries) {
            const std::string path = home + "/" + e.path;
            if (e.folder)
                makeDir(path);
            else
                writeFile(path, e.path);
            if (e.size >= 0)
                sizes[path] = e.size;
        }
        for (const unsigned threads : {1u, 4u}) {
            DiskScanner scanner(home, {}, {}, {});
            scanner.environment.trashFolder = home + "/.local/share/Trash";
            scanner.environment.applicationsFolders = {home + "/Applications"};
            scanner.environment.walkThreads = threads;
            scanner.environment.allocatedSize = [&](const std::string& path) {
                const auto found = sizes.find(path);
                return found == sizes.end() ? FileInfo::allocatedSize(path) : found->second;
            };
            EXPECT_EQ(findings(scanner.walkHome(), home, MB, "MB"), c.expected) << threads << " threads";
        }
    }
}

TEST(DiskScannerLinuxHome, LinuxPackagesAreDescribedAsInstallerPackages)
{
    TempDir dir;
    const std::string home = dir / "home";
    DiskScanner scanner(home, {}, {}, {});
    scanner.environment.applicationsFolders = {home + "/Applications"};
    for (const char* name : {"tool.deb", "tool.rpm", "tool.pkg", "tool.RPM"}) {
        const CleanItem item =
            scanner.describeFile(home + "/" + name, 80 * MB, DiskCategory::installers, std::nullopt, {});
        EXPECT_EQ(item.kind, "Installer package") << name;
        EXPECT_EQ(item.whatItIs, "An installer package.") << name;
        EXPECT_EQ(item.lossIfDeleted, "The installer only; installed software stays.") << name;
        EXPECT_EQ(item.safety, Safety::safe) << name;
        EXPECT_EQ(item.icon, "shippingbox") << name;
    }
}

TEST(DiskScannerLinuxHome, ApplicationStoresNeverBecomeDuplicatesButTheTrashIsStillMeasured)
{
    TempDir dir;
    const std::string home = dir / "home";
    // An image layer identical to a file outside: the layer is never a copy,
    // and the outside file alone is in no set.
    writeUniqueFile(home + "/.local/share/containers/storage/overlay/1a/diff/libjvm.so", 21 * MB);
    makeParents(home + "/proj/libjvm.so");
    ASSERT_EQ(std::system(("cp '" + home + "/.local/share/containers/storage/overlay/1a/diff/libjvm.so' '" + home
                           + "/proj/libjvm.so'").c_str()),
              0);
    writeUniqueFile(home + "/.local/share/Trash/files/old.bin", 11 * MB);
    std::map<DiskCategory, std::vector<CleanItem>> published;
    DiskScanner scanner(home, {}, {}, [&](DiskCategory category, std::vector<CleanItem> items) {
        published[category] = std::move(items);
    });
    scanner.environment.trashFolder = home + "/.local/share/Trash";
    scanner.environment.applicationsFolders = {home + "/Applications"};
    scanner.environment.xcrunPath = dir / "no-xcrun";
    scanner.run();
    EXPECT_TRUE(published[DiskCategory::duplicates].empty());
    ASSERT_EQ(published[DiskCategory::rebuildable].size(), 1u);
    EXPECT_EQ(published[DiskCategory::rebuildable][0].id, "trash");
}
