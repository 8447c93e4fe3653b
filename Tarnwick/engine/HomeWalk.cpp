#include "Tarnwick/engine/HomeWalk.h"

#include "Tarnwick/engine/FileInfo.h"
#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/FolderStack.h"
#include "Tarnwick/platform/Packages.h"
#include "Tarnwick/platform/RemovalName.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace tarnwick::engine {

using platform::DirEntry;
using platform::FdGuard;
using platform::FileType;

namespace {

using RuleIndex = std::unordered_map<std::string, std::vector<size_t>>;

// Folders nested deeper than this below the root are never handed to another
// worker; this bounds the nesting of replayed subtrees.
constexpr int maxSplitDepth = 48;

// Whether the walker stops before its next entry.
struct StopCheck {
    const std::function<bool()>* poll = nullptr; // serial walk: the caller's callback
    const std::atomic<bool>* flag = nullptr;     // worker: the run's stop flag

    bool operator()() const
    {
        if (flag)
            return flag->load(std::memory_order_relaxed);
        return poll && *poll && (*poll)();
    }
};

// Where a walker sends its news: straight to the caller's WalkProgress
// (serial), or to the run's queue, which the calling thread empties (parallel).
class ProgressOut {
public:
    virtual ~ProgressOut() = default;
    // One more entry was taken in `folder`.
    virtual void entry(const std::string& folder) = 0;
    virtual void measuring(const std::string& path) = 0;
};

// The serial walk's: counts entries itself, on the calling thread.
class DirectProgress final : public ProgressOut {
public:
    explicit DirectProgress(WalkProgress* progress) : progress_(progress) {}
    void entry(const std::string& folder) override
    {
        if (progress_ && ++count_ % WalkProgress::every == 0)
            progress_->scanning(folder);
    }
    void measuring(const std::string& path) override
    {
        if (progress_)
            progress_->measuringFolder(path);
    }

private:
    WalkProgress* progress_;
    uint64_t count_ = 0;
};

// Takes a folder off the walker's hands so that another worker walks it.
class Spawner {
public:
    virtual ~Spawner() = default;
    // Returns true when it took `fd` (the open folder at `path`).
    virtual bool spawn(FdGuard& fd, const std::string& path, int depth) = 0;
};

// Told how long each folder listing took, to learn whether the disk is slow.
class Pace {
public:
    virtual ~Pace() = default;
    virtual void listed(std::chrono::nanoseconds took, size_t entries) = 0;
};

// A folder holding "HEAD", "objects" and "refs" is a git repository.
bool isRepository(const std::vector<DirEntry>& entries)
{
    int found = 0;
    for (const DirEntry& entry : entries)
        if (entry.name == "HEAD" || entry.name == "objects" || entry.name == "refs")
            ++found;
    return found == 3;
}

std::string childPath(const std::string& folder, const std::string& name)
{
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder).append(1, '/').append(name);
    return path;
}

// The serial walk of one folder tree, iterative so that deep trees can't
// exhaust the stack, holding a bounded number of descriptors at any depth.
class FolderWalker {
public:
    FolderWalker(const WalkRules& rules, const RuleIndex& index, WalkSink& sink, StopCheck stop, Spawner* spawner,
                 ProgressOut& progress, size_t maxOpen, Pace* pace = nullptr)
        : rules_(rules), index_(index), sink_(sink), stop_(stop), spawner_(spawner), progress_(progress)
        , maxOpen_(maxOpen), pace_(pace), folders_(maxOpen)
    {
    }

    // Walks the folder open at `fd`; false when stopped before the end.
    bool walk(FdGuard fd, std::string path, int depth)
    {
        if (!folders_.start(std::move(fd)))
            return true;
        std::vector<Frame> stack;
        const auto [device, inode] = folders_.topIdentity();
        const auto top = rules_.mounts ? platform::statFd(folders_.top()) : std::nullopt;
        push(stack, std::move(path), depth, device, inode, top ? top->mountId : 0);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.entries.size()) {
                stack.pop_back();
                folders_.pop();
                sink_.leaveFolder();
                continue;
            }
            const DirEntry& entry = frame.entries[frame.next++];
            if (stop_())
                return false;
            sink_.entries(1);
            progress_.entry(frame.path);
            if (entry.type == FileType::symlink)
                continue;
            // What a removal cut short left under its private name was chosen
            // and confirmed: never a copy, a kept copy or an item of its own.
            if (platform::isRemovalName(entry.name))
                continue;
            if (frame.passOver && frame.passOver->count(entry.name))
                continue; // a mount that may hang: never looked at
            const int dirFd = folders_.top();
            if (dirFd < 0)
                continue; // the folder is gone or was replaced while it was walked
            // Asking nothing the file system hasn't cached: the root of a
            // mount made since the table was read answers even when its
            // server hangs, and is passed over unless the table walks it.
            const auto st = platform::statAtCached(dirFd, entry.name.c_str());
            // An entry that can't be read is passed over and never entered.
            if (!st || st->type == FileType::symlink)
                continue;
            if (rules_.mounts && rules_.mounts->passesOver(*st, frame.mountId))
                continue;
            if (st->type == FileType::directory)
                visitFolder(stack, dirFd, entry.name, *st);
            else
                visitFile(frame.path, entry.name, *st);
        }
        return true;
    }

private:
    struct Frame {
        Frame(std::string p, int d) : path(std::move(p)), depth(d) {}
        std::string path;
        std::vector<DirEntry> entries;
        size_t next = 0;
        int depth = 0;
        const std::unordered_set<std::string>* passOver = nullptr; // mount points in it
        uint64_t mountId = 0;                                      // the mount it is on; 0 unknown
    };

    // The folder just pushed on `folders_` (device, inode, on mount
    // `mountId`) becomes the top frame.
    void push(std::vector<Frame>& stack, std::string path, int depth, uint64_t device, uint64_t inode,
              uint64_t mountId)
    {
        Frame& frame = stack.emplace_back(std::move(path), depth);
        frame.passOver = rules_.mounts ? rules_.mounts->current().namesIn(device, inode) : nullptr;
        frame.mountId = mountId;
        // A listing that breaks off is walked as far as it was read.
        const auto start = pace_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
        platform::listDir(folders_.top(), frame.entries, false); // just opened: no rewind
        if (pace_)
            pace_->listed(std::chrono::steady_clock::now() - start, frame.entries.size());
        // A git repository under another name than ".git" (a bare one, a
        // mirror) is never entered, as ".git" isn't: deleting a file from its
        // objects corrupts it. The walk's own folder is walked whatever it holds.
        if (depth > 0 && isRepository(frame.entries))
            frame.entries.clear();
        std::sort(frame.entries.begin(), frame.entries.end(),
                  [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
        sink_.enterFolder(frame.path);
    }

    // May push a frame: the caller's references into `stack` are stale afterwards.
    void visitFolder(std::vector<Frame>& stack, int parentFd, const std::string& name, const platform::FileStat& st)
    {
        const Frame& parent = stack.back();
        if (rules_.skipNames.count(name) || platform::isPackageName(name))
            return;
        std::string path = childPath(parent.path, name);
        if (rules_.skipPaths.count(path) || rules_.skipFolders.count({st.device, st.inode}))
            return;
        // The home folder is no project: a stray build file in it must not
        // make a folder directly inside it (the user's ~/.gradle) an artifact.
        if (const auto rule = parent.depth > 0 ? matchArtifact(parentFd, name) : std::nullopt) {
            // Measured once and never entered: nothing inside it is reported.
            sink_.measuring(path);
            progress_.measuring(path);
            // On this walker's thread: with several walkers, artifact folders
            // are measured as many at once as there are threads. Relative to
            // the parent's descriptor: at any depth.
            int64_t allocated = 0;
            if (FdGuard folder(folders_.openFolder(parentFd, name.c_str())); folder)
                allocated = FileInfo::allocatedSizeBelow(std::move(folder), {}, rules_.mounts.get(), maxOpen_);
            const int64_t size = sized(path, allocated);
            if (size >= rules_.artifactMin)
                sink_.artifact({std::move(path), *rule, size, st.modified, st.device, st.inode, platform::identityOf(st)});
            return;
        }
        FdGuard child(folders_.openFolder(parentFd, name.c_str()));
        if (!child)
            return;
        const int depth = parent.depth + 1;
        if (spawner_ && spawner_->spawn(child, path, depth))
            return;
        if (!folders_.push(std::move(child), st.device, st.inode))
            return;
        push(stack, std::move(path), depth, st.device, st.inode, st.mountId);
    }

    void visitFile(const std::string& folder, const std::string& name, const platform::FileStat& st)
    {
        int64_t size = st.allocatedBytes;
        int64_t length = st.sizeBytes;
        if (rules_.sizeOf)
            size = length = rules_.sizeOf(childPath(folder, name), size);
        if (size < rules_.fileMin && length < rules_.fileMin)
            return;
        sink_.file({childPath(folder, name), size, length, st.modified, st.device, st.inode, platform::identityOf(st)});
    }

    std::optional<size_t> matchArtifact(int parentFd, const std::string& name) const
    {
        const auto found = index_.find(name);
        if (found == index_.end())
            return std::nullopt;
        for (const size_t i : found->second) {
            const auto& rule = rules_.artifactRules[i];
            if (rule.markers.empty())
                return i;
            for (const auto& marker : rule.markers) {
                const std::string relative = rule.markerInside ? name + "/" + marker : marker;
                if (::faccessat(parentFd, relative.c_str(), F_OK, 0) == 0)
                    return i;
            }
        }
        return std::nullopt;
    }

    int64_t sized(const std::string& path, int64_t allocated) const
    {
        return rules_.sizeOf ? rules_.sizeOf(path, allocated) : allocated;
    }

    const WalkRules& rules_;
    const RuleIndex& index_;
    WalkSink& sink_;
    StopCheck stop_;
    Spawner* spawner_;
    ProgressOut& progress_;
    size_t maxOpen_;
    Pace* pace_; // none in the serial walk
    platform::FolderStack folders_;
};

class ParallelRun;

// One subtree walked by a worker: what it found, recorded for the replay in
// walk order. Subtrees it handed on are placeholders in its record.
class Task final : public WalkSink, public Spawner {
public:
    Task(ParallelRun& run, FdGuard fd, std::string path, int depth)
        : run_(run), fd_(std::move(fd)), path_(std::move(path)), depth_(depth)
    {
    }

    void walk(const WalkRules& rules, const RuleIndex& index, const std::atomic<bool>& stop);
    // Replays the record into `out`; false when the subtree was cut short (then
    // `out` has seen its findings up to the cut, and nothing after it).
    bool replay(WalkSink& out);

    void enterFolder(const std::string& path) override
    {
        record(Kind::enter, strings_.size());
        strings_.push_back(path);
    }
    void leaveFolder() override { record(Kind::leave, 0); }
    void entries(uint64_t count) override
    {
        if (!events_.empty() && events_.back().kind == Kind::entries && events_.back().value < UINT32_MAX - count)
            events_.back().value += uint32_t(count);
        else
            record(Kind::entries, count);
    }
    void measuring(const std::string& path) override
    {
        record(Kind::measuring, strings_.size());
        strings_.push_back(path);
    }
    void artifact(WalkedArtifact found) override
    {
        record(Kind::artifact, artifacts_.size());
        artifacts_.push_back(std::move(found));
    }
    void file(WalkedFile found) override
    {
        record(Kind::file, files_.size());
        files_.push_back(std::move(found));
    }
    bool spawn(FdGuard& fd, const std::string& path, int depth) override;

    bool done = false; // guarded by the run's mutex
    bool cut = false;  // written before `done`

private:
    enum class Kind : uint8_t { enter, leave, entries, measuring, artifact, file, subtask };
    struct Event {
        Kind kind;
        uint32_t value; // an index, or a count of entries
    };

    void record(Kind kind, size_t value) { events_.push_back({kind, uint32_t(value)}); }

    ParallelRun& run_;
    FdGuard fd_;
    std::string path_;
    int depth_;
    std::vector<Event> events_;
    std::vector<std::string> strings_;
    std::vector<WalkedArtifact> artifacts_;
    std::vector<WalkedFile> files_;
    std::vector<std::unique_ptr<Task>> children_;
};

// A pool of workers walking subtrees, and the replay of what they found on
// the calling thread. The first `cpuThreads` workers walk whenever there is
// work; the others are started when the disk turns out slow (a warm walk
// never pays for them) and walk only while it is.
class ParallelRun final : public Pace {
public:
    ParallelRun(const WalkRules& rules, const RuleIndex& index, unsigned threads, unsigned cpuThreads, size_t maxOpen,
                std::chrono::nanoseconds slowListing, const std::function<bool()>& cancelled, WalkProgress* progress)
        : rules_(rules), index_(index), threads_(threads), cpuThreads_(std::min(cpuThreads, threads))
        , maxOpen_(maxOpen), slowListing_(slowListing), cancelled_(cancelled), progress_(progress), news_(*this)
    {
    }

    size_t maxOpen() const { return maxOpen_; }

    ~ParallelRun() { finish(); }

    bool run(FdGuard rootFd, const std::string& root, WalkSink& out)
    {
        if (cancelled_ && cancelled_())
            return false;
        root_ = std::make_unique<Task>(*this, std::move(rootFd), root, 0);
        submit(root_.get());
        {
            // Under the lock: a worker may start the extra ones meanwhile.
            std::lock_guard lock(mutex_);
            workers_.reserve(threads_);
            for (unsigned i = 0; i < cpuThreads_; ++i)
                workers_.emplace_back([this] { work(false); });
        }
        const bool complete = root_->replay(out);
        finish();
        deliverNews();
        return complete;
    }

    // What the workers report, for the calling thread to pass on.
    ProgressOut& news() { return news_; }

    // On the calling thread: passes on what the workers reported since the last call.
    void deliverNews()
    {
        if (!progress_ || !newsWaiting_.load(std::memory_order_acquire))
            return;
        std::vector<std::pair<bool, std::string>> batch;
        {
            std::lock_guard lock(newsMutex_);
            batch.swap(newsQueue_);
            newsWaiting_.store(false, std::memory_order_relaxed);
        }
        for (const auto& [measuring, path] : batch) {
            if (measuring)
                progress_->measuringFolder(path);
            else
                progress_->scanning(path);
        }
    }

    // Whether a folder should go to another worker: only while some worker could pick it up soon.
    bool wantsWork(int depth) const
    {
        return depth <= maxSplitDepth && !stop_.load(std::memory_order_relaxed)
               && queued_.load(std::memory_order_relaxed) < int(diskIsSlow() ? threads_ : cpuThreads_);
    }

    void submit(Task* task)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(task);
            queued_.fetch_add(1, std::memory_order_relaxed);
        }
        workCv_.notify_one();
        if (diskIsSlow())
            extraCv_.notify_one();
    }

    void listed(std::chrono::nanoseconds took, size_t entries) override
    {
        const bool slow = took >= slowListing_ * int64_t(1 + entries / 64);
        listings_.fetch_add(1, std::memory_order_relaxed);
        if (slow)
            slowListings_.fetch_add(1, std::memory_order_relaxed);
        if (slow && diskIsSlow() && !extrasStarted_.exchange(true))
            startExtraWorkers();
    }

    // Polls the caller's cancel flag (on the caller's thread); a cancel stops the workers too.
    bool cancelledNow()
    {
        if (!cancelled_ || !cancelled_())
            return false;
        stop_.store(true);
        return true;
    }

    // Waits until `task` is done, polling the caller's cancel flag and
    // passing on the workers' news meanwhile.
    void waitFor(const Task& task)
    {
        std::unique_lock lock(mutex_);
        while (!doneCv_.wait_for(lock, std::chrono::milliseconds(10), [&] { return task.done; })) {
            lock.unlock();
            deliverNews();
            cancelledNow();
            lock.lock();
        }
    }

private:
    // The workers' side of the news: entries counted over every worker.
    class Queue final : public ProgressOut {
    public:
        explicit Queue(ParallelRun& run) : run_(run) {}
        void entry(const std::string& folder) override
        {
            if (run_.progress_ && (run_.entries_.fetch_add(1, std::memory_order_relaxed) + 1) % WalkProgress::every == 0)
                run_.post(false, folder);
        }
        void measuring(const std::string& path) override
        {
            if (run_.progress_)
                run_.post(true, path);
        }

    private:
        ParallelRun& run_;
    };

    void post(bool measuring, const std::string& path)
    {
        std::lock_guard lock(newsMutex_);
        newsQueue_.emplace_back(measuring, path);
        newsWaiting_.store(true, std::memory_order_release);
    }

    void startExtraWorkers()
    {
        std::lock_guard lock(mutex_);
        if (shutdown_)
            return; // the workers are being joined
        try {
            while (workers_.size() < threads_)
                workers_.emplace_back([this] { work(true); });
        } catch (...) {
            // Fewer threads than hoped for: the walk only keeps fewer requests in flight.
        }
    }

    // Whether at least a quarter of the listings so far waited for the disk.
    bool diskIsSlow() const
    {
        const uint64_t listings = listings_.load(std::memory_order_relaxed);
        return listings >= 8 && slowListings_.load(std::memory_order_relaxed) * 4 >= listings;
    }

    // Stops the workers (any still busy with a cut subtree ends at its next entry) and joins them.
    void finish()
    {
        stop_.store(true);
        {
            std::lock_guard lock(mutex_);
            shutdown_ = true; // from here on no worker is started
        }
        workCv_.notify_all();
        extraCv_.notify_all();
        for (auto& worker : workers_)
            worker.join();
        workers_.clear();
    }

    void work(bool extra)
    {
        for (;;) {
            Task* task = nullptr;
            {
                std::unique_lock lock(mutex_);
                if (extra)
                    extraCv_.wait(lock, [&] { return shutdown_ || (!queue_.empty() && diskIsSlow()); });
                else
                    workCv_.wait(lock, [&] { return shutdown_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                task = queue_.front();
                queue_.pop_front();
                queued_.fetch_sub(1, std::memory_order_relaxed);
            }
            task->walk(rules_, index_, stop_);
            {
                std::lock_guard lock(mutex_);
                task->done = true;
            }
            doneCv_.notify_one();
        }
    }

    const WalkRules& rules_;
    const RuleIndex& index_;
    const unsigned threads_;    // every worker
    const unsigned cpuThreads_; // those that walk whether the disk is slow or not
    const size_t maxOpen_; // folder descriptors each walker holds at most, per stack
    const std::chrono::nanoseconds slowListing_;
    std::atomic<uint64_t> listings_{0};
    std::atomic<uint64_t> slowListings_{0};
    std::atomic<bool> extrasStarted_{false};
    const std::function<bool()>& cancelled_;
    WalkProgress* progress_;
    Queue news_;
    std::atomic<uint64_t> entries_{0};
    std::mutex newsMutex_;
    std::vector<std::pair<bool, std::string>> newsQueue_; // (measuring, path)
    std::atomic<bool> newsWaiting_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> queued_{0};
    std::mutex mutex_;
    std::condition_variable workCv_;
    std::condition_variable extraCv_; // the workers beyond cpuThreads_ wait on it
    std::condition_variable doneCv_;
    std::deque<Task*> queue_;
    bool shutdown_ = false;
    // Declared before the workers: the tasks outlive every thread that works on them.
    std::unique_ptr<Task> root_;
    std::vector<std::thread> workers_;
};

void Task::walk(const WalkRules& rules, const RuleIndex& index, const std::atomic<bool>& stop)
{
    bool finished = false;
    if (!stop.load()) {
        // Nothing may escape a worker: a failure cuts the subtree short.
        try {
            FolderWalker walker(rules, index, *this, StopCheck{nullptr, &stop}, this, run_.news(), run_.maxOpen(), &run_);
            finished = walker.walk(std::move(fd_), path_, depth_);
        } catch (...) {
            finished = false;
        }
    }
    FdGuard unused(fd_.release()); // closed now when the walk never took it
    cut = !finished;
}

bool Task::spawn(FdGuard& fd, const std::string& path, int depth)
{
    if (!run_.wantsWork(depth))
        return false;
    record(Kind::subtask, children_.size());
    children_.push_back(std::make_unique<Task>(run_, FdGuard(fd.release()), path, depth));
    run_.submit(children_.back().get());
    return true;
}

bool Task::replay(WalkSink& out)
{
    run_.waitFor(*this);
    for (const Event& event : events_) {
        switch (event.kind) {
        case Kind::enter: out.enterFolder(strings_[event.value]); break;
        case Kind::leave: out.leaveFolder(); break;
        case Kind::entries:
            run_.deliverNews();
            // Polled before each entry, as the serial walk does.
            for (uint32_t i = 0; i < event.value; ++i) {
                if (run_.cancelledNow())
                    return false;
                out.entries(1);
            }
            break;
        case Kind::measuring: out.measuring(strings_[event.value]); break;
        case Kind::artifact: out.artifact(std::move(artifacts_[event.value])); break;
        case Kind::file: out.file(std::move(files_[event.value])); break;
        case Kind::subtask:
            if (!children_[event.value]->replay(out))
                return false;
            children_[event.value].reset(); // replayed whole: its workers are done with it
            break;
        }
    }
    if (cut)
        return false;
    events_ = {};
    strings_ = {};
    artifacts_ = {};
    files_ = {};
    return true;
}

} // namespace

// When descriptors run short the walk uses fewer threads and shallower stacks
// (it reopens folders more often), so that no thread ever fails to open a
// folder and drops it. The results are the serial walk's either way.
HomeWalk::Share HomeWalk::shareDescriptors(unsigned threads)
{
    // Left for what the scan opens meanwhile (a file it describes, a list it reads).
    constexpr size_t reserve = 8;
    // Per walker besides its two stacks (its own and an artifact folder's
    // measurement): each stack's start and the folder being opened, a subtree
    // waiting for a worker, a piece of a long path.
    constexpr size_t perWalker = 6;
    constexpr size_t minOpen = 2;
    const size_t spare = platform::spareDescriptors();
    const size_t usable = spare > reserve ? spare - reserve : 0;
    const size_t most = std::max<size_t>(usable / (2 * minOpen + perWalker), 1);
    threads = unsigned(std::min<size_t>(threads, most));
    const size_t each = usable / threads;
    const size_t maxOpen = each > perWalker ? (each - perWalker) / 2 : 1;
    return {threads, std::clamp<size_t>(maxOpen, 1, platform::FolderStack::defaultMaxOpen)};
}

HomeWalk::HomeWalk(WalkRules rules) : rules_(std::move(rules))
{
    for (size_t i = 0; i < rules_.artifactRules.size(); ++i)
        rulesByName_[rules_.artifactRules[i].dirName].push_back(i);
}

unsigned HomeWalk::defaultThreads()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
}

unsigned HomeWalk::ioThreads(unsigned threads)
{
    if (threads == 0)
        threads = defaultThreads();
    return threads == 1 ? 1 : std::max(threads, std::min(4 * threads, 32u));
}

bool HomeWalk::run(WalkSink& sink, unsigned threads, const std::function<bool()>& cancelled,
                   WalkProgress* progress, std::chrono::nanoseconds slowListing) const
{
    // The root itself may be a link (a home folder reached through one); nothing below it is followed.
    FdGuard root(::open(rules_.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root)
        return true;
    if (threads == 0)
        threads = defaultThreads();
    // Every worker that may walk gets its share, the extra ones too.
    const Share share = shareDescriptors(ioThreads(threads));
    if (share.threads == 1) {
        DirectProgress direct(progress);
        FolderWalker walker(rules_, rulesByName_, sink, StopCheck{&cancelled, nullptr}, nullptr, direct, share.maxOpen);
        return walker.walk(std::move(root), rules_.root, 0);
    }
    ParallelRun run(rules_, rulesByName_, share.threads, threads, share.maxOpen, slowListing, cancelled, progress);
    return run.run(std::move(root), rules_.root, sink);
}

} // namespace tarnwick::engine
