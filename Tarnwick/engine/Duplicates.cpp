// Duplicate detection: the last phase of a scan. Candidates of one length
// are compared by a partial SHA-256 digest (first and last MiB), then
// those that agree by a full digest; in every set of identical files one copy
// stays and every other copy becomes an item.
//
// Size groups are hashed by a small pool of threads, several groups at once,
// but the scanner's thread alone polls for cancellation, sends progress texts,
// picks keepers and builds items, group by group in size order; the result is
// exactly that of comparing one file after another.
#include "Tarnwick/engine/DiskScanner.h"

#include "Tarnwick/engine/DiskKnowledge.h"
#include "Tarnwick/engine/FileInfo.h"
#include "Tarnwick/engine/Fmt.h"
#include "Tarnwick/platform/Dates.h"
#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/RemovalName.h"

#include <QRegularExpression>
#include <QString>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace tarnwick::engine {
namespace {

constexpr int64_t partialBytes = 1'048'576;   // head, and tail of a longer file
constexpr int64_t tailFromLength = 2'097'153; // a tail only beyond 2 MiB
constexpr size_t fullChunkBytes = 4'194'304;  // one read of the full pass
constexpr size_t bufferBytes = std::max(fullChunkBytes, size_t(partialBytes));

// What one look at a file showed. Two looks at a candidate must agree on its
// identity, length, modification and birth times; otherwise the file changed
// during the scan and is left out rather than reported on stale evidence.
struct Snapshot : platform::FileIdentity { // device, inode, length, modification and birth time
    int64_t allocated = 0;

    bool sameFileAs(const Snapshot& other) const { return identity() == other.identity(); }

    // What a clean checks the copy against: the file whose content was digested.
    // FileStat clamps a date beyond what the clock holds (2300), never overflowing it.
    const platform::FileIdentity& identity() const { return *this; }
};

std::optional<Snapshot> snapshotOf(const std::optional<platform::FileStat>& st)
{
    if (!st || st->type != platform::FileType::regular)
        return std::nullopt;
    return Snapshot {platform::identityOf(*st), st->allocatedBytes};
}

// A regular file at `path` itself (a symbolic link is not followed).
std::optional<Snapshot> lookAt(const std::string& path)
{
    if (path.size() < PATH_MAX)
        return snapshotOf(platform::statPath(path));
    // Deeper than one system call reaches: from the folder that holds it.
    std::string leaf;
    const platform::FdGuard parent(platform::openLongParent(AT_FDCWD, path, leaf));
    if (!parent)
        return std::nullopt;
    return snapshotOf(platform::statAt(parent.get(), leaf.c_str()));
}

std::optional<Snapshot> lookAt(int fd)
{
    return snapshotOf(platform::statFd(fd));
}

// Opens a regular file for reading without following a final link. Opened
// non-blocking so that a path that became a FIFO can't stall the scan; the
// caller refuses anything but a regular file, for which the flag is cleared.
int openForReading(const std::string& path)
{
    int fd;
    do
        fd = platform::openAtAnyLength(AT_FDCWD, path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

// Reads up to `count` bytes at `offset`; fewer only at the end of the file.
// -1 when a read fails.
int64_t readAt(int fd, char* buffer, int64_t count, int64_t offset)
{
    int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, buffer + done, size_t(count - done), offset + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) { ok_ = ctx_ && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) == 1; }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // A digest that goes on from this one's state.
    std::unique_ptr<Sha256> copy() const
    {
        auto other = std::make_unique<Sha256>();
        other->ok_ = ok_ && other->ctx_ && EVP_MD_CTX_copy_ex(other->ctx_, ctx_) == 1;
        return other;
    }

    void add(const char* data, int64_t count)
    {
        if (ok_ && count > 0)
            ok_ = EVP_DigestUpdate(ctx_, data, size_t(count)) == 1;
    }

    // 64 lower-case hex digits; absent when the digest itself failed.
    std::optional<std::string> hex()
    {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!ok_ || EVP_DigestFinal_ex(ctx_, md, &length) != 1)
            return std::nullopt;
        static constexpr char digits[] = "0123456789abcdef";
        std::string text;
        text.reserve(size_t(length) * 2);
        for (unsigned int i = 0; i < length; ++i) {
            text.push_back(digits[md[i] >> 4]);
            text.push_back(digits[md[i] & 0xf]);
        }
        return text;
    }

private:
    EVP_MD_CTX* ctx_;
    bool ok_ = false;
};

// A reusable read buffer for either pass.
struct Buffer {
    std::unique_ptr<char[]> data;
    char* get()
    {
        if (!data)
            data.reset(new char[bufferBytes]);
        return data.get();
    }
};

// One digest of one file.
struct Reading {
    std::optional<std::string> digest; // absent: not openable as a regular file, or a full read failed
    std::optional<Snapshot> seen;      // the open file as it was before reading
    bool stable = false;               // unchanged after reading, every byte read, and the path still names it
    bool wholeFile = false;            // the digest covers every byte of the file
    // Partial digest of a file longer than a MiB: the state after its first
    // MiB, from which the full digest can go on.
    std::unique_ptr<Sha256> afterHead;
};

// The partial or the full digest of `path`. A full digest given `afterHead`
// (the state after the first MiB of this unchanged file) reads on from there.
Reading readDigest(const std::string& path, bool partial, Buffer& buffer, std::unique_ptr<Sha256> afterHead = {})
{
    Reading reading;
    platform::FdGuard fd(openForReading(path));
    if (!fd)
        return reading;
    reading.seen = lookAt(fd.get());
    if (!reading.seen)
        return reading;
    const int64_t length = reading.seen->length;
    char* chunk = buffer.get();
    const bool resumed = !partial && afterHead;
    std::unique_ptr<Sha256> sha = resumed ? std::move(afterHead) : std::make_unique<Sha256>();
    bool complete = false;
    if (partial) {
        // A failed read only leaves its part out; the full pass decides.
        const int64_t head = readAt(fd.get(), chunk, partialBytes, 0);
        sha->add(chunk, head);
        if (head == partialBytes && length > partialBytes)
            reading.afterHead = sha->copy();
        if (length >= tailFromLength)
            sha->add(chunk, readAt(fd.get(), chunk, partialBytes, length - partialBytes));
        complete = head == length && length <= partialBytes;
    } else {
        int64_t offset = resumed ? partialBytes : 0;
        ::posix_fadvise(fd.get(), offset, 0, POSIX_FADV_SEQUENTIAL);
        for (;;) {
            const int64_t n = readAt(fd.get(), chunk, int64_t(fullChunkBytes), offset);
            if (n < 0)
                return reading;
            sha->add(chunk, n);
            offset += n;
            if (n < int64_t(fullChunkBytes))
                break; // the end of the file
        }
        complete = offset == length;
    }
    reading.digest = sha->hex();
    reading.wholeFile = complete;
    const auto after = lookAt(fd.get());
    const auto atPath = lookAt(path);
    reading.stable = after && after->sameFileAs(*reading.seen) && atPath && atPath->sameFileAs(*reading.seen)
        && (partial || complete);
    return reading;
}

// ---- the comparison of one size group

struct Candidate {
    std::string path;
    Snapshot seen;                         // at the start of the comparison
    int64_t size = 0;                      // what the file occupies, shown by its item
    std::optional<std::string> partialKey; // absent: in no set (unreadable or changed)
    bool partialIsWhole = false;           // the partial digest already is the full one
    std::unique_ptr<Sha256> afterHead;     // the partial digest's state after the first MiB
    std::optional<std::string> fullDigest; // absent: in no set
};

struct SizeGroup {
    int64_t length = 0;
    // Whether a path now lies on a mount that may hang: never looked at.
    const std::function<bool(const std::string&)>* passedOver = nullptr;
    std::vector<Candidate> files;
    std::vector<std::vector<size_t>> partialSets; // indices into files, each of two or more
    bool started = false;
    bool fullPass = false;
    int64_t mayRead = 0; // bytes its submitted pass and what follows may still read
    std::vector<CleanItem> items;
    platform::FileIdentities identities; // of every copy in a set, the kept one included
};

// The digests one pass of a group needs: one task per file.
struct Task {
    SizeGroup* group;
    size_t index;
};

void runTask(const Task& task, Buffer& buffer) noexcept
{
    Candidate& file = task.group->files[task.index];
    try {
        if ((*task.group->passedOver)(file.path))
            return; // in no set
        if (!task.group->fullPass) {
            Reading reading = readDigest(file.path, true, buffer);
            if (reading.digest && reading.stable && reading.seen->sameFileAs(file.seen)) {
                file.partialKey = *reading.digest + ":" + std::to_string(file.seen.length);
                file.partialIsWhole = reading.wholeFile;
                file.afterHead = std::move(reading.afterHead);
                if (reading.wholeFile)
                    file.fullDigest = reading.digest;
            }
        } else {
            // The first MiB was digested in the partial pass of this very
            // file (same identity, length and date): read on after it.
            const Reading reading = readDigest(file.path, false, buffer, std::move(file.afterHead));
            if (reading.digest && reading.stable && reading.seen->sameFileAs(file.seen))
                file.fullDigest = reading.digest;
        }
    } catch (...) {
        // Out of memory for the digest: this file belongs to no set.
    }
}

// Worker threads that run digest tasks and report each group whose tasks are
// all done. Only the owning (scanner) thread submits and waits. Without any
// worker thread (none could be started) the owner runs the tasks itself.
class DigestPool {
public:
    explicit DigestPool(unsigned threads)
    {
        for (unsigned i = 0; i < threads; ++i) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (...) {
                break;
            }
        }
    }

    ~DigestPool()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& worker : workers_)
            worker.join();
    }

    DigestPool(const DigestPool&) = delete;
    DigestPool& operator=(const DigestPool&) = delete;

    size_t threads() const { return workers_.size(); }

    // Tasks waiting or running.
    size_t backlog()
    {
        std::lock_guard lock(mutex_);
        return backlog_;
    }

    void submit(SizeGroup& group, const std::vector<Task>& tasks)
    {
        {
            std::lock_guard lock(mutex_);
            pending_[&group] += tasks.size();
            queue_.insert(queue_.end(), tasks.begin(), tasks.end());
            backlog_ += tasks.size();
        }
        wake_.notify_all();
    }

    // Waits for a group whose submitted tasks have all finished and returns
    // it; with `roomBelow` > 0, returns nullptr as soon as fewer than that
    // many tasks are queued or running (room to start another group).
    SizeGroup* next(size_t roomBelow)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!finished_.empty()) {
                SizeGroup* group = finished_.front();
                finished_.pop_front();
                return group;
            }
            if (roomBelow > 0 && backlog_ < roomBelow)
                return nullptr;
            if (workers_.empty() && !queue_.empty()) {
                const Task task = queue_.front();
                queue_.pop_front();
                lock.unlock();
                runTask(task, inlineBuffer_);
                lock.lock();
                done(task);
                continue;
            }
            done_.wait(lock);
        }
    }

private:
    void work()
    {
        Buffer buffer;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            const Task task = queue_.front();
            queue_.pop_front();
            lock.unlock();
            runTask(task, buffer);
            lock.lock();
            done(task);
            done_.notify_one();
        }
    }

    // With the lock held.
    void done(const Task& task)
    {
        --backlog_;
        if (--pending_[task.group] == 0) {
            pending_.erase(task.group);
            finished_.push_back(task.group);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_; // workers: a task or the stop
    std::condition_variable done_; // owner: a task finished
    std::deque<Task> queue_;
    std::unordered_map<SizeGroup*, size_t> pending_;
    std::deque<SizeGroup*> finished_;
    size_t backlog_ = 0;
    bool stopping_ = false;
    Buffer inlineBuffer_;
    std::vector<std::thread> workers_;
};

unsigned poolThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 8u);
}

// Collects the indices by key in order of first appearance; keeps the lists of
// two or more. `key` returns nullptr for an index that belongs to no list.
template <typename Key>
std::vector<std::vector<size_t>> setsOf(const std::vector<size_t>& indices, Key key)
{
    std::unordered_map<std::string, size_t> slot;
    std::vector<std::vector<size_t>> lists;
    for (size_t index : indices) {
        const std::string* k = key(index);
        if (!k)
            continue;
        const auto [it, fresh] = slot.try_emplace(*k, lists.size());
        if (fresh)
            lists.emplace_back();
        lists[it->second].push_back(index);
    }
    std::erase_if(lists, [](const std::vector<size_t>& list) { return list.size() < 2; });
    return lists;
}

// Lower scores stay: a short path outside Downloads and Desktop, with a name
// that doesn't look like a copy. Lengths count NFC code points.
int64_t keeperScore(const std::string& path)
{
    // One per thread: a pattern object is not to be shared between threads.
    thread_local const QRegularExpression copyLike(
        QStringLiteral(R"(\(\d+\)|copy)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QString text = QString::fromUtf8(path.data(), qsizetype(path.size())).normalized(QString::NormalizationForm_C);
    int64_t score = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!text.at(i).isLowSurrogate())
            ++score;
    if (path.find("/Downloads/") != std::string::npos)
        score += 10'000;
    if (path.find("/Desktop/") != std::string::npos)
        score += 5'000;
    const std::string name = path.substr(path.rfind('/') + 1);
    if (copyLike.match(QString::fromUtf8(name.data(), qsizetype(name.size()))).hasMatch())
        score += 20'000;
    return score;
}

std::string lowerCased(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
}

// One item for every copy of an identical set but its keeper. `set` is in
// walk order; the first of the lowest score stays.
void appendDuplicateItems(const std::string& home, const std::vector<const Candidate*>& set,
                          const std::string& digest, std::vector<CleanItem>& items)
{
    size_t keeper = 0;
    int64_t best = keeperScore(set[0]->path);
    for (size_t i = 1; i < set.size(); ++i) {
        const int64_t score = keeperScore(set[i]->path);
        if (score < best) {
            best = score;
            keeper = i;
        }
    }
    const std::string& keeperPath = set[keeper]->path;
    const DiskKnowledge::FileType type = DiskKnowledge::fileType(DiskKnowledge::pathExtension(keeperPath));
    const std::string shown = tildePath(keeperPath, home);
    const std::string kind = "Duplicate " + lowerCased(type.kind);
    const std::string what = "Byte-for-byte identical to " + shown + " (" + std::to_string(set.size())
        + " copies in total). " + type.what;
    const std::string loss = "Nothing — an identical copy stays at " + shown
        + ". (If this copy was made as a copy-on-write clone, for example with cp --reflink, the file system may "
          "share blocks and free less space.)";
    for (size_t i = 0; i < set.size(); ++i) {
        if (i == keeper)
            continue;
        const std::string& path = set[i]->path;
        CleanItem item;
        item.id = path;
        item.name = path.substr(path.rfind('/') + 1);
        item.url = path;
        item.category = DiskCategory::duplicates;
        item.size = set[i]->size;
        item.kind = kind;
        item.whatItIs = what;
        item.createdBy = "Usually a second download, a copied folder, or an export saved twice.";
        item.lossIfDeleted = loss;
        item.safety = Safety::safe;
        item.action = CleanAction::trash(path);
        item.modified = set[i]->seen.modified; // what was read, without another look by path
        item.groupID = digest;
        item.icon = std::string(DiskKnowledge::duplicateSymbol);
        item.keeperPath = keeperPath;
        items.push_back(std::move(item));
    }
}

// Starts a group: the candidates that are still regular files of the length
// the walk saw (measured by `measure` when the scanner was given one, as the
// walk was). The blocks a file occupies don't decide: identical files can
// differ in them (an attribute block, holes, delayed allocation), and they
// change as the file system writes back. A file reached by two paths (hard
// links, a folder mounted twice) is one file, not two copies: removing one
// path must never be offered as freeing a copy, so it is taken once, at its
// first path. A path that a mount which may hang now covers is not looked at,
// and one that names another file than the walk found there (`walked`: a
// mount made over it since) is not taken.
SizeGroup startGroup(int64_t length, const std::vector<std::string>& paths,
                     const std::function<int64_t(const std::string&)>& measure,
                     const std::function<bool(const std::string&)>& passedOver, const platform::FileIdentities& walked)
{
    SizeGroup group;
    group.length = length;
    group.passedOver = &passedOver;
    std::set<std::pair<uint64_t, uint64_t>> files;
    for (const std::string& path : paths) {
        if (platform::liesUnderRemovalName(path))
            continue; // left by a removal cut short: neither a copy nor a kept copy
        if (passedOver(path))
            continue;
        const auto seen = lookAt(path);
        if (!seen)
            continue; // gone since the walk
        if (const auto found = walked.find(path); found != walked.end() && !found->second.sameFile(seen->device, seen->inode))
            continue; // another file now
        const int64_t size = measure ? measure(path) : seen->allocated;
        if ((measure ? size : seen->length) != length)
            continue; // changed since the walk
        if (!files.insert({seen->device, seen->inode}).second)
            continue;
        group.files.push_back({path, *seen, size, {}, false, {}, {}});
    }
    if (group.files.size() < 2)
        group.files.clear();
    return group;
}

// The tasks of the group's next pass; none when the group is complete, its
// items then made.
std::vector<Task> advance(SizeGroup& group, const std::string& home)
{
    std::vector<Task> tasks;
    if (!group.started) {
        group.started = true;
        for (size_t i = 0; i < group.files.size(); ++i)
            tasks.push_back({&group, i});
        if (!tasks.empty())
            return tasks;
    }
    if (!group.fullPass) {
        std::vector<size_t> all(group.files.size());
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = i;
        group.partialSets = setsOf(all, [&](size_t i) { return group.files[i].partialKey ? &*group.files[i].partialKey : nullptr; });
        group.fullPass = true;
        std::vector<bool> compared(group.files.size());
        for (const auto& set : group.partialSets)
            for (size_t i : set) {
                compared[i] = true;
                if (!group.files[i].partialIsWhole)
                    tasks.push_back({&group, i});
            }
        for (size_t i = 0; i < group.files.size(); ++i)
            if (!compared[i])
                group.files[i].afterHead.reset();
        if (!tasks.empty())
            return tasks;
    }
    for (const auto& partialSet : group.partialSets) {
        const auto fullSets = setsOf(partialSet, [&](size_t i) { return group.files[i].fullDigest ? &*group.files[i].fullDigest : nullptr; });
        for (const auto& set : fullSets) {
            std::vector<const Candidate*> copies;
            for (size_t i : set) {
                copies.push_back(&group.files[i]);
                group.identities[group.files[i].path] = group.files[i].seen.identity();
            }
            appendDuplicateItems(home, copies, *group.files[set.front()].fullDigest, group.items);
        }
    }
    return tasks;
}

} // namespace

std::optional<std::string> DiskScanner::hash(const std::string& path, bool partial)
{
    try {
        Buffer buffer;
        return readDigest(path, partial, buffer).digest;
    } catch (...) {
        return std::nullopt; // no memory for the buffer or the digest
    }
}

std::vector<CleanItem> DiskScanner::findDuplicates(const std::map<int64_t, std::vector<std::string>>& bySize)
{
    std::vector<const std::pair<const int64_t, std::vector<std::string>>*> order;
    for (auto it = bySize.rbegin(); it != bySize.rend(); ++it)
        if (it->second.size() >= 2)
            order.push_back(&*it);
    if (order.empty())
        return {};

    // Declared before the pool, so that on an exception the workers have
    // stopped before the groups their tasks point into go.
    std::deque<SizeGroup> groups; // stable addresses for the tasks
    const std::function<bool(const std::string&)> mountCovers = [this](const std::string& path) {
        return passedOver(path);
    };
    DigestPool pool(poolThreads());
    // A group begins only when a digest thread is free for it, so its
    // "Comparing" text goes out as its reading begins; and only while the
    // groups being read have little left to read (by the lengths they may
    // still read in full), so a Stop, which finishes every group begun, ends
    // after the group in progress, not after a queue of large groups.
    const size_t room = std::max<size_t>(pool.threads(), 1);
    const int64_t lookahead = std::max<int64_t>(environment.comparisonLookaheadBytes, 0);
    int64_t inFlight = 0; // bytes the open groups may still read
    size_t next = 0;
    size_t open = 0;
    bool stopped = false;

    // Submits the group's next pass, or closes it when it is complete.
    const auto step = [&](SizeGroup& group) {
        const bool partialNext = !group.started;
        inFlight -= group.mayRead;
        const std::vector<Task> tasks = advance(group, home_);
        // Before the partial pass every file may be read in full; before the
        // full pass those that go on to it.
        const size_t reading = partialNext ? group.files.size() : tasks.size();
        group.mayRead = tasks.empty() ? 0 : int64_t(reading) * std::max<int64_t>(group.length, 1);
        inFlight += group.mayRead;
        if (tasks.empty())
            --open;
        else
            pool.submit(group, tasks);
    };
    const auto mayBegin = [&] { return !stopped && next < order.size() && (open == 0 || inFlight < lookahead); };

    for (;;) {
        while (mayBegin() && pool.backlog() < room) {
            if (cancelled()) {
                stopped = true;
                break;
            }
            const auto& [size, paths] = *order[next++];
            report("Comparing " + std::to_string(paths.size()) + " files of " + Fmt::bytes(size) + "…");
            groups.push_back(startGroup(size, paths, environment.allocatedSize, mountCovers, identities_));
            ++open;
            step(groups.back());
        }
        if (open == 0 && (stopped || next == order.size()))
            break;
        if (SizeGroup* finished = pool.next(mayBegin() ? room : 0))
            step(*finished);
    }

    std::vector<CleanItem> items;
    for (SizeGroup& group : groups) {
        std::move(group.items.begin(), group.items.end(), std::back_inserter(items));
        for (const auto& [path, identity] : group.identities)
            record(path, identity);
    }
    sortBySize(items);
    return items;
}

} // namespace tarnwick::engine
