#include "Tarnwick/platform/Packages.h"

#include <algorithm>
#include <string>

namespace tarnwick::platform {

const std::vector<std::string_view>& packageExtensions()
{
    static const std::vector<std::string_view> table = {
        // applications and their parts
        "app", "appex", "framework", "bundle", "plugin", "kext", "xpc", "component",
        "prefpane", "qlgenerator", "mdimporter", "saver", "wdgt", "dsym",
        // developer documents
        "xcarchive", "xcodeproj", "xcworkspace", "playground", "docset",
        // media and document libraries
        "photoslibrary", "photolibrary", "aplibrary", "musiclibrary", "fcpbundle",
        "imovielibrary", "tvlibrary", "theater", "logicx", "band",
        "rtfd", "pages", "numbers", "key", "scptd",
        // disk images and installers stored as folders
        "sparsebundle", "pkg", "mpkg",
    };
    return table;
}

bool isPackageName(std::string_view folderName)
{
    const auto dot = folderName.rfind('.');
    // No dot, a hidden name with no other dot, or a name ending in a dot: no extension.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == folderName.size())
        return false;
    std::string ext(folderName.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    const auto& table = packageExtensions();
    return std::find(table.begin(), table.end(), ext) != table.end();
}

} // namespace tarnwick::platform
