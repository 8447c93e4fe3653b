#include "Tarnwick/engine/DiskKnowledge.h"

#include "support/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarnwick::engine {
namespace {

using test::TempDir;

struct TextCase {
    std::string in, out;
};

// Checks a text function against a table of input → expected output.
void expectMapping(std::string (*fn)(std::string_view), std::initializer_list<TextCase> cases)
{
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(fn(c.in), c.out);
    }
}

TEST(DiskKnowledge, FileTypeLowerCasesTheLookupAndFallsBackToDefault)
{
    EXPECT_EQ(DiskKnowledge::fileType("DMG"), DiskKnowledge::fileType("dmg"));
    EXPECT_EQ(DiskKnowledge::fileType("Dmg").kind, "Disk image installer");
    EXPECT_EQ(DiskKnowledge::fileType("TGZ").kind, "Compressed archive");

    struct Case {
        std::string ext, kind;
    };
    const Case defaults[] = {
        {"Zst", "ZST file"},
        {"zst", "ZST file"},
        {"", "File"},
        {"tar.gz", "TAR.GZ file"},   // a whole extension only, never a suffix of it
        {"dmgx", "DMGX file"},
        {"straße", "STRASSE file"},  // Unicode upper-casing
        {"épub", "ÉPUB file"},
    };
    for (const Case& c : defaults) {
        SCOPED_TRACE(c.ext);
        const auto type = DiskKnowledge::fileType(c.ext);
        EXPECT_EQ(type.kind, c.kind);
        EXPECT_EQ(type.what, "A large data file.");
        EXPECT_EQ(type.loss, "This file's contents unless they're backed up elsewhere.");
        EXPECT_EQ(type.safety, Safety::caution);
        EXPECT_EQ(type.icon, "doc");
    }
    // Bytes that aren't UTF-8 still give a description (and valid text).
    EXPECT_EQ(DiskKnowledge::fileType("\xff\xfe").kind, "\xEF\xBF\xBD\xEF\xBF\xBD file");
}

TEST(DiskKnowledge, FileTypeRowsThatLookAlike)
{
    EXPECT_EQ(DiskKnowledge::fileType("img").kind, "Virtual machine disk");
    EXPECT_EQ(DiskKnowledge::fileType("bin").kind, "AI model / binary blob");
    EXPECT_EQ(DiskKnowledge::fileType("gz").kind, DiskKnowledge::fileType("tgz").kind);
    EXPECT_EQ(DiskKnowledge::fileType("sparseimage").kind, "Disk image");
    EXPECT_EQ(DiskKnowledge::fileType("iso").kind, "Disc image");
}

TEST(DiskKnowledge, Normalize)
{
    expectMapping(DiskKnowledge::normalize, {
        {"Visual Studio Code", "visualstudiocode"},
        {"visual-studio-code", "visualstudiocode"},
        {"Xcode 15.2", "xcode152"},
        {"", ""},
        {"--- !!! ...", ""},
        {"Ünïcödé Äpp", "ünïcödéäpp"},
        {"U\xCC\x88" "ber", "\xC3\xBC" "ber"},  // decomposed Ü composes first, so the mark isn't dropped
        {"日本語 App 2", "日本語app2"},          // non-Latin letters stay
        {"Ⅻ ٣", "ⅻ٣"},                          // letter numbers and other digits are numbers
        {"App™ ©2024 — Pro", "app2024pro"},      // symbols and dashes go
        {"\U00010400\U0001D518", "\U00010428\U0001D518"}, // beyond the basic plane: lower-cased where a mapping exists
        {"A\xff" "B", "ab"},                     // invalid bytes never survive
    });
}

TEST(DiskKnowledge, InstallerStem)
{
    expectMapping(DiskKnowledge::installerStem, {
        {"Docker.dmg", "docker"},
        {"Some App 2.1.dmg", "someapp"},
        {"Visual Studio Code-darwin.zip", "visualstudiocode"},
        {"7zip-setup.pkg", ""},
        {"Docker.tar.gz", "docker"},            // only the last extension goes, then the cut at "."
        {"NoExtension", "noextension"},
        {"  Spaced Name  .dmg", "spacedname"},
        {"Firefox (1).dmg", "firefox"},
        {"Café Tool_v2.pkg", "cafétool"},
        {"Cafe\xCC\x81" " Tool.pkg", "caf\xC3\xA9tool"}, // decomposed é is one letter after NFC
        {".dmg", ""},                          // a hidden name has no extension; "." cuts at once
        {"", ""},
        {"Tab\tName.dmg", "tab"},              // a tab is not a space: the prefix ends there
    });
}

TEST(DiskKnowledge, PathExtension)
{
    expectMapping(DiskKnowledge::pathExtension, {
        {"a.dmg", "dmg"},      {"/x/y/Docker.tar.gz", "gz"}, {".hidden", ""},
        {"..hidden", "hidden"}, {"name.", ""},               {"/x.d/noext", ""},
        {"", ""},              {".a.b", "b"},                {"FILE.DMG", "DMG"},
    });
}

std::vector<std::string> names(const std::vector<DiskKnowledge::InstalledApp>& apps)
{
    std::vector<std::string> result;
    for (const auto& app : apps)
        result.push_back(app.name);
    return result;
}

TEST(DiskKnowledge, InstalledAppKeysFolderByFolder)
{
    TempDir root;
    const std::string system = root / "Applications";
    const std::string user = root / "home/Applications";
    test::makeDir(system + "/Docker.app/Contents");
    test::makeDir(system + "/Visual Studio Code.app");
    test::makeDir(system + "/Utilities");                // no ".app": ignored
    test::makeDir(system + "/Shouting.APP");             // case-sensitive suffix
    test::writeFile(system + "/Plain.app", "a file is listed by name too");
    test::makeDir(user + "/Docker.app");                 // in both folders: listed twice
    test::makeDir(user + "/.Hidden Tool.app");           // hidden names included

    const auto apps = DiskKnowledge::installedAppKeys({system, user, root / "missing"});
    ASSERT_EQ(apps.size(), 5u);
    // All of the first folder before any of the second; within one folder the
    // listing order is the file system's.
    std::vector<std::string> first = names({apps.begin(), apps.begin() + 3});
    std::vector<std::string> second = names({apps.begin() + 3, apps.end()});
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(first, (std::vector<std::string>{"Docker", "Plain", "Visual Studio Code"}));
    EXPECT_EQ(second, (std::vector<std::string>{".Hidden Tool", "Docker"}));
    for (const auto& app : apps)
        EXPECT_EQ(app.key, DiskKnowledge::normalize(app.name)) << app.name;
    EXPECT_NE(std::find(apps.begin(), apps.end(), DiskKnowledge::InstalledApp{"visualstudiocode", "Visual Studio Code"}),
              apps.end());
}

TEST(DiskKnowledge, InstalledAppKeysOfMissingOrUnlistableFoldersIsEmpty)
{
    TempDir root;
    test::writeFile(root / "notafolder", "x");
    EXPECT_TRUE(DiskKnowledge::installedAppKeys({root / "missing", root / "notafolder", ""}).empty());
    EXPECT_TRUE(DiskKnowledge::installedAppKeys(std::vector<std::string>{}).empty());
}

TEST(DiskKnowledge, ApplicationsFoldersSystemFirstThenHome)
{
    EXPECT_EQ(DiskKnowledge::applicationsFolders("/home/bob"),
              (std::vector<std::string>{"/Applications", "/home/bob/Applications"}));
    EXPECT_EQ(DiskKnowledge::applicationsFolders("/home/bob/"),
              (std::vector<std::string>{"/Applications", "/home/bob/Applications"}));
    EXPECT_EQ(DiskKnowledge::applicationsFolders("/"),
              (std::vector<std::string>{"/Applications", "/Applications"}));
}

} // namespace
} // namespace tarnwick::engine
