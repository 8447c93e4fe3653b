/*
 * Measures the allocated size of each given path, using a pool of threads that split folder trees
 * between them. begin() stats each path, keeps a non-folder's size directly, and queues each
 * folder's open descriptor as a Task that points at a Job owned by the Measurement. Whoever runs a
 * task may queue its subfolders for others, and finish() makes the caller run queued tasks until
 * every job's pending count reaches zero. The queue and every job's fields are shared under
 * mutex_, so a Measurement must be finished before its jobs are freed.
 */
#include "Tarnwick/engine/FolderMeasure.h"

#include "Tarnwick/engine/FileInfo.h"
#include "Tarnwick/engine/HomeWalk.h"
#include "Tarnwick/platform/FileStat.h"

#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace tarnwick::engine {

// One folder being measured: its total and the tasks still running on it.
struct FolderMeasure::Job {
    int64_t bytes = 0;   // guarded by the pool's mutex
    size_t pending = 0;  // tasks queued or running
};

FolderMeasure::FolderMeasure(unsigned threads, std::shared_ptr<const platform::MountWatch> mounts)
    : mounts_(std::move(mounts))
{
    // shareDescriptors may return fewer threads than asked for when descriptors run short,
    // together with a per-thread descriptor limit.
    const HomeWalk::Share share = HomeWalk::shareDescriptors(threads == 0 ? HomeWalk::defaultThreads() : threads);
    threads_ = share.threads;
    maxOpen_ = share.maxOpen;
    // If a thread fails to start, there are fewer workers; with none, wantsWork is false and each
    // folder is measured whole by its caller.
    for (unsigned i = 1; i < threads_; ++i) { // the caller is one of them
        try {
            workers_.emplace_back([this] { work(); });
        } catch (...) {
            break;
        }
    }
}

FolderMeasure::~FolderMeasure()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    workCv_.notify_all();
    for (auto& worker : workers_)
        worker.join();
    // Queued tasks that no worker took still own open descriptors.
    for (const Task& task : queue_)
        ::close(task.fd);
}

bool FolderMeasure::wantsWork()
{
    // For example, with threads_ 4 and four tasks queued, the answer is false and the current
    // thread measures the subfolder itself.
    return !workers_.empty() && queued_.load(std::memory_order_relaxed) < threads_;
}

void FolderMeasure::run(const Task& task)
{
    int64_t bytes = 0;
    try {
        // The callback is offered each subfolder; returning true means it took the descriptor, so
        // the walk skips that subfolder.
        bytes = FileInfo::allocatedSizeBelow(platform::FdGuard(task.fd), [&](platform::FdGuard& sub) {
            if (!wantsWork())
                return false;
            {
                std::lock_guard lock(mutex_);
                // The count rises before the parent task's own decrement below, so finish() never
                // sees zero while a subtree is still queued.
                ++task.job->pending;
                queue_.push_back({sub.release(), task.job});
                queued_.store(queue_.size(), std::memory_order_relaxed);
            }
            workCv_.notify_one();
            return true;
        }, mounts_.get(), maxOpen_);
    } catch (...) {
        // Nothing escapes a worker: what this task saw is lost, the others still count.
    }
    {
        std::lock_guard lock(mutex_);
        task.job->bytes += bytes;
        --task.job->pending;
    }
    // Several callers may be waiting, each on its own jobs, so all of them are woken.
    doneCv_.notify_all();
}

bool FolderMeasure::runOne(std::unique_lock<std::mutex>& lock)
{
    if (queue_.empty())
        return false;
    // The task is copied out before it is popped.
    const Task task = queue_.front();
    queue_.pop_front();
    queued_.store(queue_.size(), std::memory_order_relaxed);
    // The lock is released while measuring, so other threads can queue and take tasks meanwhile.
    lock.unlock();
    run(task);
    lock.lock();
    return true;
}

void FolderMeasure::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // stopping_ wins over a non-empty queue; the destructor closes whatever is left.
        workCv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        runOne(lock);
    }
}

FolderMeasure::Measurement::Measurement(Measurement&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), sizes_(std::move(other.sizes_)), jobs_(std::move(other.jobs_))
{
}

FolderMeasure::Measurement::~Measurement()
{
    if (pool_)
        pool_->finish(*this); // its tasks still point at its jobs
}

std::vector<int64_t> FolderMeasure::measure(const std::vector<std::string>& paths)
{
    Measurement measurement = begin(paths);
    return finish(measurement);
}

FolderMeasure::Measurement FolderMeasure::begin(const std::vector<std::string>& paths)
{
    Measurement measurement;
    measurement.pool_ = this;
    std::vector<int64_t>& sizes = measurement.sizes_;
    std::vector<std::unique_ptr<Job>>& jobs = measurement.jobs_;
    sizes.assign(paths.size(), 0);
    jobs.resize(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        // Paths skipped here keep size 0 and no job.
        if (mounts_ && mounts_->latest().covers(paths[i]))
            continue; // a mount that may hang measures 0, unlooked at
        const auto st = platform::statPath(paths[i]);
        if (!st)
            continue;
        if (st->type != platform::FileType::directory) {
            sizes[i] = st->allocatedBytes;
            continue;
        }
        platform::FdGuard dir(platform::openDirAt(AT_FDCWD, paths[i].c_str()));
        if (!dir)
            continue;
        jobs[i] = std::make_unique<Job>();
        // This count is the root task's; run() drops it when done.
        jobs[i]->pending = 1;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({dir.release(), jobs[i].get()});
            queued_.store(queue_.size(), std::memory_order_relaxed);
        }
        workCv_.notify_one();
    }
    return measurement;
}

std::vector<int64_t> FolderMeasure::finish(Measurement& measurement)
{
    // For a finished or moved-from measurement, the sizes are returned as they stand.
    if (!measurement.pool_)
        return std::move(measurement.sizes_);
    // Cleared first, so that the destructor never finishes the measurement twice.
    measurement.pool_ = nullptr;
    std::vector<int64_t>& sizes = measurement.sizes_;
    const std::vector<std::unique_ptr<Job>>& jobs = measurement.jobs_;
    // Help until every job of this measurement is done.
    std::unique_lock lock(mutex_);
    const auto allDone = [&] {
        for (const auto& job : jobs)
            if (job && job->pending > 0)
                return false;
        return true;
    };
    while (!allDone()) {
        // With nothing queued, the remaining tasks run on other threads; each one's end wakes this
        // wait.
        if (!runOne(lock))
            doneCv_.wait(lock);
    }
    for (size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i])
            sizes[i] = jobs[i]->bytes;
    return std::move(sizes);
}

int64_t FolderMeasure::measure(const std::string& path)
{
    return measure(std::vector<std::string>{path}).front();
}

} // namespace tarnwick::engine
