/*
 * Table-driven checks of the engine's formatting helpers: Fmt::bytes for decimal file sizes,
 * Fmt::relative for times in words, Fmt::duration for abbreviated elapsed time, and tildePath for
 * shortening paths under the home folder. Each loop streams its input into the failure message so
 * a failing row names itself.
 */
#include "Tarnwick/engine/Fmt.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>

using namespace tarnwick::engine;
using namespace std::chrono;

TEST(FmtBytes, DecimalFileStyle)
{
    // Units step by 1000. Zero shows as "Zero KB", and counts below 1000 are bytes, singular for
    // 1. 1499 rounds down to 1 KB while 1500 rounds up to 2 KB. At most three significant digits
    // appear, so 12,345,678 shows as 12.3 MB. 999,500 carries over to 1 MB rather than showing as
    // 1000 KB.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},
        {1'000'000, "1 MB"},
        {1'500'000, "1.5 MB"},
        {12'345'678, "12.3 MB"},
        {999'960'000, "1 GB"},
        {2'000'000'000, "2 GB"},
        {1'500'000'000, "1.5 GB"},
        {1'234'567'890, "1.23 GB"},
        {500'000'000'000, "500 GB"},
        {2'500'000'000'000, "2.5 TB"},
        {-1'500'000, "-1.5 MB"},
        {std::numeric_limits<int64_t>::max(), "9.22 EB"},
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(Fmt::bytes(count), text) << count;
}

TEST(FmtBytes, UnsignedAboveSignedMaxShowsSignedMax)
{
    // Unsigned counts above int64 max clamp to that max. Int64 min still formats with a leading
    // minus instead of overflowing when negated.
    EXPECT_EQ(Fmt::bytes(std::numeric_limits<uint64_t>::max()), Fmt::bytes(std::numeric_limits<int64_t>::max()));
    EXPECT_EQ(Fmt::bytes(uint64_t(1'500'000)), "1.5 MB");
    EXPECT_EQ(Fmt::bytes(std::numeric_limits<int64_t>::min()).front(), '-');
}

TEST(FmtRelative, FullUnits)
{
    const system_clock::time_point now = system_clock::from_time_t(1'700'000'000);
    // Offsets within 59 seconds either way read "now". Larger ones use the largest whole unit, so
    // 14 days is 2 weeks and 45 days is 1 month, with "ago" for the past and "in" for the future.
    const std::pair<seconds, const char*> cases[] = {
        {seconds(0), "now"},
        {seconds(-59), "now"},
        {seconds(59), "now"},
        {seconds(-60), "1 minute ago"},
        {seconds(-5 * 60 - 10), "5 minutes ago"},
        {seconds(3 * 3600), "in 3 hours"},
        {seconds(-86400), "1 day ago"},
        {seconds(-2 * 86400), "2 days ago"},
        {seconds(-14 * 86400), "2 weeks ago"},
        {seconds(45 * 86400), "in 1 month"},
        {seconds(-800 * 86400), "2 years ago"},
    };
    for (const auto& [offset, text] : cases)
        EXPECT_EQ(Fmt::relative(now + offset, now), text) << offset.count();
    // A missing time shows an em dash.
    EXPECT_EQ(Fmt::relative(std::nullopt, now), "\u2014");
}

TEST(FmtDuration, AbbreviatedUnits)
{
    // At most two units appear. A zero second unit is dropped, so 3600 is "1 hr". Anything past
    // the second unit is truncated, so 3 days 4 hr 59 s shows as "3 days, 4 hr". Negative values
    // show as 0 sec.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 sec"}, {45, "45 sec"}, {60, "1 min"}, {303, "5 min, 3 sec"},
        {7800, "2 hr, 10 min"}, {3600, "1 hr"}, {86400, "1 day"}, {3 * 86400 + 4 * 3600 + 59, "3 days, 4 hr"},
        {-5, "0 sec"},
    };
    for (const auto& [secs, text] : cases)
        EXPECT_EQ(Fmt::duration(secs), text) << secs;
}

TEST(TildePath, HomePrefixNeedsASeparator)
{
    const std::string home = "/Users/bob";
    // The home prefix is replaced only when the path equals home or continues with a slash, so
    // /Users/bobby and /Users/bo stay unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"/Users/bob", "~"},
        {"/Users/bob/", "~/"},
        {"/Users/bob/Library/Caches", "~/Library/Caches"},
        {"/Users/bobby/x", "/Users/bobby/x"},
        {"/Applications", "/Applications"},
        {"", ""},
        {"/Users/bo", "/Users/bo"},
    };
    for (const auto& [path, shown] : cases)
        EXPECT_EQ(tildePath(path, home), shown) << path;
}

TEST(TildePath, ReadsTheHomeFolderAtEachCall)
{
    const char* old = getenv("HOME");
    const std::string saved = old ? old : "";
    // A trailing slash on HOME still matches. The next call, made with a different HOME, stops
    // matching, so the value is read anew at each call.
    setenv("HOME", "/home/alice/", 1);
    EXPECT_EQ(tildePath("/home/alice/Downloads/a.zip"), "~/Downloads/a.zip");
    setenv("HOME", "/home/carol", 1);
    EXPECT_EQ(tildePath("/home/alice/Downloads/a.zip"), "/home/alice/Downloads/a.zip");
    setenv("HOME", saved.c_str(), 1);
}
