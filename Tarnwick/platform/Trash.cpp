#include "Tarnwick/platform/Trash.h"

#include "Tarnwick/platform/Home.h"

#include <cstdlib>

namespace tarnwick::platform {

std::string trashFolder()
{
    if (const char* dataHome = ::getenv("XDG_DATA_HOME"); dataHome && dataHome[0] == '/')
        return withoutTrailingSlash(dataHome) + "/Trash";
    return homeDirectory() + "/.local/share/Trash";
}

} // namespace tarnwick::platform
