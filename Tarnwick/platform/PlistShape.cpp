#include "Tarnwick/platform/PlistShape.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarnwick::platform {

namespace {

// Big-endian unsigned integer of `bytes` (1 to 8) bytes at `at`.
uint64_t bigEndian(std::string_view data, size_t at, size_t bytes)
{
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i)
        value = (value << 8) | uint8_t(data[at + i]);
    return value;
}

class BinaryShape {
public:
    explicit BinaryShape(std::string_view data) : data_(data) {}

    bool safe()
    {
        if (!readTrailer())
            return false;
        height_.assign(size_t(count_), 0);
        nodes_.assign(size_t(count_), 0);
        state_.assign(size_t(count_), State::unseen);
        return walkFrom(top_);
    }

private:
    enum class State : uint8_t { unseen, open, done };

    // A container's references: where they start and how many.
    struct Refs {
        size_t at = 0;
        uint64_t count = 0;
    };

    struct Frame {
        uint64_t object;
        Refs refs;
        uint64_t next = 0;
        unsigned childHeight = 0;
        uint64_t nodes = 1;
    };

    bool readTrailer()
    {
        constexpr size_t header = 8, trailer = 32;
        if (data_.size() < header + trailer)
            return false;
        const size_t t = data_.size() - trailer;
        offsetSize_ = uint8_t(data_[t + 6]);
        refSize_ = uint8_t(data_[t + 7]);
        count_ = bigEndian(data_, t + 8, 8);
        top_ = bigEndian(data_, t + 16, 8);
        table_ = bigEndian(data_, t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return false;
        if (count_ == 0 || top_ >= count_ || table_ < header || table_ > t)
            return false;
        return count_ <= (t - table_) / offsetSize_;
    }

    // The references of the object, when it is a container; absent for any
    // other value. `ok` turns false when the object can't be read.
    std::optional<Refs> containerRefs(uint64_t object, bool& ok) const
    {
        const uint64_t offset = bigEndian(data_, size_t(table_ + object * offsetSize_), offsetSize_);
        if (offset < 8 || offset >= table_) {
            ok = false;
            return std::nullopt;
        }
        const uint8_t marker = uint8_t(data_[offset]);
        const uint8_t type = marker >> 4;
        if (type != 0xA && type != 0xC && type != 0xD)
            return std::nullopt;
        Refs refs;
        refs.at = size_t(offset) + 1;
        refs.count = marker & 0xF;
        if (refs.count == 0xF) {
            // The count follows as an integer object of 1, 2, 4 or 8 bytes.
            if (refs.at + 1 > table_) {
                ok = false;
                return std::nullopt;
            }
            const uint8_t intMarker = uint8_t(data_[refs.at]);
            const size_t bytes = size_t(1) << (intMarker & 0xF);
            if ((intMarker >> 4) != 0x1 || bytes > 8 || refs.at + 1 + bytes > table_) {
                ok = false;
                return std::nullopt;
            }
            refs.count = bigEndian(data_, refs.at + 1, bytes);
            refs.at += 1 + bytes;
        }
        if (type == 0xD) {
            if (refs.count > UINT64_MAX / 2) {
                ok = false;
                return std::nullopt;
            }
            refs.count *= 2; // keys, then values
        }
        if (refs.count > (table_ - refs.at) / refSize_) {
            ok = false;
            return std::nullopt;
        }
        return refs;
    }

    bool walkFrom(uint64_t top)
    {
        bool ok = true;
        const auto topRefs = containerRefs(top, ok);
        if (!ok)
            return false;
        if (!topRefs)
            return true; // a single value
        std::vector<Frame> stack;
        stack.push_back({top, *topRefs});
        state_[top] = State::open;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.refs.count) {
                const unsigned height = frame.childHeight + 1;
                const uint64_t nodes = frame.nodes;
                height_[frame.object] = uint16_t(height);
                nodes_[frame.object] = uint32_t(nodes);
                state_[frame.object] = State::done;
                stack.pop_back();
                if (!stack.empty()) {
                    stack.back().childHeight = std::max(stack.back().childHeight, height);
                    if (!addNodes(stack.back(), nodes))
                        return false;
                }
                continue;
            }
            const uint64_t child = bigEndian(data_, frame.refs.at + size_t(frame.next) * refSize_, refSize_);
            ++frame.next;
            if (child >= count_)
                return false;
            switch (state_[child]) {
            case State::open:
                return false; // a container inside itself
            case State::done:
                if (stack.size() + height_[child] > size_t(maxPlistLevels))
                    return false;
                frame.childHeight = std::max<unsigned>(frame.childHeight, height_[child]);
                if (!addNodes(frame, nodes_[child]))
                    return false;
                continue;
            case State::unseen:
                break;
            }
            const auto refs = containerRefs(child, ok);
            if (!ok)
                return false;
            if (!refs) {
                if (!addNodes(frame, 1))
                    return false;
                continue;
            }
            if (stack.size() >= size_t(maxPlistLevels))
                return false;
            state_[child] = State::open;
            stack.push_back({child, *refs}); // `frame` is stale from here
        }
        return true;
    }

    static bool addNodes(Frame& frame, uint64_t nodes)
    {
        frame.nodes += nodes;
        return frame.nodes <= maxPlistNodes;
    }

    std::string_view data_;
    size_t offsetSize_ = 0;
    size_t refSize_ = 0;
    uint64_t count_ = 0;
    uint64_t top_ = 0;
    uint64_t table_ = 0;
    std::vector<uint16_t> height_;
    std::vector<uint32_t> nodes_; // values below and including the object, shared ones counted each time
    std::vector<State> state_;
};

bool startsWith(std::string_view data, size_t at, std::string_view prefix)
{
    return data.substr(at, prefix.size()) == prefix;
}

bool isContainerName(std::string_view name)
{
    return name == "array" || name == "dict";
}

// The element name that starts at `at`.
std::string_view nameAt(std::string_view data, size_t at)
{
    size_t end = at;
    while (end < data.size() && data[end] != '>' && data[end] != '/' && data[end] != ' ' && data[end] != '\t'
           && data[end] != '\n' && data[end] != '\r')
        ++end;
    return data.substr(at, end - at);
}

// Element nesting of XML: arrays and dictionaries at most maxPlistLevels deep,
// and no deeper than that plus the <plist> element and one value inside the
// deepest container. Comments, CDATA sections, declarations and processing
// instructions don't nest. Malformed text is left to the decoder, which
// refuses it.
bool xmlShapeIsSafe(std::string_view data)
{
    int containers = 0;
    int elements = 0;
    for (size_t at = data.find('<'); at != std::string_view::npos; at = data.find('<', at)) {
        std::string_view closer;
        if (startsWith(data, at, "<!--"))
            closer = "-->";
        else if (startsWith(data, at, "<![CDATA["))
            closer = "]]>";
        else if (startsWith(data, at, "<?"))
            closer = "?>";
        else if (startsWith(data, at, "<!"))
            closer = ">";
        if (!closer.empty()) {
            const size_t end = data.find(closer, at + 2);
            if (end == std::string_view::npos)
                return true;
            at = end + closer.size();
            continue;
        }
        if (startsWith(data, at, "</")) {
            --elements;
            if (isContainerName(nameAt(data, at + 2)))
                --containers;
            at += 2;
            continue;
        }
        const std::string_view name = nameAt(data, at + 1);
        // The end of the tag, past quoted attribute values.
        size_t end = at + 1;
        char quote = 0;
        for (; end < data.size(); ++end) {
            const char c = data[end];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (end >= data.size())
            return true;
        const bool empty = data[end - 1] == '/';
        const bool container = isContainerName(name);
        if (containers + (container ? 1 : 0) > maxPlistLevels || elements + 1 > maxPlistLevels + 2)
            return false;
        if (!empty) {
            ++elements;
            if (container)
                ++containers;
        }
        at = end + 1;
    }
    return true;
}

} // namespace

bool plistShapeIsSafe(std::string_view data)
{
    if (startsWith(data, 0, "bplist"))
        return BinaryShape(data).safe();
    return xmlShapeIsSafe(data);
}

} // namespace tarnwick::platform
