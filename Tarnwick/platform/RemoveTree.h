#pragma once
#include <string>

// Removing a folder with everything in it through descriptors: never by a
// path that could be re-pointed, never through a symbolic link (a link is
// removed as a link), at any depth with a bounded number of open descriptors.
namespace tarnwick::platform {

// A removal never crosses into another mount: a folder on another device, or
// the root of a mount (a bind mount of the same file system), is neither
// entered nor removed, and the removal reports this instead of an errno value.
inline constexpr int holdsMountError = -1;

// Removes the entry `name` of the folder open at `parentFd`: a file or link
// at once, a folder after everything inside it. Removes all it can; returns 0,
// or the first error met (errno value, or holdsMountError). ENOENT for an
// entry that is already gone counts as done.
int removeEntryAt(int parentFd, const std::string& name);

// Removes everything inside the folder open at `dirFd` (the folder itself
// stays). Takes no ownership of `dirFd`. Returns 0 or the first error met.
int removeContents(int dirFd);

// The most descriptors a removal keeps open at once, however deep the tree.
inline constexpr int removalDescriptorLimit = 32;

} // namespace tarnwick::platform
