#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::platform {

// More entries than any list we read holds (program arguments, download
// addresses); a longer list is refused, not cut.
inline constexpr size_t maxPlistListEntries = 200'000;

// A read-only view of a decoded property list (binary or XML), through libplist.
// A `Plist` owns the decoded tree; `PlistNode`s point into it and live no longer.
class PlistNode {
public:
    PlistNode() = default;
    explicit PlistNode(void* node) : node_(node) {}

    bool isNull() const { return node_ == nullptr; }
    bool isDict() const;
    bool isArray() const;

    // Typed reads; absent when the node is missing or of another type.
    std::optional<std::string> string() const;
    std::optional<bool> boolean() const;
    std::optional<int64_t> integer() const;
    std::optional<std::chrono::system_clock::time_point> date() const;

    // Dictionary member (null node when absent or not a dictionary).
    PlistNode operator[](const char* key) const;
    // Array elements (empty when not an array). `at` walks from the front:
    // read whole lists with stringList, never element by element.
    size_t size() const;
    PlistNode at(size_t index) const;

    // An array whose every element is a string, read in one pass; absent
    // otherwise, and for arrays of more than maxPlistListEntries elements.
    std::optional<std::vector<std::string>> stringList() const;

private:
    void* node_ = nullptr;
};

class Plist {
public:
    // Decodes `data` in any property-list format; absent on a decoding error,
    // and without decoding for lists nested too deep or binary lists whose
    // shared values would expand too far (see plistShapeIsSafe).
    static std::optional<Plist> fromData(const std::string& data);
    // Reads and decodes a file (at most 16 MiB; see readRegularFile: a final
    // link is not followed); absent when unreadable or malformed.
    static std::optional<Plist> fromFile(const std::string& path);

    PlistNode root() const { return PlistNode(root_.get()); }

private:
    struct Free { void operator()(void* node) const; };
    std::shared_ptr<void> root_;
};

} // namespace tarnwick::platform
