/*
 * Exercises the FileInfo helpers against real files in a temporary folder. It covers
 * allocatedSize's on-disk totals for missing, empty, nested, linked, hard-linked, unreadable,
 * oddly named and vanishing entries, and modified's timestamp. It also covers whereFrom's origin
 * lists read from extended attributes, and lastOpened as read from a recently-used bookmark file
 * found through XDG_DATA_HOME. Sizes are compared with the fixture's allocatedBytes rather than
 * with logical lengths, so block rounding on the host file system doesn't matter. The two helpers
 * in the anonymous namespace build binary property lists with libplist to serve as attribute
 * values.
 */
#include "Tarnwick/engine/FileInfo.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <thread>

using namespace tarnwick;
using namespace tarnwick::test;
namespace FileInfo = tarnwick::engine::FileInfo;

namespace {

// Serializes a plist node to binary form and returns the bytes. It takes ownership of the node and
// frees it, so callers pass a freshly built node and must not touch it afterwards.
std::string binaryPlistOf(plist_t node)
{
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &data, &length);
    // The buffer is copied with its explicit length because a binary plist contains zero bytes
    // that a C-string copy would cut at.
    std::string out(data, length);
    free(data);
    plist_free(node);
    return out;
}

// Builds a binary plist array holding only strings, which is the shape whereFrom accepts in the
// valid cases below.
std::string stringListPlist(const std::vector<std::string>& strings)
{
    plist_t array = plist_new_array();
    for (const auto& s : strings)
        plist_array_append_item(array, plist_new_string(s.c_str()));
    return binaryPlistOf(array);
}

} // namespace

TEST(FileInfoAllocatedSize, MissingEmptyAndPlainFile)
{
    TempDir dir;
    // A missing path measures 0 rather than failing, and so does an empty folder.
    EXPECT_EQ(FileInfo::allocatedSize(dir / "nothing"), 0);
    makeDir(dir / "empty");
    EXPECT_EQ(FileInfo::allocatedSize(dir / "empty"), 0);
    writeUniqueFile(dir / "file", 100'000);
    // Comparing with allocatedBytes makes the expectation follow the host's block allocation. The
    // second check only bounds the result from below, since allocation rounds a 100,000-byte file
    // up.
    EXPECT_EQ(FileInfo::allocatedSize(dir / "file"), allocatedBytes(dir / "file"));
    EXPECT_GE(FileInfo::allocatedSize(dir / "file"), 100'000);
}

TEST(FileInfoAllocatedSize, FolderSumsRegularFilesOnlyAndNeverFollowsLinks)
{
    TempDir dir;
    writeUniqueFile(dir / "outside/huge", 3'000'000);
    const std::string folder = dir / "folder";
    writeUniqueFile(folder + "/a", 10'000);
    writeUniqueFile(folder + "/.hidden", 20'000);
    writeUniqueFile(folder + "/App.app/Contents/MacOS/bin", 30'000);
    writeUniqueFile(folder + "/deep/er/still/c", 40'000);
    makeSymlink(dir / "outside/huge", folder + "/link-to-file");
    makeSymlink(dir / "outside", folder + "/link-to-folder");
    makeSymlink("/nonexistent/target", folder + "/dangling");

    // Only the four regular files count. The links to the 3,000,000-byte file, to the outside
    // folder and to a missing target add nothing, while the hidden file and the App.app folder are
    // walked like any others.
    int64_t expected = 0;
    for (const char* f : {"/a", "/.hidden", "/App.app/Contents/MacOS/bin", "/deep/er/still/c"})
        expected += allocatedBytes(folder + f);
    EXPECT_EQ(FileInfo::allocatedSize(folder), expected);

    // A link at the top measures as the link, not as what it points to.
    EXPECT_LT(FileInfo::allocatedSize(folder + "/link-to-folder"), 3'000'000);
    EXPECT_LT(FileInfo::allocatedSize(folder + "/link-to-file"), 3'000'000);
}

TEST(FileInfoAllocatedSize, HardLinksCountOncePerPath)
{
    TempDir dir;
    writeUniqueFile(dir / "f/one", 50'000);
    makeHardLink(dir / "f/one", dir / "f/two");
    // Two names for one inode count twice, so the total is twice one file's allocation and the
    // walk does not deduplicate by inode.
    EXPECT_EQ(FileInfo::allocatedSize(dir / "f"), 2 * allocatedBytes(dir / "f/one"));
}

TEST(FileInfoAllocatedSize, UnreadableSubfolderIsPassedOver)
{
    TempDir dir;
    writeUniqueFile(dir / "f/readable", 10'000);
    writeUniqueFile(dir / "f/locked/secret", 10'000);
    ::chmod((dir / "f/locked").c_str(), 0);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((dir / "f").c_str(), 0755);
    // The locked folder is mode 0 while its parents are 0755, so an unprivileged walk reaches
    // readable but not secret, and the total is readable's allocation alone.
    if (isRoot()) {
        // Root reads everything: measure in an unprivileged child and compare.
        const std::string helper = std::string(TARNWICK_TEST_HELPERS) + "/measure";
        // The helper receives the folder and the expected byte count and reports agreement through
        // its exit status.
        const int status = runUnprivileged({helper, dir / "f", std::to_string(allocatedBytes(dir / "f/readable"))});
        // A status of 127 or a negative status is taken to mean the child never ran, so the test
        // skips. Any other nonzero status counts as a disagreement.
        if (status == 127 || status < 0)
            GTEST_SKIP() << "can't run an unprivileged child here";
        EXPECT_EQ(status, 0) << "unprivileged measure disagreed";
    } else {
        EXPECT_EQ(FileInfo::allocatedSize(dir / "f"), allocatedBytes(dir / "f/readable"));
    }
}

TEST(FileInfoAllocatedSize, NonUtf8NamesStillNameTheirFiles)
{
    TempDir dir;
    // The name holds bytes that are not valid UTF-8, plus a newline, so paths must travel as raw
    // bytes. Both the size and the modification time must still resolve.
    const std::string odd = dir / "odd\xff\xfe name\nwith newline";
    writeUniqueFile(odd + "/inner \x80.bin", 10'000);
    EXPECT_EQ(FileInfo::allocatedSize(odd), allocatedBytes(odd + "/inner \x80.bin"));
    EXPECT_TRUE(FileInfo::modified(odd).has_value());
}

TEST(FileInfoAllocatedSize, FilesVanishingDuringTheWalkDoNotCrash)
{
    TempDir dir;
    // Creates 200 files of 4096 bytes, with i % 10 spreading them over ten subfolders d0 to d9.
    for (int i = 0; i < 200; ++i)
        writeUniqueFile(dir / ("churn/d" + std::to_string(i % 10) + "/f" + std::to_string(i)), 4096);
    // The remover removes every file, however soon the measuring ends, so
    // that the last measurement finds none of them.
    std::thread remover([&] {
        for (int i = 0; i < 200; ++i)
            std::remove((dir / ("churn/d" + std::to_string(i % 10) + "/f" + std::to_string(i))).c_str());
    });
    // Each round races the remover, so only a non-negative total is required; the exact value
    // depends on timing.
    for (int round = 0; round < 20; ++round)
        EXPECT_GE(FileInfo::allocatedSize(dir / "churn"), 0);
    remover.join();
    // After the join every file is gone and only empty subfolders remain, so the total is 0.
    EXPECT_EQ(FileInfo::allocatedSize(dir / "churn"), 0);
}

TEST(FileInfoModified, PresentForFilesAbsentForNothing)
{
    TempDir dir;
    writeFile(dir / "f", "x");
    struct stat st {};
    ::stat((dir / "f").c_str(), &st);
    const auto when = FileInfo::modified(dir / "f");
    ASSERT_TRUE(when.has_value());
    // Only whole seconds are compared: the returned time is truncated to seconds and checked
    // against stat's st_mtim seconds.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(when->time_since_epoch()).count(), st.st_mtim.tv_sec);
    // A missing file gives an empty optional, not a zero time.
    EXPECT_FALSE(FileInfo::modified(dir / "missing").has_value());
}

TEST(FileInfoWhereFrom, ReadsEachSourceAndRejectsMalformedValues)
{
    TempDir dir;
    if (!xattrsSupported(dir.path()))
        GTEST_SKIP() << "no user extended attributes on this file system";

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> attributes;
        std::vector<std::string> expected;
    };
    const std::string mac = FileInfo::whereFromsAttribute;
    // The cases pin down these rules. The plist attribute may be binary or XML but must be an
    // array of strings only, so a lone string or an array holding a number yields nothing. An
    // unparsable plist attribute stops the xdg attributes from being read at all. The xdg
    // attributes give origin then referrer, and either one works alone.
    const std::vector<Case> cases = {
        {"none", {}, {}},
        {"mac list", {{mac, stringListPlist({"https://dl.example.com/a.dmg", "https://example.com/"})}},
         {"https://dl.example.com/a.dmg", "https://example.com/"}},
        {"mac xml list", {{mac, "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>https://x.org/f</string></array></plist>"}},
         {"https://x.org/f"}},
        {"mac single string", {{mac, binaryPlistOf(plist_new_string("https://x.org/"))}}, {}},
        {"mac list with a number", {{mac, [] {
             plist_t a = plist_new_array();
             plist_array_append_item(a, plist_new_string("https://x.org/"));
             plist_array_append_item(a, plist_new_uint(3));
             return binaryPlistOf(a);
         }()}}, {}},
        {"mac garbage", {{mac, "bplist00\x01\x02garbage"}}, {}},
        {"mac garbage wins over xdg", {{mac, "not a plist"}, {FileInfo::originUrlAttribute, "https://o.org/f"}}, {}},
        {"xdg origin", {{FileInfo::originUrlAttribute, "https://o.org/f.zip"}}, {"https://o.org/f.zip"}},
        {"xdg origin and referrer",
         {{FileInfo::originUrlAttribute, "https://o.org/f.zip"}, {FileInfo::referrerUrlAttribute, "https://o.org/"}},
         {"https://o.org/f.zip", "https://o.org/"}},
        {"xdg referrer only", {{FileInfo::referrerUrlAttribute, "https://r.org/"}}, {"https://r.org/"}},
    };
    // Each case gets its own numbered file, so no attributes carry over from an earlier case.
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir / ("file" + std::to_string(n++));
        writeFile(path, "content");
        for (const auto& [name, value] : c.attributes)
            setXattr(path, name, value);
        EXPECT_EQ(FileInfo::whereFrom(path), c.expected) << c.name;
    }
    // A missing file yields an empty list.
    EXPECT_TRUE(FileInfo::whereFrom(dir / "missing").empty());
}

TEST(FileInfoLastOpened, ComesFromTheDesktopRecentList)
{
    TempDir dir;
    // The old value is copied into saved before setenv, which may invalidate the pointer getenv
    // returned. It is restored at the end so later tests see the caller's environment.
    const char* oldData = getenv("XDG_DATA_HOME");
    const std::string saved = oldData ? oldData : "";
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    writeFile(dir / "doc.txt", "x");
    // Until the bookmark file exists there is no last-opened time.
    EXPECT_FALSE(FileInfo::lastOpened(dir / "doc.txt").has_value());
    // The href is a file URL built from the temporary folder's path. Three distinct timestamps let
    // the test tell which one is read.
    writeFile(dir / "data/recently-used.xbel",
              "<?xml version=\"1.0\"?><xbel version=\"1.0\"><bookmark href=\"file://" + dir.path()
                  + "/doc.txt\" added=\"2024-01-01T10:00:00Z\" modified=\"2024-01-02T10:00:00Z\" "
                    "visited=\"2024-03-04T05:06:07Z\"/></xbel>");
    const auto when = FileInfo::lastOpened(dir / "doc.txt");
    ASSERT_TRUE(when.has_value());
    // The expected count equals the visited stamp in seconds since the epoch, so lastOpened takes
    // visited, not added or modified.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(when->time_since_epoch()).count(), 1709528767);
    if (oldData)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}
