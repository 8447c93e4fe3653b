/*
 * Decodes property lists from bytes or from a file through libplist and gives typed, read-only
 * access to the tree. fromFile reads a size-bounded regular file and passes it to fromData.
 * fromData screens the bytes with plistShapeIsSafe, picks the binary or XML decoder from the
 * header, and wraps the root in a shared_ptr whose deleter frees the whole tree. Every PlistNode
 * read checks the node's type first, so a null or mistyped node gives an absent result or a null
 * node.
 */
#include "Tarnwick/platform/Plist.h"

#include "Tarnwick/platform/Dates.h"
#include "Tarnwick/platform/FileStat.h"
#include "Tarnwick/platform/PlistShape.h"

#include <cstdlib>
#include <limits>
#include <plist/plist.h>

namespace tarnwick::platform {

namespace {
// 16 MiB (16 << 20 bytes), the largest file fromFile will read.
constexpr size_t maxPlistBytes = 16u << 20;

plist_t raw(void* node) { return static_cast<plist_t>(node); }

// libplist's plist_from_memory in 2.2 returns nothing and may leave a partial tree;
// choose the decoder from the header ourselves. What libplist can't decode
// without crashing or running away never reaches it.
plist_t decode(const std::string& data)
{
    // libplist takes a 32-bit length, so larger input is refused before the cast below.
    if (data.empty() || data.size() > std::numeric_limits<uint32_t>::max() || !plistShapeIsSafe(data))
        return nullptr;
    plist_t root = nullptr;
    const auto length = static_cast<uint32_t>(data.size());
    // Binary lists begin "bplist" followed by a two-character version, eight bytes in all;
    // anything else goes to the XML decoder.
    if (data.size() >= 8 && data.compare(0, 6, "bplist") == 0)
        plist_from_bin(data.data(), length, &root);
    else
        plist_from_xml(data.data(), length, &root);
    return root;
}
} // namespace

void Plist::Free::operator()(void* node) const
{
    if (node)
        plist_free(raw(node));
}

std::optional<Plist> Plist::fromData(const std::string& data)
{
    plist_t root = decode(data);
    if (!root)
        return std::nullopt;
    Plist plist;
    // Copies of a Plist share this tree, and nodes taken from any copy stay valid while one copy
    // lives.
    plist.root_ = std::shared_ptr<void>(root, Free{});
    return plist;
}

std::optional<Plist> Plist::fromFile(const std::string& path)
{
    const auto data = readRegularFile(path, maxPlistBytes);
    if (!data)
        return std::nullopt;
    return fromData(*data);
}

bool PlistNode::isDict() const { return node_ && plist_get_node_type(raw(node_)) == PLIST_DICT; }
bool PlistNode::isArray() const { return node_ && plist_get_node_type(raw(node_)) == PLIST_ARRAY; }

std::optional<std::string> PlistNode::string() const
{
    if (!node_ || plist_get_node_type(raw(node_)) != PLIST_STRING)
        return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(raw(node_), &value);
    if (!value)
        return std::nullopt;
    // libplist hands back its own allocated copy, so the text is copied out and the buffer freed.
    std::string result(value);
    ::free(value);
    return result;
}

std::optional<bool> PlistNode::boolean() const
{
    if (!node_ || plist_get_node_type(raw(node_)) != PLIST_BOOLEAN)
        return std::nullopt;
    uint8_t value = 0;
    plist_get_bool_val(raw(node_), &value);
    return value != 0;
}

std::optional<int64_t> PlistNode::integer() const
{
    if (!node_ || plist_get_node_type(raw(node_)) != PLIST_UINT)
        return std::nullopt;
    uint64_t value = 0;
    plist_get_uint_val(raw(node_), &value);
    // libplist 2.2 keeps signed integers in the same 64 bits.
    return static_cast<int64_t>(value);
}

std::optional<std::chrono::system_clock::time_point> PlistNode::date() const
{
    if (!node_ || plist_get_node_type(raw(node_)) != PLIST_DATE)
        return std::nullopt;
    int32_t sec = 0, usec = 0;
    plist_get_date_val(raw(node_), &sec, &usec);
    // Property-list dates count from 2001-01-01T00:00:00Z.
    using namespace std::chrono;
    // Seconds from the Unix epoch to 2001-01-01; a stored sec of 0 gives that midnight.
    constexpr seconds appleEpoch(978307200);
    return system_clock::time_point(duration_cast<system_clock::duration>(appleEpoch + seconds(sec) + microseconds(usec)));
}

PlistNode PlistNode::operator[](const char* key) const
{
    if (!isDict())
        return PlistNode();
    return PlistNode(plist_dict_get_item(raw(node_), key));
}

size_t PlistNode::size() const { return isArray() ? plist_array_get_size(raw(node_)) : 0; }

PlistNode PlistNode::at(size_t index) const
{
    // size() is 0 for anything but an array, so this check also turns a non-array into a null
    // node.
    if (index >= size())
        return PlistNode();
    return PlistNode(plist_array_get_item(raw(node_), static_cast<uint32_t>(index)));
}

std::optional<std::vector<std::string>> PlistNode::stringList() const
{
    if (!isArray())
        return std::nullopt;
    plist_t array = raw(node_);
    // Checked before iterating, so an oversized list costs no string copies.
    if (plist_array_get_size(array) > maxPlistListEntries)
        return std::nullopt;
    // One pass with the array's iterator: libplist finds an element by index
    // by walking from the front, so reading by index costs the square of the length.
    plist_array_iter iter = nullptr;
    plist_array_new_iter(array, &iter);
    if (!iter)
        return std::nullopt;
    std::vector<std::string> result;
    bool allStrings = true;
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(array, iter, &item);
        if (!item)
            break;
        auto text = PlistNode(item).string();
        // The first non-string ends the walk, but the iterator is still freed below.
        if (!text) {
            allStrings = false;
            break;
        }
        result.push_back(std::move(*text));
    }
    ::free(iter);
    // A mixed array yields nothing, not the strings read before the first non-string.
    if (!allStrings)
        return std::nullopt;
    return result;
}

} // namespace tarnwick::platform
