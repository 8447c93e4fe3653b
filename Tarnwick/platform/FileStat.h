#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::platform {

enum class FileType { regular, directory, symlink, other };

// What one statx call tells about a directory entry, never following a link.
struct FileStat {
    FileType type = FileType::other;
    int64_t allocatedBytes = 0; // st_blocks × 512
    int64_t sizeBytes = 0;      // logical length
    std::optional<std::chrono::system_clock::time_point> modified;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t linkCount = 0;
    uint32_t uid = 0;
    // When the file was made, where the file system records it (ext4, btrfs,
    // xfs, tmpfs do): a file saved anew at a path differs in it even when the
    // file system hands out the same inode number again.
    std::optional<std::chrono::system_clock::time_point> born;
    // The root of a mount (a bind mount of a folder of the same file system
    // included, which its device number doesn't tell apart).
    bool mountRoot = false;
    // The mount it was found on (the first field of /proc/self/mountinfo); 0
    // where the kernel doesn't say.
    uint64_t mountId = 0;
};

// statx of `name` relative to the open folder `dirFd` (AT_FDCWD for a path),
// without following a final symbolic link. Absent when it can't be read.
std::optional<FileStat> statAt(int dirFd, const char* name);
inline std::optional<FileStat> statPath(const std::string& path) { return statAt(-100 /*AT_FDCWD*/, path.c_str()); }

// As statAt, but asks a network or user-space file system nothing it hasn't
// cached: a look at the root of a mount whose server hangs comes back (with
// the root's mount id), where statAt would wait for the server. Local file
// systems answer as statAt does.
std::optional<FileStat> statAtCached(int dirFd, const char* name);

// statx of an open descriptor.
std::optional<FileStat> statFd(int fd);

// As statPath, but follows a final symbolic link.
std::optional<FileStat> statFollow(const std::string& path);

// The whole content of the regular file at `path`, read without following a
// final symbolic link and without blocking: a FIFO, a socket, a device or a
// link in its place is refused (never opened for a blocking read), and so is
// a file longer than `maxBytes`. For every file read from the home folder.
std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes);

// One entry of a folder listing; `type` comes from the listing itself and is
// absent when the file system doesn't say (then statAt tells).
struct DirEntry {
    std::string name; // raw bytes, never "." or ".."
    std::optional<FileType> type;
};

// Lists the folder open at `dirFd` (the descriptor stays open and is rewound
// first, unless `rewind` is false: a descriptor just opened needn't be, and
// the walk saves a system call per folder). Returns false when reading failed
// before the end; `out` then holds what was read.
bool listDir(int dirFd, std::vector<DirEntry>& out, bool rewind = true);

// Opens `name` under `dirFd` as a folder for listing, refusing a symbolic link.
// Returns -1 on failure (errno set).
int openDirAt(int dirFd, const char* name);

// Paths of any length: a path longer than one system call takes (PATH_MAX,
// 4,096 bytes) is reached through the folder holding its last component,
// opened a piece at a time (statAt, statPath, statFollow and openDirAt do so
// by themselves).
// `openat(dirFd, path, flags)` at any length; -1 on failure.
int openAtAnyLength(int dirFd, const std::string& path, int flags);
// The folder holding `path`'s last component, opened (O_PATH) relative to
// `dirFd`, and that component in `leaf`; -1 on failure.
int openLongParent(int dirFd, const std::string& path, std::string& leaf);

// Closes a descriptor when it goes out of scope.
class FdGuard {
public:
    explicit FdGuard(int fd = -1) : fd_(fd) {}
    ~FdGuard();
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    FdGuard(FdGuard&& other) noexcept : fd_(other.release()) {}
    int get() const { return fd_; }
    int release() { int fd = fd_; fd_ = -1; return fd; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

} // namespace tarnwick::platform
