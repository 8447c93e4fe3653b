#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::state {

// A hash index from text to a number, in one flat table (open addressing,
// linear probing): no node per key, so that the bookkeeping of a clean over
// tens of thousands of paths stays in the cache. A slot is eight bytes: the
// low half of its key's hash, which a probe compares before any text and
// growing reuses, and where the key and its number are kept, in the order
// added. Holds views: the texts must outlive it. Not for concurrent writers.
class FlatIndex {
public:
    static constexpr uint32_t none = UINT32_MAX;

    explicit FlatIndex(size_t expected = 0)
    {
        keys_.reserve(expected);
        values_.reserve(expected);
        rehash(expected);
    }

    // The number for `key`, inserting `value` when the key is new; `added` says which.
    uint32_t insert(std::string_view key, uint32_t value, bool* added = nullptr)
    {
        const uint32_t hash = hashOf(key);
        if ((keys_.size() + 1) * 4 > slots_.size() * 3)
            rehash(keys_.size() * 2 + 1);
        Slot& slot = find(key, hash);
        if (slot.entry != 0) {
            if (added)
                *added = false;
            return values_[slot.entry - 1];
        }
        keys_.push_back(key);
        values_.push_back(value);
        slot = {hash, uint32_t(keys_.size())};
        if (added)
            *added = true;
        return value;
    }

    // The number for `key`, or `none`.
    uint32_t at(std::string_view key) const
    {
        if (keys_.empty())
            return none;
        const Slot& slot = const_cast<FlatIndex*>(this)->find(key, hashOf(key));
        return slot.entry == 0 ? none : values_[slot.entry - 1];
    }
    bool contains(std::string_view key) const { return at(key) != none; }

    size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }

private:
    struct Slot {
        uint32_t hash = 0;
        uint32_t entry = 0; // 1 + the key's position in keys_; 0 when free
    };

    // Sixteen bytes a step, folded in with one 64 × 64 → 128-bit multiply
    // whose halves are mixed; the last bytes are read as whole words that may
    // overlap the ones before (the length tells such keys apart). Inline, as
    // hashing is a large part of a lookup.
    static uint32_t hashOf(std::string_view key)
    {
        constexpr uint64_t k0 = 0xa0761d6478bd642fULL;
        constexpr uint64_t k1 = 0xe7037ed1a0b428dbULL;
        constexpr uint64_t k2 = 0x8ebc6af09c88c6e3ULL;
        __extension__ typedef unsigned __int128 Wide; // GCC's and Clang's 128-bit integer
        const auto mix = [](uint64_t a, uint64_t b) {
            const Wide product = static_cast<Wide>(a) * b;
            return uint64_t(product) ^ uint64_t(product >> 64);
        };
        const auto read8 = [](const char* at) {
            uint64_t word;
            std::memcpy(&word, at, 8);
            return word;
        };
        const auto read4 = [](const char* at) {
            uint32_t word;
            std::memcpy(&word, at, 4);
            return uint64_t(word);
        };
        const char* bytes = key.data();
        const size_t length = key.size();
        uint64_t seed = k2 ^ length;
        uint64_t a = 0;
        uint64_t b = 0;
        if (length > 16) {
            size_t left = length;
            for (; left > 16; bytes += 16, left -= 16)
                seed = mix(read8(bytes) ^ k0, read8(bytes + 8) ^ seed);
            a = read8(bytes + left - 16);
            b = read8(bytes + left - 8);
        } else if (length >= 8) {
            a = read8(bytes);
            b = read8(bytes + length - 8);
        } else if (length >= 4) {
            a = read4(bytes);
            b = read4(bytes + length - 4);
        } else if (length > 0) {
            a = uint64_t(uint8_t(bytes[0])) << 16 | uint64_t(uint8_t(bytes[length / 2])) << 8 | uint8_t(bytes[length - 1]);
        }
        const uint64_t hash = mix(mix(a ^ k0, b ^ seed) ^ k1, length ^ k0);
        return uint32_t(hash ^ (hash >> 32));
    }

    Slot& find(std::string_view key, uint32_t hash)
    {
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.entry == 0 || (slot.hash == hash && keys_[slot.entry - 1] == key))
                return slot;
        }
    }

    void rehash(size_t count)
    {
        size_t capacity = 16;
        while (capacity * 3 < count * 4)
            capacity *= 2;
        if (capacity <= slots_.size())
            return;
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(capacity, Slot {});
        const size_t mask = capacity - 1;
        for (const Slot& slot : old) {
            if (slot.entry == 0)
                continue;
            size_t i = slot.hash & mask;
            while (slots_[i].entry != 0)
                i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::vector<std::string_view> keys_;
    std::vector<uint32_t> values_;
};

// A pass over a long list hashes each item's texts in turn. When the list is
// larger than the cache every text is a wait for memory, and hashing the text
// before leaves the processor too little to do meanwhile. Such a pass asks for
// the texts of the item a few places on (`ahead`) before handling each one
// (`visit`, with its position).
inline constexpr size_t textsAhead = 4;
inline void prefetchText(const std::string& text) { __builtin_prefetch(text.data()); }
inline void prefetchText(const std::optional<std::string>& text)
{
    if (text)
        __builtin_prefetch(text->data());
}

template <typename List, typename Ahead, typename Visit>
void eachAhead(List& list, Ahead ahead, Visit visit)
{
    const size_t count = list.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + textsAhead < count)
            ahead(list[i + textsAhead]);
        visit(i);
    }
}

} // namespace tarnwick::state
