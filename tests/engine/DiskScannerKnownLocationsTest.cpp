// The scanner's first phase over fixture homes laid out like a Mac home:
// known locations with their naming rules, the Trash, the size order,
// cancellation and progress.
#include "DiskScannerKnownFixture.h"

#include "Tarnwick/engine/DiskKnowledge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace tarnwick::engine {
namespace {

using test::TempDir;

// This is a decimal megabyte, so sizes line up with thresholds written as 50'000'000.
constexpr int64_t MB = 1'000'000;
const std::string udid1 = "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9";
const std::string udid2 = "F0E1D2C3-B4A5-4968-8776-655443322110";

// Rows are numbered from 1, as in the expectations below: rowWhat(1) reads pathRules[0].
std::string rowWhat(size_t row) { return std::string(DiskKnowledge::pathRules[row - 1].what); }

// An item of a known-location row with the row's kind, texts and symbol.
CleanItem knownItem(size_t row, const std::string& path, int64_t size, const std::string& name,
                    const std::string& what, Safety safety)
{
    // Same 1-based row as rowWhat. Every known-location item is expected to be rebuildable and to
    // be cleaned by moving its own path to the Trash.
    const auto& rule = DiskKnowledge::pathRules[row - 1];
    CleanItem item;
    item.id = path;
    item.name = name;
    item.url = path;
    item.category = DiskCategory::rebuildable;
    item.size = size;
    item.kind = std::string(rule.name);
    item.whatItIs = what;
    item.createdBy = std::string(rule.by);
    item.lossIfDeleted = std::string(rule.loss);
    item.safety = safety;
    item.action = CleanAction::trash(path);
    item.icon = std::string(rule.icon);
    return item;
}

// The Trash item has the fixed id "trash" and is cleaned by emptying the Trash rather than by
// moving a path. Its category is left at the default.
CleanItem trashItem(const std::string& trash, int64_t size)
{
    CleanItem item;
    item.id = "trash";
    item.name = "Trash";
    item.url = trash;
    item.size = size;
    item.kind = "Deleted files";
    item.whatItIs = "Files you already moved to the Trash. They still occupy disk space until the Trash is emptied.";
    item.createdBy = "You (and this app's 'Move to Trash').";
    item.lossIfDeleted = "Files in the Trash are deleted permanently and can't be put back.";
    item.safety = Safety::safe;
    item.action = CleanAction::emptyTrash();
    item.icon = "trash";
    return item;
}

// The name is "device (runtime)". With an empty runtime this gives "UDID ()", which the first test
// checks. Deletion goes through simctl by UDID, not by path.
CleanItem deviceItem(const std::string& path, const std::string& udid, int64_t size, const std::string& device,
                     const std::string& runtime)
{
    CleanItem item;
    item.id = path;
    item.name = device + " (" + runtime + ")";
    item.url = path;
    item.size = size;
    item.kind = "Simulator device";
    item.whatItIs = "A simulated " + device + " running " + runtime
        + ", with every app you installed into it and their data.";
    item.createdBy = "Xcode / Simulator.app — created when you pick a destination or add a device.";
    item.lossIfDeleted =
        "Apps and data installed in this simulator (logins, test data, photos added). Xcode can create a fresh one anytime.";
    item.safety = Safety::safe;
    item.action = CleanAction::simctlDeleteDevice(udid);
    item.icon = "iphone.gen3";
    return item;
}

// A runtime has no url. Its id is "runtime:" plus the identifier, and its size comes from xcrun's
// sizeBytes rather than from a measurement.
CleanItem runtimeItem(const std::string& identifier, int64_t size, const std::string& platform,
                      const std::string& version)
{
    CleanItem item;
    item.id = "runtime:" + identifier;
    item.name = platform + " " + version + " Simulator Runtime";
    item.size = size;
    item.kind = "Simulator runtime";
    item.whatItIs = "The full " + platform + " " + version
        + " operating system image that simulators of that version boot from.";
    item.createdBy = "Xcode › Settings › Components (downloaded on demand).";
    item.lossIfDeleted = "You can't run " + platform + " " + version
        + " simulators until you download it again in Xcode (several GB). Devices using it become 'unavailable'.";
    item.safety = Safety::caution;
    item.action = CleanAction::simctlDeleteRuntime(identifier);
    item.icon = "cpu";
    return item;
}

// Compares two lists item by item and field by field, so a failure names the field.
void expectItems(const std::vector<CleanItem>& got, const std::vector<CleanItem>& want)
{
    // On a count mismatch, the lambda runs at once and appends every found item to the message,
    // one per line.
    ASSERT_EQ(got.size(), want.size()) << [&] {
        std::string all;
        for (const auto& item : got)
            all += "\n  " + test::describe(item);
        return all;
    }();
    // The ASSERT above returns first when the counts differ, so got[i] stays in range.
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i) + ": " + test::describe(want[i]));
        const CleanItem& g = got[i];
        const CleanItem& w = want[i];
        EXPECT_EQ(g.id, w.id);
        EXPECT_EQ(g.name, w.name);
        EXPECT_EQ(g.url, w.url);
        EXPECT_EQ(g.category, w.category);
        EXPECT_EQ(g.size, w.size);
        EXPECT_EQ(g.kind, w.kind);
        EXPECT_EQ(g.whatItIs, w.whatItIs);
        EXPECT_EQ(g.createdBy, w.createdBy);
        EXPECT_EQ(g.lossIfDeleted, w.lossIfDeleted);
        EXPECT_EQ(g.safety, w.safety);
        EXPECT_EQ(g.action, w.action);
        EXPECT_EQ(g.modified, w.modified);
        EXPECT_EQ(g.lastOpened, w.lastOpened);
        EXPECT_EQ(g.groupID, w.groupID);
        EXPECT_EQ(g.icon, w.icon);
        EXPECT_EQ(g.keeperPath, w.keeperPath);
    }
}

// Sets the access and modification times to the same value. AT_SYMLINK_NOFOLLOW stamps a link
// itself, not its target. The returned TimePoint is what item.modified must equal.
TimePoint setModified(const std::string& path, int64_t secondsSinceEpoch)
{
    const timespec times[2] = {{secondsSinceEpoch, 0}, {secondsSinceEpoch, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    return TimePoint(std::chrono::seconds(secondsSinceEpoch));
}

// B-runtime carries every field. A-runtime has only a size and the deletable flag, so the
// expectations show it falling back to its key as identifier, to "Simulator" as platform and to
// "?" as version. Runtimes are expected in key order, A before B, not in document order.
const char* const runtimeJson = R"({
  "B-runtime": {"sizeBytes": 7000000000, "deletable": true, "version": "18.2",
                "runtimeIdentifier": "com.apple.CoreSimulator.SimRuntime.iOS-18-2",
                "identifier": "5B1C0E55-0000-4000-8000-000000000001", "lastUsedAt": "2025-01-02T03:04:05Z"},
  "A-runtime": {"sizeBytes": 3000000000, "deletable": true}
})";

// A fixture home with allocated files in each kind of known location, a
// Trash, simulator devices and a fake developer-tools command.
class FixtureHome : public test::ScanHome {
protected:
    // Replaces the base fixture's xcrun, which printed "{}", with one that prints runtimeJson.
    void SetUp() override
    {
        ScanHome::SetUp();
        test::writeFakeXcrun(xcrun, args, runtimeJson, 0);
    }

    // Allocates `bytes` in a file below `folder`; adds what the file system
    // really allocated to the folder's expected size.
    void allocate(const std::string& folder, const std::string& file, int64_t bytes)
    {
        // Several files can land in one folder, so their allocations add up per folder. A -1 only
        // marks the test for skipping, and the test skips before any total is compared.
        const int64_t got = test::writeAllocatedFile(folder + "/" + file, bytes);
        if (got < 0)
            skip = true;
        sizes[folder] += got;
    }

    bool skip = false;
};

// This scanner gets no injected sizes, so `sizes` here holds only the expected totals. The real
// measurement must equal the sum of the fixture files' allocated blocks.
TEST_F(FixtureHome, KnownLocationsTrashAndSimulatorsFieldByFieldInProductionAndSizeOrder)
{
    const std::string derived = home + "/Library/Developer/Xcode/DerivedData";
    const std::string simCaches = home + "/Library/Developer/CoreSimulator/Caches";
    const std::string logs = home + "/Library/Logs";
    const std::string toolCache = home + "/.cache";
    const std::string backups = home + "/Library/Application Support/MobileSync/Backup";
    const std::string caches = home + "/Library/Caches";

    // In DerivedData the name is cut at the last dash: "A-B-c" becomes "A-B" and "NoDash" stays
    // whole. "Tiny-abc" at 1 MB falls under the 50 MB threshold and is absent from the
    // expectations.
    allocate(derived + "/MyApp-bxqzrkfhtdwlmsdfgh", "Build/Intermediates/main.o", 62 * MB);
    allocate(derived + "/A-B-c", "Index/store", 53 * MB);
    allocate(derived + "/NoDash", "Build/x", 51 * MB);
    allocate(derived + "/Tiny-abc", "x", 1 * MB);
    allocate(simCaches, "dyld/cache", 57 * MB);
    allocate(logs, "DiagnosticReports/crash.ips", 56 * MB);
    // huggingface gets its own text and caution. misc gets row 23's text, and small at 2 MB is
    // dropped.
    allocate(toolCache + "/huggingface", "hub/model.safetensors", 61 * MB);
    allocate(toolCache + "/misc", "blob", 52 * MB);
    allocate(toolCache + "/small", "blob", 2 * MB);
    // The backup with an Info.plist is named from its Device Name; NoInfo keeps its folder name.
    allocate(backups + "/00008030-001A2B3C4D5E6F70", "Manifest.db", 63 * MB);
    test::writeFile(backups + "/00008030-001A2B3C4D5E6F70/Info.plist",
                    test::plistOfStrings({{"Device Name", "Bob’s iPhone"}, {"Product Type", "iPhone15,2"}}));
    allocate(backups + "/NoInfo", "Manifest.db", 54 * MB);
    // Bundle-style names keep the last part: "client" and "editor". Spotify and Homebrew get their
    // own texts, and other entries get row 32's text with a "Cache for …" prefix.
    allocate(caches + "/com.spotify.client", "Data/stream", 60 * MB);
    allocate(caches + "/com.example.editor", "Cache.db", 59 * MB);
    allocate(caches + "/Homebrew", "downloads/bottle.tar.gz", 55 * MB);
    allocate(caches + "/small", "x", 1 * MB);
    // 20 MB is above the Trash's 10 MB threshold. The trashinfo file's blocks are added to the
    // expected Trash size as well.
    allocate(trash, "files/old.iso", 20 * MB);
    test::writeFile(trash + "/info/old.iso.trashinfo", "[Trash Info]\nPath=/x/old.iso\n");
    sizes[trash] += test::allocatedBytes(trash + "/info/old.iso.trashinfo");
    // udid1's plist names a device and a runtime identifier, from which "iOS 17.5" is expected.
    // udid2's plist has neither, so its name falls back to the UDID.
    allocate(devices + "/" + udid1, "data/Containers/app.bin", 64 * MB);
    test::writeFile(devices + "/" + udid1 + "/device.plist",
                    test::devicePlist(udid1, "iPhone 15 Pro", "com.apple.CoreSimulator.SimRuntime.iOS-17-5"));
    allocate(devices + "/" + udid2, "data/blob", 58 * MB);
    test::writeFile(devices + "/" + udid2 + "/device.plist", test::devicePlist(udid2, "", ""));
    // The skip waits until every file is written, so one failed allocation skips the whole test.
    if (skip)
        GTEST_SKIP() << "this file system can't allocate blocks without writing them";
    // The plists were written outside allocate, so their blocks are added here, only once the test
    // is known to run.
    for (const char* plistFolder : {"/00008030-001A2B3C4D5E6F70"})
        sizes[backups + plistFolder] += test::allocatedBytes(backups + plistFolder + "/Info.plist");
    for (const std::string& device : {udid1, udid2})
        sizes[devices + "/" + device] += test::allocatedBytes(devices + "/" + device + "/device.plist");

    // Dates are set last: filling a folder changes its date.
    std::map<std::string, TimePoint> dates;
    // Every measured path gets a distinct time 1000 seconds apart. The += runs before use, so the
    // first stamp is 1,700,001,000.
    int64_t stamp = 1'700'000'000;
    for (const auto& [path, size] : sizes)
        dates[path] = setModified(path, stamp += 1000);
    // Device items take their date from the data subfolder, which is stamped separately from the
    // device folder.
    const TimePoint udid1Data = setModified(devices + "/" + udid1 + "/data", 1'600'000'001);
    const TimePoint udid2Data = setModified(devices + "/" + udid2 + "/data", 1'600'000'002);

    // at() throws for a path that was never allocated, so a wrong path in the expectations fails
    // loudly.
    auto known = [&](size_t row, const std::string& path, const std::string& name, const std::string& what,
                     Safety safety) {
        CleanItem item = knownItem(row, path, sizes.at(path), name, what, safety);
        item.modified = dates.at(path);
        return item;
    };
    // Production order: rows in table order, each folder's entries in name order.
    const std::string editor = "Cache for editor. " + rowWhat(32);
    // Rows 1, 8, 10, 23, 31 and 32 in table order, then the Trash; simulators are appended after.
    std::vector<CleanItem> want{
        known(1, derived + "/A-B-c", "A-B", rowWhat(1), Safety::safe),
        known(1, derived + "/MyApp-bxqzrkfhtdwlmsdfgh", "MyApp", rowWhat(1), Safety::safe),
        known(1, derived + "/NoDash", "NoDash", rowWhat(1), Safety::safe),
        known(8, simCaches, "Caches", rowWhat(8), Safety::safe),
        known(10, logs, "Logs", rowWhat(10), Safety::safe),
        known(23, toolCache + "/huggingface", "huggingface",
              "AI models and datasets downloaded from Hugging Face — can be many GB to re-download.", Safety::caution),
        known(23, toolCache + "/misc", "misc", rowWhat(23), Safety::caution),
        known(31, backups + "/00008030-001A2B3C4D5E6F70", "Bob’s iPhone", rowWhat(31), Safety::risky),
        known(31, backups + "/NoInfo", "NoInfo", rowWhat(31), Safety::risky),
        known(32, caches + "/Homebrew", "Homebrew",
              "Downloaded Homebrew bottles and source tarballs. `brew cleanup` removes the same.", Safety::safe),
        known(32, caches + "/com.example.editor", "editor", editor, Safety::safe),
        known(32, caches + "/com.spotify.client", "client",
              "Spotify's stream cache — may include songs downloaded for offline listening.", Safety::caution),
        trashItem(trash, sizes.at(trash)),
    };
    CleanItem device1 = deviceItem(devices + "/" + udid1, udid1, sizes.at(devices + "/" + udid1), "iPhone 15 Pro",
                                   "iOS 17.5");
    device1.modified = udid1Data;
    CleanItem device2 = deviceItem(devices + "/" + udid2, udid2, sizes.at(devices + "/" + udid2), udid2, "");
    device2.modified = udid2Data;
    CleanItem runtimeB = runtimeItem("5B1C0E55-0000-4000-8000-000000000001", 7'000'000'000, "iOS", "18.2");
    runtimeB.lastOpened = TimePoint(std::chrono::seconds(1735787045));
    // Devices come before runtimes, and runtimes are in key order.
    const std::vector<CleanItem> simulators{device1, device2, runtimeItem("A-runtime", 3'000'000'000, "Simulator", "?"),
                                            runtimeB};

    test::ProgressLog log;
    DiskScanner scanner = test::makeScanner(home, trash, xcrun, &log);
    std::vector<CleanItem> found;
    std::thread::id scanThread;
    // Scanning runs on a separate thread, so the progress check below can tell the scanning thread
    // from the test thread.
    std::thread worker([&] {
        scanThread = std::this_thread::get_id();
        found = scanner.scanKnownLocations();
        const auto more = scanner.scanSimulators();
        found.insert(found.end(), more.begin(), more.end());
    });
    worker.join();

    want.insert(want.end(), simulators.begin(), simulators.end());
    expectItems(found, want);
    EXPECT_EQ(device2.name, udid2 + " ()");
    // xcrun is run once, as "simctl runtime list -j".
    EXPECT_EQ(test::readFile(args), "simctl\nruntime\nlist\n-j\n");

    // Only locations that exist are announced, with the home shown as "~". The two simulator
    // messages come from scanSimulators.
    const std::vector<std::string> progress{
        "Measuring ~/Library/Developer/Xcode/DerivedData",
        "Measuring ~/Library/Developer/CoreSimulator/Caches",
        "Measuring ~/Library/Logs",
        "Measuring ~/.cache",
        "Measuring ~/Library/Application Support/MobileSync/Backup",
        "Measuring ~/Library/Caches",
        "Measuring simulators…",
        "Asking Xcode about simulator runtimes…",
    };
    EXPECT_EQ(log.texts, progress);
    for (const auto& id : log.threads)
        EXPECT_EQ(id, scanThread) << "progress arrives on the scanning thread";

    // The published order: largest first; the allocations differ, so the
    // order is the sizes' order.
    DiskScanner::sortBySize(found);
    for (size_t i = 1; i < found.size(); ++i)
        EXPECT_GE(found[i - 1].size, found[i].size) << test::describe(found[i]);
    // The 7 GB runtime is the largest item of all.
    EXPECT_EQ(found.front().id, "runtime:5B1C0E55-0000-4000-8000-000000000001");
}

// Sizes injected per path: exact boundaries and equal sizes, which block
// allocation can't produce reliably.
using InjectedSizes = test::ScanHome;

// A location is kept at exactly 50,000,000 bytes and dropped at 49,999,999. The Trash is kept only
// above 10,000,000: 10,000,001 appears, while 10,000,000 and 0 do not.
TEST_F(InjectedSizes, ThresholdsAreInclusiveAtTheirBoundaries)
{
    const std::string logs = home + "/Library/Logs";
    const std::string caches = home + "/Library/Caches";
    folder(logs, 50'000'000);
    folder(caches + "/at", 50'000'000);
    folder(caches + "/below", 49'999'999);
    struct Case {
        int64_t trashSize;
        bool item;
    };
    // Each pass resets the Trash's injected size through folder() and scans with a fresh scanner.
    for (const Case c : {Case{10'000'000, false}, Case{10'000'001, true}, Case{0, false}}) {
        folder(trash, c.trashSize);
        DiskScanner scanner = injectedScanner();
        const auto items = scanner.scanKnownLocations();
        SCOPED_TRACE(c.trashSize);
        ASSERT_EQ(items.size(), c.item ? 3u : 2u);
        EXPECT_EQ(items[0].id, logs);
        EXPECT_EQ(items[0].size, 50'000'000);
        EXPECT_EQ(items[1].id, caches + "/at");
        if (c.item) {
            EXPECT_EQ(items[2].id, "trash");
            EXPECT_EQ(items[2].size, 10'000'001);
        }
    }
}

// Every item but pip ties at 60 MB, so the expected order after sortBySize is production order:
// the sort is expected to be stable.
TEST_F(InjectedSizes, EqualSizesKeepProductionOrder)
{
    for (const char* rel : {"Library/Caches/zeta", "Library/Developer/Xcode/DerivedData/App-x", "Library/Logs",
                            "Library/Caches/alpha", ".npm/_cacache"})
        folder(home + "/" + rel, 60 * MB);
    folder(home + "/.cache/pip", 70 * MB);
    folder(trash, 60 * MB);
    device(udid1, test::devicePlist(udid1, "iPad", ""), 60 * MB);
    // This runtime's sizeBytes equals the 60 MB tie too.
    test::writeFakeXcrun(xcrun, args, R"({"r": {"sizeBytes": 60000000, "deletable": true}})", 0);

    DiskScanner scanner = injectedScanner();
    std::vector<CleanItem> items = scanner.scanKnownLocations();
    const auto simulators = scanner.scanSimulators();
    items.insert(items.end(), simulators.begin(), simulators.end());
    DiskScanner::sortBySize(items);

    std::vector<std::string> ids;
    for (const auto& item : items)
        ids.push_back(item.id);
    const std::vector<std::string> want{
        home + "/.cache/pip", // the only larger one
        home + "/Library/Developer/Xcode/DerivedData/App-x", // then table order: row 1,
        home + "/Library/Logs",                              // row 10,
        home + "/.npm/_cacache",                             // row 11,
        home + "/Library/Caches/alpha",                      // row 32 in name order,
        home + "/Library/Caches/zeta",
        "trash",                                             // the Trash,
        devices + "/" + udid1,                               // devices,
        "runtime:r",                                         // runtimes
    };
    EXPECT_EQ(ids, want);
}

// The injected scanner reports 900 MB for every link path. This shows which links are measured at
// all, not just how they are measured.
TEST_F(InjectedSizes, SymbolicLinksAreNeverMeasuredThrough)
{
    const std::string elsewhere = dir / "elsewhere";
    folder(elsewhere, 900 * MB);
    test::makeDir(home + "/Library/Caches");
    test::makeSymlink(elsewhere, home + "/Library/Logs");              // a location that is a link
    test::makeSymlink(elsewhere, home + "/Library/Caches/linked.app"); // an entry that is a link
    test::makeSymlink(elsewhere, trash);                               // a Trash that is a link
    sizes[home + "/Library/Logs"] = 900 * MB;
    sizes[home + "/Library/Caches/linked.app"] = 900 * MB;
    sizes[trash] = 900 * MB;

    test::ProgressLog log;
    DiskScanner injected = injectedScanner(&log);
    // A linked location or Trash isn't even measured; a linked entry is
    // measured as the link itself, which the real measurement shows.
    const auto items = injected.scanKnownLocations();
    // The linked Logs and the linked Trash are skipped entirely, and Logs is not even announced.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, home + "/Library/Caches/linked.app");
    EXPECT_EQ(log.texts, std::vector<std::string>{"Measuring ~/Library/Caches"});

    DiskScanner real = test::makeScanner(home, trash, xcrun);
    // The real measurement sizes the link itself, whose few bytes fall under the threshold, so
    // nothing is listed.
    EXPECT_TRUE(real.scanKnownLocations().empty());
}

// .npm/_cacache is a one-item row, so a file there becomes an item named with the row's name.
// Caches is a listing row, so a file there yields no entries.
TEST_F(InjectedSizes, LocationsThatAreFilesOrUnlistable)
{
    // A one-item location that is a plain file is measured as that file; a
    // listing location that is a file lists nothing but was announced.
    test::writeFile(home + "/.npm/_cacache", "x");
    sizes[home + "/.npm/_cacache"] = 80 * MB;
    test::writeFile(home + "/Library/Caches", "x");
    sizes[home + "/Library/Caches"] = 80 * MB;

    test::ProgressLog log;
    DiskScanner scanner = injectedScanner(&log);
    const auto items = scanner.scanKnownLocations();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, home + "/.npm/_cacache");
    EXPECT_EQ(items[0].name, "npm cache");
    EXPECT_EQ(log.texts, (std::vector<std::string>{"Measuring ~/.npm/_cacache", "Measuring ~/Library/Caches"}));
}

// Cancellation is polled only before each known location: the Trash is
// measured and the simulators are listed in full whatever the flag says.
class Cancellation : public InjectedSizes {
protected:
    // Seven items in all: two DerivedData folders, Logs, Caches/c, the Trash, one device and one
    // runtime.
    void SetUp() override
    {
        InjectedSizes::SetUp();
        folder(home + "/Library/Developer/Xcode/DerivedData/A-1", 60 * MB);
        folder(home + "/Library/Developer/Xcode/DerivedData/B-2", 61 * MB);
        folder(home + "/Library/Logs", 62 * MB);
        folder(home + "/Library/Caches/c", 63 * MB);
        folder(trash, 20 * MB);
        device(udid1, test::devicePlist(udid1, "iPhone", ""), 64 * MB);
        test::writeFakeXcrun(xcrun, args, R"({"r": {"sizeBytes": 5, "deletable": true}})", 0);
    }

    struct Outcome {
        std::vector<std::string> ids;
        std::vector<std::string> progress;
        int polls = 0;
    };

    // Runs both parts of the phase; `cancelWhen` sees each measured path and
    // the flag, and may set it.
    Outcome scan(const std::function<void(const std::string&, std::atomic<bool>&)>& cancelWhen)
    {
        Outcome outcome;
        std::atomic<bool> flag{false};
        test::ProgressLog log;
        DiskScanner scanner = injectedScanner(&log);
        scanner.isCancelled = [&] {
            ++outcome.polls;
            return flag.load();
        };
        // This replaces the size function makeScanner installed, so the hook sees every measured
        // path while still reading `sizes`.
        scanner.environment.allocatedSize = [&](const std::string& path) {
            cancelWhen(path, flag);
            const auto it = sizes.find(path);
            return it == sizes.end() ? int64_t{0} : it->second;
        };
        cancelWhen("", flag);
        std::vector<CleanItem> items = scanner.scanKnownLocations();
        cancelWhen("after", flag);
        const auto simulators = scanner.scanSimulators();
        items.insert(items.end(), simulators.begin(), simulators.end());
        for (const auto& item : items)
            outcome.ids.push_back(item.id);
        outcome.progress = log.texts;
        return outcome;
    }

    std::vector<std::string> tail() const
    {
        // These three ids appear whatever the flag says.
        return {"trash", devices + "/" + udid1, "runtime:r"};
    }
    std::vector<std::string> simulatorProgress() const
    {
        return {"Measuring simulators…", "Asking Xcode about simulator runtimes…"};
    }
};

// The first poll already returns true, so no location is measured or announced, yet the Trash and
// the simulators still appear.
TEST_F(Cancellation, BeforeTheLoopNoLocationIsMeasured)
{
    const Outcome outcome = scan([](const std::string& path, std::atomic<bool>& flag) {
        if (path.empty())
            flag = true;
    });
    EXPECT_EQ(outcome.ids, tail());
    EXPECT_EQ(outcome.progress, simulatorProgress());
    EXPECT_EQ(outcome.polls, 1);
}

// The flag is set while measuring A-1 inside row 1. Row 1 still finishes with B-2, and the next
// poll stops the loop.
TEST_F(Cancellation, InTheMiddleTheCurrentLocationFinishes)
{
    const std::string derived = home + "/Library/Developer/Xcode/DerivedData";
    const Outcome outcome = scan([&](const std::string& path, std::atomic<bool>& flag) {
        if (path == derived + "/A-1")
            flag = true;
    });
    std::vector<std::string> want{derived + "/A-1", derived + "/B-2"};
    const auto rest = tail();
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(outcome.ids, want);
    std::vector<std::string> progress{"Measuring ~/Library/Developer/Xcode/DerivedData"};
    const auto simulators = simulatorProgress();
    progress.insert(progress.end(), simulators.begin(), simulators.end());
    EXPECT_EQ(outcome.progress, progress);
    EXPECT_EQ(outcome.polls, 2) << "polled before row 1 and before row 2, where it stopped";
}

// A flag set while the Trash is measured or after the loop leaves the output unchanged. There is
// one poll per row and none after the last row.
TEST_F(Cancellation, AfterTheLoopChangesNothing)
{
    const Outcome uncancelled = scan([](const std::string&, std::atomic<bool>&) {});
    const Outcome outcome = scan([&](const std::string& path, std::atomic<bool>& flag) {
        if (path == "after" || path == trash)
            flag = true;
    });
    EXPECT_EQ(outcome.ids, uncancelled.ids);
    EXPECT_EQ(outcome.progress, uncancelled.progress);
    EXPECT_EQ(outcome.polls, int(DiskKnowledge::pathRules.size()));
    EXPECT_EQ(outcome.ids.size(), 7u);
}

// The cases expect the last dot-separated part only when there are at least three non-empty parts:
// "...a.b.c..." gives "c", while "a..b" and "a.b." stay whole. Bytes are kept unchanged.
TEST(DiskScannerNames, PrettyBundleName)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"com.apple.dt.Xcode", "Xcode"}, {"com.spotify.client", "client"}, {"org.swift.swiftpm", "swiftpm"},
        {"Homebrew", "Homebrew"},        {"node-gyp", "node-gyp"},          {"com.example", "com.example"},
        {"a..b", "a..b"},                {"...a.b.c...", "c"},              {"a.b.", "a.b."},
        {".", "."},                      {"", ""},                          {"x.y.z\xff", "z\xff"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiskScanner::prettyBundleName(c.in), c.out) << c.in;
}

// Only a string Device Name in a top-level dictionary counts. Garbage, truncated,
// binary-header-only, array, integer and empty files all give nullopt.
TEST(DiskScannerNames, BackupDeviceName)
{
    TempDir dir;
    const std::string arrayPlist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>Bob</string>"
                                   "</array></plist>";
    const std::string integerName = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Device Name</key>"
                                    "<integer>7</integer></dict></plist>";
    struct Case {
        std::string folder, plist;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"named", test::plistOfStrings({{"Device Name", "Ann’s iPad"}}), "Ann’s iPad"},
        {"nameless", test::plistOfStrings({{"Product Name", "iPad"}}), std::nullopt},
        {"garbage", "\x00\x01not a plist at all", std::nullopt},
        {"truncated", test::plistOfStrings({{"Device Name", "Ann"}}).substr(0, 120), std::nullopt},
        {"binaryHeaderOnly", "bplist00", std::nullopt},
        {"array", arrayPlist, std::nullopt},
        {"integer", integerName, std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        test::writeFile(dir / c.folder + "/Info.plist", c.plist);
        EXPECT_EQ(DiskScanner::backupDeviceName(dir / c.folder), c.name) << c.folder;
    }
    // The folder exists but holds no Info.plist.
    test::makeDir(dir / "missing");
    EXPECT_EQ(DiskScanner::backupDeviceName(dir / "missing"), std::nullopt);
    // A link or a FIFO in place of the file is not read (a FIFO would block).
    test::makeSymlink(dir / "named/Info.plist", dir / "linked/Info.plist");
    EXPECT_EQ(DiskScanner::backupDeviceName(dir / "linked"), std::nullopt);
    test::makeDir(dir / "fifo");
    ASSERT_EQ(::mkfifo((dir / "fifo/Info.plist").c_str(), 0644), 0);
    EXPECT_EQ(DiskScanner::backupDeviceName(dir / "fifo"), std::nullopt);
}

} // namespace
} // namespace tarnwick::engine
