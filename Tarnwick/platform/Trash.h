#pragma once
#include "Tarnwick/platform/Mounts.h" // isLocalFileSystem, localMountPoints

#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace tarnwick::platform {

// The user's Trash folder (freedesktop): $XDG_DATA_HOME/Trash, else
// ~/.local/share/Trash. It holds files/, info/ and directorysizes.
// The walk skips it, the scanner measures it and a clean empties it.
std::string trashFolder();

// This user's Trash folders on the other mounted file systems, as file
// managers show them together with the home Trash: for every mount point
// $topdir of a local file system other than the home Trash's,
// $topdir/.Trash/$uid when $topdir/.Trash is a sticky folder (not a link) and
// $uid in it is this user's folder, and $topdir/.Trash-$uid when it is this
// user's folder (not a link) — every one that exists, each once. Pseudo file
// systems (proc, sysfs, cgroup…) and network ones (nfs, cifs, sshfs and
// other fuse mounts) are passed over without touching them, so a hung mount
// can't stall the caller. `mountInfo` is the mount table to read
// (/proc/self/mountinfo), `uid` the user's id.
std::vector<std::string> otherTrashFolders(const std::string& homeTrash,
                                           const std::string& mountInfo = "/proc/self/mountinfo",
                                           uid_t uid = ::getuid());

} // namespace tarnwick::platform
