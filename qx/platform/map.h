// Map from K to V with O(1) lookup, stored flat: the (key, value) items lie
// one after the other in one array, so walking a map of a few items touches
// one or two cache lines. A map of up to kLinearItems items is searched by
// comparing keys in turn; a larger one also keeps an open-addressing index
// (linear probing over a power-of-two table, so no division), rebuilt as it
// grows.
//
// It does not own pointer values: the class that holds a Map of pointers
// deletes them. Iteration order is unspecified (it is the order of insertion
// until a key is removed); where the library needs an order it sorts the
// keys itself. Inserting or removing a key invalidates iterators and
// references into the map.
#ifndef QX_PLATFORM_MAP_H_
#define QX_PLATFORM_MAP_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace qx {

template <typename K, typename V>
class Map {
 public:
  using value_type = std::pair<K, V>;
  using container = std::vector<value_type>;
  using iterator = typename container::iterator;
  using const_iterator = typename container::const_iterator;

  // Maps up to this many items have no index.
  static constexpr size_t kLinearItems = 8;

  Map() = default;
  virtual ~Map() = default;
  Map(const Map&) = default;
  Map& operator=(const Map&) = default;

  // Inserts or replaces.
  void SetAt(const K& key, const V& value) { (*this)[key] = value; }
  bool Lookup(const K& key, V& out) const {
    const size_t at = Find(key);
    if (at == kNone) return false;
    out = items_[at].second;
    return true;
  }
  // Inserts a value-initialised V when the key is absent.
  V& operator[](const K& key) {
    const size_t at = Find(key);
    if (at != kNone) return items_[at].second;
    items_.emplace_back(key, V());
    if (!index_.empty() && 2 * items_.size() <= index_.size()) {
      Place(items_.size() - 1);
    } else if (items_.size() > kLinearItems) {
      Rebuild();
    }
    return items_.back().second;
  }
  // Makes room for count items without moving them again.
  void Reserve(size_t count) { items_.reserve(count); }
  bool RemoveKey(const K& key) {
    const size_t at = Find(key);
    if (at == kNone) return false;
    const size_t last = items_.size() - 1;
    if (!index_.empty()) {
      Unplace(SlotOf(at));
      // The last item moves into the freed place.
      if (at != last) index_[SlotOf(last)] = static_cast<uint32_t>(at + 1);
    }
    if (at != last) items_[at] = std::move(items_[last]);
    items_.pop_back();
    return true;
  }
  void RemoveAll() {
    items_.clear();
    index_.clear();
  }
  size_t GetCount() const { return items_.size(); }
  bool IsEmpty() const { return items_.empty(); }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

 private:
  static constexpr size_t kNone = ~size_t{0};

  // The index slot where the search for key starts: the key's hash with its
  // high bits scrambled (multiplied) into the low ones. Small keys (block
  // ids, field keys numbered in turn) keep their own order, so walking keys
  // in order walks the index in order; keys that differ only in high bits
  // still spread.
  size_t Home(const K& key) const {
    uint64_t hash = static_cast<uint64_t>(std::hash<K>()(key));
    hash ^= (hash >> 32) * 0x9E3779B97F4A7C15ull;
    hash ^= ((hash >> 16) & 0xFFFFu) * 0x9E3779B1u;
    return static_cast<size_t>(hash) & (index_.size() - 1);
  }

  // The position of key in items_, or kNone.
  size_t Find(const K& key) const {
    if (index_.empty()) {
      for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].first == key) return i;
      }
      return kNone;
    }
    const size_t mask = index_.size() - 1;
    for (size_t slot = Home(key);; slot = (slot + 1) & mask) {
      const uint32_t entry = index_[slot];
      if (entry == 0) return kNone;
      if (items_[entry - 1].first == key) return entry - 1;
    }
  }

  // The index slot that holds item at.
  size_t SlotOf(size_t at) const {
    const size_t mask = index_.size() - 1;
    size_t slot = Home(items_[at].first);
    while (index_[slot] != at + 1) slot = (slot + 1) & mask;
    return slot;
  }

  // Enters item at into the index, which has room for it.
  void Place(size_t at) {
    const size_t mask = index_.size() - 1;
    size_t slot = Home(items_[at].first);
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = static_cast<uint32_t>(at + 1);
  }

  // Empties slot, moving back the items after it that would otherwise no
  // longer be found from their home slot.
  void Unplace(size_t slot) {
    const size_t mask = index_.size() - 1;
    size_t hole = slot;
    for (size_t next = (hole + 1) & mask; index_[next] != 0; next = (next + 1) & mask) {
      const size_t home = Home(items_[index_[next] - 1].first);
      // The item at next may move into the hole unless its home lies
      // cyclically in (hole, next].
      const bool stays =
          hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
      if (!stays) {
        index_[hole] = index_[next];
        hole = next;
      }
    }
    index_[hole] = 0;
  }

  // Builds the index anew with at least twice as many slots as items.
  void Rebuild() {
    size_t slots = 16;
    while (slots < 4 * items_.size()) slots *= 2;
    index_.assign(slots, 0);
    for (size_t i = 0; i < items_.size(); ++i) Place(i);
  }

  // The index's slots in one allocation headed by their count, so that a
  // map without an index (most maps: field maps of entries and layouts)
  // spends one pointer on it.
  class Slots {
   public:
    Slots() = default;
    Slots(const Slots& other) {
      if (other.data_ == nullptr) return;
      const size_t count = other.size() + 1;
      data_.reset(new uint32_t[count]);
      std::copy(other.data_.get(), other.data_.get() + count, data_.get());
    }
    Slots& operator=(const Slots& other) {
      Slots copy(other);
      data_.swap(copy.data_);
      return *this;
    }
    bool empty() const { return data_ == nullptr; }
    size_t size() const { return data_ == nullptr ? 0 : data_[0]; }
    uint32_t& operator[](size_t slot) { return data_[slot + 1]; }
    uint32_t operator[](size_t slot) const { return data_[slot + 1]; }
    // count empty slots.
    void assign(size_t count, uint32_t) {
      data_.reset(new uint32_t[count + 1]());
      data_[0] = static_cast<uint32_t>(count);
    }
    void clear() { data_.reset(); }

   private:
    std::unique_ptr<uint32_t[]> data_;
  };

  container items_;
  // Index slots: 0 for empty, else the item's position + 1.
  Slots index_;
};

// A Map that owns the objects its values point to. Storing a different
// object under a key in use destroys the one it replaces; storing null, and
// RemoveKey and RemoveAll, destroy what they remove; the destructor destroys
// all. Values are read with Lookup or operator[] (which inserts nothing) and
// stored only with SetAt, so no path can drop an owned object.
template <typename K, typename T>
class OwningMap : public Map<K, T*> {
  using Base = Map<K, T*>;

 public:
  OwningMap() = default;
  ~OwningMap() override { RemoveAll(); }
  OwningMap(const OwningMap&) = delete;
  OwningMap& operator=(const OwningMap&) = delete;

  // Takes ownership of value (null: removes the key).
  void SetAt(const K& key, T* value) {
    if (value == nullptr) {
      RemoveKey(key);
      return;
    }
    T*& slot = Base::operator[](key);
    T* previous = slot;
    slot = value;
    if (previous != value) delete previous;
  }
  // The object stored under key, or null.
  T* operator[](const K& key) const {
    T* value = nullptr;
    Base::Lookup(key, value);
    return value;
  }
  bool RemoveKey(const K& key) {
    T* value = nullptr;
    if (!Base::Lookup(key, value)) return false;
    Base::RemoveKey(key);
    delete value;
    return true;
  }
  void RemoveAll() {
    for (auto& item : *this) {
      delete item.second;
      item.second = nullptr;
    }
    Base::RemoveAll();
  }
};

}  // namespace qx

#endif  // QX_PLATFORM_MAP_H_
