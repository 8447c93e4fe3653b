#pragma once
#include <string_view>
#include <vector>

namespace tarnwick::platform {

// Folders that a Mac presents as one file (application bundles, frameworks,
// plug-ins, libraries of media apps, growable disk images, …), recognised by
// the extension of the folder's name. Linux has no such notion, so a fixed
// table stands in for it; the home-folder walk never enters such a folder.

// The extensions, lower-case and without the dot.
const std::vector<std::string_view>& packageExtensions();

// Whether a folder with this name is a package: its extension (what follows
// the last "." of a name that doesn't start with its only "." and doesn't end
// with ".") is in the table, in any letter case.
bool isPackageName(std::string_view folderName);

} // namespace tarnwick::platform
