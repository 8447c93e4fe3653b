// Files read from the home folder are whatever the user (or anything running
// as the user) put there: a FIFO, a socket or a link to an endless device in
// place of a file, property lists nested beyond reason, dates beyond 2262.
// Reading them never hangs, never crashes and never overflows.
#include "Tarnwick/platform/Dates.h"
#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/Plist.h"
#include "Tarnwick/platform/RecentlyUsed.h"
#include "support/Fixture.h"
#include "support/HostilePlists.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <optional>
#include <sys/stat.h>

using namespace tarnwick::platform;
using namespace tarnwick::test;
using TimePoint = std::chrono::system_clock::time_point;

namespace {

// Appends the low `bytes` bytes of value, most significant first: value 0x0102 with bytes 4 gives
// 00 00 01 02.
void putBigEndian(std::string& out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(char((value >> (8 * i)) & 0xff));
}

// A binary property list of arrays only: object i holds references to the
// objects `children[i]`; object 0 is the top.
std::string binaryArrays(const std::vector<std::vector<uint32_t>>& children)
{
    // Objects are written one after another after the header, each one's offset recorded for the
    // table that follows them.
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const auto& refs : children) {
        offsets.push_back(out.size());
        // Under 15 references the count fits in the marker byte itself; otherwise the count
        // follows the two marker bytes as a four-byte number.
        if (refs.size() < 15) {
            out.push_back(char(0xA0 | refs.size()));
        } else {
            out.push_back(char(0xAF));
            out.push_back(char(0x12));
            putBigEndian(out, refs.size(), 4);
        }
        // References are object indexes, four bytes each to match the reference size in the
        // trailer, and nothing checks them, so cases can point at themselves or past the last
        // object.
        for (uint32_t ref : refs)
            putBigEndian(out, ref, 4);
    }
    // The offset table starts right after the last object; its position is the last field of the
    // trailer.
    const uint64_t tableAt = out.size();
    for (uint64_t offset : offsets)
        putBigEndian(out, offset, 4);
    // The trailer: six padding bytes, the two sizes, then the object count, the top object's index
    // and the table's position, eight bytes each.
    out.append(6, '\0');
    out.push_back(4); // offset size
    out.push_back(4); // reference size
    putBigEndian(out, children.size(), 8);
    putBigEndian(out, 0, 8);
    putBigEndian(out, tableAt, 8);
    return out;
}

// `depth` arrays, each inside the one before.
std::string binaryNested(uint32_t depth)
{
    // The last array stays empty: depth 3 gives {{1}, {2}, {}}, three arrays each inside the one
    // before.
    std::vector<std::vector<uint32_t>> children(depth);
    for (uint32_t i = 0; i + 1 < depth; ++i)
        children[i] = {i + 1};
    return binaryArrays(children);
}

// Depth counts the containers around the leaf string. With dicts, odd levels are dictionaries
// keyed "k" and even ones arrays, so depth 3 is array, dict, array around the leaf; the closing
// loop walks i back down, so each tag closes its own opener.
std::string xmlNested(size_t depth, bool withDicts = false)
{
    std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)";
    for (size_t i = 0; i < depth; ++i)
        out += withDicts && i % 2 ? "<dict><key>k</key>" : "<array>";
    out += "<string>leaf</string>";
    for (size_t i = depth; i-- > 0;)
        out += withDicts && i % 2 ? "</dict>" : "</array>";
    return out + "</plist>";
}

} // namespace

// The cases put the limit between 512 and 513 levels in both formats, and far deeper lists must be
// refused as well. Only real elements count: the last case hides 100,000 '<' in a comment, escaped
// text and CDATA, yet holds a single array and is accepted.
TEST(PlistDepth, DeepListsAreRefusedBeforeDecoding)
{
    const std::vector<PlistCase> cases = {
        {"binary, 512 levels", binaryNested(512), true},
        {"binary, 513 levels", binaryNested(513), false},
        {"binary, 100,000 levels", binaryNested(100'000), false},
        {"XML, 512 levels", xmlNested(512), true},
        {"XML, 513 levels", xmlNested(513), false},
        {"XML, 512 levels of arrays and dictionaries", xmlNested(512, true), true},
        {"XML, 100,000 levels of arrays and dictionaries", xmlNested(100'000, true), false},
        {"XML, 300,000 levels (3 MB)", xmlNested(300'000), false},
        {"XML, 100,000 levels in comments and text only",
         R"(<?xml version="1.0"?><plist version="1.0"><array><!-- )" + std::string(100'000, '<')
             + R"( --><string>&lt;array&gt;<![CDATA[<array><array>]]></string></array></plist>)",
         true},
    };
    // The flag with each case says whether it must decode, here to an array at the top.
    expectDecodedInChild(cases, [](const PlistNode& top) { return top.isArray(); });
}

TEST(PlistDepth, SharedAndCircularReferencesAreRefused)
{
    // Each array holds its successor twice: 600 objects expand to 2^600 nodes.
    std::vector<std::vector<uint32_t>> doubling(600);
    // Each array refers to its successor twice, so the same objects are reached again and again.
    for (uint32_t i = 0; i + 1 < 600; ++i)
        doubling[i] = {i + 1, i + 1};
    // 40 levels, each holding the next twice: shallow, but 2^40 nodes expanded.
    std::vector<std::vector<uint32_t>> wide(40);
    // Its 40 levels pass the depth limit of the cases above, so refusing it has to rest on the
    // expansion, not the depth.
    for (uint32_t i = 0; i + 1 < 40; ++i)
        wide[i] = {i + 1, i + 1};
    // Shared leaves, as writers share equal strings: fine.
    std::vector<std::vector<uint32_t>> shared = {{1, 2, 2, 2, 2}, {2, 2}, {}};
    // Object 2 is reached six times in all and still decodes, so sharing alone is not refused;
    // self-reference, cycles, exponential expansion and an index beyond the single object are.
    const std::vector<PlistCase> cases = {
        {"an array holding itself", binaryArrays({{0}}), false},
        {"a cycle through three arrays", binaryArrays({{1}, {2}, {0}}), false},
        {"doubling references 600 levels deep", binaryArrays(doubling), false},
        {"doubling references 40 levels deep", binaryArrays(wide), false},
        {"a few shared references", binaryArrays(shared), true},
        {"a reference past the last object", binaryArrays({{7}}), false},
    };
    // Only whether decoding succeeds matters here, not the shape of the top.
    expectDecodedInChild(cases, [](const PlistNode&) { return true; });
}

// The cap is inclusive: 5000 bytes pass a cap of 5000 and fail one of 4999.
TEST(HomeFiles, ReadRegularFileTakesOnlyRegularFilesWithinTheCap)
{
    TempDir dir;
    writeFile(dir / "plain", "content");
    writeFile(dir / "big", std::string(5000, 'x'));
    makeSymlink(dir / "plain", dir / "link");
    makeDir(dir / "folder");
    EXPECT_EQ(readRegularFile(dir / "plain", 100), "content");
    EXPECT_EQ(readRegularFile(dir / "big", 5000), std::string(5000, 'x'));
    EXPECT_FALSE(readRegularFile(dir / "big", 4999)) << "larger than the cap";
    EXPECT_FALSE(readRegularFile(dir / "link", 100)) << "a final link is not followed";
    EXPECT_FALSE(readRegularFile(dir / "folder", 100));
    EXPECT_FALSE(readRegularFile(dir / "missing", 100));
    // Each hostile kind takes the same name in turn; the lambda yields 2 if anything was read and
    // 0 otherwise, so 0 is the only passing result.
    for (const Hostile kind : allHostile) {
        SCOPED_TRACE(hostileName(kind));
        makeHostile(dir / "hostile", kind);
        EXPECT_EQ(runInChild([&] { return readRegularFile(dir / "hostile", 100) ? 2 : 0; }), 0);
    }
}

// Each reader of a file of the home folder, with each hostile thing in its place.
TEST(HomeFiles, ReadersNeitherHangNorCrashOnHostileFiles)
{
    // readsNothing gets the fresh home and the hostile file's path inside it, and says whether the
    // reader came back empty.
    struct Reader {
        const char* what;
        std::string relative;
        std::function<bool(const std::string& home, const std::string& file)> readsNothing;
    };
    const Reader readers[] = {
        {"a property list", "Library/LaunchAgents/x.plist",
         [](const std::string&, const std::string& file) { return !Plist::fromFile(file); }},
        {"the recently-used list", ".local/share/recently-used.xbel",
         [](const std::string&, const std::string& file) { return RecentlyUsed::load(file).size() == 0; }},
        {"the user's recently-used list", ".local/share/recently-used.xbel",
         [](const std::string& home, const std::string&) {
             ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
             // XDG_DATA_HOME is pointed at this home's .local/share, where the hostile
             // recently-used list sits, before the lookup for a file in that home.
             return !lastUsedFromDesktop(home + "/file.txt");
         }},
    };
    for (const Reader& reader : readers) {
        for (const Hostile kind : allHostile) {
            SCOPED_TRACE(std::string(reader.what) + " is " + hostileName(kind));
            // A new home for each pair keeps one hostile file from being left behind for the next.
            TempDir home;
            const std::string file = home / reader.relative;
            makeHostile(file, kind);
            EXPECT_EQ(runInChild([&] { return reader.readsNothing(home.path(), file) ? 0 : 2; }), 0);
        }
    }
}

TEST(Dates, SecondsOutsideTheClocksRangeAreClamped)
{
    constexpr auto maxTime = TimePoint::max();
    constexpr auto minTime = TimePoint::min();
    // Whole seconds of the latest time point; the case built from it adds almost a full second
    // more and still expects max.
    const int64_t maxSeconds = std::chrono::duration_cast<std::chrono::seconds>(maxTime.time_since_epoch()).count();
    struct Case {
        int64_t seconds;
        int64_t nanoseconds;
        TimePoint expected;
    };
    // Values in range convert exactly, negative ones included; anything past either end becomes
    // max or min, down to the int64 limits, whose conversion to finer units could not be done
    // without overflow.
    const Case cases[] = {
        {0, 0, TimePoint()},
        {1'700'000'000, 5, TimePoint(std::chrono::seconds(1'700'000'000)) + std::chrono::nanoseconds(5)},
        {-1'000, 0, TimePoint(std::chrono::seconds(-1'000))},
        {10'453'000'000, 0, maxTime},                   // 2301
        {253'402'300'799, 0, maxTime},                  // 9999-12-31T23:59:59Z
        {maxSeconds, 999'999'999, maxTime},             // just past the last representable moment
        {-62'135'596'800, 0, minTime},                  // 0001-01-01
        {std::numeric_limits<int64_t>::max(), 0, maxTime},
        {std::numeric_limits<int64_t>::min(), 0, minTime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(clampedTime(c.seconds, c.nanoseconds), c.expected);
    }
    // The millisecond form clamps at the same bounds: 253,402,300,799,000 ms is the 9999 case
    // above in milliseconds, while 1,500 ms stays exact.
    EXPECT_EQ(clampedTimeFromMilliseconds(253'402'300'799'000), maxTime);
    EXPECT_EQ(clampedTimeFromMilliseconds(-62'135'596'800'000), minTime);
    EXPECT_EQ(clampedTimeFromMilliseconds(1'500), TimePoint(std::chrono::milliseconds(1'500)));
}

// GTK writes "visited" at a file's first use and moves "modified" at every
// later one; other writers move "visited". The last use is the later of the
// two, each clamped to what the clock holds.
TEST(RecentlyUsed, LastUseIsTheLaterOfModifiedAndVisited)
{
    using std::chrono::seconds;
    struct Case {
        const char* what;
        const char* attributes;
        std::optional<TimePoint> expected;
    };
    // The first case's .654321 comes back as exactly 654 ms, so digits past the millisecond are
    // dropped. A 1969 date gives a negative count, -14,182,940 s, rather than being refused; an
    // unreadable attribute is skipped and the other one used; with neither readable the result is
    // nullopt.
    const Case cases[] = {
        {"GTK: used again after the first use",
         R"(added="2024-01-01T10:00:00.123456Z" modified="2024-03-04T05:06:07.654321Z" visited="2024-01-01T10:00:00.123456Z")",
         TimePoint(seconds(1'709'528'767)) + std::chrono::milliseconds(654)},
        {"visited later than modified", R"(modified="2024-01-01T00:00:00Z" visited="2024-02-01T00:00:00Z")",
         TimePoint(seconds(1'706'745'600))},
        {"only modified", R"(modified="2024-02-01T00:00:00Z")", TimePoint(seconds(1'706'745'600))},
        {"only visited", R"(visited="2024-02-01T00:00:00Z")", TimePoint(seconds(1'706'745'600))},
        {"first use dated 1969, used again in 2024", R"(modified="2024-02-01T00:00:00Z" visited="1969-07-20T20:17:40Z")",
         TimePoint(seconds(1'706'745'600))},
        {"dated 1969 only", R"(modified="1969-07-20T20:17:40Z" visited="1969-07-20T20:17:40Z")",
         TimePoint(seconds(-14'182'940))},
        {"modified in 2300", R"(modified="2300-01-01T00:00:00Z" visited="2024-02-01T00:00:00Z")", TimePoint::max()},
        {"visited in 2300", R"(modified="2024-02-01T00:00:00Z" visited="2300-01-01T00:00:00Z")", TimePoint::max()},
        {"modified in 2300, visited unreadable", R"(modified="2300-01-01T00:00:00Z" visited="never")", TimePoint::max()},
        {"neither readable", R"(modified="soon" visited="")", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is a one-bookmark list, and lastUsed is asked by the plain path that the
        // bookmark's file: URI names.
        const auto list = RecentlyUsed::parse(std::string(R"(<?xml version="1.0"?><xbel version="1.0">)")
                                              + R"(<bookmark href="file:///home/u/f.txt" )" + c.attributes
                                              + "/></xbel>");
        EXPECT_EQ(list.lastUsed("/home/u/f.txt"), c.expected);
    }
}

TEST(Dates, FarFutureAndFarPastDatesAreClampedWhereRead)
{
    // A recently-used bookmark dated 9999, and one dated in year 1.
    const auto list = RecentlyUsed::parse(R"(<?xml version="1.0"?>
<xbel version="1.0">
  <bookmark href="file:///home/u/future" visited="9999-12-31T23:59:59Z"/>
  <bookmark href="file:///home/u/past" visited="0001-01-01T00:00:00Z"/>
  <bookmark href="file:///home/u/now" visited="2024-02-01T00:00:00Z"/>
</xbel>)");
    // Bookmarks outside the clock's range are clamped when parsed, not dropped.
    EXPECT_EQ(list.lastUsed("/home/u/future"), TimePoint::max());
    EXPECT_EQ(list.lastUsed("/home/u/past"), TimePoint::min());
    EXPECT_EQ(list.lastUsed("/home/u/now"), TimePoint(std::chrono::seconds(1'706'745'600)));

    // A file dated 2300.
    TempDir dir;
    writeFile(dir / "future", "x");
    // Both the access and the modification time are set to the same second.
    const timespec times[2] = {{10'413'792'000, 0}, {10'413'792'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "future").c_str(), times, 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "future").c_str(), &st), 0);
    // A file system that stores fewer bits of time gives back another second, so the clamp can't
    // be checked there.
    if (st.st_mtim.tv_sec != times[1].tv_sec)
        GTEST_SKIP() << "this file system can't hold a date in 2300";
    // statPath clamps the modification time to the clock's range, just as the bookmark parser
    // does.
    EXPECT_EQ(statPath(dir / "future")->modified, TimePoint::max());
}
