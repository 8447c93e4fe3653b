#pragma once
#include "Tarnwick/engine/CleanItem.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::engine {

// One scan of a home folder, created anew for every scan and run once on a
// background thread. The phases hand their results out through the three
// callbacks, all called on the scanning thread:
//   progress    – a progress text (forwarded to the UI thread in order);
//   publish     – one finished, size-ordered category list;
//   isCancelled – polled before each known location, at each entry of the walk
//                 and before each size group of the duplicate comparison; it must
//                 be safe to call while another thread sets the flag it reads.
// The scanner reads nothing back from the callbacks and keeps nothing after run().
//
// The implementation is split by phase: DiskScanner.cpp (known locations, the
// Trash, simulators, size order), DiskScannerWalk.cpp (the home-folder walk
// and file descriptions), Duplicates.cpp (duplicate detection), DiskScannerRun.cpp
// (the run sequence).
class DiskScanner {
public:
    // Size thresholds in bytes.
    struct Options {
        int64_t largeFileMin = 200'000'000;
        int64_t archiveMin = 20'000'000;
        int64_t duplicateMin = 20'000'000;
    };

    using Progress = std::function<void(const std::string& text)>;
    using Publish = std::function<void(DiskCategory category, std::vector<CleanItem> items)>;
    using IsCancelled = std::function<bool()>;

    // What the scan reads besides the home folder; the defaults are the
    // platform's, tests point them at fixtures.
    struct Environment {
        std::string trashFolder;                      // default: platform::trashFolder()
        std::string xcrunPath = "/usr/bin/xcrun";     // absent on Linux: no runtimes
        std::vector<std::string> applicationsFolders; // default: "/Applications", home + "/Applications"
        double runtimeListTimeoutSeconds = 20;
    };

    // The walk's findings (see walkHome).
    struct WalkResult {
        std::vector<CleanItem> artifacts;      // matched artifact folders ≥ 50,000,000 bytes, walk order
        std::vector<CleanItem> installerItems; // installers and archives, walk order
        std::vector<CleanItem> largeItems;     // other large files, walk order
        std::map<int64_t, std::vector<std::string>> bySize; // duplicate candidates by allocated size, walk order
    };

    // `home` is the folder to scan, without a trailing slash.
    DiskScanner(std::string home, Options options, Progress progress, Publish publish,
                IsCancelled isCancelled = {});

    const std::string& home() const { return home_; }
    const Options& options() const { return options_; }

    // Replaceable after construction; by default never cancelled.
    IsCancelled isCancelled;
    Environment environment;

    // The whole scan: five publications (rebuildable twice, installers, large,
    // duplicates), also after a cancellation.
    void run();

    // The phases, public so that tests can drive them one by one.
    std::vector<CleanItem> scanKnownLocations(); // known locations, then the Trash item
    std::vector<CleanItem> scanSimulators();     // devices, then runtimes
    WalkResult walkHome();
    std::vector<CleanItem> findDuplicates(const std::map<int64_t, std::vector<std::string>>& bySize);

    // SHA-256 of a file as 64 lower-case hex digits: the first MiB (and the
    // last MiB when longer than 2 MiB) when `partial`, else the whole file.
    // Absent when the file can't be read.
    static std::optional<std::string> hash(const std::string& path, bool partial);

    // Largest first; equal sizes keep their order (stable).
    static void sortBySize(std::vector<CleanItem>& items);

    static std::string prettyBundleName(const std::string& folderName);
    static std::optional<std::string> backupDeviceName(const std::string& backupFolder);

private:
    bool cancelled() const { return isCancelled && isCancelled(); }
    void report(const std::string& text) const
    {
        if (progress_)
            progress_(text);
    }
    void emit(DiskCategory category, std::vector<CleanItem> items) const
    {
        if (publish_)
            publish_(category, std::move(items));
    }

    std::string home_;
    Options options_;
    Progress progress_;
    Publish publish_;
};

} // namespace tarnwick::engine
