#include "Tarnwick/platform/FolderStack.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace tarnwick::platform {

namespace {

bool outOfDescriptors() { return errno == EMFILE || errno == ENFILE; }

} // namespace

size_t spareDescriptors()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    const FdGuard dir(::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return 0; // none to spare, or no way to tell: count on none
    std::vector<DirEntry> entries;
    listDir(dir.get(), entries);
    const size_t open = entries.size(); // this listing's own descriptor included
    return limit.rlim_cur > open ? size_t(limit.rlim_cur - open) : 0;
}

FolderStack::~FolderStack()
{
    for (const Frame& frame : frames_)
        if (frame.fd >= 0)
            ::close(frame.fd);
}

bool FolderStack::start(FdGuard fd)
{
    const auto st = statFd(fd.get());
    if (!st || st->type != FileType::directory)
        return false;
    frames_.push_back({fd.release(), st->device, st->inode});
    firstOpen_ = frames_.size();
    open_ = 0;
    return true;
}

int FolderStack::openFolder(int dirFd, const char* name)
{
    // Waits up to about a second in all for descriptors to come free.
    for (int attempt = 0;; ++attempt) {
        const int fd = openDirAt(dirFd, name);
        if (fd >= 0 || !outOfDescriptors() || attempt == 200)
            return fd;
        if (attempt == 0)
            shed();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool FolderStack::push(const std::string& name)
{
    const int parent = top();
    if (parent < 0)
        return false;
    return push(FdGuard(openFolder(parent, name.c_str())));
}

bool FolderStack::push(FdGuard fd)
{
    const auto st = fd ? statFd(fd.get()) : std::nullopt;
    if (!st || st->type != FileType::directory)
        return false;
    return push(std::move(fd), st->device, st->inode);
}

bool FolderStack::push(FdGuard fd, uint64_t device, uint64_t inode)
{
    if (!fd || frames_.empty())
        return false;
    if (open_ == 0)
        firstOpen_ = frames_.size();
    frames_.push_back({fd.release(), device, inode});
    ++open_;
    // The open folders below the start are always the deepest ones: give up
    // the shallowest while there are too many.
    while (open_ > maxOpen_) {
        ::close(frames_[firstOpen_].fd);
        frames_[firstOpen_].fd = -1;
        ++firstOpen_;
        --open_;
    }
    return true;
}

void FolderStack::pop()
{
    if (frames_.empty())
        return;
    const Frame leaving = frames_.back();
    frames_.pop_back();
    const bool leavingTheStart = frames_.empty();
    if (!leavingTheStart && frames_.back().fd < 0 && leaving.fd >= 0) {
        // Back to a folder given up: its ".." is it, if it is still the same folder.
        FdGuard parent(openFolder(leaving.fd, ".."));
        const auto st = parent ? statFd(parent.get()) : std::nullopt;
        if (st && st->device == frames_.back().device && st->inode == frames_.back().inode) {
            frames_.back().fd = parent.release();
            firstOpen_ = frames_.size() - 1;
            ++open_; // the leaving folder's descriptor is counted off below
        }
    }
    if (leaving.fd >= 0) {
        ::close(leaving.fd);
        if (!leavingTheStart)
            --open_;
    }
    if (open_ == 0)
        firstOpen_ = frames_.size();
}

int FolderStack::top()
{
    return frames_.empty() ? -1 : frames_.back().fd;
}

void FolderStack::shed()
{
    // Every open folder between the start and the top.
    while (open_ > 0 && firstOpen_ + 1 < frames_.size()) {
        ::close(frames_[firstOpen_].fd);
        frames_[firstOpen_].fd = -1;
        ++firstOpen_;
        --open_;
    }
}

} // namespace tarnwick::platform
