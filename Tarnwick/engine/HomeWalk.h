#pragma once
#include "Tarnwick/engine/CleanItem.h"
#include "Tarnwick/platform/FileIdentity.h"
#include "Tarnwick/platform/Mounts.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tarnwick::engine {

// A file at or above the walk's smallest size, as the walk found it.
struct WalkedFile {
    std::string path;
    int64_t size = 0;   // allocated bytes
    int64_t length = 0; // length in bytes
    std::optional<TimePoint> modified;
    uint64_t device = 0;
    uint64_t inode = 0;
    platform::FileIdentity identity; // as the walk's statx saw it
};

// A folder that matched an artifact rule and measured at least the artifact minimum.
struct WalkedArtifact {
    std::string path;
    size_t rule = 0; // index into WalkRules::artifactRules
    int64_t size = 0;
    std::optional<TimePoint> modified;
    uint64_t device = 0;
    uint64_t inode = 0;
    platform::FileIdentity identity; // as the walk's statx saw it
};

// What the walk decides by itself. Read by several threads at once, so it
// must not change while a walk runs.
struct WalkRules {
    // A folder recognised by its name and, when `markers` isn't empty, by one
    // of the marker files inside it (`markerInside`) or beside it.
    struct FolderRule {
        std::string dirName;
        std::vector<std::string> markers;
        bool markerInside = false;
    };

    std::string root;                          // the folder walked, without a trailing slash
    std::unordered_set<std::string> skipPaths; // folders never entered, by full path
    std::unordered_set<std::string> skipNames; // folders never entered, by name
    // Folders never entered, by identity (device, inode), however their path is spelled.
    std::set<std::pair<uint64_t, uint64_t>> skipFolders;
    // Mount points never looked at (network, user-space and pseudo file
    // systems: a hung one would stall the walk), found by the folder that
    // holds them; and the roots of mounts the table doesn't walk into,
    // found by their mount id (a mount made after the walk began, a bind
    // mount that shows again what the walk covers). None when null.
    std::shared_ptr<const platform::MountWatch> mounts;
    std::vector<FolderRule> artifactRules;     // tried in this order within one name
    int64_t artifactMin = 50'000'000;          // smaller matched folders are dropped
    int64_t fileMin = 0;                       // files smaller in both length and allocation are dropped
    // Replaces the allocated size of a measured folder, and both the allocated
    // size and the length of a file (tests reach exact byte boundaries with
    // it, which block allocation can't). Must be safe to call from several
    // threads. Empty: the real size.
    std::function<int64_t(const std::string& path, int64_t allocated)> sizeOf;
};

// Receives what the walk finds, in the walk's order, on one thread.
class WalkSink {
public:
    virtual ~WalkSink() = default;
    // The walk enters the folder at `path`: the entries that follow, up to the
    // matching leaveFolder, are listed by it (folders nest).
    virtual void enterFolder(const std::string& path) = 0;
    virtual void leaveFolder() = 0;
    // `count` more entries were taken from the current folder's listing.
    virtual void entries(uint64_t count) = 0;
    // A matched artifact folder is about to be measured.
    virtual void measuring(const std::string& path) = 0;
    virtual void artifact(WalkedArtifact found) = 0;
    virtual void file(WalkedFile found) = 0;
};

// Told what the walk is doing as it goes, on the walk's calling thread:
// with several threads, each thread's news arrives within a few
// milliseconds, not when its findings are replayed.
class WalkProgress {
public:
    virtual ~WalkProgress() = default;
    // Every `every`th entry the walk takes (counted over all its threads), with
    // the folder the entry lies in.
    virtual void scanning(const std::string& folder) = 0;
    // A matched artifact folder is about to be measured.
    virtual void measuringFolder(const std::string& path) = 0;
    static constexpr uint64_t every = 2'000;
};

// One depth-first walk of a folder tree in name order (byte order of the
// names, so the order is the same on every file system), with one listing per
// folder and at most one statx per entry, never following a symbolic link.
// Folders are never entered when they are skipped by path or name, are
// packages, are git repositories (a folder below the root holding "HEAD",
// "objects" and "refs"), matched an artifact rule (measured once instead,
// relative to its parent's descriptor, without entering them in the walk),
// or can't be read (statx or opening fails). No rule matches a folder
// directly inside the root: the home folder is no project. Symbolic links
// and the mount points in `mounts` are passed over, the mount points without
// a look.
//
// With more than one thread, subtrees are walked by a pool of workers and
// what they find is replayed into the sink on the calling thread in exactly
// the serial order, so every result is that of the serial walk.
class HomeWalk {
public:
    explicit HomeWalk(WalkRules rules);

    // Walks the tree into `sink`. `cancelled` is polled on the calling thread:
    // at each entry the sink is given (the walk then ends before that entry,
    // when parallel too), and when parallel also while waiting for the
    // workers (the walk then ends at some entry). Either way the sink has seen
    // exactly what the serial walk would have found before the entry where it
    // ended. Returns false when the walk was cancelled.
    // `threads` 0 picks the number of processors; 1 walks serially.
    // `progress` (none when null) hears of the walk as it goes; with one
    // thread in walk order, with several in the order the threads get there.
    //
    // A walker that lists a folder whose blocks aren't cached (the first scan
    // of the day) waits for the disk, and one request at a time per walker
    // leaves a disk that answers many at once about as fast as one mostly
    // idle. So while at least a quarter of the listings take `slowListing` or
    // longer (more for long listings), up to ioThreads(threads) walkers walk,
    // as many requests in flight; with a warm cache only `threads` do, as
    // more walkers than processors would only share them out. Results don't
    // depend on it.
    bool run(WalkSink& sink, unsigned threads, const std::function<bool()>& cancelled,
             WalkProgress* progress = nullptr,
             std::chrono::nanoseconds slowListing = defaultSlowListing) const;

    // The number of threads `threads` 0 stands for: one per processor.
    static unsigned defaultThreads();
    // Walkers enough to keep a slow disk busy for `threads` (0 as above):
    // four times as many, at most 32 (a disk gains little from more
    // requests in flight), never fewer than `threads`; one stays one.
    static unsigned ioThreads(unsigned threads);
    // A cold folder listing waits a read (a tenth of a millisecond on a fast
    // solid-state disk, milliseconds on a spinning one); a cached one of a few
    // dozen entries takes some microseconds.
    static constexpr std::chrono::nanoseconds defaultSlowListing = std::chrono::microseconds(50);

    // How many of `threads` walkers (or measurers) the descriptors this
    // process has to spare allow, and how many folder descriptors each may
    // hold per stack: fewer threads and shallower stacks when they run short.
    struct Share {
        unsigned threads;
        size_t maxOpen;
    };
    static Share shareDescriptors(unsigned threads);

private:
    WalkRules rules_;
    std::unordered_map<std::string, std::vector<size_t>> rulesByName_;
};

} // namespace tarnwick::engine
