#pragma once
#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/Mounts.h"

#include <chrono>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Measuring files and folders and reading what they tell about themselves.
// Stateless; any thread; nothing here fails with an error.
namespace tarnwick::engine::FileInfo {

// Allocated bytes of what is at `path`: a regular file's own blocks, or for a
// folder the sum over every regular file below it (hidden files and package
// contents included, each hard link counted once per path). Symbolic links
// are never followed, neither below a folder nor at `path` itself (a link
// measures as the link). Unreadable entries and folders are passed over;
// nothing at the path measures 0.
// Mount points of network, user-space and pseudo file systems are passed
// over without a stat (a hung mount can't stall the sum): those of the
// system's mount table, or of `mounts` when given, and so is the root of a
// mount the latest table doesn't walk into (one mounted since the table was
// read, a bind mount showing again what the measured folder shows). A path
// that is such a mount point, or lies below one, measures 0. Works at any depth.
int64_t allocatedSize(const std::string& path);
int64_t allocatedSize(const std::string& path, const platform::MountWatch& mounts);

// As allocatedSize, for the folder open at `folder` (taken over). `handOff`,
// when given, may take a subfolder found on the way (its open descriptor, by
// clearing the guard) to have it measured elsewhere; it then doesn't count
// here. The mounts `mounts` passes over (none when null) are passed over.
// At most `maxOpen` descriptors of folders below it are held at once (and two more).
int64_t allocatedSizeBelow(platform::FdGuard folder, const std::function<bool(platform::FdGuard&)>& handOff = {},
                           const platform::MountWatch* mounts = nullptr, size_t maxOpen = 16);

// Content modification date; absent when unreadable.
std::optional<std::chrono::system_clock::time_point> modified(const std::string& path);

// Last-used date from the desktop's recently-used list; absent when it doesn't name the file.
std::optional<std::chrono::system_clock::time_point> lastOpened(const std::string& path);

// Addresses the file was downloaded from, first the download itself. Read
// from the property-list attribute a Mac writes (kept by copies from a Mac),
// else from the freedesktop origin and referrer attributes browsers write.
// A missing or malformed attribute gives an empty list.
std::vector<std::string> whereFrom(const std::string& path);

// The attribute names read by whereFrom, for tests and for writers.
inline constexpr const char* whereFromsAttribute = "user.com.apple.metadata:kMDItemWhereFroms";
inline constexpr const char* originUrlAttribute = "user.xdg.origin.url";
inline constexpr const char* referrerUrlAttribute = "user.xdg.referrer.url";

} // namespace tarnwick::engine::FileInfo
