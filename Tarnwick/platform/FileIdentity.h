#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace tarnwick::platform {

struct FileStat;

// What a scan saw of a file or folder it found. The (device, inode) says
// which file it is; the birth time tells a file saved anew from an old one
// that got the same inode number back. For a file, the length and
// modification time say its content is still the one the scan saw (for a
// copy of a duplicate set: the one it read). A clean acts on a path only
// while it still names this file, unchanged.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t length = -1;                                          // -1: not recorded (a folder)
    std::optional<std::chrono::system_clock::time_point> modified; // absent: not recorded (a folder)
    std::optional<std::chrono::system_clock::time_point> born;     // absent: the file system doesn't say
    bool folder = false;

    // The same file (whatever its content now).
    bool sameFile(uint64_t otherDevice, uint64_t otherInode) const
    {
        return device == otherDevice && inode == otherInode;
    }
    bool operator==(const FileIdentity&) const = default;

    // The same entry, whatever it now holds: device, inode and birth time
    // only. What an item its owner rewrites all the time (a cache, a log)
    // is checked against; a file whose content matters keeps the full check.
    FileIdentity entryOnly() const
    {
        FileIdentity entry = *this;
        entry.length = -1;
        entry.modified.reset();
        return entry;
    }
};

// The identity of `st`: device, inode and birth time; for anything but a
// folder also its length and modification time.
FileIdentity identityOf(const FileStat& st);
// The device number of a stat(2) result as FileStat spells it (major in the
// high 32 bits, minor in the low), so identities from either compare equal.
uint64_t deviceNumber(uint64_t statDevice);

// How what is found now compares with what the scan saw.
enum class IdentityMatch {
    same,     // the same file or folder, as it was
    replaced, // another file or folder (or another kind of entry)
    changed,  // the same inode, but written to, or made anew (another birth time)
};
IdentityMatch matchIdentity(const FileIdentity& seen, const FileStat& now);

// Identities by path: what the scan recorded beside the items of one list
// (by the item's path) and the kept copies of duplicate sets (by the keeper's path).
using FileIdentities = std::unordered_map<std::string, FileIdentity>;

} // namespace tarnwick::platform
