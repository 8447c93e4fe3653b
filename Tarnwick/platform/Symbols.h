#pragma once
#include <string>
#include <string_view>
#include <vector>

// System symbol names (the names the knowledge bases and views use, such as
// "hammer.fill") mapped to freedesktop icon-theme names. Linux has no system
// symbol set, so each symbol names the closest pictures of the Debian icon
// themes, best first; the caller takes the first one its theme has.
namespace tarnwick::platform::Symbols {

// The icon names for `symbol`, best first, never empty: a symbol the table
// doesn't know gives the names of a generic picture. Pure; any thread.
std::vector<std::string> iconNames(std::string_view symbol);

// Whether the table has its own row for `symbol`.
bool known(std::string_view symbol);

// The folders icon themes are installed in, per the freedesktop icon theme
// rules: ~/.icons, $XDG_DATA_HOME/icons (~/.local/share/icons), then
// icons/ under each of $XDG_DATA_DIRS (/usr/local/share:/usr/share when
// unset). Reads the environment; any thread.
std::vector<std::string> themeFolders();

// Every symbol the table has a row for, in table order.
std::vector<std::string_view> all();

} // namespace tarnwick::platform::Symbols
