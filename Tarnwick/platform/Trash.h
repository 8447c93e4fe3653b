#pragma once
#include <string>

namespace tarnwick::platform {

// The user's Trash folder (freedesktop): $XDG_DATA_HOME/Trash, else
// ~/.local/share/Trash. It holds files/, info/ and directorysizes.
// The walk skips it, the scanner measures it and a clean empties it.
std::string trashFolder();

} // namespace tarnwick::platform
