/*
 * Tests the platform helpers. These are property-list decoding from bytes and files, the
 * recently-used bookmark list, raw directory listing and stat without following links, volume
 * capacity, and the home and trash paths worked out from the environment. Each one is also given
 * missing, malformed or unusual input and must return empty rather than fail.
 */
#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/Home.h"
#include "Tarnwick/platform/Plist.h"
#include "Tarnwick/platform/RecentlyUsed.h"
#include "Tarnwick/platform/Trash.h"
#include "Tarnwick/platform/Volume.h"
#include "support/Fixture.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <random>

using namespace tarnwick::platform;
using namespace tarnwick::test;

TEST(Plist, DecodesXmlAndBinaryAndRejectsGarbage)
{
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>UDID</key><string>ABC</string>
  <key>deletable</key><true/>
  <key>count</key><integer>42</integer>
  <key>when</key><date>2001-01-01T00:01:00Z</date>
  <key>list</key><array><string>a</string><string>b</string></array>
</dict></plist>)";
    auto plist = Plist::fromData(xml);
    ASSERT_TRUE(plist);
    const auto root = plist->root();
    EXPECT_TRUE(root.isDict());
    EXPECT_EQ(root["UDID"].string(), "ABC");
    EXPECT_EQ(root["deletable"].boolean(), true);
    EXPECT_EQ(root["count"].integer(), 42);
    // Accessors don't convert between types: an integer read as a string gives nullopt.
    EXPECT_EQ(root["count"].string(), std::nullopt);
    EXPECT_EQ(root["missing"].string(), std::nullopt);
    EXPECT_EQ(root["list"].stringList(), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(root["when"].date());
    // 978307260 is the Unix time of the XML date, 60 seconds after 2001-01-01T00:00:00Z.
    EXPECT_EQ(std::chrono::system_clock::to_time_t(*root["when"].date()), 978307260);
    // Indexing a string by key, or a dictionary by position, gives a null node rather than
    // failing.
    EXPECT_TRUE(root["UDID"]["nested"].isNull());
    EXPECT_TRUE(root.at(0).isNull());

    // Only survival is required here: each input may decode or not, but reading from any node it
    // gives must not crash.
    for (const std::string& bad : {std::string(), std::string("bplist00"), std::string("bplist00\xff\xff\xff\xff\xff\xff\xff\xff", 16),
                                  std::string("<plist><dict><key>a</key>"), std::string("\0\0\0", 3), std::string("hello")}) {
        auto decoded = Plist::fromData(bad);
        if (decoded) // a lenient decoder may return a node; reading it must still be safe
            (void)decoded->root()["x"].string();
    }
    EXPECT_FALSE(Plist::fromFile("/nonexistent/Info.plist"));
    // A folder path must give no plist.
    EXPECT_FALSE(Plist::fromFile("/tmp")) << "a folder is no plist";

    TempDir dir;
    writeFile(dir / "Info.plist", xml);
    EXPECT_EQ(Plist::fromFile(dir / "Info.plist")->root()["UDID"].string(), "ABC");
    // A FIFO with no writer would block a plain open for reading, so fromFile must refuse it
    // rather than wait.
    ASSERT_EQ(::mkfifo((dir / "fifo.plist").c_str(), 0600), 0);
    EXPECT_FALSE(Plist::fromFile(dir / "fifo.plist")) << "a FIFO must neither block nor decode";
}

TEST(Plist, RandomBytesNeverCrash)
{
    // The fixed seed makes the 300 inputs the same on every run. Each starts with the binary
    // magic, so the binary decoder is the one exercised.
    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i) {
        std::string data = "bplist00";
        const size_t n = random() % 200;
        for (size_t j = 0; j < n; ++j)
            data.push_back(char(random()));
        if (auto p = Plist::fromData(data))
            (void)p->root().stringList();
    }
}

TEST(RecentlyUsed, ParsesBookmarksAndSurvivesMalformedText)
{
    const auto list = RecentlyUsed::parse(R"(<?xml version="1.0"?>
<xbel version="1.0">
  <bookmark href="file:///home/u/a%20b.txt" added="2024-01-01T00:00:00Z" modified="2024-01-01T00:00:00Z" visited="2024-02-01T00:00:00Z"/>
  <bookmark href="file:///home/u/odd%FF.bin" modified="2024-01-05T00:00:00Z"/>
  <bookmark href="https://example.com/remote" visited="2024-01-01T00:00:00Z"/>
  <bookmark href="file:///home/u/nodate"/>
</xbel>)");
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(list.lastUsed("/home/u/a b.txt"));
    // Percent escapes are decoded to raw bytes, even when the result is not valid UTF-8.
    EXPECT_TRUE(list.lastUsed("/home/u/odd\xff.bin"));
    EXPECT_FALSE(list.lastUsed("/home/u/nodate"));
    EXPECT_FALSE(list.lastUsed("/remote"));

    // Truncated or empty text gives an empty list, and so does a missing file.
    EXPECT_EQ(RecentlyUsed::parse("<xbel><bookmark href=").size(), 0u);
    EXPECT_EQ(RecentlyUsed::parse("").size(), 0u);
    EXPECT_EQ(RecentlyUsed::load("/nonexistent").size(), 0u);
}

TEST(FileStat, ListsRawNamesAndStatsWithoutFollowing)
{
    TempDir dir;
    writeFile(dir / "plain", "abc");
    writeFile(dir / "bad\xff name\n", "x");
    makeSymlink(dir / "plain", dir / "link");
    makeDir(dir / "sub");
    FdGuard fd(openDirAt(AT_FDCWD, dir.path().c_str()));
    ASSERT_TRUE(fd);
    std::vector<DirEntry> entries;
    ASSERT_TRUE(listDir(fd.get(), entries));
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    std::sort(names.begin(), names.end());
    // Names come back as raw bytes, including the 0xFF byte and the newline.
    EXPECT_EQ(names, (std::vector<std::string>{"bad\xff name\n", "link", "plain", "sub"}));

    // statAt reports the link itself, while statFollow reports the file it points to.
    EXPECT_EQ(statAt(fd.get(), "link")->type, FileType::symlink);
    EXPECT_EQ(statFollow(dir / "link")->type, FileType::regular);
    EXPECT_EQ(statAt(fd.get(), "plain")->sizeBytes, 3);
    EXPECT_EQ(statAt(fd.get(), "sub")->type, FileType::directory);
    EXPECT_FALSE(statAt(fd.get(), "missing"));
    // A symlink is refused as a directory even when it points to one.
    EXPECT_LT(openDirAt(fd.get(), "link"), 0) << "a link to a folder is never opened as one";
    makeSymlink(dir / "sub", dir / "sublink");
    EXPECT_LT(openDirAt(fd.get(), "sublink"), 0);
}

TEST(Volume, HomeVolumeAndUnreadablePath)
{
    const auto caps = volumeCapacities(homeDirectory());
    ASSERT_TRUE(caps);
    EXPECT_GT(caps->total.value_or(0), 0);
    // This platform gives no "important" available-capacity figure.
    EXPECT_FALSE(caps->importantAvailable);
    EXPECT_FALSE(volumeCapacities("/nonexistent/volume"));
}

TEST(Home, TrailingSlashesAndTrashLocation)
{
    // Trailing slashes are trimmed, but the root keeps its single slash.
    EXPECT_EQ(withoutTrailingSlash("/home/u///"), "/home/u");
    EXPECT_EQ(withoutTrailingSlash("/"), "/");
    const char* old = getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    // XDG_DATA_HOME is saved first and restored at the end, so later tests see the original
    // environment.
    setenv("XDG_DATA_HOME", "/tmp/data/", 1);
    EXPECT_EQ(trashFolder(), "/tmp/data/Trash");
    // A relative XDG_DATA_HOME is ignored, and the trash folder falls back to the default under
    // home.
    setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(trashFolder(), homeDirectory() + "/.local/share/Trash");
    if (old)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    EXPECT_FALSE(launchArguments().empty());
}
