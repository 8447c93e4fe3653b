#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tarnwick::state {

// A hash index from text to a number, in one flat table (open addressing,
// linear probing): one allocation for all keys, no node per key, so that the
// bookkeeping of a clean over tens of thousands of paths stays in the cache.
// Each slot keeps its key's hash: a probe compares hashes before texts, and
// growing never hashes a text again. Holds views: the texts must outlive it.
// Not for concurrent writers.
class FlatIndex {
public:
    static constexpr uint32_t none = UINT32_MAX;

    explicit FlatIndex(size_t expected = 0) { rehash(expected); }

    // The number for `key`, inserting `value` when the key is new; `added` says which.
    uint32_t insert(std::string_view key, uint32_t value, bool* added = nullptr)
    {
        if ((size_ + 1) * 2 > slots_.size())
            rehash(size_ * 2 + 1);
        const size_t hash = hashOf(key);
        Slot& slot = find(key, hash);
        if (slot.value != none) {
            if (added)
                *added = false;
            return slot.value;
        }
        slot = {key, hash, value};
        ++size_;
        if (added)
            *added = true;
        return value;
    }

    // The number for `key`, or `none`.
    uint32_t at(std::string_view key) const
    {
        if (size_ == 0)
            return none;
        return const_cast<FlatIndex*>(this)->find(key, hashOf(key)).value;
    }
    bool contains(std::string_view key) const { return at(key) != none; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    struct Slot {
        std::string_view key;
        size_t hash = 0;
        uint32_t value = none;
    };

    static size_t hashOf(std::string_view key) { return std::hash<std::string_view> {}(key); }

    Slot& find(std::string_view key, size_t hash)
    {
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.value == none || (slot.hash == hash && slot.key == key))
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
        for (const Slot& slot : old)
            if (slot.value != none)
                find(slot.key, slot.hash) = slot;
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
};

} // namespace tarnwick::state
