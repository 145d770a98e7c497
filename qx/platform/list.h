// Ordered lists and arrays of pointers. Neither owns what it points to: the
// class that derives from or holds one decides.
#ifndef QX_PLATFORM_LIST_H_
#define QX_PLATFORM_LIST_H_

#include <cstddef>
#include <vector>

namespace qx {

// The items lie in one array, not in a node each: a list is made item by
// item for every block of an image (its entries), so appending costs no
// allocation of its own (amortised O(1)), and walking it touches the items
// in a row. AddHead moves every item (O(n)); nothing on a hot path prepends.
// Adding an item invalidates iterators into the list.
template <typename P>
class List {
 public:
  using iterator = typename std::vector<P>::iterator;
  using const_iterator = typename std::vector<P>::const_iterator;

  List() = default;
  virtual ~List() = default;

  void AddTail(P item) { items_.push_back(item); }
  void AddHead(P item) { items_.insert(items_.begin(), item); }
  // REQUIRES: !IsEmpty().
  P GetHead() const { return items_.front(); }
  P GetTail() const { return items_.back(); }
  size_t GetCount() const { return items_.size(); }
  bool IsEmpty() const { return items_.empty(); }
  void RemoveAll() { items_.clear(); }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

 private:
  std::vector<P> items_;
};

template <typename P>
class PtrArray {
 public:
  using iterator = typename std::vector<P>::iterator;
  using const_iterator = typename std::vector<P>::const_iterator;

  PtrArray() = default;
  virtual ~PtrArray() = default;

  size_t Add(P item) {
    items_.push_back(item);
    return items_.size() - 1;
  }
  size_t GetSize() const { return items_.size(); }
  // Slots added by growing hold nullptr.
  void SetSize(size_t size) { items_.resize(size, nullptr); }
  // Throws std::out_of_range past the end.
  P GetAt(size_t index) const { return items_.at(index); }
  void SetAt(size_t index, P item) { items_.at(index) = item; }
  P& operator[](size_t index) { return items_[index]; }
  P operator[](size_t index) const { return items_[index]; }
  void RemoveAll() { items_.clear(); }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

 private:
  std::vector<P> items_;
};

}  // namespace qx

#endif  // QX_PLATFORM_LIST_H_
