// How the walk explains an installer, archive or large file: its type, where
// it came from, whether its application is installed, whether it was extracted.
#include "Tarnwick/engine/DiskKnowledge.h"
#include "Tarnwick/engine/DiskScanner.h"
#include "Tarnwick/engine/FileInfo.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tarnwick::engine;
using namespace tarnwick::test;
using DiskKnowledge::InstalledApp;

namespace {

constexpr int64_t size = 300'000'000;

struct Describe {
    Describe() : home(dir / "home"), scanner(home, {}, {}, {}) { makeDir(home); }

    // The item for a file made at home + "/" + relative.
    CleanItem operator()(const std::string& relative, const std::vector<InstalledApp>& installed = {},
                         DiskCategory category = DiskCategory::large)
    {
        const std::string path = home + "/" + relative;
        if (!exists(path))
            writeFile(path, relative);
        return scanner.describeFile(path, size, category, FileInfo::modified(path), installed);
    }

    TempDir dir;
    std::string home;
    DiskScanner scanner;
};

// The download-origin attribute as a Mac writes it (any property-list format decodes).
std::string whereFromsPlist(const std::vector<std::string>& origins)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>";
    for (const auto& o : origins)
        xml += "<string>" + o + "</string>";
    return xml + "</array></plist>";
}

InstalledApp app(const std::string& name) { return {DiskKnowledge::normalize(name), name}; }

} // namespace

TEST(DiskScannerWalkDescribe, TypeFieldsAndTheItemItself)
{
    Describe describe;
    const auto item = describe("Work/render.MOV", {}, DiskCategory::large);
    const auto type = DiskKnowledge::fileType("MOV");
    EXPECT_EQ(item.id, describe.home + "/Work/render.MOV");
    EXPECT_EQ(item.name, "render.MOV");
    EXPECT_EQ(item.url, item.id);
    EXPECT_EQ(item.category, DiskCategory::large);
    EXPECT_EQ(item.size, size);
    EXPECT_EQ(item.kind, type.kind);
    EXPECT_EQ(item.whatItIs, type.what);
    EXPECT_EQ(item.lossIfDeleted, type.loss);
    EXPECT_EQ(item.safety, type.safety);
    EXPECT_EQ(item.icon, type.icon);
    EXPECT_EQ(item.createdBy, "Saved by you or an app into ~/Work.");
    EXPECT_EQ(item.action, CleanAction::trash(item.id));
    EXPECT_EQ(item.modified, FileInfo::modified(item.id));
    EXPECT_FALSE(item.groupID || item.keeperPath);

    const auto unknown = describe("dump.zst", {}, DiskCategory::installers);
    EXPECT_EQ(unknown.kind, "ZST file");
    EXPECT_EQ(unknown.category, DiskCategory::installers);
    EXPECT_EQ(describe("README").kind, "File");
}

TEST(DiskScannerWalkDescribe, CreatedByFromOriginThenLocation)
{
    Describe describe;
    const std::string typeLoss = DiskKnowledge::fileType("pdf").loss;
    const struct {
        const char* relative;
        const char* expected;
    } locations[] = {
        {"Downloads/manual.pdf", "Saved to your Downloads folder (browser, file sharing or mail)."},
        {"Desktop/Screen Recording.mov", "Likely a screen recording / screenshot (Desktop is the default save location)."},
        {"Desktop/Shot.PNG", "Likely a screen recording / screenshot (Desktop is the default save location)."},
        {"Desktop/Report.pdf", "Saved by you or an app into ~/Desktop."},
        {"Desktop/sub/clip.mov", "Likely a screen recording / screenshot (Desktop is the default save location)."},
        {"Projects/Downloads/x.pdf", "Saved to your Downloads folder (browser, file sharing or mail)."},
        {"Downloads.pdf", "Saved by you or an app into ~."},
        {"odd \xff\nname/x.pdf", "Saved by you or an app into ~/odd \xff\nname."},
    };
    for (const auto& c : locations)
        EXPECT_EQ(describe(c.relative).createdBy, c.expected) << c.relative;

    if (!xattrsSupported(describe.home))
        GTEST_SKIP() << "no user extended attributes here";
    const struct {
        const char* attribute;
        std::string value;
        const char* host; // nullptr: the location rules apply
    } origins[] = {
        {FileInfo::whereFromsAttribute, whereFromsPlist({"https://dl.example.com/a/b.pdf?x=1", "https://example.com/"}),
         "dl.example.com"},
        {FileInfo::whereFromsAttribute, whereFromsPlist({"no host here", "https://example.com/"}), nullptr},
        {FileInfo::whereFromsAttribute, whereFromsPlist({"mailto:someone@example.com"}), nullptr},
        {FileInfo::whereFromsAttribute, "not a property list", nullptr},
        {FileInfo::originUrlAttribute, "https://mirror.example.org/pub/file.pdf", "mirror.example.org"},
        {FileInfo::originUrlAttribute, "http://[::1", nullptr},
        // Addresses as browsers record them, unencoded: the host still counts.
        {FileInfo::originUrlAttribute, "https://dl.example.com/my file (final).pdf", "dl.example.com"},
        {FileInfo::originUrlAttribute, "https://dl.example.com/get?files=a|b", "dl.example.com"},
        {FileInfo::whereFromsAttribute, whereFromsPlist({"https://cdn.example.net/a b|c.pdf?q=x y"}), "cdn.example.net"},
        {FileInfo::originUrlAttribute, "https://my host.example/x.pdf", nullptr},
        // The host as the address spells it, without user, password or port.
        {FileInfo::originUrlAttribute, "https://Example.COM/file.pdf", "Example.COM"},
        {FileInfo::whereFromsAttribute, whereFromsPlist({"HTTPS://Mirror.Example.ORG/a.pdf"}), "Mirror.Example.ORG"},
        {FileInfo::originUrlAttribute, "https://Me:Secret@Dl.Example.com:8443/x.pdf", "Dl.Example.com"},
        {FileInfo::originUrlAttribute, "https://[FE80::1]:8080/x.pdf", "FE80::1"},
    };
    int n = 0;
    for (const auto& c : origins) {
        const std::string relative = "Downloads/origin" + std::to_string(n++) + ".pdf";
        writeFile(describe.home + "/" + relative, relative);
        setXattr(describe.home + "/" + relative, c.attribute, c.value);
        const auto item = describe(relative);
        if (c.host) {
            EXPECT_EQ(item.createdBy, "Downloaded from " + std::string(c.host) + ".") << relative;
            EXPECT_EQ(item.lossIfDeleted, typeLoss + " You can re-download it from " + c.host + ".") << relative;
        } else {
            EXPECT_EQ(item.createdBy, "Saved to your Downloads folder (browser, file sharing or mail).") << relative;
            EXPECT_EQ(item.lossIfDeleted, typeLoss) << relative;
        }
    }
}

TEST(DiskScannerWalkDescribe, InstallerOfAnInstalledApplication)
{
    const std::vector<InstalledApp> none;
    const struct {
        const char* file;
        std::vector<InstalledApp> installed;
        const char* match; // nullptr: no match
    } cases[] = {
        {"Docker.dmg", {app("Xcode"), app("Docker")}, "Docker"},
        {"Editor.pkg", {app("Editor Pro")}, "Editor Pro"},     // the key starts with the stem
        {"Editor.pkg", {app("Edit")}, "Edit"},                 // the stem starts with a four-letter key
        {"Editor.pkg", {app("Ed")}, nullptr},                  // keys of three letters or less never do
        {"Editor.pkg", {app("Edi")}, nullptr},
        {"Editor.pkg", {app("Ed"), app("Editor Pro"), app("Edit")}, "Editor Pro"}, // the first in list order
        {"Abc.dmg", {app("Abc")}, nullptr},                    // stems under four characters never match
        {"Some App 2.1.dmg", {app("Some App")}, "Some App"},
        {"Visual Studio Code-darwin.zip", {app("Visual Studio Code")}, "Visual Studio Code"},
        {"Xcode_16.xip", {app("Xcode")}, "Xcode"},
        {"7zip-setup.pkg", {app("7zip")}, nullptr},            // empty stem
        {"Docker.iso", {app("Docker")}, nullptr},              // not an installer extension
        {"Docker.DMG", {app("Docker")}, "Docker"},
        {"Ümlaut.dmg", {app("ümlaut")}, "ümlaut"},
        {"Docker.dmg", none, nullptr},
    };
    for (const auto& c : cases) {
        Describe describe;
        const auto item = describe(c.file, c.installed, DiskCategory::installers);
        const auto type = DiskKnowledge::fileType(DiskKnowledge::pathExtension(c.file));
        if (c.match) {
            const std::string name = c.match;
            EXPECT_EQ(item.whatItIs, type.what + " Looks like the installer for " + name + ", which is already installed.")
                << c.file;
            EXPECT_EQ(item.lossIfDeleted, "Nothing — " + name + ".app is already in Applications. Only the installer goes.")
                << c.file;
            EXPECT_EQ(item.safety, Safety::safe) << c.file;
        } else {
            EXPECT_EQ(item.whatItIs, type.what) << c.file;
            EXPECT_EQ(item.lossIfDeleted, type.loss) << c.file;
            EXPECT_EQ(item.safety, type.safety) << c.file;
        }
    }
}

TEST(DiskScannerWalkDescribe, ArchiveWithItsExtractedFolderBeside)
{
    const struct {
        const char* archive;
        const char* beside;   // made beside it
        bool folder;          // as a folder (else a plain file)
        bool extracted;
    } cases[] = {
        {"photos.zip", "photos", true, true},
        {"photos.zip", "photos", false, false},
        {"photos.zip", "Photos", true, false},
        {"backup.tar.gz", "backup.tar", true, true},
        {"backup.tar.gz", "backup", true, false},
        {"src.7z", "src", true, true},
        {"src.rar", "src", true, true},
        {"src.tgz", "src", true, true},
        {"src.tar", "src", true, true},
        {"src.ZIP", "src", true, true},
        {"src.dmg", "src", true, false},      // not an archive that extracts beside itself
        {"src.xz", "src", true, false},
    };
    for (const auto& c : cases) {
        Describe describe;
        if (c.folder)
            makeDir(describe.home + "/dl/" + c.beside);
        else
            writeFile(describe.home + "/dl/" + c.beside, "plain");
        const auto item = describe(std::string("dl/") + c.archive, {}, DiskCategory::installers);
        const auto type = DiskKnowledge::fileType(DiskKnowledge::pathExtension(c.archive));
        if (c.extracted) {
            EXPECT_EQ(item.whatItIs, type.what + " An extracted folder \"" + c.beside + "\" sits right next to it.")
                << c.archive;
            EXPECT_EQ(item.lossIfDeleted, "Only the compressed copy — the extracted folder stays.") << c.archive;
            EXPECT_EQ(item.safety, Safety::safe) << c.archive;
        } else {
            EXPECT_EQ(item.whatItIs, type.what) << c.archive << " beside " << c.beside;
            EXPECT_EQ(item.safety, type.safety) << c.archive;
        }
    }
}

TEST(DiskScannerWalkDescribe, InstalledAndExtractedZipKeepsBothTextsAndTheExtractedLoss)
{
    Describe describe;
    makeDir(describe.home + "/Downloads/Docker");
    const auto item = describe("Downloads/Docker.zip", {app("Docker")}, DiskCategory::installers);
    EXPECT_EQ(item.whatItIs, DiskKnowledge::fileType("zip").what
                                 + " Looks like the installer for Docker, which is already installed."
                                   " An extracted folder \"Docker\" sits right next to it.");
    EXPECT_EQ(item.lossIfDeleted, "Only the compressed copy — the extracted folder stays.");
    EXPECT_EQ(item.safety, Safety::safe);
}

TEST(DiskScannerWalkDescribe, WalkReadsTheApplicationsFoldersOnce)
{
    Describe describe;
    makeDir(describe.home + "/Apps/Docker.app/Contents");
    makeDir(describe.home + "/Apps/Notes.APP");
    describe.scanner.environment.applicationsFolders = {describe.home + "/Apps"};
    describe.scanner.environment.trashFolder = describe.home + "/.local/share/Trash";
    describe.scanner.environment.allocatedSize = [](const std::string& path) {
        return path.ends_with(".dmg") ? 30'000'000 : FileInfo::allocatedSize(path);
    };
    writeFile(describe.home + "/Downloads/Docker.dmg", "d");
    writeFile(describe.home + "/Downloads/Notes.dmg", "n");
    const auto result = describe.scanner.walkHome();
    ASSERT_EQ(result.installerItems.size(), 2u);
    EXPECT_EQ(result.installerItems[0].lossIfDeleted,
              "Nothing — Docker.app is already in Applications. Only the installer goes.");
    EXPECT_EQ(result.installerItems[1].lossIfDeleted, DiskKnowledge::fileType("dmg").loss);
    EXPECT_EQ(result.installerItems[0].createdBy, "Saved to your Downloads folder (browser, file sharing or mail).");
}

TEST(DiskScannerWalkDescribe, LastOpenedComesFromTheRecentList)
{
    Describe describe;
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string saved = oldData ? oldData : "";
    setenv("XDG_DATA_HOME", (describe.dir / "data").c_str(), 1);
    writeFile(describe.home + "/clip.mov", "x");
    writeFile(describe.dir / "data/recently-used.xbel",
              "<?xml version=\"1.0\"?><xbel version=\"1.0\"><bookmark href=\"file://" + describe.home
                  + "/clip.mov\" added=\"2024-01-01T10:00:00Z\" modified=\"2024-01-02T10:00:00Z\" "
                    "visited=\"2024-03-04T05:06:07Z\"/></xbel>");
    const auto opened = describe("clip.mov").lastOpened;
    const auto never = describe("other.mov").lastOpened;
    if (oldData)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(opened->time_since_epoch()).count(), 1709528767);
    EXPECT_FALSE(never.has_value());
}
