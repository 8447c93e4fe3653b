/*
 * Test helpers for the file system and processes. TempDir makes a private folder and removes it on
 * destruction. If removal gets past std::filesystem, removeTree walks the rest one descriptor at a
 * time. The write helpers create parent folders and make files with unique, sparse or fully
 * allocated content, and the probes report existence, allocated size and xattr support.
 * runUnprivileged and runInChild fork and wait for a child, and makeHostile plants a FIFO, a
 * listening socket or a link to /dev/zero.
 */
#include "support/Fixture.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <cstdio>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tarnwick::test {

namespace {
// The errno text is only meaningful when check runs right after the call that failed.
void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Gives back every permission below `path` so that removal can't be refused.
void openUp(const fs::path& path)
{
    // The error_code overloads ignore failures. Owner rwx is added to the root and to each real
    // directory, not to symlinks, so remove_all can list and delete inside folders a test made
    // unreadable.
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
}
} // namespace

// TMPDIR is used when set and non-empty, otherwise /tmp. mkdtemp replaces the XXXXXX in place,
// which is why it gets pattern.data().
TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarnwick-test-XXXXXX";
    check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    // The home-folder walk must see the same path the tests build, without links.
    path_ = fs::canonical(pattern).string();
    ::chmod(path_.c_str(), 0755);
}

// remove_all runs with an error_code and never throws. Whatever is left goes to removeTree.
TempDir::~TempDir()
{
    std::error_code ec;
    openUp(path_);
    fs::remove_all(path_, ec);
    if (exists(path_))
        removeTree(path_); // deeper than a path can name
}

// Trace for path/a/b/f: descend to a, then b; unlink f; go up to a and remove b; list a again,
// find it empty, go up and remove a; names is then empty, so the loop ends and rmdir removes path.
void removeTree(const std::string& path)
{
    // Down to a folder without subfolders, emptying it, then up through "..":
    // one descriptor at a time at any depth.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A path that can't be opened as a directory, a symlink included because of O_NOFOLLOW, is
    // unlinked as a file.
    if (fd < 0) {
        ::unlink(path.c_str());
        return;
    }
    std::vector<std::string> names;
    for (;;) {
        std::string sub;
        // The descriptor is duplicated because closedir closes the one fdopendir was given, and fd
        // must stay usable.
        if (DIR* dir = ::fdopendir(::dup(fd))) {
            while (dirent* e = ::readdir(dir)) {
                const std::string name = e->d_name;
                if (name == "." || name == "..")
                    continue;
                struct stat st {};
                // The first subfolder found gets 0700 so it can be opened and listed. Listing
                // stops there; every non-folder met before it has already been unlinked.
                if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
                    ::fchmodat(fd, name.c_str(), 0700, 0);
                    sub = name;
                    break;
                }
                ::unlinkat(fd, name.c_str(), 0);
            }
            ::closedir(dir);
        }
        if (!sub.empty()) {
            const int child = ::openat(fd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0)
                break; // can't go on: leave the rest
            ::close(fd);
            fd = child;
            // names holds the entry names walked down, so each emptied folder can be removed from
            // its parent after climbing back.
            names.push_back(sub);
            continue;
        }
        if (names.empty())
            break;
        // After climbing through "..", the child just emptied is removed. The loop then lists the
        // parent again to find its next subfolder.
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        if (parent < 0)
            return;
        fd = parent;
        ::unlinkat(fd, names.back().c_str(), AT_REMOVEDIR);
        names.pop_back();
    }
    ::close(fd);
    ::rmdir(path.c_str());
}

void makeParents(const std::string& path)
{
    const auto parent = fs::path(path).parent_path();
    // A bare file name has an empty parent, and no folder is created for it.
    if (!parent.empty())
        fs::create_directories(parent);
}

void makeDir(const std::string& path) { fs::create_directories(path); }

void writeFile(const std::string& path, const std::string& content)
{
    makeParents(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    check(bool(out), "open " + path);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    check(bool(out), "write " + path);
}

void writeUniqueFile(const std::string& path, int64_t bytes)
{
    static std::atomic<uint64_t> counter{0};
    // A process-wide counter added to the seed gives each call a different random first block,
    // even across files of the same size.
    std::mt19937_64 random(0x7a11u + counter.fetch_add(1));
    makeParents(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "open " + path);
    std::string block(1 << 16, '\0');
    int64_t left = bytes;
    bool first = true;
    // Only the first 64 KiB is random and the rest is 'x'. For 21,000,000 bytes that is 320 full
    // blocks of 65,536 bytes plus a final 28,480.
    while (left > 0) {
        if (first) {
            for (size_t i = 0; i + 8 <= block.size(); i += 8) {
                const uint64_t v = random();
                std::memcpy(block.data() + i, &v, 8);
            }
            first = false;
        } else {
            std::memset(block.data(), 'x', block.size());
        }
        const auto n = static_cast<size_t>(std::min<int64_t>(left, int64_t(block.size())));
        check(::write(fd, block.data(), n) == ssize_t(n), "write " + path);
        left -= int64_t(n);
    }
    ::close(fd);
}

void writeSparseFile(const std::string& path, int64_t bytes)
{
    makeParents(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "open " + path);
    // ftruncate sets the length without allocating blocks, so allocatedBytes stays near zero.
    check(::ftruncate(fd, bytes) == 0, "truncate " + path);
    ::close(fd);
}

void makeSymlink(const std::string& target, const std::string& linkPath)
{
    makeParents(linkPath);
    check(::symlink(target.c_str(), linkPath.c_str()) == 0, "symlink " + linkPath);
}

void makeHardLink(const std::string& existing, const std::string& newPath)
{
    makeParents(newPath);
    check(::link(existing.c_str(), newPath.c_str()) == 0, "link " + newPath);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path)
{
    struct stat st {};
    // lstat counts a dangling symlink as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

int64_t allocatedBytes(const std::string& path)
{
    struct stat st {};
    check(::lstat(path.c_str(), &st) == 0, "lstat " + path);
    // st_blocks counts 512-byte units whatever the file system's block size.
    return int64_t(st.st_blocks) * 512;
}

void setXattr(const std::string& path, const std::string& name, const std::string& value)
{
    check(::setxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0, "setxattr " + path);
}

bool xattrsSupported(const std::string& folder)
{
    const std::string probe = folder + "/.xattr-probe";
    writeFile(probe, "x");
    // The probe file is removed whether or not setxattr succeeded.
    const bool ok = ::setxattr(probe.c_str(), "user.tarnwick.probe", "1", 1, 0) == 0;
    ::unlink(probe.c_str());
    return ok;
}

bool isRoot() { return ::geteuid() == 0; }

int runUnprivileged(const std::vector<std::string>& argv)
{
    std::vector<std::string> full;
    // As root, the command is wrapped in setpriv to run as uid and gid 65534 with no supplementary
    // groups. execv does not search PATH, so argv[0] must be a full path.
    if (isRoot())
        full = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    full.insert(full.end(), argv.begin(), argv.end());
    std::vector<char*> raw;
    for (auto& a : full)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    // If exec fails, the child exits with 127.
    if (pid == 0) {
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A failed fork, or a child ended by a signal, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int runInChild(const std::function<int()>& body, int timeoutSeconds)
{
    // Flushing first stops buffered stdio output from being written by both parent and child.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        ::alarm(unsigned(timeoutSeconds));
        int code = 1;
        try {
            code = body();
        } catch (...) {
            code = 1;
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* hostileName(Hostile kind)
{
    switch (kind) {
    case Hostile::fifo: return "a FIFO";
    case Hostile::socket: return "a socket";
    case Hostile::linkToDevZero: return "a link to /dev/zero";
    }
    // This is reached only for a value outside the enum's cases.
    return "?";
}

void makeHostile(const std::string& path, Hostile kind)
{
    makeParents(path);
    ::unlink(path.c_str());
    switch (kind) {
    case Hostile::fifo:
        if (::mkfifo(path.c_str(), 0644) != 0)
            throw std::runtime_error("mkfifo " + path);
        break;
    case Hostile::socket: {
        // Bound at a short name (a socket's path is limited to 107 bytes), then moved into place.
        static std::atomic<int> serial{0};
        // The pid and a serial make the short path unique across processes and calls. rename then
        // moves the bound socket to the real, possibly long, path.
        const std::string shortPath =
            "/tmp/tw-sock-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, shortPath.c_str(), shortPath.size() + 1);
        ::unlink(shortPath.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::listen(fd, 1) != 0 || ::rename(shortPath.c_str(), path.c_str()) != 0)
            throw std::runtime_error("socket " + path);
        break; // left open: connecting must find a listener
    }
    case Hostile::linkToDevZero:
        makeSymlink("/dev/zero", path);
        break;
    }
}

} // namespace tarnwick::test
