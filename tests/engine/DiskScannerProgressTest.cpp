// Progress texts of the parallel walk arrive as the walk goes, not when its
// findings are gathered at the end.
#include "Tarnwick/engine/DiskScanner.h"
#include "Tarnwick/engine/FileInfo.h"
#include "support/Fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace tarnwick::engine;
using namespace tarnwick::test;

// One thread measures a folder that won't finish until the texts of another
// thread's work have arrived: the texts must come while it waits.
TEST(DiskScannerProgress, TextsOfTheParallelWalkArriveWhileOtherThreadsAreBusy)
{
    TempDir dir;
    const std::string home = dir / "home";
    writeFile(home + "/a/package.json", "{}");
    makeDir(home + "/a/node_modules");
    writeFile(home + "/b/package.json", "{}");
    makeDir(home + "/b/node_modules");
    for (int i = 0; i < 2'500; ++i)
        writeFile(home + "/b/files/" + std::to_string(10'000 + i), "");

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> texts;
    bool measuredB = false, scannedB = false;
    bool waitedInVain = false;
    DiskScanner scanner(home, {}, [&](const std::string& text) {
        std::lock_guard lock(mutex);
        texts.push_back(text);
        measuredB = measuredB || text == "Measuring ~/b/node_modules";
        scannedB = scannedB || text == "Scanning ~/b/files";
        arrived.notify_all();
    }, {});
    scanner.environment.trashFolder = home + "/.local/share/Trash";
    scanner.environment.applicationsFolders = {};
    scanner.environment.walkThreads = 4;
    scanner.environment.allocatedSize = [&](const std::string& path) -> int64_t {
        if (path == home + "/a/node_modules") {
            std::unique_lock lock(mutex);
            if (!arrived.wait_for(lock, std::chrono::seconds(10), [&] { return measuredB && scannedB; }))
                waitedInVain = true;
            return 60'000'000;
        }
        return FileInfo::allocatedSize(path);
    };
    const auto result = scanner.walkHome();
    EXPECT_FALSE(waitedInVain) << "the other thread's texts came only after this one finished";
    ASSERT_EQ(result.artifacts.size(), 1u);
    EXPECT_EQ(result.artifacts[0].id, home + "/a/node_modules");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Measuring ~/a/node_modules"), 1);
}
