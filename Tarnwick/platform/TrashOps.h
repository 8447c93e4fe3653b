#pragma once
#include "Tarnwick/platform/FileIdentity.h"

#include <optional>
#include <string>
#include <vector>

// Moving to the freedesktop Trash, removing at once, and emptying the Trash.
// Every function is synchronous, may run on any thread, blocks for the time
// the file system needs, and reports failures as values (never throws).
// Descriptions of failures are the system's error texts ("Permission denied")
// or one of the texts below.
namespace tarnwick::platform {

// What a clean acts on: the path of an item below the folder it was found in
// (the home folder), and what the scan saw there.
//
// The path is resolved from `root` one component at a time without following
// any symbolic link (root itself may be reached through one); the entry found
// must be the file or folder of `identity`, unchanged (matchIdentity), and
// must neither be a mount point nor hold one. Otherwise nothing is touched
// and the action fails with one of the texts below. The action itself is
// taken relative to the descriptor of the parent folder, so the path can't be
// re-pointed between the check and the act.
struct CleanTarget {
    std::string root;
    std::string path;
    std::optional<FileIdentity> identity; // absent: refused (nothing to check against)

    // Read as its path where only the path matters (a fake that records what it was asked).
    operator const std::string&() const { return path; }
};

inline constexpr const char* notBelowRootText = "it is not inside the home folder; nothing was touched";
inline constexpr const char* linkOnTheWayText = "a symbolic link now stands on its way; nothing was touched";
inline constexpr const char* replacedText = "it is no longer the item the scan found; nothing was touched";
inline constexpr const char* unrecordedText = "the scan recorded nothing about it; nothing was touched";
inline constexpr const char* noTrashText = "there is no Trash on its file system that can be emptied";
inline constexpr const char* changedText = "changed since the scan; nothing was touched";
inline constexpr const char* holdsMountText = "holds a mounted file system; nothing was touched";
// A mount made inside a folder while it was being removed: the mount is left whole.
inline constexpr const char* mountedMeanwhileText = "a file system was mounted inside it meanwhile and was left alone";

struct TrashMove {
    bool ok = false;
    std::string trashedPath; // where the item now lies (files/<unique name>), when ok
    std::string trashFolder; // the Trash it went to, when ok
    std::string error;       // the failure's description, when not ok
};

// Moves the target (a link is moved as the link) into the Trash. An item on
// the mount that holds `homeTrash` goes there; an item on another mount of a
// local file system (a bind mount of the same one included) goes to that
// mount's `$topdir/.Trash-$uid`, made when missing;
// when neither can be used the move fails. The `.trashinfo` is written first
// (claiming a unique, visible name within NAME_MAX), then the item is renamed
// into `files/` under that name with renameat2(RENAME_NOREPLACE); when the
// rename fails the `.trashinfo` is removed again. In a `$topdir` Trash the
// `Path` is relative to `$topdir`. Nothing is ever copied: an item either
// moves as a whole or stays where it is. A Trash folder that is a symbolic
// link is refused.
TrashMove moveToTrash(const CleanTarget& target, const std::string& homeTrash);

// Removes the target at once, a folder with everything below it (at any
// depth, with a bounded number of descriptors). Symbolic links are removed as
// links, never followed. So that a program renaming entries of the folder
// meanwhile can't make it remove another one, the entry is first renamed to
// a private name in its folder (never replacing anything), checked there,
// and only then removed (a folder through a descriptor opened on it); on a
// mismatch it is renamed back. Removes all it can; returns the description
// of the first failure, or an empty string when nothing is left.
std::string removeNow(const CleanTarget& target);

// The same for whatever is at `path` now: its parent folder is reached as
// spelled, its last component is never followed.
TrashMove moveToTrash(const std::string& path, const std::string& homeTrash);
std::string removeNow(const std::string& path);

struct TrashEmptying {
    // False when a Trash folder exists but could not be opened or listed
    // (refused, or a symbolic link, which is never emptied through).
    bool listed = true;
    // One line per entry that stayed: "<entry name>: <description>".
    std::vector<std::string> failures;
};

// Empties the Trash at `trashRoot` in place: every entry of files/, the
// `.trashinfo` of each entry that went, any other entry of info/ whose item is
// gone, the directorysizes cache and every other entry file managers leave in
// the Trash folder (such as expunged/). An entry of files/ that can't be
// removed keeps its `.trashinfo`, so it stays restorable; so does one that is
// or holds a mount point, which is reported and never entered. A Trash that
// doesn't exist is empty already.
TrashEmptying emptyTrash(const std::string& trashRoot);
// Every one of `trashRoots`, as one Trash.
TrashEmptying emptyTrashes(const std::vector<std::string>& trashRoots);

// The name an item called `name` gets in a Trash: visible whatever its bytes,
// and short enough that "<name>.<n>.trashinfo" fits in NAME_MAX.
std::string trashedName(const std::string& name);

} // namespace tarnwick::platform
