#pragma once
#include <string_view>

namespace tarnwick::platform {

// libplist decodes recursively, one stack frame per level and, in the binary
// format, once more for every reference to a shared object: a list nested
// 100,000 levels deep crashes it, and a few hundred objects that each refer
// to the next one twice would take forever. This look at the raw data comes
// first and costs one pass.
//
// Whether `data` (binary or XML) may go to the decoder: nesting of at most
// `maxPlistLevels` arrays, sets and dictionaries (the top one is level 1), and
// for the binary format no circular reference, no reference to a missing
// object, a sound trailer, and at most `maxPlistNodes` values once every
// shared reference is expanded. XML is only looked at for its nesting.
inline constexpr int maxPlistLevels = 512;
inline constexpr unsigned maxPlistNodes = 4'000'000;
bool plistShapeIsSafe(std::string_view data);

} // namespace tarnwick::platform
