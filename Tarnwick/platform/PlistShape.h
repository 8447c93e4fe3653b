#pragma once
#include <string_view>

namespace tarnwick::platform {

// libplist decodes binary lists recursively, one stack frame per level and
// once more for every reference to a shared object, and frees every tree
// recursively: a list nested 100,000 levels deep crashes it. In the binary
// format it copies a shared value for every reference: a 10 MB string
// referred to 400 times takes 4 GB, and a few hundred objects that each refer
// to the next one twice would take forever. This look at the raw data comes
// first and costs one pass.
//
// Whether `data` (binary or XML) may go to the decoder: nesting of at most
// `maxPlistLevels` arrays, sets and dictionaries (the top one is level 1),
// counted as libplist will build it (never less); and for the binary format
// no circular reference, no reference to a missing object, a sound trailer,
// and at most `maxPlistExpandedBytes` decoded once every shared reference is
// copied. XML is only looked at for its nesting: its text can't grow.
//
// Reading a list costs time by its entries: a node for every dictionary
// entry and list item (XML and binary alike, a shared one counted for every
// reference), and in XML, where libplist inserts each dictionary key against
// those before it, the comparisons of every key and the walks that replace
// a repeated one. A list whose reading would take more than about
// `maxPlistReadSeconds` is refused.
inline constexpr int maxPlistLevels = 512;
inline constexpr double maxPlistReadSeconds = 1.0;
inline constexpr unsigned long long maxPlistExpandedBytes = 64ull << 20;
bool plistShapeIsSafe(std::string_view data);

} // namespace tarnwick::platform
