#include "Tarnwick/platform/Xattr.h"

#include <cerrno>
#include <sys/xattr.h>

namespace tarnwick::platform {

std::optional<std::string> readXattr(const std::string& path, const std::string& name)
{
    // The attribute may grow between asking for its size and reading it: retry a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (size <= 0)
            return std::nullopt;
        std::string value(static_cast<size_t>(size), '\0');
        const ssize_t read = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (read > 0) {
            value.resize(static_cast<size_t>(read));
            return value;
        }
        if (read == 0 || errno != ERANGE)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tarnwick::platform
