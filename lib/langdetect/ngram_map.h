#pragma once
// A map from short byte strings (n-grams) to values: open addressing over a flat table, entries
// kept in insertion order. Detection looks up n-grams many thousand times per page, where the
// node-based std::unordered_map spends most of its time allocating and chasing pointers.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace langdetect::detail {

template <class Value>
class NgramMap {
 public:
  using Entry = std::pair<std::string_view, Value>;

  explicit NgramMap(std::size_t expected = 64) { rehash(capacity_for(expected)); }

  // The value of `key`, inserted value-initialised when missing. The key's bytes must outlive
  // the map.
  Value& operator[](std::string_view key) {
    const std::uint32_t hash = hash_of(key);
    std::size_t slot = find_slot(key, hash);
    if (slots_[slot].index == 0) {
      if (2 * (entries_.size() + 1) > slots_.size()) {
        rehash(slots_.size() * 2);
        slot = find_slot(key, hash);
      }
      entries_.emplace_back(key, Value{});
      slots_[slot] = {hash, static_cast<std::uint32_t>(entries_.size())};
    }
    return entries_[slots_[slot].index - 1].second;
  }

  const Value* find(std::string_view key) const {
    const Slot& slot = slots_[find_slot(key, hash_of(key))];
    return slot.index == 0 ? nullptr : &entries_[slot.index - 1].second;
  }

  // Every entry, in the order of first insertion.
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t index = 0;  // 1 + position in entries_; 0 for an empty slot
  };

  static std::size_t capacity_for(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < 2 * expected) capacity *= 2;
    return capacity;
  }

  // FNV-1a, folded to 32 bits.
  static std::uint32_t hash_of(std::string_view key) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : key) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001b3ULL;
    }
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
  }

  std::size_t find_slot(std::string_view key, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const Slot& candidate = slots_[slot];
      if (candidate.index == 0) return slot;
      if (candidate.hash == hash && entries_[candidate.index - 1].first == key) return slot;
    }
  }

  void rehash(std::size_t capacity) {
    slots_.assign(capacity, Slot{});
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const std::uint32_t hash = hash_of(entries_[i].first);
      std::size_t slot = hash & mask;
      while (slots_[slot].index != 0) slot = (slot + 1) & mask;
      slots_[slot] = {hash, static_cast<std::uint32_t>(i + 1)};
    }
  }

  std::vector<Slot> slots_;
  std::vector<Entry> entries_;
};

}  // namespace langdetect::detail
