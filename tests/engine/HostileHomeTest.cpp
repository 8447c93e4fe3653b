// The scanner on a home folder that holds hostile things where it reads files:
// a FIFO, a socket or a link to /dev/zero in place of each file, property lists
// nested far too deep, dates far beyond 2262 or before 1678, and runtime
// identifiers that would be read as options. The scan neither hangs nor
// crashes nor overflows, and offers nothing it can't stand behind.
#include "DiskScannerKnownFixture.h"

#include "Tarnwick/engine/FileInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>

namespace tarnwick::engine {
namespace {

using test::Hostile;
using TimePoint = std::chrono::system_clock::time_point;

const std::string udid = "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9";

// An XML property list whose top dictionary holds `depth` nested arrays.
std::string deepXmlDictionary(size_t depth)
{
    std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                      "<key>UDID</key><string>" + udid + "</string><key>Device Name</key><string>Phone</string>"
                      "<key>deep</key>";
    for (size_t i = 0; i < depth; ++i)
        out += "<array>";
    for (size_t i = 0; i < depth; ++i)
        out += "</array>";
    return out + "</dict></plist>";
}

// A binary property list of `depth` arrays, each inside the one before; as
// compact as the depth allows (an extended attribute holds only 4 KB on ext4).
std::string deepBinaryArrays(uint32_t depth)
{
    const int bytes = depth * 3 < 65'536 ? 2 : 4; // references and offsets
    std::string out = "bplist00";
    const auto put = [&](uint64_t value, int width) {
        for (int i = width - 1; i >= 0; --i)
            out.push_back(char((value >> (8 * i)) & 0xff));
    };
    std::vector<uint64_t> offsets;
    for (uint32_t i = 0; i < depth; ++i) {
        offsets.push_back(out.size());
        if (i + 1 < depth) {
            out.push_back(char(0xA1));
            put(i + 1, bytes);
        } else {
            out.push_back(char(0xA0));
        }
    }
    const uint64_t table = out.size();
    for (uint64_t offset : offsets)
        put(offset, bytes);
    out.append(6, '\0');
    out.push_back(char(bytes));
    out.push_back(char(bytes));
    put(depth, 8);
    put(0, 8);
    put(table, 8);
    return out;
}

class HostileHome : public test::ScanHome {
protected:
    std::string deviceFolder() const { return devices + "/" + udid; }
    std::string backupFolder() const { return home + "/Library/Application Support/MobileSync/Backup/abc"; }

    // Whether the scan of simulators offers the device (run in a child that
    // is killed when it hangs); -1 when the child hung or crashed.
    int offersDevice()
    {
        return test::runInChild([&] {
            DiskScanner scanner = injectedScanner();
            for (const auto& item : scanner.scanSimulators())
                if (item.id == deviceFolder())
                    return 1;
            return 0;
        });
    }
};

TEST_F(HostileHome, HostileFilesInPlaceOfEveryFileTheScanReads)
{
    struct Reader {
        const char* what;
        std::function<std::string()> file;
        std::function<bool()> readsNothing; // runs in a child
    };
    const Reader readers[] = {
        {"a simulator's device.plist", [this] { return deviceFolder() + "/device.plist"; },
         [this] {
             DiskScanner scanner = injectedScanner();
             return scanner.scanSimulators().empty();
         }},
        {"a device backup's Info.plist", [this] { return backupFolder() + "/Info.plist"; },
         [this] { return !DiskScanner::backupDeviceName(backupFolder()); }},
        {"the recently-used list", [this] { return home + "/.local/share/recently-used.xbel"; },
         [this] {
             ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
             return !FileInfo::lastOpened(home + "/Downloads/x.zip");
         }},
    };
    for (const Reader& reader : readers) {
        for (const Hostile kind : test::allHostile) {
            SCOPED_TRACE(std::string(reader.what) + " is " + test::hostileName(kind));
            folder(deviceFolder(), 80'000'000);
            test::makeDir(backupFolder());
            test::writeFile(home + "/Downloads/x.zip", "zip");
            test::makeHostile(reader.file(), kind);
            EXPECT_EQ(test::runInChild([&] { return reader.readsNothing() ? 0 : 2; }), 0);
            ::unlink(reader.file().c_str());
        }
    }
}

TEST_F(HostileHome, DeepPropertyListsAreRefusedWithoutACrash)
{
    struct Case {
        const char* what;
        std::string plist;
    };
    const Case cases[] = {
        {"XML, 300,000 levels (3 MB)", deepXmlDictionary(300'000)},
        {"binary, 100,000 levels (900 KB)", deepBinaryArrays(100'000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder(deviceFolder(), 80'000'000);
        test::writeFile(deviceFolder() + "/device.plist", c.plist);
        EXPECT_EQ(offersDevice(), 0) << "refused: no device item, and no crash";
        test::writeFile(backupFolder() + "/Info.plist", c.plist);
        EXPECT_EQ(test::runInChild([&] { return DiskScanner::backupDeviceName(backupFolder()) ? 2 : 0; }), 0);
        const std::string download = home + "/Downloads/x.zip";
        test::writeFile(download, "zip");
        if (test::xattrsSupported(home + "/Downloads") && c.plist.size() < 60'000) {
            test::setXattr(download, FileInfo::whereFromsAttribute, c.plist);
            EXPECT_EQ(test::runInChild([&] { return FileInfo::whereFrom(download).empty() ? 0 : 2; }), 0);
        }
    }
    // A deep list small enough for an attribute: a download origin.
    const std::string download = home + "/Downloads/y.zip";
    test::writeFile(download, "zip");
    if (!test::xattrsSupported(home + "/Downloads"))
        GTEST_SKIP() << "no extended attributes here";
    test::setXattr(download, FileInfo::whereFromsAttribute, deepBinaryArrays(600));
    EXPECT_EQ(test::runInChild([&] { return FileInfo::whereFrom(download).empty() ? 0 : 2; }), 0);
}

TEST(HostileDates, FarFutureAndFarPastDatesAreClamped)
{
    struct Case {
        const char* text;
        TimePoint expected;
    };
    const Case cases[] = {
        {"9999-12-31T23:59:59Z", TimePoint::max()},
        {"2300-01-01T00:00:00Z", TimePoint::max()},
        {"0001-01-01T00:00:00Z", TimePoint::min()},
        {"1600-06-01T00:00:00+01:00", TimePoint::min()},
        {"2262-01-01T00:00:00Z", TimePoint(std::chrono::seconds(9'214'646'400))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DiskScanner::parseInternetDate(c.text), c.expected);
        const auto items = DiskScanner::runtimeItems(std::string(R"({"r": {"sizeBytes": 5, "deletable": true, "lastUsedAt": ")")
                                                     + c.text + "\"}}");
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].lastOpened, c.expected);
    }

    test::TempDir dir;
    const std::string file = dir / "future.bin";
    test::writeFile(file, "x");
    const timespec times[2] = {{10'413'792'000, 0}, {10'413'792'000, 0}}; // 2300
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    if (st.st_mtim.tv_sec != times[1].tv_sec)
        GTEST_SKIP() << "this file system can't hold a date in 2300";
    EXPECT_EQ(FileInfo::modified(file), TimePoint::max());
}

// Only an identifier that can't be taken for an option or reach beyond one
// argument is offered for removal.
TEST(HostileRuntimes, IdentifiersOfTheAllowedShapeOnly)
{
    struct Case {
        std::string identifier;
        bool offered;
    };
    const Case cases[] = {
        {"com.apple.CoreSimulator.SimRuntime.iOS-18-2", true},
        {"5B1C0E55-0000-4000-8000-000000000001", true},
        {"runtime_1.2-beta", true},
        {"-rf", false},
        {"--all", false},
        {"a b", false},
        {"x;y", false},
        {"../x", false},
        {"", false},
        {"\u00e9t\u00e9", false},
        {"line\nbreak", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        std::string escaped;
        for (char ch : c.identifier)
            escaped += ch == '\n' ? std::string("\\n") : std::string(1, ch);
        // Given as "identifier", and as the member's key when there is none.
        const auto byField = DiskScanner::runtimeItems(
            R"({"key": {"sizeBytes": 5, "deletable": true, "identifier": ")" + escaped + "\"}}");
        const auto byKey = DiskScanner::runtimeItems("{\"" + escaped + R"(": {"sizeBytes": 5, "deletable": true}})");
        EXPECT_EQ(byField.size(), c.offered ? 1u : 0u);
        EXPECT_EQ(byKey.size(), c.offered ? 1u : 0u);
        if (c.offered) {
            EXPECT_EQ(byField[0].action, CleanAction::simctlDeleteRuntime(c.identifier));
            EXPECT_EQ(byKey[0].id, "runtime:" + c.identifier);
        }
    }
}

} // namespace
} // namespace tarnwick::engine
