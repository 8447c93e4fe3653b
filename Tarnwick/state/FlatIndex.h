#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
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
        if ((keys_.size() + 1) * 2 > slots_.size())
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

    // Eight bytes a step, each folded in with a 64 × 64 → 128-bit multiply
    // whose halves are mixed; inline, as hashing is a large part of a lookup.
    static uint32_t hashOf(std::string_view key)
    {
        constexpr uint64_t step = 0x9e3779b97f4a7c15ULL;
        constexpr uint64_t last = 0xd6e8feb86659fd93ULL;
        const auto fold = [](uint64_t a, uint64_t b) {
            const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
            return uint64_t(product) ^ uint64_t(product >> 64);
        };
        const char* bytes = key.data();
        size_t left = key.size();
        uint64_t hash = 0x243f6a8885a308d3ULL ^ left;
        for (; left >= 8; bytes += 8, left -= 8) {
            uint64_t word;
            std::memcpy(&word, bytes, 8);
            hash = fold(hash ^ word, step);
        }
        uint64_t tail = 0;
        std::memcpy(&tail, bytes, left);
        hash = fold(hash ^ tail, last);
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
        while (capacity < count * 2)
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

} // namespace tarnwick::state
