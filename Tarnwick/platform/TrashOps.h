#pragma once
#include <string>
#include <vector>

// Moving to the freedesktop Trash, removing at once, and emptying the Trash.
// Every function is synchronous, may run on any thread, blocks for the time
// the file system needs, and reports failures as values (never throws).
// Descriptions of failures are the system's error texts ("Permission denied").
namespace tarnwick::platform {

struct TrashMove {
    bool ok = false;
    std::string trashedPath; // where the item now lies (files/<unique name>), when ok
    std::string error;       // the failure's description, when not ok
};

// Moves what is at `path` (a link is moved as the link) into the Trash.
// An item on the file system of `homeTrash` goes there; an item on another file
// system goes to that file system's `$topdir/.Trash-$uid`, made when missing;
// when neither can be used the move fails. The `.trashinfo` is written first
// (claiming a unique name), then the item is renamed into `files/` under that
// name; when the rename fails the `.trashinfo` is removed again. Nothing is
// ever copied: an item either moves as a whole or stays where it is.
// A Trash folder that is a symbolic link is refused.
TrashMove moveToTrash(const std::string& path, const std::string& homeTrash);

// Removes what is at `path` at once, a folder with everything below it.
// Symbolic links are removed as links, never followed (neither at `path` nor
// below it). Removes all it can; returns the description of the first failure,
// or an empty string when nothing is left at `path`.
std::string removeNow(const std::string& path);

struct TrashEmptying {
    // False when the Trash folder exists but could not be opened or listed
    // (refused, or a symbolic link, which is never emptied through).
    bool listed = true;
    // One line per entry that stayed: "<entry name>: <description>".
    std::vector<std::string> failures;
};

// Empties the Trash at `trashRoot` in place: every entry of files/, the
// `.trashinfo` of each entry that went, any other entry of info/ whose item is
// gone, and the directorysizes cache. An entry of files/ that can't be removed
// keeps its `.trashinfo`, so it stays restorable. A Trash that doesn't exist
// is empty already.
TrashEmptying emptyTrash(const std::string& trashRoot);

} // namespace tarnwick::platform
