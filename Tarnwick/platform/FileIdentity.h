#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace tarnwick::platform {

struct FileStat;

// What a scan saw of a file or folder it found: the (device, inode) that says
// which file it is, and for a regular file whose content matters (a copy of a
// duplicate set) the length and modification time it had when its content was
// read. A clean acts on a path only while it still names this file.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t length = -1;                                          // -1: not recorded
    std::optional<std::chrono::system_clock::time_point> modified; // absent: not recorded

    // The same file (whatever its content now).
    bool sameFile(uint64_t otherDevice, uint64_t otherInode) const
    {
        return device == otherDevice && inode == otherInode;
    }
    bool operator==(const FileIdentity&) const = default;
};

// The identity of `st` (device, inode, length and modification time).
FileIdentity identityOf(const FileStat& st);
// The device number of a stat(2) result as FileStat spells it (major in the
// high 32 bits, minor in the low), so identities from either compare equal.
uint64_t deviceNumber(uint64_t statDevice);

// Identities by path: what the scan recorded beside its items (by the item's
// path) and the kept copies of duplicate sets (by the keeper's path).
using FileIdentities = std::unordered_map<std::string, FileIdentity>;

} // namespace tarnwick::platform
