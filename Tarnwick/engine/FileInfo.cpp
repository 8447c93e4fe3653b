#include "Tarnwick/engine/FileInfo.h"

#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/FolderStack.h"
#include "Tarnwick/platform/Plist.h"
#include "Tarnwick/platform/RecentlyUsed.h"
#include "Tarnwick/platform/Xattr.h"

#include <cstdlib>
#include <fcntl.h>

namespace tarnwick::engine::FileInfo {

using platform::FileType;

int64_t allocatedSizeBelow(platform::FdGuard dir, const std::function<bool(platform::FdGuard&)>& handOff,
                           const platform::MountWatch* mounts, size_t maxOpen)
{
    platform::FolderStack folders(maxOpen);
    if (!folders.start(std::move(dir)))
        return 0;
    struct Level {
        std::vector<platform::DirEntry> entries;
        size_t next = 0;
        const std::unordered_set<std::string>* passOver = nullptr; // mount points in this folder
        uint64_t mountId = 0;                                      // the mount it is on; 0 unknown
    };
    // Looked up by the folder's identity before any of its entries is looked at.
    const auto passOverIn = [&] {
        const auto [device, inode] = folders.topIdentity();
        return mounts ? mounts->current().namesIn(device, inode) : nullptr;
    };
    std::vector<Level> levels(1);
    levels.back().passOver = passOverIn();
    if (const auto top = mounts ? platform::statFd(folders.top()) : std::nullopt)
        levels.back().mountId = top->mountId;
    platform::listDir(folders.top(), levels.back().entries, false); // just opened: no rewind
    int64_t total = 0;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.entries.size()) {
            levels.pop_back();
            folders.pop();
            continue;
        }
        const platform::DirEntry& entry = level.entries[level.next++];
        if (level.passOver && level.passOver->count(entry.name))
            continue; // a mount that may hang: never looked at
        const int dirFd = folders.top();
        if (dirFd < 0)
            continue; // the folder is gone or was replaced while it was measured
        std::optional<FileType> type = entry.type;
        std::optional<platform::FileStat> st;
        // With a mount table, folders are looked at too before they are
        // opened (asking nothing the file system hasn't cached): the root of
        // a mount made since the table was read is passed over unless the
        // table walks it.
        if (!type || *type == FileType::regular || (mounts && *type == FileType::directory)) {
            st = mounts ? platform::statAtCached(dirFd, entry.name.c_str()) : platform::statAt(dirFd, entry.name.c_str());
            if (!st || (mounts && mounts->passesOver(*st, level.mountId)))
                continue;
            type = st->type;
        }
        if (*type == FileType::regular) {
            total += st->allocatedBytes;
        } else if (*type == FileType::directory) {
            const uint64_t mountId = st ? st->mountId : level.mountId;
            platform::FdGuard child(folders.openFolder(dirFd, entry.name.c_str()));
            if (!child || (handOff && handOff(child))
                || !(st ? folders.push(std::move(child), st->device, st->inode) : folders.push(std::move(child))))
                continue;
            levels.emplace_back(); // `level` and `entry` are stale from here
            levels.back().passOver = passOverIn();
            levels.back().mountId = mountId;
            platform::listDir(folders.top(), levels.back().entries, false); // just opened: no rewind
        }
    }
    return total;
}

int64_t allocatedSize(const std::string& path, const platform::MountWatch& mounts)
{
    if (mounts.latest().covers(path))
        return 0;
    const auto st = platform::statPath(path);
    if (!st)
        return 0;
    if (st->type != FileType::directory)
        return st->allocatedBytes;
    platform::FdGuard dir(platform::openDirAt(AT_FDCWD, path.c_str()));
    return dir ? allocatedSizeBelow(std::move(dir), {}, &mounts) : 0;
}

int64_t allocatedSize(const std::string& path)
{
    // The mounts that hold the path itself are what the caller asked to measure.
    std::string inside = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        inside = real;
        ::free(real);
    }
    return allocatedSize(path, platform::MountWatch("/proc/self/mountinfo", inside));
}

std::optional<std::chrono::system_clock::time_point> modified(const std::string& path)
{
    const auto st = platform::statPath(path);
    return st ? st->modified : std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> lastOpened(const std::string& path)
{
    return platform::lastUsedFromDesktop(path);
}

std::vector<std::string> whereFrom(const std::string& path)
{
    if (const auto data = platform::readXattr(path, whereFromsAttribute)) {
        const auto plist = platform::Plist::fromData(*data);
        if (!plist)
            return {};
        return plist->root().stringList().value_or(std::vector<std::string>{});
    }
    std::vector<std::string> origins;
    for (const char* name : {originUrlAttribute, referrerUrlAttribute})
        if (auto value = platform::readXattr(path, name))
            origins.push_back(std::move(*value));
    return origins;
}

} // namespace tarnwick::engine::FileInfo
