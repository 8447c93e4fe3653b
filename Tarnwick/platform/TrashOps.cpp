#include "Tarnwick/platform/TrashOps.h"

#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/Home.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::platform {
namespace {

std::string describe(int error) { return std::strerror(error); }

std::string parentOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string lastComponent(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isDirectory(const std::string& path)
{
    const auto st = statPath(path);
    return st && st->type == FileType::directory;
}

// mkdir -p with private modes; a link in the way is refused (ELOOP).
int makeFolders(const std::string& path)
{
    if (const auto st = statPath(path)) {
        if (st->type == FileType::directory)
            return 0;
        return st->type == FileType::symlink ? ELOOP : ENOTDIR;
    }
    if (path != "/" && path != ".") {
        if (const int error = makeFolders(parentOf(path)))
            return error;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    return isDirectory(path) ? 0 : ENOTDIR;
}

// Device of the nearest existing folder at or above `path`.
std::optional<uint64_t> deviceOfNearest(std::string path)
{
    for (;;) {
        if (const auto st = statFollow(path))
            return st->device;
        if (path == "/" || path == ".")
            return std::nullopt;
        path = parentOf(path);
    }
}

// The mount point of the file system that holds the folder `folder`.
std::string mountPointOf(std::string folder)
{
    auto st = statFollow(folder);
    if (!st)
        return folder;
    while (folder != "/") {
        const std::string up = parentOf(folder);
        const auto upSt = statFollow(up);
        if (!upSt || upSt->device != st->device)
            break;
        folder = up;
    }
    return folder;
}

struct TrashDir {
    std::string path;
    int error = 0;
};

// Chooses the Trash for an item on device `device`.
TrashDir trashFor(uint64_t device, const std::string& itemParent, const std::string& homeTrash)
{
    if (const auto st = statPath(homeTrash); st && st->type == FileType::symlink)
        return {{}, ELOOP};
    if (deviceOfNearest(homeTrash) == device) {
        if (const int error = makeFolders(homeTrash))
            return {{}, error};
        return {homeTrash, 0};
    }
    const std::string topdir = mountPointOf(itemParent);
    const std::string trash = (topdir == "/" ? std::string() : topdir) + "/.Trash-" + std::to_string(::getuid());
    if (const auto st = statPath(trash)) {
        // Someone else's folder, or a link, is not our Trash.
        if (st->type != FileType::directory || st->uid != ::getuid())
            return {{}, EPERM};
    } else if (::mkdir(trash.c_str(), 0700) != 0 && errno != EEXIST) {
        return {{}, errno};
    }
    const auto st = statPath(trash);
    if (!st || st->type != FileType::directory || st->device != device)
        return {{}, EXDEV};
    return {trash, 0};
}

std::string trashInfo(const std::string& originalPath)
{
    const QByteArray encoded = QByteArray::fromRawData(originalPath.data(), qsizetype(originalPath.size()))
                                   .toPercentEncoding("/");
    char date[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + encoded.toStdString() + "\nDeletionDate=" + date + "\n";
}

// Keeps "<name>.trashinfo" within NAME_MAX, cutting at a UTF-8 boundary.
std::string fitName(std::string name, size_t room)
{
    if (name.size() <= room)
        return name;
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    name.resize(cut);
    return name;
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

int renameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: the name was claimed through the
    // .trashinfo and checked free, so a plain rename is the best left.
    if (statPath(to))
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Removes `name` under `dirFd`; returns 0 or the first error met.
int removeAt(int dirFd, const std::string& name)
{
    if (::unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT)
        return 0;
    const int unlinkError = errno;
    if (unlinkError != EISDIR && unlinkError != EPERM)
        return unlinkError;
    FdGuard dir(openDirAt(dirFd, name.c_str()));
    if (!dir)
        return (errno == ENOTDIR || errno == ELOOP) ? unlinkError : errno;
    std::vector<DirEntry> entries;
    int first = listDir(dir.get(), entries) ? 0 : errno;
    for (const DirEntry& entry : entries) {
        const int error = removeAt(dir.get(), entry.name);
        if (error && !first)
            first = error;
    }
    if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return 0;
    return first ? first : errno;
}

} // namespace

TrashMove moveToTrash(const std::string& rawPath, const std::string& rawHomeTrash)
{
    TrashMove result;
    const std::string path = withoutTrailingSlash(rawPath);
    const std::string homeTrash = withoutTrailingSlash(rawHomeTrash);
    if (path.empty() || path == "/" || path[0] != '/') {
        result.error = describe(EINVAL);
        return result;
    }
    // The Trash itself, or a folder that holds it, can't go into it.
    if (path == homeTrash || homeTrash.starts_with(path + "/")) {
        result.error = describe(EINVAL);
        return result;
    }
    const auto item = statPath(path);
    if (!item) {
        result.error = describe(errno);
        return result;
    }
    const TrashDir trash = trashFor(item->device, parentOf(path), homeTrash);
    if (trash.error) {
        result.error = describe(trash.error);
        return result;
    }
    const std::string filesDir = trash.path + "/files";
    const std::string infoDir = trash.path + "/info";
    for (const std::string& dir : {filesDir, infoDir}) {
        if (const int error = makeFolders(dir)) {
            result.error = describe(error);
            return result;
        }
    }

    const std::string info = trashInfo(path);
    const std::string base = fitName(lastComponent(path), NAME_MAX - 20);
    for (int n = 1; n < 100000; ++n) {
        const std::string name = n == 1 ? base : base + "." + std::to_string(n);
        const std::string infoPath = infoDir + "/" + name + ".trashinfo";
        const std::string target = filesDir + "/" + name;
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            result.error = describe(errno);
            return result;
        }
        if (statPath(target)) { // an entry without its .trashinfo keeps its name
            ::close(fd);
            ::unlink(infoPath.c_str());
            continue;
        }
        const bool written = writeAll(fd, info);
        const int writeError = errno;
        if (::close(fd) != 0 || !written) {
            ::unlink(infoPath.c_str());
            result.error = describe(written ? errno : writeError);
            return result;
        }
        const int error = renameNoReplace(path, target);
        if (error == 0) {
            result.ok = true;
            result.trashedPath = target;
            return result;
        }
        ::unlink(infoPath.c_str());
        if (error != EEXIST) {
            result.error = describe(error);
            return result;
        }
    }
    result.error = describe(EEXIST);
    return result;
}

std::string removeNow(const std::string& rawPath)
{
    const std::string path = withoutTrailingSlash(rawPath);
    if (path.empty() || path == "/")
        return describe(EINVAL);
    if (!statPath(path))
        return describe(errno);
    const int error = removeAt(AT_FDCWD, path);
    return error ? describe(error) : std::string();
}

TrashEmptying emptyTrash(const std::string& trashRoot)
{
    TrashEmptying result;
    FdGuard root(openDirAt(AT_FDCWD, withoutTrailingSlash(trashRoot).c_str()));
    if (!root) {
        result.listed = (errno == ENOENT);
        return result;
    }

    std::vector<std::string> kept; // entries of files/ that stayed
    if (FdGuard files(openDirAt(root.get(), "files")); files) {
        std::vector<DirEntry> entries;
        if (!listDir(files.get(), entries)) {
            result.listed = false;
            return result;
        }
        for (const DirEntry& entry : entries) {
            if (const int error = removeAt(files.get(), entry.name)) {
                result.failures.push_back(entry.name + ": " + describe(error));
                kept.push_back(entry.name + ".trashinfo");
            }
        }
    } else if (errno != ENOENT) {
        result.listed = false;
        return result;
    }

    if (FdGuard info(openDirAt(root.get(), "info")); info) {
        std::vector<DirEntry> entries;
        if (!listDir(info.get(), entries))
            result.failures.push_back("info: " + describe(errno));
        for (const DirEntry& entry : entries) {
            if (std::find(kept.begin(), kept.end(), entry.name) != kept.end())
                continue;
            if (const int error = removeAt(info.get(), entry.name))
                result.failures.push_back(entry.name + ": " + describe(error));
        }
    } else if (errno != ENOENT) {
        result.failures.push_back("info: " + describe(errno));
    }

    if (const int error = removeAt(root.get(), "directorysizes"))
        result.failures.push_back("directorysizes: " + describe(error));
    return result;
}

} // namespace tarnwick::platform
