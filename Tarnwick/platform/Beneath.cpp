/*
 * Opens a path below an open folder while refusing symbolic links and escapes. openBeneath turns
 * away absolute paths and tries openat2 with beneath-only, link-free resolution. Only when that
 * reports ENOSYS does it walk the path one component at a time with O_NOFOLLOW. The string helpers
 * split a path into components, strip a root prefix and separate the last name; the stepwise walk
 * relies on pathComponents dropping empty pieces.
 */
#include "Tarnwick/platform/Beneath.h"

#include "Tarnwick/platform/FileStat.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarnwick::platform {
namespace {

// -1 with errno ENOSYS when the kernel (or a sandbox) doesn't offer openat2.
int openat2Beneath(int rootFd, const std::string& relative, int flags)
{
#ifdef SYS_openat2
    open_how how {};
    how.flags = uint64_t(flags | O_CLOEXEC | O_NOFOLLOW);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // At most eight tries, and only while the error is EAGAIN or EINTR; after that the last error
    // stands.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how);
        if (fd >= 0)
            return int(fd);
        // EAGAIN: a rename or mount raced with the lookup; try again.
        if (errno != EAGAIN && errno != EINTR)
            break;
    }
    if (errno == EPERM || errno == E2BIG || errno == EINVAL)
        errno = ENOSYS; // filtered out by a sandbox, or flags this kernel lacks
    return -1;
#else
    (void)rootFd, (void)relative, (void)flags;
    errno = ENOSYS;
    return -1;
#endif
}

int openStepwise(int rootFd, const std::string& relative, int flags)
{
    // Works on a duplicate so the caller's rootFd is never closed; each step closes the folder it
    // leaves.
    int current = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    if (current < 0)
        return -1;
    const auto fail = [&current] {
        const int saved = errno;
        ::close(current);
        errno = saved;
        return -1;
    };
    const std::vector<std::string> names = pathComponents(relative);
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // Dots are refused with EXDEV because they could climb out of the root.
        if (name == "." || name == "..") {
            errno = EXDEV;
            return fail();
        }
        // Only the last component gets the caller's flags. Earlier ones must open as folders, so a
        // plain file midway fails with ENOTDIR.
        const int stepFlags = i + 1 == names.size() ? flags : (O_RDONLY | O_DIRECTORY);
        int fd;
        do
            fd = ::openat(current, name.c_str(), stepFlags | O_CLOEXEC | O_NOFOLLOW);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            // O_NOFOLLOW on a folder step reports a link as ENOTDIR: say ELOOP.
            if (errno == ENOTDIR) {
                const int saved = errno;
                const auto st = statAt(current, name.c_str());
                errno = st && st->type == FileType::symlink ? ELOOP : saved;
            }
            return fail();
        }
        ::close(current);
        current = fd;
    }
    return current;
}

} // namespace

int openBeneath(int rootFd, const std::string& relative, int flags)
{
    // An empty path or one made only of slashes ("/", "//") reopens the root itself; any other
    // path starting with a slash is refused.
    if (relative.empty() || relative.front() == '/') {
        if (relative.find_first_not_of('/') != std::string::npos) {
            errno = EXDEV; // absolute: not below the root
            return -1;
        }
        return ::openat(rootFd, ".", flags | O_CLOEXEC);
    }
    const int fd = openat2Beneath(rootFd, relative, flags);
    // Any openat2 error other than ENOSYS, such as ELOOP or EXDEV, is final. The stepwise walk
    // serves only kernels or sandboxes without openat2.
    if (fd >= 0 || errno != ENOSYS)
        return fd;
    return openStepwise(rootFd, relative, flags);
}

std::string relativeBelow(const std::string& root, const std::string& path)
{
    // Root "/h" gives prefix "/h/", so "/h/a/b" yields "a/b". "/h" and "/h/" fail the size check
    // and give an empty string. Root "/" keeps a single slash, so "/x" gives "x".
    const std::string prefix = root == "/" ? "/" : root + "/";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return {};
    return path.substr(prefix.size());
}

std::vector<std::string> pathComponents(const std::string& relative)
{
    std::vector<std::string> names;
    size_t start = 0;
    // Loops once past the last slash so the final piece is taken; zero-length pieces between
    // slashes are skipped.
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        if (end > start)
            names.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

void splitLast(const std::string& relative, std::string& parent, std::string& name)
{
    const auto slash = relative.rfind('/');
    if (slash == std::string::npos) {
        parent.clear();
        name = relative;
    } else {
        parent = relative.substr(0, slash);
        name = relative.substr(slash + 1);
    }
}

} // namespace tarnwick::platform
