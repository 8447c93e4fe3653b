#pragma once
#include "Tarnwick/engine/CleanItem.h"
#include "Tarnwick/engine/DiskKnowledge.h"
#include "Tarnwick/engine/HomeWalk.h"
#include "Tarnwick/platform/FileIdentity.h"
#include "Tarnwick/platform/Mounts.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tarnwick::engine::DiskKnowledge {
struct InstalledApp;
}

namespace tarnwick::engine {

class FolderMeasure;

// One scan of a home folder, created anew for every scan and run once on a
// background thread. The phases hand their results out through the three
// callbacks, all called on the scanning thread:
//   progress    – a progress text (forwarded to the UI thread in order);
//   publish     – one finished, size-ordered category list, with the identity
//                 (device, inode) that the scan recorded for each item's path
//                 and for the kept copy of each duplicate set;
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
    // Takes a callback of (category, items, identities) or of (category, items)
    // when the identities don't matter to the receiver.
    class Publish {
    public:
        using Fn = std::function<void(DiskCategory, std::vector<CleanItem>, platform::FileIdentities)>;
        Publish() = default;
        template <typename F>
            requires std::is_invocable_v<F&, DiskCategory, std::vector<CleanItem>, platform::FileIdentities>
        Publish(F fn) : fn_(std::move(fn))
        {
        }
        template <typename F>
            requires(!std::is_invocable_v<F&, DiskCategory, std::vector<CleanItem>, platform::FileIdentities>
                     && std::is_invocable_v<F&, DiskCategory, std::vector<CleanItem>>)
        Publish(F fn)
            : fn_([fn = std::move(fn)](DiskCategory category, std::vector<CleanItem> items,
                                       platform::FileIdentities) mutable { fn(category, std::move(items)); })
        {
        }
        void operator()(DiskCategory category, std::vector<CleanItem> items,
                        platform::FileIdentities identities = {}) const
        {
            if (fn_)
                fn_(category, std::move(items), std::move(identities));
        }
        explicit operator bool() const { return bool(fn_); }

    private:
        Fn fn_;
    };
    using IsCancelled = std::function<bool()>;

    // What the scan reads besides the home folder; the defaults are the
    // platform's, tests point them at fixtures.
    struct Environment {
        std::string trashFolder;                      // default: platform::trashFolder()
        // This user's Trash folders on other file systems: measured with the
        // home Trash as one Trash item, and never walked. Default: none.
        std::vector<std::string> otherTrashFolders;
        std::string xcrunPath = "/usr/bin/xcrun";     // absent on Linux: no runtimes, and no text asking for them
        std::vector<std::string> applicationsFolders; // default: "/Applications", home + "/Applications"
        double runtimeListTimeoutSeconds = 20;
        // When set, measures the known locations, the Trash, the simulator
        // devices, the walk's files (both their allocated size and their
        // length) and matched artifact folders and the duplicate comparison's
        // length check; tests inject exact sizes for the boundaries. Empty (the default): folders measure with
        // FileInfo::allocatedSize, files with the statx their phase made
        // anyway. Called from the walk's threads: it must be safe to call concurrently.
        std::function<int64_t(const std::string& path)> allocatedSize;
        // Threads of the home-folder walk (which measures matched artifact
        // folders on its own threads) and of the measurement of the known
        // locations and the Trash: 0 one per processor, 1 serial (fewer when
        // descriptors run short); the walk has more while the disk is slow
        // (see HomeWalk::run). The findings and their order are the same
        // either way; with several threads the progress texts come as the
        // threads go (as many, naming where each thread was).
        unsigned walkThreads = 0;
        // A walk's folder listing that takes this long waited for the disk
        // (see HomeWalk::run); 0 takes every disk for slow.
        std::chrono::nanoseconds slowListing = HomeWalk::defaultSlowListing;
        // The duplicate comparison begins the next size group while the groups
        // it is reading may still read fewer bytes than this (several small
        // groups keep every digest thread busy; a large one is read alone).
        // A Stop finishes the groups begun and drops the rest.
        int64_t comparisonLookaheadBytes = 256LL << 20;
        // The mount table, read when the scan begins and again whenever it
        // changes while the scan runs: mount points of network, user-space
        // and pseudo file systems are passed over without a stat by the walk,
        // every measurement (the known locations, the Trash) and the
        // duplicate comparison, and so is a mount that the table doesn't
        // name or that shows again what the walk covers.
        std::string mountInfo = "/proc/self/mountinfo";
    };

    // A matched artifact folder becomes an item from this allocated size on.
    static constexpr int64_t artifactMin = 50'000'000;

    // The walk's findings (see walkHome).
    struct WalkResult {
        std::vector<CleanItem> artifacts;      // matched artifact folders ≥ 50,000,000 bytes, walk order
        std::vector<CleanItem> installerItems; // installers and archives, walk order
        std::vector<CleanItem> largeItems;     // other large files, walk order
        // Duplicate candidates (length ≥ duplicateMin) by length in bytes, walk order.
        std::map<int64_t, std::vector<std::string>> bySize;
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

    // What the scan saw at the paths it found so far (items, kept copies).
    const platform::FileIdentities& identities() const { return identities_; }
    // Those of `items`: each item's path and each duplicate's kept copy.
    platform::FileIdentities identitiesOf(const std::vector<CleanItem>& items) const;

    // The phases, public so that tests can drive them one by one.
    std::vector<CleanItem> scanKnownLocations(); // known locations, then the Trash item
    std::vector<CleanItem> scanSimulators();     // devices, then runtimes
    WalkResult walkHome();
    // An installer, archive or large file as an item of `category`, explained by
    // its type, its download origin, its location, the installed application it
    // installs and the extracted folder beside it.
    CleanItem describeFile(const std::string& path, int64_t size, DiskCategory category,
                           std::optional<TimePoint> modified,
                           const std::vector<DiskKnowledge::InstalledApp>& installed) const;

    // An item for every copy of a set of identical files but the one that
    // stays, largest first; each item's size is what its copy occupies (its
    // allocated size). Compares the lengths that two or more candidates
    // share, longest first, polling isCancelled before each; a group begun is
    // finished. The keys must be the files' lengths in bytes (as
    // environment.allocatedSize measures them when set): a file that no longer
    // has its key's length, is no longer a regular file, or changes while it
    // is compared belongs to no set. Digests run on a few threads of its
    // own; the result is always that of comparing one file after another.
    std::vector<CleanItem> findDuplicates(const std::map<int64_t, std::vector<std::string>>& bySize);

    // SHA-256 of a file as 64 lower-case hex digits: the first MiB (and the
    // last MiB when longer than 2 MiB) when `partial`, else the whole file.
    // Absent when the path isn't a regular file (a link isn't followed) or
    // can't be opened, and for the whole file when a read fails; a failed
    // read of the partial digest only leaves its part out.
    static std::optional<std::string> hash(const std::string& path, bool partial);

    // Largest first; equal sizes keep their order (stable).
    static void sortBySize(std::vector<CleanItem>& items);

    // A folder name shown as an application name: the last part when the
    // name splits at "." into three or more non-empty parts, else unchanged.
    static std::string prettyBundleName(const std::string& folderName);
    // The "Device Name" string of the backup folder's Info.plist; absent when
    // the file is missing, not a regular file, malformed, or has no such string.
    static std::optional<std::string> backupDeviceName(const std::string& backupFolder);

    // The runtime items of a simulator runtime listing (JSON object of
    // objects); none when the text isn't of that shape. A record needs an
    // integral "sizeBytes" ≥ 1 (a whole-valued number counts), "deletable"
    // true and an identifier of letters, digits, ".", "-" and "_" that doesn't
    // start with "-", else it is skipped.
    static std::vector<CleanItem> runtimeItems(const std::string& json);
    // An internet date-time: "YYYY-MM-DDTHH:MM:SSZ" or with a "±HH:MM"
    // offset; anything else (fractional seconds included) is absent. Dates
    // beyond what the clock holds are clamped to its first or last moment.
    static std::optional<TimePoint> parseInternetDate(const std::string& text);

private:
    // Allocated sizes (environment.allocatedSize when set), measured on the
    // measuring threads; any thread may call them.
    int64_t measure(const std::string& path) const;
    std::vector<int64_t> measure(const std::vector<std::string>& paths) const;
    // The same in two steps, so that more can be begun meanwhile.
    struct PendingSizes;
    PendingSizes beginMeasure(const std::vector<std::string>& paths) const;
    std::vector<int64_t> finishMeasure(PendingSizes& pending) const;
    FolderMeasure& measuring() const; // made on first use, with walkThreads threads
    // The mount table, read from environment.mountInfo on first use and
    // watched for changes from then on.
    std::shared_ptr<const platform::MountWatch> mounts() const;
    // Whether `path` (spelled from home() or absolute) is such a mount point or lies below one.
    bool passedOver(const std::string& path) const;
    CleanItem knownLocationItem(const DiskKnowledge::PathRule& rule, const std::string& entry, int64_t size) const;
    std::vector<CleanItem> simulatorDevices() const;
    std::vector<CleanItem> simulatorRuntimes() const;

    bool cancelled() const { return isCancelled && isCancelled(); }
    void report(const std::string& text) const
    {
        if (progress_)
            progress_(text);
    }
    void emit(DiskCategory category, std::vector<CleanItem> items) const
    {
        if (publish_) {
            platform::FileIdentities identities = identitiesOf(items);
            publish_(category, std::move(items), std::move(identities));
        }
    }
    void record(const std::string& path, const platform::FileIdentity& identity) { identities_[path] = identity; }

    struct Measuring {
        std::once_flag made;
        std::shared_ptr<FolderMeasure> pool;
        std::once_flag mountsRead;
        std::shared_ptr<const platform::MountWatch> mounts;
        std::string realHome; // home() as the mount table spells it (links resolved)
    };
    std::shared_ptr<Measuring> measuring_ = std::make_shared<Measuring>();
    std::string home_;
    Options options_;
    Progress progress_;
    Publish publish_;
    platform::FileIdentities identities_;
};

} // namespace tarnwick::engine
