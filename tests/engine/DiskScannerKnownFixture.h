#pragma once
// Fixture homes for the scanner's first phase: allocated files, property
// lists, a fake developer-tools command, and a recorder for the callbacks.
#include "Tarnwick/engine/DiskScanner.h"

#include "support/Fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick::test {

// A file whose blocks are really allocated (fallocate, no data written apart
// from a unique first block, so equal sizes are never duplicates). Returns
// the allocated bytes as the file system reports them, or -1 when this file
// system can't allocate without writing.
int64_t writeAllocatedFile(const std::string& path, int64_t bytes);

// An XML property list holding one dictionary of string values.
std::string plistOfStrings(const std::vector<std::pair<std::string, std::string>>& values);

// An executable shell script at `path`.
void writeScript(const std::string& path, const std::string& body);

// A stand-in for the developer-tools command: records its arguments in
// `argsFile` (one per line), prints `output` and exits with `status`; with
// `sleepSeconds` > 0 it then sleeps that long before exiting.
void writeFakeXcrun(const std::string& path, const std::string& argsFile, const std::string& output, int status,
                    int sleepSeconds = 0);

// A property list for a simulator device folder.
std::string devicePlist(const std::string& udid, const std::string& name, const std::string& runtime);

// Collects the scanner's progress texts with the thread each arrived on.
struct ProgressLog {
    std::mutex mutex;
    std::vector<std::string> texts;
    std::vector<std::thread::id> threads;

    engine::DiskScanner::Progress callback()
    {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex);
            texts.push_back(text);
            threads.push_back(std::this_thread::get_id());
        };
    }
};

// A scanner over `home` that reads the fake Trash and xcrun given, with sizes
// from `sizes` when not empty (paths missing there measure 0).
engine::DiskScanner makeScanner(const std::string& home, const std::string& trash, const std::string& xcrun,
                                ProgressLog* log = nullptr, const std::map<std::string, int64_t>* sizes = nullptr);

// Only the fields that tell items apart in a failure message.
std::string describe(const engine::CleanItem& item);

// A test with an empty fixture home, a Trash path and a fake developer-tools
// command that lists no runtimes. `sizes` holds injected sizes by path.
class ScanHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = dir / "Users/bob";
        trash = home + "/.local/share/Trash";
        devices = home + "/Library/Developer/CoreSimulator/Devices";
        xcrun = dir / "bin/xcrun";
        args = dir / "xcrun.args";
        makeDir(home);
        writeFakeXcrun(xcrun, args, "{}", 0);
    }

    // A folder that measures `size` through the injected sizes.
    void folder(const std::string& path, int64_t size)
    {
        makeDir(path);
        sizes[path] = size;
    }

    // A simulator device folder measured as `size`, with `plist` as its
    // device.plist (none when empty).
    void device(const std::string& name, const std::string& plist, int64_t size)
    {
        folder(devices + "/" + name, size);
        if (!plist.empty())
            writeFile(devices + "/" + name + "/device.plist", plist);
    }

    engine::DiskScanner injectedScanner(ProgressLog* log = nullptr)
    {
        return makeScanner(home, trash, xcrun, log, &sizes);
    }

    TempDir dir;
    std::string home, trash, devices, xcrun, args;
    std::map<std::string, int64_t> sizes;
};

} // namespace tarnwick::test
