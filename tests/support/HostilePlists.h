#pragma once
// Property lists built to hurt a decoder, made at run time (some are
// megabytes): lists nested past any reason behind a quote the decoder doesn't
// honour, and binary lists whose values are shared by many references.
#include "Tarnwick/platform/Plist.h"

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::test {

// An XML property list whose top dictionary holds `entries` (string values)
// and, under `deepKey`, `depth` arrays each inside the one before. The first
// array's tag holds an attribute opened with `'` (`<array x='>`), and the
// innermost array holds a string with the matching `'`: a reader that takes
// `'` as a quote in a tag sees one level, libplist sees them all.
std::string quotedTagPlist(const std::vector<std::pair<std::string, std::string>>& entries, size_t depth,
                           const std::string& deepKey = "deep");

// A binary property list: objects are encoded bytes, references are object indices.
class BinaryPlistWriter {
public:
    // `refSize`: bytes per reference (1 to 8); small for small fixtures.
    explicit BinaryPlistWriter(int refSize = 4) : refSize_(refSize) {}

    // Adds an object and returns its index; the first added is the top.
    size_t ascii(const std::string& text);
    size_t utf16(size_t units);           // `units` UTF-16 code units of text
    size_t data(size_t bytes);
    size_t array(const std::vector<size_t>& references);
    size_t dict(const std::vector<std::pair<size_t, size_t>>& keysAndValues);
    // Reserves an index whose object is set later (for a top that refers to
    // objects added after it).
    size_t reserve();
    void setArray(size_t index, const std::vector<size_t>& references);
    void setDict(size_t index, const std::vector<std::pair<size_t, size_t>>& keysAndValues);

    std::string bytes() const;

private:
    static std::string marker(int type, size_t count);
    std::string refs(const std::vector<size_t>& references) const;
    std::vector<std::string> objects_;
    int refSize_ = 4;
};

// A binary property list whose top dictionary holds `entries` (string values)
// and, under `listKey`, an array of `references` references to one string of
// `stringBytes` bytes: small on disk, `references` × `stringBytes` decoded.
std::string sharedStringPlist(const std::vector<std::pair<std::string, std::string>>& entries,
                              const std::string& listKey, size_t stringBytes, size_t references);

// A binary property list that is only an array of `references` references to
// one string of `stringBytes` bytes (a download-origin list's shape), with
// one-byte references so that it fits in an extended attribute.
std::string sharedStringList(size_t stringBytes, size_t references);

// A property list and whether it may be decoded.
struct PlistCase {
    const char* what;
    std::string data;
    bool accepted;
};

// Expects each case decoded (with a top value that `topIsRight`) or refused
// as it says, each in a child process: a decoder that recursed through a
// deep case would crash the child, not the tests.
void expectDecodedInChild(const std::vector<PlistCase>& cases,
                          const std::function<bool(const platform::PlistNode&)>& topIsRight);

} // namespace tarnwick::test
