#include "Tarnwick/platform/TrashOps.h"

#include "Tarnwick/platform/Beneath.h"
#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/Home.h"
#include "Tarnwick/platform/Mounts.h"
#include "Tarnwick/platform/RemovalName.h"
#include "Tarnwick/platform/RemoveTree.h"
#include "Tarnwick/platform/Trash.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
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

std::string describe(int error) { return error == holdsMountError ? holdsMountText : std::strerror(error); }

std::string parentOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool isDirectory(const std::string& path)
{
    const auto st = statPath(path);
    return st && st->type == FileType::directory;
}

// mkdir -p with private modes. The folder `base` (the home folder as given)
// and those above it may be reached through links, as systems that keep
// /home elsewhere link it; a link below `base` is refused (ELOOP).
int makeFolders(const std::string& path, const std::string& base)
{
    const bool atOrAboveBase = path == base || base.starts_with(path == "/" ? path : path + "/");
    if (const auto st = atOrAboveBase ? statFollow(path) : statPath(path)) {
        if (st->type == FileType::directory)
            return 0;
        return st->type == FileType::symlink ? ELOOP : ENOTDIR;
    }
    if (path != "/" && path != ".") {
        if (const int error = makeFolders(parentOf(path), base))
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

// The path of the folder open at `fd`, as the kernel knows it.
std::string pathOfFd(int fd)
{
    char buffer[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer, PATH_MAX);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// The real path of the nearest existing folder at or above `path`.
std::string realNearest(std::string path)
{
    for (;;) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string found = real;
            std::free(real);
            return found;
        }
        if (path == "/" || path == ".")
            return {};
        path = parentOf(path);
    }
}

struct TrashDir {
    std::string path;
    std::string topdir; // empty for the home Trash
    int error = 0;
    std::string text;   // a description of our own instead of `error`
};

// Chooses the Trash for an item on device `device` whose parent folder is
// really at `realParent`: by the mount that holds it, since nothing can be
// renamed from one mount into another, even of the same file system. The
// home Trash is made below `home`, which may itself be reached through links.
TrashDir trashFor(uint64_t device, const std::string& realParent, const std::string& homeTrash,
                  const std::string& home)
{
    if (const auto st = statPath(homeTrash); st && st->type == FileType::symlink)
        return {{}, {}, ELOOP, {}};
    const std::vector<MountPoint> mounts = readMountTable();
    const auto holding = mountHolding(realParent, mounts);
    const auto homeMount = mountHolding(realNearest(homeTrash), mounts);
    if (deviceOfNearest(homeTrash) == device && (!holding || !homeMount || holding->path == homeMount->path)) {
        if (const int error = makeFolders(homeTrash, home))
            return {{}, {}, error, {}};
        return {homeTrash, {}, 0, {}};
    }
    // Only a local file system's Trash, which the Trash item measures and empties.
    std::optional<std::string> topdir;
    if (holding && isLocalFileSystem(holding->type))
        topdir = holding->path;
    if (!topdir)
        return {{}, {}, 0, noTrashText};
    const std::string trash = (*topdir == "/" ? std::string() : *topdir) + "/.Trash-" + std::to_string(::getuid());
    if (const auto st = statPath(trash)) {
        // Someone else's folder, or a link, is not our Trash.
        if (st->type != FileType::directory || st->uid != ::getuid())
            return {{}, {}, EPERM, {}};
    } else if (::mkdir(trash.c_str(), 0700) != 0 && errno != EEXIST) {
        return {{}, {}, errno, {}};
    }
    const auto st = statPath(trash);
    if (!st || st->type != FileType::directory || st->device != device)
        return {{}, {}, EXDEV, {}};
    return {trash, *topdir, 0, {}};
}

std::string trashInfo(const std::string& shownPath)
{
    const QByteArray encoded = QByteArray::fromRawData(shownPath.data(), qsizetype(shownPath.size()))
                                   .toPercentEncoding("/");
    char date[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + encoded.toStdString() + "\nDeletionDate=" + date + "\n";
}

bool isUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toUtf8() == QByteArray::fromStdString(text);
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

int renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to)
{
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: the name was claimed through the
    // .trashinfo and checked free, so a plain rename is the best left.
    if (statAt(toDir, to.c_str()))
        return EEXIST;
    return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? 0 : errno;
}

// The text for an entry that isn't what the scan saw; null when it is.
const char* mismatchText(IdentityMatch match)
{
    switch (match) {
    case IdentityMatch::same: return nullptr;
    case IdentityMatch::changed: return changedText;
    case IdentityMatch::replaced: break;
    }
    return replacedText;
}

std::string childOf(const std::string& folder, const std::string& name)
{
    return (folder == "/" ? "" : folder) + "/" + name;
}

// The target's parent folder, opened without following links, and the entry
// in it, checked against the identity the scan recorded.
struct Resolved {
    std::optional<FdGuard> parent;
    std::string name;
    FileStat st;
    std::string error; // set when nothing may be done
};

// Renames `name` in the folder at `dirFd` to a new hidden name of this
// process's own, never replacing anything; returns 0 or the errno value.
int claimPrivateName(int dirFd, const std::string& name, std::string& privateName)
{
    static std::atomic<uint64_t> counter {0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        privateName = removalName(thisRemovalRun(), ++counter);
        const int error = renameNoReplace(dirFd, name, dirFd, privateName);
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

// Whether a component of `relative` below the folder at `rootFd` is a symbolic link.
bool linkOnTheWay(int rootFd, const std::string& relative)
{
    int current = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    bool link = false;
    for (const std::string& name : pathComponents(relative)) {
        if (current < 0)
            break;
        const auto st = statAt(current, name.c_str());
        if (!st || st->type != FileType::directory) {
            link = st && st->type == FileType::symlink;
            break;
        }
        const int next = openDirAt(current, name.c_str());
        ::close(current);
        current = next;
    }
    if (current >= 0)
        ::close(current);
    return link;
}

Resolved resolve(const CleanTarget& target)
{
    Resolved r;
    const std::string root = withoutTrailingSlash(target.root);
    const std::string path = withoutTrailingSlash(target.path);
    const std::string relative = relativeBelow(root, path);
    if (relative.empty() || root.empty()) {
        r.error = notBelowRootText;
        return r;
    }
    if (!target.identity) {
        r.error = unrecordedText;
        return r;
    }
    // The root itself may be reached through a link (a home folder that is one).
    const FdGuard rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd) {
        r.error = describe(errno);
        return r;
    }
    std::string parentRelative;
    splitLast(relative, parentRelative, r.name);
    if (r.name.empty() || r.name == "." || r.name == "..") {
        r.error = notBelowRootText;
        return r;
    }
    FdGuard parent(openBeneath(rootFd.get(), parentRelative, O_RDONLY | O_DIRECTORY));
    if (!parent) {
        const int error = errno;
        r.error = describe(error);
        if (error == ELOOP || error == EXDEV)
            r.error = linkOnTheWayText;
        else if (error == ENOTDIR)
            r.error = linkOnTheWay(rootFd.get(), parentRelative) ? linkOnTheWayText : replacedText;
        return r;
    }
    const auto st = statAt(parent.get(), r.name.c_str());
    if (!st) {
        r.error = describe(errno);
        return r;
    }
    // A mount point, or a folder with one inside, is never removed or moved:
    // what is mounted there isn't part of the item.
    const auto parentSt = statFd(parent.get());
    if (st->mountRoot || !parentSt || parentSt->device != st->device
        || (st->type == FileType::directory && holdsMountPoint(childOf(pathOfFd(parent.get()), r.name), readMountTable()))) {
        r.error = holdsMountText;
        return r;
    }
    if (const char* text = mismatchText(matchIdentity(*target.identity, *st))) {
        r.error = text;
        return r;
    }
    r.st = *st;
    r.parent.emplace(parent.release());
    return r;
}

// A target for whatever is at `path` now (the older path-only forms).
CleanTarget currentTarget(const std::string& rawPath, std::string& error)
{
    const std::string path = withoutTrailingSlash(rawPath);
    CleanTarget target {parentOf(path), path, std::nullopt};
    if (path.empty() || path == "/" || path[0] != '/') {
        error = describe(EINVAL);
        return target;
    }
    if (const auto st = statPath(path))
        target.identity = identityOf(*st);
    else
        error = describe(errno);
    return target;
}

} // namespace

std::string trashedName(const std::string& name)
{
    // Room for ".<n>" (up to five digits) and ".trashinfo".
    constexpr size_t room = NAME_MAX - 6 - 10;
    if (name.size() <= room)
        return name;
    std::string cut = name.substr(0, room);
    if (isUtf8(name)) {
        // Cut at a character boundary, so the name stays readable.
        size_t end = room;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            --end;
        cut = name.substr(0, end);
    }
    return cut;
}

TrashMove moveToTrash(const CleanTarget& target, const std::string& rawHomeTrash)
{
    TrashMove result;
    const std::string homeTrash = withoutTrailingSlash(rawHomeTrash);
    const std::string path = withoutTrailingSlash(target.path);
    // The Trash itself, or a folder that holds it, can't go into it.
    if (path == homeTrash || homeTrash.starts_with(path + "/")) {
        result.error = describe(EINVAL);
        return result;
    }
    Resolved item = resolve(target);
    if (!item.error.empty()) {
        result.error = item.error;
        return result;
    }
    const std::string realParent = pathOfFd(item.parent->get());
    const TrashDir trash = trashFor(item.st.device, realParent, homeTrash, withoutTrailingSlash(target.root));
    if (trash.error || !trash.text.empty()) {
        result.error = trash.text.empty() ? describe(trash.error) : trash.text;
        return result;
    }
    const FdGuard trashFd(::open(trash.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!trashFd) {
        result.error = describe(errno);
        return result;
    }
    for (const char* dir : {"files", "info"}) {
        if (::mkdirat(trashFd.get(), dir, 0700) != 0 && errno != EEXIST) {
            result.error = describe(errno);
            return result;
        }
    }
    const FdGuard filesFd(openDirAt(trashFd.get(), "files"));
    const FdGuard infoFd(openDirAt(trashFd.get(), "info"));
    if (!filesFd || !infoFd) {
        result.error = describe(errno);
        return result;
    }

    // In a $topdir Trash the original place is said relative to $topdir.
    std::string shown = path;
    if (!trash.topdir.empty()) {
        const std::string realPath = (realParent == "/" ? "" : realParent) + "/" + item.name;
        const std::string below = relativeBelow(trash.topdir, realPath);
        if (!below.empty())
            shown = below;
    }
    const std::string info = trashInfo(shown);
    const std::string base = trashedName(item.name);
    for (int n = 1; n < 100000; ++n) {
        const std::string name = n == 1 ? base : base + "." + std::to_string(n);
        const std::string infoName = name + ".trashinfo";
        const int fd = ::openat(infoFd.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            result.error = describe(errno);
            return result;
        }
        if (statAt(filesFd.get(), name.c_str())) { // an entry without its .trashinfo keeps its name
            ::close(fd);
            ::unlinkat(infoFd.get(), infoName.c_str(), 0);
            continue;
        }
        const bool written = writeAll(fd, info);
        const int writeError = errno;
        if (::close(fd) != 0 || !written) {
            ::unlinkat(infoFd.get(), infoName.c_str(), 0);
            result.error = describe(written ? errno : writeError);
            return result;
        }
        const int error = renameNoReplace(item.parent->get(), item.name, filesFd.get(), name);
        if (error == 0) {
            // What went must be what the scan found; otherwise it goes back.
            const auto moved = statAt(filesFd.get(), name.c_str());
            const IdentityMatch match = moved ? matchIdentity(*target.identity, *moved) : IdentityMatch::replaced;
            if (match != IdentityMatch::same) {
                if (renameNoReplace(filesFd.get(), name, item.parent->get(), item.name) == 0)
                    ::unlinkat(infoFd.get(), infoName.c_str(), 0);
                result.error = mismatchText(match);
                return result;
            }
            result.ok = true;
            result.trashedPath = trash.path + "/files/" + name;
            result.trashFolder = trash.path;
            return result;
        }
        ::unlinkat(infoFd.get(), infoName.c_str(), 0);
        if (error != EEXIST) {
            result.error = describe(error);
            return result;
        }
    }
    result.error = describe(EEXIST);
    return result;
}

std::string removeNow(const CleanTarget& target)
{
    Resolved item = resolve(target);
    if (!item.error.empty())
        return item.error;
    const int parentFd = item.parent->get();
    // Moved aside first: a program that swaps entries of the folder can then
    // only make this fail, never make it remove the entry it swapped in.
    std::string aside;
    if (const int error = claimPrivateName(parentFd, item.name, aside))
        return describe(error);
    const auto putBack = [&](const std::string& text) -> std::string {
        if (renameNoReplace(parentFd, aside, parentFd, item.name) == 0)
            return text;
        return text + "; it now lies at " + childOf(pathOfFd(parentFd), aside);
    };
    const auto st = statAt(parentFd, aside.c_str());
    const IdentityMatch match = st ? matchIdentity(*target.identity, *st) : IdentityMatch::replaced;
    if (match != IdentityMatch::same || st->mountRoot)
        return putBack(st && st->mountRoot ? holdsMountText : mismatchText(match));
    if (st->type != FileType::directory) {
        if (::unlinkat(parentFd, aside.c_str(), 0) == 0 || errno == ENOENT)
            return {};
        return putBack(describe(errno));
    }
    // A folder: emptied through a descriptor of the very folder checked.
    const FdGuard folder(openDirAt(parentFd, aside.c_str()));
    if (!folder)
        return putBack(describe(errno));
    const auto opened = statFd(folder.get());
    if (!opened || !target.identity->sameFile(opened->device, opened->inode))
        return putBack(replacedText);
    if (const int error = removeContents(folder.get()))
        return putBack(error == holdsMountError ? mountedMeanwhileText : describe(error));
    if (::unlinkat(parentFd, aside.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return {};
    return putBack(describe(errno));
}

TrashMove moveToTrash(const std::string& path, const std::string& homeTrash)
{
    std::string error;
    const CleanTarget target = currentTarget(path, error);
    if (!error.empty())
        return {false, {}, {}, error};
    return moveToTrash(target, homeTrash);
}

std::string removeNow(const std::string& path)
{
    std::string error;
    const CleanTarget target = currentTarget(path, error);
    return error.empty() ? removeNow(target) : error;
}

TrashEmptying emptyTrash(const std::string& trashRoot)
{
    TrashEmptying result;
    FdGuard root(openDirAt(AT_FDCWD, withoutTrailingSlash(trashRoot).c_str()));
    if (!root) {
        result.listed = (errno == ENOENT);
        return result;
    }

    // What sits in a Trash and holds a mount point (a folder with a mount
    // inside that was moved there) is reported and never entered.
    const std::vector<MountPoint> mounts = readMountTable();
    const auto remove = [&mounts](int dirFd, const std::string& name) {
        if (holdsMountPoint(childOf(pathOfFd(dirFd), name), mounts))
            return holdsMountError;
        return removeEntryAt(dirFd, name);
    };
    std::vector<std::string> kept; // .trashinfo of entries of files/ that stayed
    if (FdGuard files(openDirAt(root.get(), "files")); files) {
        std::vector<DirEntry> entries;
        if (!listDir(files.get(), entries)) {
            result.listed = false;
            return result;
        }
        for (const DirEntry& entry : entries) {
            if (const int error = remove(files.get(), entry.name)) {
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
            if (const int error = remove(info.get(), entry.name))
                result.failures.push_back(entry.name + ": " + describe(error));
        }
    } else if (errno != ENOENT) {
        result.failures.push_back("info: " + describe(errno));
    }

    // directorysizes, expunged/ and whatever else file managers keep there.
    std::vector<DirEntry> others;
    if (!listDir(root.get(), others))
        result.failures.push_back("Trash: " + describe(errno));
    for (const DirEntry& entry : others) {
        if (entry.name == "files" || entry.name == "info")
            continue;
        if (const int error = remove(root.get(), entry.name))
            result.failures.push_back(entry.name + ": " + describe(error));
    }
    return result;
}

TrashEmptying emptyTrashes(const std::vector<std::string>& trashRoots)
{
    TrashEmptying all;
    for (const std::string& root : trashRoots) {
        TrashEmptying one = emptyTrash(root);
        all.listed = all.listed && one.listed;
        all.failures.insert(all.failures.end(), one.failures.begin(), one.failures.end());
    }
    return all;
}

} // namespace tarnwick::platform
