#include "Tarnwick/platform/PlistShape.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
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

// What each value costs once decoded: a fixed share for the node itself,
// plus the bytes of a string or data value (UTF-16 text is converted into a
// buffer four bytes per unit).
inline constexpr uint64_t nodeBytes = 64;

// What reading costs, in nanoseconds, as measured on a loaded desktop
// machine with libplist 2.2 (the bench plist_read prints the figures). Every
// dictionary entry and list item is a node built (a binary dictionary of
// 500,000 keys took 0.75 s). The XML reader inserts a dictionary key by
// comparing it with the keys before it (100,000 different keys: 0.8 s;
// 400,000: 13 s), and replaces a repeated key by walking the dictionary's
// linked entries twice, each step a likely cache miss (50,000 keys each
// given twice: 134 s).
inline constexpr uint64_t entryNanos = 1000;
inline constexpr uint64_t keyComparisonsPerNano = 20;
inline constexpr uint64_t replaceStepNanos = 50;
inline constexpr uint64_t maxReadNanos = uint64_t(maxPlistReadSeconds * 1e9);

class BinaryShape {
public:
    explicit BinaryShape(std::string_view data) : data_(data) {}

    bool safe()
    {
        if (!readTrailer())
            return false;
        height_.assign(size_t(count_), 0);
        bytes_.assign(size_t(count_), 0);
        entries_.assign(size_t(count_), 0);
        state_.assign(size_t(count_), State::unseen);
        return walkFrom(top_);
    }

private:
    enum class State : uint8_t { unseen, open, done };

    // An object as the decoder will see it: a container's references (where
    // they start and how many), or a single value's decoded bytes.
    struct Object {
        bool container = false;
        size_t at = 0;
        uint64_t count = 0;
        uint64_t bytes = nodeBytes;
    };

    struct Frame {
        uint64_t object;
        Object refs;
        uint64_t next = 0;
        unsigned childHeight = 0;
        uint64_t bytes = nodeBytes;
        uint64_t entries = 0; // of the object and all below it, shared ones counted each time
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

    // The object at index `object`; absent when it can't be read whole.
    std::optional<Object> describe(uint64_t object) const
    {
        const uint64_t offset = bigEndian(data_, size_t(table_ + object * offsetSize_), offsetSize_);
        if (offset < 8 || offset >= table_)
            return std::nullopt;
        const uint8_t marker = uint8_t(data_[offset]);
        const uint8_t type = marker >> 4;
        const bool container = type == 0xA || type == 0xC || type == 0xD;
        const bool sized = container || type == 0x4 || type == 0x5 || type == 0x6;
        Object result;
        if (!sized)
            return result; // numbers, dates, booleans, identifiers: fixed size
        result.container = container;
        result.at = size_t(offset) + 1;
        result.count = marker & 0xF;
        if (result.count == 0xF) {
            // The count follows as an integer object of 1, 2, 4 or 8 bytes.
            if (result.at + 1 > table_)
                return std::nullopt;
            const uint8_t intMarker = uint8_t(data_[result.at]);
            const size_t bytes = size_t(1) << (intMarker & 0xF);
            if ((intMarker >> 4) != 0x1 || bytes > 8 || result.at + 1 + bytes > table_)
                return std::nullopt;
            result.count = bigEndian(data_, result.at + 1, bytes);
            result.at += 1 + bytes;
        }
        const uint64_t room = table_ - result.at;
        if (!container) {
            // Data and text lie in the file: their length is bounded by it.
            const uint64_t unit = type == 0x6 ? 2 : 1;
            if (result.count > room / unit)
                return std::nullopt;
            result.bytes += type == 0x6 ? 4 * (result.count + 1) : result.count + 1;
            return result;
        }
        if (type == 0xD) {
            if (result.count > UINT64_MAX / 2)
                return std::nullopt;
            result.count *= 2; // keys, then values
        }
        if (result.count > room / refSize_)
            return std::nullopt;
        return result;
    }

    bool walkFrom(uint64_t top)
    {
        const auto topObject = describe(top);
        if (!topObject)
            return false;
        if (!topObject->container)
            return topObject->bytes <= maxPlistExpandedBytes;
        std::vector<Frame> stack;
        stack.push_back({top, *topObject});
        state_[top] = State::open;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.refs.count) {
                const unsigned height = frame.childHeight + 1;
                const uint64_t bytes = frame.bytes;
                const uint64_t entries = frame.entries + frame.refs.count;
                height_[frame.object] = uint16_t(height);
                bytes_[frame.object] = uint32_t(bytes);
                entries_[frame.object] = uint32_t(entries);
                state_[frame.object] = State::done;
                stack.pop_back();
                if (stack.empty())
                    return entries <= maxReadNanos / entryNanos;
                stack.back().childHeight = std::max(stack.back().childHeight, height);
                if (!addBytes(stack.back(), bytes, entries))
                    return false;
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
                if (!addBytes(frame, bytes_[child], entries_[child]))
                    return false;
                continue;
            case State::unseen:
                break;
            }
            const auto object = describe(child);
            if (!object)
                return false;
            if (!object->container) {
                // Copied again for every reference: a shared value counts each time.
                if (!addBytes(frame, object->bytes, 0))
                    return false;
                continue;
            }
            if (stack.size() >= size_t(maxPlistLevels))
                return false;
            state_[child] = State::open;
            stack.push_back({child, *object}); // `frame` is stale from here
        }
        return true;
    }

    // Adds what a child decodes to: its bytes and the entries of its lists.
    static bool addBytes(Frame& frame, uint64_t bytes, uint64_t entries)
    {
        constexpr uint64_t maxEntries = maxReadNanos / entryNanos;
        if (bytes > maxPlistExpandedBytes || entries > maxEntries)
            return false;
        frame.bytes += bytes;
        frame.entries += entries;
        return frame.bytes <= maxPlistExpandedBytes && frame.entries <= maxEntries;
    }

    std::string_view data_;
    size_t offsetSize_ = 0;
    size_t refSize_ = 0;
    uint64_t count_ = 0;
    uint64_t top_ = 0;
    uint64_t table_ = 0;
    std::vector<uint16_t> height_;
    std::vector<uint32_t> bytes_; // decoded bytes of the object and all below it, shared ones counted each time
    std::vector<uint32_t> entries_; // list entries of the object and all below it, counted the same way
    std::vector<State> state_;
};

bool startsWith(std::string_view data, size_t at, std::string_view prefix)
{
    return data.substr(at, prefix.size()) == prefix;
}

// The nesting libplist's XML reader (2.2) builds, found by reading the text
// the way it does. It doesn't recurse while it reads, but it frees what it
// built recursively, also when it gives up on malformed text half-way: what
// counts is the deepest list it builds before it stops. Every step below is
// one of its own (the same searches, the same quoting rules: only `"` quotes,
// inside a tag, a processing instruction or a DOCTYPE; never `'`), so both
// split the text into the same tags. Where the reader would give up, so does
// this count, with what it found so far; past that point nothing is built.
// Entities are only ever decoded inside text, so they never make a tag.
class XmlShape {
public:
    explicit XmlShape(std::string_view data) : data_(data) {}

    bool safe()
    {
        read();
        return !tooDeep_ && !tooSlow_;
    }

private:
    enum class Parent : uint8_t { array, dict };

    // Reads tags until the reader would stop: at the end of the top value,
    // at the end of the text, at a fault, or once the lists are too deep.
    void read()
    {
        while (pos_ < data_.size() && !tooDeep_ && !tooSlow_) {
            skipSpace();
            if (pos_ >= data_.size())
                return;
            if (data_[pos_] != '<' || ++pos_ >= data_.size())
                return;
            if (data_[pos_] == '?') {
                if (!skipPast("?>", true))
                    return;
            } else if (data_[pos_] == '!') {
                if (!skipDeclaration())
                    return;
            } else if (!element()) {
                return;
            }
        }
    }

    // A comment or a DOCTYPE at `pos_` (on the "!"); false where the reader gives up.
    bool skipDeclaration()
    {
        if (data_.size() - pos_ > 3 && startsWith(data_, pos_, "!--")) {
            pos_ += 3;
            return skipPast("-->", false);
        }
        if (data_.size() - pos_ > 8 && startsWith(data_, pos_, "!DOCTYPE")) {
            pos_ += 8;
            while (pos_ < data_.size()) {
                findNext(" \t\r\n[>", true);
                if (pos_ >= data_.size())
                    return false;
                if (data_[pos_] == '[')
                    return skipPast("]>", true);
                if (data_[pos_] == '>') {
                    ++pos_;
                    return true;
                }
                skipSpace();
            }
            return false;
        }
        return false;
    }

    // One element's tag at `pos_` (just past its "<"); false where the reader
    // stops, whether at a fault or at the end of the top value.
    bool element()
    {
        const size_t start = pos_;
        findNext(" \r\n\t<>", false);
        if (pos_ >= data_.size())
            return false;
        const size_t nameLength = pos_ - start;
        if (data_[pos_] != '>')
            findNext("<>", true);
        if (pos_ >= data_.size() || data_[pos_] != '>')
            return false;
        // The reader copies the name as a C string: it ends at a NUL byte,
        // and a "/" just before the ">" ends it there.
        std::string_view name = data_.substr(start, nameLength);
        name = name.substr(0, name.find('\0'));
        const bool empty = data_[pos_ - 1] == '/';
        if (empty)
            name = name.substr(0, std::min(name.size(), pos_ - start - 1));
        ++pos_;

        if (name == "plist") {
            if (path_.empty() && hasTop_)
                return false; // a second top-level plist ends the reading
            if (empty)
                return false;
            hasContent_ = false;
            path_.push_back('p');
            return true;
        }
        if (name == "/plist") {
            if (!hasContent_ || path_.empty() || path_.back() != 'p')
                return false;
            path_.pop_back();
            return true;
        }
        hasContent_ = true;
        if (!name.empty() && name[0] == '/')
            return closing(name.substr(1));
        const bool container = name == "array" || name == "dict";
        if (!container) {
            static constexpr std::string_view values[]
                = {"integer", "real", "true", "false", "string", "key", "data", "date"};
            if (std::find(std::begin(values), std::end(values), name) == std::end(values))
                return false;
            const bool keepsSpace = name == "string" || name == "key";
            std::optional<std::string_view> content = std::string_view();
            if (!empty && !text(name, nameLength, !keepsSpace, content))
                return false;
            if (name == "key" && !hasKey_ && !parents_.empty() && parents_.back() == Parent::dict) {
                hasKey_ = true;
                return key(content);
            }
        }
        if (!hasTop_) {
            hasTop_ = true;
            if (!container)
                return false; // a single value: done
            parents_.push_back(name == "dict" ? Parent::dict : Parent::array);
            keys_.emplace_back();
            if (!empty)
                path_.push_back(name == "dict" ? 'd' : 'a');
        } else {
            if (!spend(entryNanos))
                return false;
            if (parents_.back() == Parent::dict && !hasKey_)
                return false;
            if (container && parents_.size() + 1 > size_t(maxPlistLevels)) {
                tooDeep_ = true;
                return false;
            }
            if (container && !empty) {
                parents_.push_back(name == "dict" ? Parent::dict : Parent::array);
                keys_.emplace_back();
                path_.push_back(name == "dict" ? 'd' : 'a');
            }
        }
        hasKey_ = false;
        return true;
    }

    // A closing tag of `name`; false where the reader stops.
    bool closing(std::string_view name)
    {
        hasKey_ = false;
        const char kind = name == "array" ? 'a' : name == "dict" ? 'd' : name == "plist" ? 'p' : 0;
        if (path_.empty() || kind == 0 || path_.back() != kind)
            return false;
        path_.pop_back();
        parents_.pop_back();
        keys_.pop_back();
        return !parents_.empty(); // the top value closed: done
    }

    // What reading the key `content` into the dictionary being filled costs
    // (absent: its text isn't taken as written); false once the list costs
    // more than the bound.
    bool key(const std::optional<std::string_view>& content)
    {
        Keys& keys = keys_.back();
        const uint64_t before = keys.spelled.size() + keys.unknown;
        // Text with an entity or a comment or CDATA section in it may be any
        // key once decoded: it counts as a repeated one, the dearer kind, and
        // as one more key.
        const bool known = content && content->find('&') == std::string_view::npos;
        const bool fresh = known && keys.spelled.insert(*content).second;
        if (!known)
            ++keys.unknown;
        if (fresh)
            return spend(before / keyComparisonsPerNano);
        return spend(before * replaceStepNanos);
    }

    bool spend(uint64_t nanos)
    {
        readNanos_ += nanos;
        tooSlow_ = readNanos_ > maxReadNanos;
        return !tooSlow_;
    }

    // The text of a value element up to its closing tag, as the reader takes
    // it: comments and CDATA sections may stand in it, no other tag.
    // `content` is the text, absent when a comment or CDATA section stands in it.
    bool text(std::string_view name, size_t nameLength, bool skipLeadingSpace, std::optional<std::string_view>& content)
    {
        if (skipLeadingSpace)
            skipSpace();
        const size_t start = pos_;
        for (;;) {
            pos_ = std::min(data_.find('<', pos_), data_.size());
            if (pos_ >= data_.size() || ++pos_ >= data_.size())
                return false;
            if (data_[pos_] == '/')
                break;
            content.reset();
            if (data_[pos_] != '!' || ++pos_ + 1 >= data_.size())
                return false;
            if (data_[pos_] == '-' && data_[pos_ + 1] == '-') {
                pos_ += 2;
                if (!skipPast("-->", false))
                    return false;
            } else if (data_[pos_] == '[') {
                if (++pos_ + 8 >= data_.size() || !startsWith(data_, pos_, "CDATA["))
                    return false;
                pos_ += 6;
                if (!skipPast("]]>", false))
                    return false;
            } else {
                return false;
            }
        }
        if (content)
            content = data_.substr(start, pos_ - 1 - start);
        ++pos_;
        // strncmp of the text with the name as a C string, over the name's length in the text.
        if (pos_ + nameLength >= data_.size())
            return false;
        for (size_t i = 0; i < nameLength; ++i) {
            const char want = i < name.size() ? name[i] : '\0';
            if (data_[pos_ + i] != want)
                return false;
            if (want == '\0')
                break;
        }
        pos_ += nameLength;
        skipSpace();
        if (pos_ >= data_.size() || data_[pos_] != '>')
            return false;
        ++pos_;
        return true;
    }

    void skipSpace()
    {
        while (pos_ < data_.size() && (data_[pos_] == ' ' || data_[pos_] == '\t' || data_[pos_] == '\r' || data_[pos_] == '\n'))
            ++pos_;
    }

    // Past a double-quoted run that starts at `pos_`; false when it doesn't end.
    bool skipQuoted()
    {
        pos_ = std::min(data_.find('"', pos_ + 1), data_.size());
        return pos_ < data_.size();
    }

    // To the next of `chars`, past double-quoted runs when asked.
    void findNext(std::string_view chars, bool skipQuotes)
    {
        for (; pos_ < data_.size(); ++pos_) {
            if (skipQuotes && data_[pos_] == '"' && !skipQuoted())
                return;
            if (chars.find(data_[pos_]) != std::string_view::npos)
                return;
        }
    }

    // Past the next `marker` (past double-quoted runs when asked); false
    // when the text ends first.
    bool skipPast(std::string_view marker, bool skipQuotes)
    {
        while (pos_ + marker.size() < data_.size()) {
            if (startsWith(data_, pos_, marker))
                break;
            if (skipQuotes && data_[pos_] == '"' && !skipQuoted())
                return false;
            ++pos_;
        }
        if (pos_ + marker.size() > data_.size() || !startsWith(data_, pos_, marker))
            return false;
        pos_ += marker.size();
        return true;
    }

    std::string_view data_;
    size_t pos_ = 0;
    std::string path_;             // open plist ('p'), array ('a') and dict ('d') tags
    std::vector<Parent> parents_;  // the lists built, from the top one to the one filled now
    // The keys of each list in parents_ (none for an array): as written, and
    // how many more whose decoded text isn't known.
    struct Keys {
        std::unordered_set<std::string_view> spelled;
        uint64_t unknown = 0;
    };
    std::vector<Keys> keys_;
    uint64_t readNanos_ = 0;       // what reading the lists built so far costs
    bool tooSlow_ = false;
    bool hasTop_ = false;
    bool hasContent_ = false;
    bool hasKey_ = false;
    bool tooDeep_ = false;
};

} // namespace

bool plistShapeIsSafe(std::string_view data)
{
    if (startsWith(data, 0, "bplist"))
        return BinaryShape(data).safe();
    return XmlShape(data).safe();
}

} // namespace tarnwick::platform
