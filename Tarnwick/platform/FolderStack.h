#pragma once
#include "Tarnwick/platform/FileStat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::platform {

// The folders from a starting folder down to the one being worked in, for
// walks and measurements at any depth with a bounded number of open
// descriptors. Only the deepest `maxOpen` folders (and the start) are held
// open; a folder whose descriptor was given up is opened again through ".."
// of the folder below it when the walk comes back to it, and only when it is
// still the same folder (device and inode), so nothing is reached through a
// link or a folder moved meanwhile. When the process runs short of
// descriptors, opening gives up every descriptor it can and waits briefly for
// others to do the same before it fails.
//
// One thread uses one stack.
class FolderStack {
public:
    static constexpr size_t defaultMaxOpen = 16;

    explicit FolderStack(size_t maxOpen = defaultMaxOpen) : maxOpen_(maxOpen < 1 ? 1 : maxOpen) {}
    ~FolderStack();
    FolderStack(const FolderStack&) = delete;
    FolderStack& operator=(const FolderStack&) = delete;

    // Starts at the folder open at `fd` (taken over); false when it can't be read.
    bool start(FdGuard fd);
    // Opens the folder `name` inside the top folder, never through a symbolic
    // link, and makes it the top; false (nothing pushed) when it can't be opened.
    bool push(const std::string& name);
    // The same with the folder already open at `fd` (taken over), which must
    // be a folder inside the top folder; its identity is read from it, or
    // taken as given (as statAt saw the entry: should the entry have been
    // replaced between the two looks, the folder is only never reopened).
    bool push(FdGuard fd);
    bool push(FdGuard fd, uint64_t device, uint64_t inode);
    // Leaves the top folder.
    void pop();

    // The top folder's descriptor, opened again when it was given up; -1 when
    // that fails (the folder is gone or is another folder now).
    int top();
    // The top folder's identity (device, inode), as it was when pushed.
    std::pair<uint64_t, uint64_t> topIdentity() const
    {
        return frames_.empty() ? std::pair<uint64_t, uint64_t>{} : std::pair{frames_.back().device, frames_.back().inode};
    }
    size_t size() const { return frames_.size(); }
    bool empty() const { return frames_.empty(); }

    // Opens `name` inside `dirFd` as a folder (never through a link), giving
    // up this stack's spare descriptors and retrying when the process has
    // run short of them. -1 on failure.
    int openFolder(int dirFd, const char* name);

private:
    struct Frame {
        int fd = -1;
        uint64_t device = 0;
        uint64_t inode = 0;
    };

    void shed(); // gives up every descriptor but the start's and the top's

    size_t maxOpen_;
    size_t open_ = 0;      // descriptors held below the start
    size_t firstOpen_ = 0; // the frames open below the start are [firstOpen_, size)
    std::vector<Frame> frames_;
};

// How many more descriptors this process may open now: its limit
// (RLIMIT_NOFILE) less those open. For sharing them out between threads
// before a walk starts.
size_t spareDescriptors();

} // namespace tarnwick::platform
