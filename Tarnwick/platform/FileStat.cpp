/*
 * Reads file metadata with statx into FileStat and opens, stats and lists folders by descriptor.
 * Any path of PATH_MAX bytes or more is reached by opening the folder that holds its last
 * component, piece by piece, and then working relative to it. readRegularFile reads a bounded file
 * without blocking or following a final link, and FdGuard closes descriptors when it goes out of
 * scope.
 */
#include "Tarnwick/platform/FileStat.h"

#include "Tarnwick/platform/Dates.h"

#include <algorithm>
#include <type_traits>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarnwick::platform {

// The header's statPath hard-codes -100, and this check keeps that value equal to AT_FDCWD.
static_assert(AT_FDCWD == -100, "statPath passes AT_FDCWD as -100");

namespace {

std::optional<FileStat> statWithFlags(int dirFd, const char* name, int flags)
{
    struct statx sx {};
    // The kernel may fill only some of these fields, so each optional field below is read only
    // when stx_mask reports it.
    const unsigned mask = STATX_TYPE | STATX_BLOCKS | STATX_SIZE | STATX_MTIME | STATX_INO | STATX_NLINK | STATX_UID
        | STATX_BTIME | STATX_MNT_ID;
    if (::statx(dirFd, name, flags | AT_STATX_SYNC_AS_STAT, mask, &sx) != 0)
        return std::nullopt;
    if (!(sx.stx_mask & STATX_TYPE))
        return std::nullopt;
    FileStat st;
    switch (sx.stx_mode & S_IFMT) {
    case S_IFREG: st.type = FileType::regular; break;
    case S_IFDIR: st.type = FileType::directory; break;
    case S_IFLNK: st.type = FileType::symlink; break;
    default: st.type = FileType::other; break;
    }
    if (sx.stx_mask & STATX_BLOCKS)
        st.allocatedBytes = static_cast<int64_t>(sx.stx_blocks) * 512;
    st.sizeBytes = static_cast<int64_t>(sx.stx_size);
    if (sx.stx_mask & STATX_MTIME) {
        st.modified = clampedTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    }
    if (sx.stx_mask & STATX_BTIME)
        st.born = clampedTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    // The attribute is believed only when stx_attributes_mask says the kernel reports it at all.
    st.mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    // Major in the high 32 bits and minor in the low 32, the same packing deviceNumber uses.
    st.device = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    st.inode = sx.stx_ino;
    st.linkCount = sx.stx_nlink;
    st.uid = sx.stx_uid;
    if (sx.stx_mask & STATX_MNT_ID)
        st.mountId = sx.stx_mnt_id;
    return st;
}

// Calls `op(dirFd, name)` for `name` relative to `dirFd`; a path too long for
// one system call (PATH_MAX) is reached through the folder that holds its
// last component, opened a piece at a time.
// `failed` is the result when that folder can't be opened.
template <typename Op, typename Result = std::invoke_result_t<Op, int, const char*>>
Result atAnyLength(int dirFd, const char* name, Result failed, Op op)
{
    if (::strlen(name) < PATH_MAX)
        return op(dirFd, name);
    std::string leaf;
    const FdGuard parent(openLongParent(dirFd, name, leaf));
    if (!parent)
        return failed;
    return op(parent.get(), leaf.c_str());
}

} // namespace

// Example: "d/e" opens "d" under dirFd and sets leaf to "e"; a name without any slash opens
// dirFd's own ".".
int openLongParent(int dirFd, const std::string& path, std::string& leaf)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        leaf = path;
        return ::openat(dirFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    leaf = path.substr(slash + 1);
    // A leaf directly under "/" has "/" as its parent.
    std::string rest = slash == 0 ? "/" : path.substr(0, slash);
    int at = -1; // the piece opened last, closed when the next one is open
    int base = dirFd;
    // Each piece is resolved as one open would resolve it (links on the way
    // are followed, as they are in a short path).
    while (!rest.empty()) {
        std::string piece = rest;
        if (piece.size() >= PATH_MAX) {
            // Cuts at the last slash within the first PATH_MAX/2 bytes so that the piece fits into
            // one openat. The remainder after the cut is relative to that piece. A long run with
            // no usable slash fails.
            const auto cut = rest.rfind('/', PATH_MAX / 2);
            if (cut == std::string::npos || cut == 0)
                return -1;
            piece = rest.substr(0, cut);
            rest = rest.substr(cut + 1);
        } else {
            rest.clear();
        }
        const int fd = ::openat(base, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // The previous piece is closed only after the next one is open, because it was the base
        // the next one was opened against.
        if (at >= 0)
            ::close(at);
        if (fd < 0)
            return -1;
        at = base = fd;
    }
    return at;
}

int openAtAnyLength(int dirFd, const std::string& path, int flags)
{
    return atAnyLength(dirFd, path.c_str(), -1, [&](int fd, const char* name) { return ::openat(fd, name, flags); });
}

std::optional<FileStat> statAt(int dirFd, const char* name)
{
    return atAnyLength(dirFd, name, std::optional<FileStat>(),
                       [](int fd, const char* leaf) { return statWithFlags(fd, leaf, AT_SYMLINK_NOFOLLOW); });
}

std::optional<FileStat> statAtCached(int dirFd, const char* name)
{
    return atAnyLength(dirFd, name, std::optional<FileStat>(), [](int fd, const char* leaf) {
        // AT_STATX_SYNC_AS_STAT is zero, so DONT_SYNC decides how the call behaves.
        return statWithFlags(fd, leaf, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC);
    });
}

std::optional<FileStat> statFd(int fd)
{
    // An empty name together with AT_EMPTY_PATH stats the descriptor itself.
    return statWithFlags(fd, "", AT_EMPTY_PATH);
}

std::optional<FileStat> statFollow(const std::string& path)
{
    return atAnyLength(AT_FDCWD, path.c_str(), std::optional<FileStat>(),
                       [](int fd, const char* leaf) { return statWithFlags(fd, leaf, 0); });
}

std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes)
{
    int fd;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOFOLLOW makes a final
    // link fail the open.
    do
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    FdGuard guard(fd);
    struct stat st {};
    // The type and size are checked on the descriptor actually opened, not on the path, so a swap
    // between the open and the check is still caught.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > maxBytes)
        return std::nullopt;
    std::string data;
    data.reserve(size_t(st.st_size));
    char buffer[65536];
    for (;;) {
        // One byte beyond the cap tells a file that grew past it.
        const size_t want = std::min(sizeof buffer, maxBytes + 1 - data.size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return data;
        data.append(buffer, size_t(n));
        if (data.size() > maxBytes)
            return std::nullopt;
    }
}

int openDirAt(int dirFd, const char* name)
{
    return openAtAnyLength(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool listDir(int dirFd, std::vector<DirEntry>& out, bool rewind)
{
    // getdents64 straight into a buffer: no DIR stream, no extra descriptor.
    struct LinuxDirent64 {
        uint64_t d_ino;
        int64_t d_off;
        unsigned short d_reclen;
        unsigned char d_type;
        // the name follows, NUL-terminated
    };
    if (rewind && ::lseek(dirFd, 0, SEEK_SET) < 0)
        return false;
    // The records start with 64-bit fields, so the buffer is 8-aligned.
    alignas(8) char buffer[32768];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dirFd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (long offset = 0; offset < n;) {
            const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer + offset);
            // The offset is advanced first, so skipping "." and ".." cannot stall the loop.
            offset += d->d_reclen;
            // The name begins right after d_type, at byte 19, where the kernel puts it.
            const char* name = reinterpret_cast<const char*>(d) + offsetof(LinuxDirent64, d_type) + 1;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            DirEntry entry;
            // Entries are appended, so anything already in `out` stays in front.
            entry.name.assign(name, ::strlen(name));
            switch (d->d_type) {
            case DT_REG: entry.type = FileType::regular; break;
            case DT_DIR: entry.type = FileType::directory; break;
            case DT_LNK: entry.type = FileType::symlink; break;
            // The type is left empty and the caller has to stat the entry to learn it.
            case DT_UNKNOWN: break;
            default: entry.type = FileType::other; break;
            }
            out.push_back(std::move(entry));
        }
    }
}

FdGuard::~FdGuard()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace tarnwick::platform
