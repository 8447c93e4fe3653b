#pragma once
#include "Tarnwick/platform/Mounts.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::engine {

// Measures folders as FileInfo::allocatedSize does, on a pool of threads that
// share every folder tree out between them (a large folder is measured by
// all of them at once), so that measuring many folders, or one large one,
// takes about the time of its share of the disk's work. Sums don't depend on
// the order of the work, so the results are exactly those of measuring one
// folder after another.
//
// Any number of threads may call measure at once; a caller helps with the
// work while it waits. Each thread holds a bounded number of descriptors.
class FolderMeasure {
public:
    // `threads` 0: one per processor. With 1, callers measure by themselves.
    // `mounts` (none when null) are passed over without a stat.
    explicit FolderMeasure(unsigned threads, std::shared_ptr<const platform::MountWatch> mounts = {});
    ~FolderMeasure();
    FolderMeasure(const FolderMeasure&) = delete;
    FolderMeasure& operator=(const FolderMeasure&) = delete;

    struct Job;
    // Folders being measured, begun by begin() and ended by finish(). Being
    // destroyed unfinished, it waits for its folders.
    class Measurement {
    public:
        Measurement() = default;
        Measurement(Measurement&& other) noexcept;
        Measurement& operator=(Measurement&&) = delete;
        ~Measurement();

    private:
        friend class FolderMeasure;
        FolderMeasure* pool_ = nullptr;
        std::vector<int64_t> sizes_;
        std::vector<std::unique_ptr<Job>> jobs_; // one per folder, none for anything else
    };

    // FileInfo::allocatedSize of each path, in the same order.
    std::vector<int64_t> measure(const std::vector<std::string>& paths);
    int64_t measure(const std::string& path);
    // The same in two steps: begin() hands the folders to the pool's threads
    // and returns, so that a caller can begin more while they are measured;
    // finish() helps until they are done and gives the sizes.
    Measurement begin(const std::vector<std::string>& paths);
    std::vector<int64_t> finish(Measurement& measurement);

private:
    struct Task {
        int fd;
        Job* job;
    };

    void work();
    void run(const Task& task);
    // Whether a subfolder should go to another thread: while some thread could pick it up soon.
    bool wantsWork();
    bool runOne(std::unique_lock<std::mutex>& lock); // runs a queued task, if any

    unsigned threads_ = 1;
    size_t maxOpen_ = 16; // folder descriptors each measuring thread holds at most
    std::shared_ptr<const platform::MountWatch> mounts_;
    std::mutex mutex_;
    std::condition_variable workCv_;
    std::condition_variable doneCv_;
    std::deque<Task> queue_;
    std::atomic<size_t> queued_{0}; // queue_.size(), read without the lock
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace tarnwick::engine
