// Property lists built to crash or exhaust libplist, where the scanner meets
// them: as a simulator's device.plist and as a download-origin attribute.
#include "DiskScannerKnownFixture.h"
#include "Tarnwick/engine/FileInfo.h"
#include "support/HostilePlists.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/xattr.h>

namespace tarnwick::engine {
namespace {

class HostileDevicePlists : public test::ScanHome {};

TEST_F(HostileDevicePlists, AreNotOffered)
{
    const std::string good = "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9";
    const std::string quoted = "11111111-2222-4333-8444-555555555555";
    const std::string shared = "22222222-2222-4333-8444-555555555555";
    device(good, test::devicePlist(good, "iPhone 15", "com.apple.CoreSimulator.SimRuntime.iOS-17-5"), 80'000'000);
    // 300,000 arrays behind a ' in a tag: libplist would recurse through all
    // of them and crash the scan.
    device(quoted, test::quotedTagPlist({{"UDID", quoted}, {"name", "Deep"}}, 300'000), 80'000'000);
    // An 8 MiB string referred to 9 times: 72 MiB once decoded.
    device(shared, test::sharedStringPlist({{"UDID", shared}, {"name", "Wide"}}, "list", 8 << 20, 9), 80'000'000);

    // In a child: a decoder that recursed would crash it, not the tests.
    const int status = test::runInChild([&] {
        DiskScanner scanner = injectedScanner();
        const auto items = scanner.scanSimulators();
        return items.size() == 1 && items.front().id == devices + "/" + good ? 0 : 2;
    }, 60);
    EXPECT_EQ(status, 0);
}

// A folder on a RAM file system (whose extended attributes may be as large
// as the kernel allows, 64 KiB), removed at the end.
class ShmDir {
public:
    ShmDir()
    {
        std::string pattern = "/dev/shm/tarnwick-test-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~ShmDir()
    {
        if (!path_.empty())
            test::removeTree(path_);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// An origin list whose first array's tag holds a ' and whose innermost string
// holds the other: `levels` arrays in all for libplist.
std::string quotedTagList(int levels)
{
    std::string out = R"(<?xml version="1.0"?><plist version="1.0"><array x='>)";
    for (int i = 1; i < levels; ++i)
        out += "<array>";
    out += "<string>'</string>";
    for (int i = 0; i < levels; ++i)
        out += "</array>";
    return out + "</plist>";
}

TEST(FileInfoWhereFrom, HostileOriginListsAreRefused)
{
    struct Case {
        const char* what;
        std::string value;
        size_t expected; // entries read
    };
    const Case cases[] = {
        {"100 references to a 100-byte address", test::sharedStringList(100, 100), 100},
        // 64 KiB on disk, 1 GB once every reference is copied.
        {"32,000 references to a 32,000-byte address", test::sharedStringList(32'000, 32'000), 0},
        {"a quote in a tag hiding 4,000 levels", quotedTagList(4'000), 0},
    };
    ShmDir dir;
    if (dir.path().empty())
        GTEST_SKIP() << "no /dev/shm to hold large extended attributes";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.path() + "/file" + std::to_string(n++);
        test::writeFile(path, "content");
        if (::setxattr(path.c_str(), FileInfo::whereFromsAttribute, c.value.data(), c.value.size(), 0) != 0)
            GTEST_SKIP() << "this file system holds no " << c.value.size() << "-byte extended attribute";
        // In a child: decoding the shared case would take a gigabyte.
        const int status = test::runInChild([&] { return FileInfo::whereFrom(path).size() == c.expected ? 0 : 2; }, 60);
        EXPECT_EQ(status, 0);
    }
}

} // namespace
} // namespace tarnwick::engine
