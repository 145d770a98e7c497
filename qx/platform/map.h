// Hash map from K to V with O(1) lookup. It does not own pointer values: the
// class that holds a Map of pointers deletes them. Iteration order is
// unspecified; where the library needs an order it sorts the keys itself.
#ifndef QX_PLATFORM_MAP_H_
#define QX_PLATFORM_MAP_H_

#include <cstddef>
#include <unordered_map>

namespace qx {

template <typename K, typename V>
class Map {
 public:
  using container = std::unordered_map<K, V>;
  using iterator = typename container::iterator;
  using const_iterator = typename container::const_iterator;

  Map() = default;
  virtual ~Map() = default;
  Map(const Map&) = default;
  Map& operator=(const Map&) = default;

  // Inserts or replaces.
  void SetAt(const K& key, const V& value) { items_[key] = value; }
  bool Lookup(const K& key, V& out) const {
    const auto it = items_.find(key);
    if (it == items_.end()) return false;
    out = it->second;
    return true;
  }
  // Inserts a value-initialised V when the key is absent.
  V& operator[](const K& key) { return items_[key]; }
  bool RemoveKey(const K& key) { return items_.erase(key) > 0; }
  void RemoveAll() { items_.clear(); }
  size_t GetCount() const { return items_.size(); }
  bool IsEmpty() const { return items_.empty(); }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

 private:
  container items_;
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
    T* previous = nullptr;
    const bool replacing = Base::Lookup(key, previous) && previous != value;
    Base::SetAt(key, value);
    if (replacing) delete previous;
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
