#include "Tarnwick/engine/FileInfo.h"

#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/Plist.h"
#include "Tarnwick/platform/RecentlyUsed.h"
#include "Tarnwick/platform/Xattr.h"

#include <fcntl.h>

namespace tarnwick::engine::FileInfo {

using platform::FileType;

namespace {

// Sum of the regular files below the folder open at `dirFd`. Folders whose
// listing fails add what was read; entries that can't be read add nothing.
int64_t folderAllocatedSize(int dirFd)
{
    std::vector<platform::DirEntry> entries;
    platform::listDir(dirFd, entries);
    int64_t total = 0;
    for (const auto& entry : entries) {
        std::optional<FileType> type = entry.type;
        std::optional<platform::FileStat> st;
        if (!type || *type == FileType::regular) {
            st = platform::statAt(dirFd, entry.name.c_str());
            if (!st)
                continue;
            type = st->type;
        }
        if (*type == FileType::regular) {
            total += st->allocatedBytes;
        } else if (*type == FileType::directory) {
            platform::FdGuard child(platform::openDirAt(dirFd, entry.name.c_str()));
            if (child)
                total += folderAllocatedSize(child.get());
        }
    }
    return total;
}

} // namespace

int64_t allocatedSize(const std::string& path)
{
    const auto st = platform::statPath(path);
    if (!st)
        return 0;
    if (st->type != FileType::directory)
        return st->allocatedBytes;
    platform::FdGuard dir(platform::openDirAt(AT_FDCWD, path.c_str()));
    return dir ? folderAllocatedSize(dir.get()) : 0;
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
