/*
 * Finds the user's home folder, trusting $HOME only when it is absolute and otherwise taking the
 * real user's password entry, and splits /proc/self/cmdline at NUL bytes into launch arguments,
 * parsed on first call and kept for the process's life.
 */
#include "Tarnwick/platform/Home.h"

#include <fstream>
#include <iterator>
#include <pwd.h>
#include <unistd.h>

namespace tarnwick::platform {

std::string withoutTrailingSlash(std::string path)
{
    // The size check keeps a lone slash: "///" becomes "/", "/srv/data/" becomes "/srv/data".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string homeDirectory()
{
    if (const char* home = ::getenv("HOME"); home && home[0] == '/')
        return withoutTrailingSlash(home);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return withoutTrailingSlash(pw->pw_dir);
    return "/";
}

const std::vector<std::string>& launchArguments()
{
    static const std::vector<std::string> arguments = [] {
        std::vector<std::string> result;
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string::size_type start = 0;
        while (start < all.size()) {
            auto end = all.find('\0', start);
            // A last argument without its closing NUL still counts, running to the end of the
            // text.
            if (end == std::string::npos)
                end = all.size();
            result.emplace_back(all, start, end - start);
            start = end + 1;
        }
        return result;
    }();
    return arguments;
}

} // namespace tarnwick::platform
