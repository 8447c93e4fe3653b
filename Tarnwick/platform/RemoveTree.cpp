#include "Tarnwick/platform/RemoveTree.h"

#include "Tarnwick/platform/FileIdentity.h"
#include "Tarnwick/platform/FileStat.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarnwick::platform {
namespace {

// One folder on the way down: its listing is kept while the folders below it
// are removed, its descriptor only while it is one of the deepest few.
struct Frame {
    int fd = -1; // -1: closed, reopened through ".." of the folder below
    bool ownsFd = true;
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string name; // in the folder above
    std::vector<DirEntry> entries;
    size_t next = 0;
    int error = 0;
};

void keep(int& first, int error)
{
    if (error && !first)
        first = error;
}

bool identify(int fd, uint64_t& device, uint64_t& inode, bool* mountRoot = nullptr)
{
    const auto st = statFd(fd);
    if (!st)
        return false;
    device = st->device;
    inode = st->inode;
    if (mountRoot)
        *mountRoot = st->mountRoot;
    return true;
}

int openFolderAt(int dirFd, const char* name)
{
    int fd;
    do
        fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The folder of `frames[index]`, reopened as ".." of the folder below it; it
// must still be the folder listed (nothing was moved meanwhile).
int reopen(std::vector<Frame>& frames, size_t index)
{
    Frame& frame = frames[index];
    const int fd = openFolderAt(frames[index + 1].fd, "..");
    if (fd < 0)
        return errno;
    uint64_t device = 0, inode = 0;
    if (!identify(fd, device, inode) || device != frame.device || inode != frame.inode) {
        ::close(fd);
        return ESTALE;
    }
    frame.fd = fd;
    return 0;
}

void closeFrame(Frame& frame)
{
    if (frame.fd >= 0 && frame.ownsFd)
        ::close(frame.fd);
    frame.fd = -1;
}

int removeContentsOf(int dirFd, bool ownsFd)
{
    std::vector<Frame> frames;
    {
        Frame root;
        root.fd = dirFd;
        root.ownsFd = ownsFd;
        if (!identify(dirFd, root.device, root.inode))
            return errno ? errno : EIO;
        if (!listDir(dirFd, root.entries))
            root.error = errno;
        frames.push_back(std::move(root));
    }
    int open = 1;
    while (true) {
        Frame& top = frames.back();
        if (top.next < top.entries.size()) {
            const DirEntry& entry = top.entries[top.next++];
            if (entry.type != FileType::directory) {
                if (::unlinkat(top.fd, entry.name.c_str(), 0) == 0 || errno == ENOENT)
                    continue;
                if (errno != EISDIR) {
                    keep(top.error, errno);
                    continue;
                }
            }
            const int child = openFolderAt(top.fd, entry.name.c_str());
            if (child < 0) {
                // Not a folder after all (a link, a file the listing didn't type).
                if (errno == ENOTDIR || errno == ELOOP) {
                    if (::unlinkat(top.fd, entry.name.c_str(), 0) != 0 && errno != ENOENT)
                        keep(top.error, errno);
                } else if (errno != ENOENT) {
                    keep(top.error, errno);
                }
                continue;
            }
            Frame frame;
            frame.fd = child;
            frame.name = entry.name;
            bool mountRoot = false;
            if (!identify(child, frame.device, frame.inode, &mountRoot)) {
                keep(top.error, errno);
                ::close(child);
                continue;
            }
            // A mount met on the way down (one made during the removal) stays whole.
            if (mountRoot || frame.device != frames.front().device) {
                keep(top.error, holdsMountError);
                ::close(child);
                continue;
            }
            if (!listDir(child, frame.entries))
                frame.error = errno;
            frames.push_back(std::move(frame));
            // Only the deepest folders keep their descriptors.
            if (++open > removalDescriptorLimit) {
                closeFrame(frames[frames.size() - 1 - size_t(removalDescriptorLimit)]);
                --open;
            }
            continue;
        }
        if (frames.size() == 1)
            break;
        // The folder below is empty (or as empty as it gets): remove it from its parent.
        const size_t parentIndex = frames.size() - 2;
        if (frames[parentIndex].fd < 0) {
            if (const int error = reopen(frames, parentIndex)) {
                // The tree moved under us: stop rather than act elsewhere.
                int first = frames.back().error ? frames.back().error : error;
                for (Frame& frame : frames)
                    closeFrame(frame);
                return first;
            }
            ++open;
        }
        Frame child = std::move(frames.back());
        frames.pop_back();
        closeFrame(child);
        --open;
        Frame& parent = frames.back();
        keep(parent.error, child.error);
        const auto st = statAt(parent.fd, child.name.c_str());
        if (!st)
            continue;
        if (st->device != child.device || st->inode != child.inode) {
            keep(parent.error, ESTALE);
            continue;
        }
        if (::unlinkat(parent.fd, child.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            keep(parent.error, errno);
    }
    const int error = frames.front().error;
    closeFrame(frames.front());
    return error;
}

} // namespace

int removeContents(int dirFd)
{
    return removeContentsOf(dirFd, false);
}

int removeEntryAt(int parentFd, const std::string& name)
{
    if (::unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT)
        return 0;
    const int unlinkError = errno;
    if (unlinkError != EISDIR && unlinkError != EPERM)
        return unlinkError;
    const int dir = openFolderAt(parentFd, name.c_str());
    if (dir < 0)
        return (errno == ENOTDIR || errno == ELOOP) ? unlinkError : errno;
    uint64_t device = 0, inode = 0, parentDevice = 0, parentInode = 0;
    bool mountRoot = false;
    const bool known = identify(dir, device, inode, &mountRoot);
    // Another mount in the folder (a mount point, or a folder on another device) is left whole.
    if (known && (mountRoot || (identify(parentFd, parentDevice, parentInode) && device != parentDevice))) {
        ::close(dir);
        return holdsMountError;
    }
    const int error = removeContentsOf(dir, true);
    if (!known)
        return error ? error : EIO;
    const auto st = statAt(parentFd, name.c_str());
    if (!st)
        return error;
    if (st->device != device || st->inode != inode)
        return error ? error : ESTALE;
    if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return error;
    return error ? error : errno;
}

} // namespace tarnwick::platform
