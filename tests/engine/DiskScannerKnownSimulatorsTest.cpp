// Simulator devices and runtimes: which device folders qualify, the runtime
// listing through a fake developer-tools command, its JSON typing and dates.
#include "DiskScannerKnownFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tarnwick::engine {
namespace {

// Comfortably above the size a device folder needs in order to be offered; the first test shows a
// folder of 49,999,999 bytes is left out while this size is kept.
constexpr int64_t bigDevice = 80'000'000;

// Builds fake simulator homes on test::ScanHome, whose devices folder, sizes map, dir, xcrun and
// args paths these tests fill in before each scan.
class Simulators : public test::ScanHome {
protected:
    // Gives every device bigDevice bytes unless a test asks otherwise, so that a device is only
    // ruled out by the one property its case changes.
    void device(const std::string& name, const std::string& plist, int64_t size = bigDevice)
    {
        ScanHome::device(name, plist, size);
    }

    // Returns the ids in the order the scanner gives them: device folder paths, then "runtime:"
    // ids from the runtime listing. It passes the optional log through so a test can check the
    // progress texts.
    std::vector<std::string> scanIds(test::ProgressLog* log = nullptr)
    {
        DiskScanner scanner = injectedScanner(log);
        // Each call builds a fresh scanner, so the time-out must be copied in every time; a test
        // lowers it by setting the timeout field before calling.
        scanner.environment.runtimeListTimeoutSeconds = timeout;
        std::vector<std::string> ids;
        for (const auto& item : scanner.scanSimulators())
            ids.push_back(item.id);
        return ids;
    }

    // Seconds allowed for the runtime listing; FakeDeveloperToolsCommand lowers it to 0.5 so its
    // 30-second sleeper is cut off quickly.
    double timeout = 20;
};

// Of all these folders, only the upper- and lower-case UUID folders survive. Each of the others
// breaks one rule: the name shape, the UDID match, the plist shape, the size, the file kind or not
// being a link.
TEST_F(Simulators, OnlyUuidFoldersConfirmedByTheirPlistAreOffered)
{
    const std::string good = "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9";
    const std::string lower = "0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9";
    const std::string other = "11111111-2222-4333-8444-555555555555";
    device(good, test::devicePlist(good, "iPhone 15", "com.apple.CoreSimulator.SimRuntime.iOS-17-5"));
    device(lower, test::devicePlist(lower, "iPad", ""));                       // lower-case hex is a UUID too
    device("all", test::devicePlist("all", "Everything", ""));                 // would delete every device
    device("--help", test::devicePlist("--help", "Option", ""));               // would be read as an option
    device(other, test::devicePlist(good, "Mismatch", ""));                    // plist names another device
    device("22222222-2222-4333-8444-555555555555", test::plistOfStrings({{"name", "No UDID"}}));
    device("33333333-2222-4333-8444-555555555555", "garbage, not a plist");
    device("44444444-2222-4333-8444-555555555555", "");                        // no device.plist
    // The last group has 11 hex digits instead of 12, so the name fails the UUID shape even though
    // its plist names it.
    device("55555555-2222-4333-8444-55555555555", test::devicePlist("55555555-2222-4333-8444-55555555555", "x", ""));
    device("66666666-2222-4333-8444-555555555555",
           "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");   // not a dictionary
    const std::string small = "77777777-2222-4333-8444-555555555555";
    // One byte below 50,000,000, so the size alone keeps it out.
    device(small, test::devicePlist(small, "Small", ""), 49'999'999);
    const std::string fifo = "88888888-2222-4333-8444-555555555555";
    device(fifo, "");
    // A FIFO in place of device.plist: opening it for reading would wait for a writer, and the
    // test expects the scan to return with this device left out.
    ASSERT_EQ(::mkfifo((devices + "/" + fifo + "/device.plist").c_str(), 0644), 0);
    const std::string file = "99999999-2222-4333-8444-555555555555";
    // A plain file with a UUID name and a big size, so only its being a file and not a folder
    // rules it out.
    test::writeFile(devices + "/" + file, test::devicePlist(file, "File", ""));
    sizes[devices + "/" + file] = bigDevice;
    const std::string linked = "AAAAAAAA-2222-4333-8444-555555555555";
    // A link to the good device with its own size entry; the expected list holds the good device
    // once, so links in the devices folder are not offered.
    test::makeSymlink(devices + "/" + good, devices + "/" + linked);
    sizes[devices + "/" + linked] = bigDevice;

    EXPECT_EQ(scanIds(), (std::vector<std::string>{devices + "/" + good, devices + "/" + lower}));
}

// The runtime text comes from the runtime identifier after its last dot. Number pairs become
// "major.minor", e.g. "iOS-17-5-1" gives "iOS 17.5" and then a lone " 1", because a matched pair
// is not reused.
TEST_F(Simulators, DeviceNamesAndRuntimeTexts)
{
    struct Case {
        std::string runtime, text;
    };
    const Case cases[] = {
        {"com.apple.CoreSimulator.SimRuntime.iOS-17-5", "iOS 17.5"},
        {"com.apple.CoreSimulator.SimRuntime.watchOS-10-2", "watchOS 10.2"},
        {"watchOS-10-2", "watchOS 10.2"},
        {"com.apple.CoreSimulator.SimRuntime.iOS-17-5-1", "iOS 17.5 1"}, // matches don't overlap
        {"com.apple.CoreSimulator.SimRuntime.xrOS-1-0-10-2", "xrOS 1.0 10.2"},
        {"com.apple.CoreSimulator.SimRuntime.tvOS-17", "tvOS 17"},
        {"", ""},
    };
    std::vector<std::string> uuids;
    for (size_t i = 0; i < std::size(cases); ++i) {
        char uuid[37];
        // The index becomes the first eight hex digits, e.g. i = 3 gives
        // "00000003-0000-4000-8000-000000000000" (36 characters plus the NUL fit in 37). The check
        // below pairs items[i] with cases[i], so it expects devices back in the order of these
        // ascending names.
        std::snprintf(uuid, sizeof uuid, "%08zX-0000-4000-8000-000000000000", i);
        uuids.push_back(uuid);
        device(uuid, test::devicePlist(uuid, "Phone " + std::to_string(i), cases[i].runtime));
    }
    const auto items = injectedScanner().scanSimulators();
    // Exactly one item per device, so no runtime items appear in this scan.
    ASSERT_EQ(items.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].runtime);
        const std::string name = "Phone " + std::to_string(i);
        EXPECT_EQ(items[i].name, name + " (" + cases[i].text + ")");
        EXPECT_EQ(items[i].whatItIs,
                  "A simulated " + name + " running " + cases[i].text
                      + ", with every app you installed into it and their data.");
        // The delete action takes the bare UUID, not the folder path the item id uses.
        EXPECT_EQ(items[i].action, CleanAction::simctlDeleteDevice(uuids[i]));
        EXPECT_FALSE(items[i].modified.has_value()) << "no data folder";
    }
}

// A missing devices folder and a linked one both skip the device step entirely, with no "Measuring
// simulators…" text. A real but empty folder shows that text, before the runtime question.
TEST_F(Simulators, MissingOrLinkedDevicesFolderGivesNoDevicesAndNoDeviceProgress)
{
    test::ProgressLog missing;
    EXPECT_TRUE(scanIds(&missing).empty());
    EXPECT_EQ(missing.texts, std::vector<std::string>{"Asking Xcode about simulator runtimes…"});

    const std::string elsewhere = dir / "elsewhere";
    const std::string uuid = "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9";
    test::writeFile(elsewhere + "/" + uuid + "/device.plist", test::devicePlist(uuid, "Phone", ""));
    sizes[elsewhere + "/" + uuid] = bigDevice;
    // Both paths get a size, so only the devices folder being a link can explain the empty result.
    sizes[devices + "/" + uuid] = bigDevice;
    test::makeSymlink(elsewhere, devices);
    test::ProgressLog linked;
    EXPECT_TRUE(scanIds(&linked).empty());
    EXPECT_EQ(linked.texts, std::vector<std::string>{"Asking Xcode about simulator runtimes…"});

    ::unlink(devices.c_str());
    // Replaces the link with a real, empty folder.
    test::makeDir(devices);
    test::ProgressLog empty;
    EXPECT_TRUE(scanIds(&empty).empty());
    EXPECT_EQ(empty.texts,
              (std::vector<std::string>{"Measuring simulators…", "Asking Xcode about simulator runtimes…"}));
}

// The ids come from each record's identifier field, so the outer keys k1 and k2 do not appear in
// them.
const char* const twoRuntimes =
    R"({"k1": {"sizeBytes": 100, "deletable": true, "version": "17.5", "identifier": "ID-1",
               "runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.iOS-17-5"},
        "k2": {"sizeBytes": 200, "deletable": true, "version": "10.2", "identifier": "ID-2",
               "runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.watchOS-10-2"}})";

// Only a listing that exits with status 0 in time yields runtimes. A non-zero status or a time-out
// discards output that was valid and already printed, and each run still shows exactly one
// progress text.
TEST_F(Simulators, FakeDeveloperToolsCommand)
{
    struct Case {
        std::string name, output;
        int status;
        int sleepSeconds;
        std::vector<std::string> ids;
    };
    const std::vector<std::string> both{"runtime:ID-1", "runtime:ID-2"};
    const Case cases[] = {
        {"valid", twoRuntimes, 0, 0, both},
        {"malformed", "{\"k1\": {\"sizeBytes\": 100,", 0, 0, {}},
        {"not json", "simctl: error: unknown subcommand", 0, 0, {}},
        {"empty output", "", 0, 0, {}},
        {"empty object", "{}", 0, 0, {}},
        {"failing with valid output", twoRuntimes, 1, 0, {}},
        {"too slow", twoRuntimes, 0, 30, {}}, // prints, then outlives its time-out
    };
    timeout = 0.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFakeXcrun(xcrun, args, c.output, c.status, c.sleepSeconds);
        test::ProgressLog log;
        EXPECT_EQ(scanIds(&log), c.ids);
        // The fake records one argument per line, so the command run is "simctl runtime list -j"
        // through xcrun.
        EXPECT_EQ(test::readFile(args), "simctl\nruntime\nlist\n-j\n");
        EXPECT_EQ(log.texts, std::vector<std::string>{"Asking Xcode about simulator runtimes…"});
    }
    // Without the tool (as on Linux) nothing is asked, and nothing says so.
    for (const std::string& absent : {dir / "no-such-xcrun", dir.path()}) {
        xcrun = absent;
        test::ProgressLog log;
        EXPECT_TRUE(scanIds(&log).empty());
        EXPECT_TRUE(log.texts.empty()) << absent;
    }
}

// Sizes must be whole, positive and fit in int64_t; 1e3 and 42.0 are accepted as 1000 and 42.
// deletable must be the boolean true. A bad record is skipped on its own, but a non-object member,
// a non-object top level or trailing text empties the whole result.
TEST(SimulatorRuntimes, JsonShapeAndTyping)
{
    struct Case {
        std::string name, json;
        std::vector<int64_t> sizes; // of the items made, in order
    };
    // Wraps the given fields as the single record under key "r".
    const auto one = [](const std::string& fields) { return "{\"r\": {" + fields + "}}"; };
    const Case cases[] = {
        {"integer", one(R"("sizeBytes": 5, "deletable": true)"), {5}},
        {"whole-valued number", one(R"("sizeBytes": 1e3, "deletable": true)"), {1000}},
        {"whole-valued with decimals", one(R"("sizeBytes": 42.0, "deletable": true)"), {42}},
        {"largest", one(R"("sizeBytes": 9223372036854775807, "deletable": true)"), {INT64_MAX}},
        {"fraction", one(R"("sizeBytes": 1.5, "deletable": true)"), {}},
        {"too large", one(R"("sizeBytes": 1e30, "deletable": true)"), {}},
        {"zero", one(R"("sizeBytes": 0, "deletable": true)"), {}},
        {"negative", one(R"("sizeBytes": -7, "deletable": true)"), {}},
        {"string size", one(R"("sizeBytes": "5", "deletable": true)"), {}},
        {"boolean size", one(R"("sizeBytes": true, "deletable": true)"), {}},
        {"null size", one(R"("sizeBytes": null, "deletable": true)"), {}},
        {"no size", one(R"("deletable": true)"), {}},
        {"not deletable", one(R"("sizeBytes": 5, "deletable": false)"), {}},
        {"deletable as string", one(R"("sizeBytes": 5, "deletable": "true")"), {}},
        {"deletable as number", one(R"("sizeBytes": 5, "deletable": 1)"), {}},
        {"no deletable", one(R"("sizeBytes": 5)"), {}},
        {"top level array", R"([{"sizeBytes": 5, "deletable": true}])", {}},
        {"top level string", R"("x")", {}},
        {"one member not an object",
         R"({"a": {"sizeBytes": 5, "deletable": true}, "b": 3})", {}},
        {"skipped and kept records",
         R"({"a": {"sizeBytes": 5, "deletable": true}, "b": {"sizeBytes": 0, "deletable": true},
             "c": {"sizeBytes": 9, "deletable": true}})", {5, 9}},
        {"trailing garbage", one(R"("sizeBytes": 5, "deletable": true)") + "x", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int64_t> sizes;
        for (const auto& item : DiskScanner::runtimeItems(c.json))
            sizes.push_back(item.size);
        EXPECT_EQ(sizes, c.sizes);
    }
}

// Names read "<platform> <version> Simulator Runtime". The platform is the letters run from
// runtimeIdentifier, or "Simulator" if there is none; the version is taken only from a string
// "version" field, or "?" otherwise. The id falls back to the outer key when identifier is absent
// or not a string.
TEST(SimulatorRuntimes, NamesIdentifiersAndFallbacks)
{
    struct Case {
        std::string fields, id, name;
    };
    const Case cases[] = {
        {R"("version": "18.2", "runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.iOS-18-2", "identifier": "X")",
         "runtime:X", "iOS 18.2 Simulator Runtime"},
        {R"("runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.tvOS-17-0")", "runtime:key", "tvOS ? Simulator Runtime"},
        {R"("version": "1.0")", "runtime:key", "Simulator 1.0 Simulator Runtime"},
        {R"("version": 18, "runtimeIdentifier": 5, "identifier": 7)", "runtime:key", "Simulator ? Simulator Runtime"},
        {R"("runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.---")", "runtime:key", "Simulator ? Simulator Runtime"},
        {R"("runtimeIdentifier": "--visionOS--2")", "runtime:key", "visionOS ? Simulator Runtime"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // sizeBytes 5 and deletable true make every case pass the filters, so exactly one item is
        // expected.
        const auto items =
            DiskScanner::runtimeItems(R"({"key": {"sizeBytes": 5, "deletable": true, )" + c.fields + "}}");
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].id, c.id);
        EXPECT_EQ(items[0].name, c.name);
        // substr(8) drops the eight-character "runtime:" prefix, so the action takes the raw
        // identifier.
        EXPECT_EQ(items[0].action, CleanAction::simctlDeleteRuntime(c.id.substr(8)));
        EXPECT_FALSE(items[0].url.has_value());
        EXPECT_EQ(items[0].category, DiskCategory::rebuildable);
    }
}

// Only "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "±HH:MM" parses, and the offset is subtracted:
// "2025-01-01T21:34:05-05:30" plus 5 h 30 min gives 2025-01-02T03:04:05Z, which is 1735787045.
// Fractions, other layouts, leap seconds and impossible days are refused.
TEST(SimulatorRuntimes, InternetDates)
{
    struct Case {
        std::string text;
        std::optional<int64_t> seconds;
    };
    const Case cases[] = {
        {"2025-01-02T03:04:05Z", 1735787045},
        {"1970-01-01T00:00:00Z", 0},
        {"2025-01-02T04:04:05+01:00", 1735787045},
        {"2025-01-01T21:34:05-05:30", 1735787045},
        {"2024-02-29T12:00:00Z", 1709208000},
        {"2025-01-02T03:04:05.123Z", std::nullopt}, // fractional seconds
        {"2025-01-02T03:04:05", std::nullopt},      // no zone
        {"2025-01-02 03:04:05Z", std::nullopt},
        {"2025-01-02T03:04:05+0100", std::nullopt},
        {"2025-01-02T03:04:05z", std::nullopt},
        {"2025-01-02", std::nullopt},
        {"2023-02-29T12:00:00Z", std::nullopt},     // no such day
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-01-02T24:00:00Z", std::nullopt},
        {"2025-01-02T23:60:00Z", std::nullopt},
        {"2025-01-02T23:00:60Z", std::nullopt},
        {"2025-01-02T03:04:05+24:00", std::nullopt},
        {"2025-01-02T03:04:05+01:60", std::nullopt},
        {" 2025-01-02T03:04:05Z", std::nullopt},
        {"2025-01-02T03:04:05Z\n", std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = DiskScanner::parseInternetDate(c.text);
        // This is an ASSERT, so *c.seconds is only read when both values are present.
        ASSERT_EQ(got.has_value(), c.seconds.has_value());
        if (got) {
            EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(got->time_since_epoch()).count(), *c.seconds);
        }
    }

    // Only the strict string form sets lastOpened. A fractional string or a number leaves it
    // empty, but each of the three records is still offered.
    const auto items = DiskScanner::runtimeItems(
        R"({"a": {"sizeBytes": 5, "deletable": true, "lastUsedAt": "2025-01-02T03:04:05Z"},
            "b": {"sizeBytes": 5, "deletable": true, "lastUsedAt": "2025-01-02T03:04:05.5Z"},
            "c": {"sizeBytes": 5, "deletable": true, "lastUsedAt": 1735787045}})");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].lastOpened, TimePoint(std::chrono::seconds(1735787045)));
    EXPECT_FALSE(items[1].lastOpened.has_value());
    EXPECT_FALSE(items[2].lastOpened.has_value());
}

} // namespace
} // namespace tarnwick::engine
