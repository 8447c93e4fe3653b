#pragma once
#include <string>
#include <vector>

// Reaching a path below a folder without ever following a symbolic link, so
// that a link put anywhere on the way (a linked ~/.gradle, a project folder
// replaced by a link to another user's folder) leads nowhere.
namespace tarnwick::platform {

// Opens `relative` (components separated by "/", no "." or "..") below the
// folder open at `rootFd`, refusing a symbolic link at every component,
// the last one included, and any way out of the folder. `flags` are open(2)
// flags for the last component (O_CLOEXEC and O_NOFOLLOW are added); the
// components before it are opened as folders. Uses openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it, else one
// O_NOFOLLOW step per component. An empty `relative` opens the root again.
// Returns the descriptor, or -1 with errno set (ELOOP: a link on the way).
int openBeneath(int rootFd, const std::string& relative, int flags);

// `path` relative to `root` when it lies strictly below it ("/h" and "/h/a/b"
// give "a/b"); empty when it doesn't.
std::string relativeBelow(const std::string& root, const std::string& path);

// The non-empty components of "a//b/c/" ("a", "b", "c").
std::vector<std::string> pathComponents(const std::string& relative);

// Splits "a/b/c" into the parent "a/b" and the name "c" ("c" gives "" and "c").
void splitLast(const std::string& relative, std::string& parent, std::string& name);

} // namespace tarnwick::platform
