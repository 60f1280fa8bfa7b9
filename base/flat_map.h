// A hash map in one array (open addressing, linear probing): for the passes over a large robot
// that key every link or joint by its id number or name, where a node allocated per entry
// would cost more than the lookups. Entries are only added, never removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace palvex {

template <typename K, typename V, typename Hash = std::hash<K>>
class FlatMap {
 public:
  // Room for `expected` entries before the table grows.
  explicit FlatMap(size_t expected = 0) { rebuild(capacity_for(expected)); }

  // The entry of `key`, made with `value` when there was none; true when it was made.
  std::pair<V*, bool> try_emplace(const K& key, V value) {
    if (2 * (size_ + 1) > slots_.size()) rebuild(2 * slots_.size());
    Slot& slot = slots_[position(key)];
    if (slot.used) return {&slot.value, false};
    slot = Slot{key, std::move(value), true};
    ++size_;
    return {&slot.value, true};
  }

  const V* find(const K& key) const {
    const Slot& slot = slots_[position(key)];
    return slot.used ? &slot.value : nullptr;
  }
  bool contains(const K& key) const { return find(key) != nullptr; }
  size_t size() const { return size_; }

 private:
  struct Slot {
    K key{};
    V value{};
    bool used = false;
  };

  static size_t capacity_for(size_t entries) {
    size_t capacity = 16;
    while (capacity < 2 * entries) capacity *= 2;
    return capacity;
  }

  // The slot holding `key`, or the free slot where it would go. The hash is spread over the
  // table by a multiplication, so that keys in steps (ids counted out in pairs, say) do not
  // crowd into runs.
  size_t position(const K& key) const {
    const uint64_t spread = static_cast<uint64_t>(Hash{}(key)) * 0x9E3779B97F4A7C15ull;
    for (size_t s = static_cast<size_t>(spread >> shift_);; s = (s + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[s];
      if (!slot.used || slot.key == key) return s;
    }
  }

  void rebuild(size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    shift_ = 64;
    for (size_t c = capacity; c > 1; c /= 2) --shift_;
    for (Slot& slot : old) {
      if (slot.used) slots_[position(slot.key)] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
  int shift_ = 64;  // 64 less log2 of the table's size: the top bits of the spread hash
};

}  // namespace palvex
