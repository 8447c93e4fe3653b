/*
 * Builds property-list bytes that strain a decoder, and runs decoding of them in child processes.
 * quotedTagPlist writes XML text directly. BinaryPlistWriter keeps each encoded object in the
 * order added, and a reference is just an index into that order. bytes() lays the objects out
 * after the header, followed by an offset table and a trailer whose top object is index 0.
 * reserve() followed by setArray or setDict lets a container at a low index refer to objects added
 * later. expectDecodedInChild decodes each case under runInChild.
 */
#include "support/HostilePlists.h"

#include "support/Fixture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tarnwick::test {

namespace {

void putBigEndian(std::string& out, uint64_t value, int bytes)
{
    // Most significant byte first: 0x0102 with `bytes` 2 gives 0x01, 0x02. Bits above `bytes` × 8
    // are dropped.
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(char((value >> (8 * i)) & 0xff));
}

// Only '<' and '&' are replaced, the two characters that start markup or an entity in element
// text.
std::string xmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '&')
            out += "&amp;";
        else
            out.push_back(c);
    }
    return out;
}

} // namespace

std::string quotedTagPlist(const std::vector<std::pair<std::string, std::string>>& entries, size_t depth,
                           const std::string& deepKey)
{
    std::string out = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                      "\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : entries)
        out += "<key>" + xmlEscaped(key) + "</key><string>" + xmlEscaped(value) + "</string>\n";
    out += "<key>" + xmlEscaped(deepKey) + "</key>";
    // Each level adds "<array>" (7 bytes) and "</array>" (8 bytes), so 15 per level. Reserving up
    // front keeps megabyte-deep lists from growing the string again and again.
    out.reserve(out.size() + depth * 15 + 64);
    // The outer tag holds the unclosed quote and the loop starts at 1, so there are `depth` arrays
    // in all. Depth 3 gives <array x='><array><array><string>'</string></array></array></array>.
    out += "<array x='>";
    for (size_t i = 1; i < depth; ++i)
        out += "<array>";
    out += "<string>'</string>";
    for (size_t i = 0; i < depth; ++i)
        out += "</array>";
    out += "\n</dict>\n</plist>\n";
    return out;
}

std::string BinaryPlistWriter::marker(int type, size_t count)
{
    std::string out;
    // Counts 0 to 14 fit in the marker's low four bits: ASCII type 5 with count 3 is 0x53. From 15
    // up, the nibble is 0xF and the count follows as an integer object. A 20-byte string starts
    // 0x5F 0x13 00 00 00 00 00 00 00 14.
    if (count < 15) {
        out.push_back(char((type << 4) | int(count)));
    } else {
        out.push_back(char((type << 4) | 0xF));
        out.push_back(char(0x13)); // an 8-byte integer follows
        putBigEndian(out, count, 8);
    }
    return out;
}

std::string BinaryPlistWriter::refs(const std::vector<size_t>& references) const
{
    std::string out;
    for (size_t ref : references)
        putBigEndian(out, ref, refSize_);
    return out;
}

size_t BinaryPlistWriter::ascii(const std::string& text)
{
    // ASCII string object: the marker with the byte count, then the bytes unchanged.
    objects_.push_back(marker(0x5, text.size()) + text);
    return objects_.size() - 1;
}

size_t BinaryPlistWriter::utf16(size_t units)
{
    std::string body;
    body.reserve(units * 2);
    // The count is in code units, each written as two big-endian bytes.
    for (size_t i = 0; i < units; ++i) {
        body.push_back(char(0x04)); // U+0416: two bytes in UTF-8
        body.push_back(char(0x16));
    }
    objects_.push_back(marker(0x6, units) + body);
    return objects_.size() - 1;
}

size_t BinaryPlistWriter::data(size_t bytes)
{
    objects_.push_back(marker(0x4, bytes) + std::string(bytes, 'd'));
    return objects_.size() - 1;
}

size_t BinaryPlistWriter::reserve()
{
    // An empty placeholder. If it is never set, bytes() lays it out with no bytes at all.
    objects_.emplace_back();
    return objects_.size() - 1;
}

size_t BinaryPlistWriter::array(const std::vector<size_t>& references)
{
    const size_t index = reserve();
    setArray(index, references);
    return index;
}

size_t BinaryPlistWriter::dict(const std::vector<std::pair<size_t, size_t>>& keysAndValues)
{
    const size_t index = reserve();
    setDict(index, keysAndValues);
    return index;
}

void BinaryPlistWriter::setArray(size_t index, const std::vector<size_t>& references)
{
    // The array marker counts elements, then each reference takes refSize_ bytes.
    objects_[index] = marker(0xA, references.size()) + refs(references);
}

void BinaryPlistWriter::setDict(size_t index, const std::vector<std::pair<size_t, size_t>>& keysAndValues)
{
    std::vector<size_t> keys, values;
    for (const auto& [key, value] : keysAndValues) {
        keys.push_back(key);
        values.push_back(value);
    }
    // The count is in pairs: all key references come first, then all value references, in the
    // given order.
    objects_[index] = marker(0xD, keysAndValues.size()) + refs(keys) + refs(values);
}

std::string BinaryPlistWriter::bytes() const
{
    // Offsets are measured from the start of the output, header included, so the first object sits
    // at 8.
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const std::string& object : objects_) {
        offsets.push_back(out.size());
        out += object;
    }
    const uint64_t tableAt = out.size();
    for (uint64_t offset : offsets)
        putBigEndian(out, offset, 8);
    // A 32-byte trailer: six unused bytes, offset size, reference size, object count, top object
    // 0, and where the offset table starts.
    out.append(6, '\0');
    out.push_back(8); // offset size
    out.push_back(char(refSize_));
    putBigEndian(out, objects_.size(), 8);
    putBigEndian(out, 0, 8);
    putBigEndian(out, tableAt, 8);
    return out;
}

std::string sharedStringPlist(const std::vector<std::pair<std::string, std::string>>& entries,
                              const std::string& listKey, size_t stringBytes, size_t references)
{
    BinaryPlistWriter writer;
    // Reserved first so the top dictionary is index 0, although its members are added after it.
    const size_t top = writer.reserve();
    std::vector<std::pair<size_t, size_t>> members;
    for (const auto& [key, value] : entries) {
        const size_t k = writer.ascii(key);
        members.emplace_back(k, writer.ascii(value));
    }
    const size_t shared = writer.ascii(std::string(stringBytes, 's'));
    // One index repeated `references` times. With 4-byte references, 1000 references to a 1 MB
    // string cost about 4 KB in the file but 1000 MB when decoded.
    const size_t list = writer.array(std::vector<size_t>(references, shared));
    members.emplace_back(writer.ascii(listKey), list);
    writer.setDict(top, members);
    return writer.bytes();
}

std::string sharedStringList(size_t stringBytes, size_t references)
{
    // One-byte references reach indices up to 255 only; here just 0 and 1 are used.
    BinaryPlistWriter writer(1);
    const size_t top = writer.reserve();
    const size_t shared = writer.ascii(std::string(stringBytes, 's'));
    writer.setArray(top, std::vector<size_t>(references, shared));
    return writer.bytes();
}

void expectDecodedInChild(const std::vector<PlistCase>& cases,
                          const std::function<bool(const platform::PlistNode&)>& topIsRight)
{
    for (const PlistCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The child exits 2 when acceptance differs from the case and 3 when the top is wrong. A
        // hang past 60 s or a crash gives -1, and any of these fails the expectation.
        const int status = runInChild([&] {
            const auto plist = platform::Plist::fromData(c.data);
            if (plist.has_value() != c.accepted)
                return 2;
            return plist && !topIsRight(plist->root()) ? 3 : 0;
        }, 60);
        EXPECT_EQ(status, 0);
    }
}

} // namespace tarnwick::test
