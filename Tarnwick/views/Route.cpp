#include "Tarnwick/views/Route.h"

#include <string_view>

namespace tarnwick::views {

size_t Route::hash() const
{
    // FNV-1a over the case's position and, for a category list, its value.
    size_t h = 1469598103934665603ull;
    auto feed = [&h](unsigned char byte) {
        h ^= byte;
        h *= 1099511628211ull;
    };
    feed(static_cast<unsigned char>(case_));
    if (case_ == Case::disk)
        for (char c : engine::categoryValue(category_))
            feed(static_cast<unsigned char>(c));
    return h;
}

} // namespace tarnwick::views
