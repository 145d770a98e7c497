// Growable arrays of plain values: qx::ByteArray (unsigned 8-bit) and
// qx::DWordArray (unsigned 32-bit). GetAt/SetAt check their index and throw
// std::out_of_range past the end; operator[] does not check.
#ifndef QX_PLATFORM_ARRAY_H_
#define QX_PLATFORM_ARRAY_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace qx {

// Wraps a std::vector so that the arrays answer both to the library's Get/Set/Add names and to the
// standard size, data, begin and end names, which lets range-for and standard algorithms take
// them.
template <typename T>
class GrowableArray {
 public:
  using value_type = T;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  GrowableArray() = default;
  GrowableArray(std::initializer_list<T> values) : items_(values) {}
  // Takes the vector by value and moves it in, so a temporary passed here is not copied.
  explicit GrowableArray(std::vector<T> values) : items_(std::move(values)) {}
  GrowableArray(const GrowableArray&) = default;
  GrowableArray(GrowableArray&&) noexcept = default;
  GrowableArray& operator=(const GrowableArray&) = default;
  GrowableArray& operator=(GrowableArray&&) noexcept = default;
  // Virtual, so that an array deleted through a GrowableArray pointer runs its derived destructor
  // too.
  virtual ~GrowableArray() = default;

  size_t GetSize() const { return items_.size(); }
  // Elements added by growing are 0.
  void SetSize(size_t size) { items_.resize(size, T()); }
  T GetAt(size_t index) const { return items_.at(index); }
  void SetAt(size_t index, T value) { items_.at(index) = value; }
  // Appends value and returns its index.
  size_t Add(T value) {
    items_.push_back(value);
    // The pushed element is last, so appending to an array of three returns index 3.
    return items_.size() - 1;
  }
  void RemoveAll() { items_.clear(); }
  // The pointer, like references from operator[], is invalidated when Add or SetSize reallocates
  // the vector.
  T* GetData() { return items_.data(); }
  const T* GetData() const { return items_.data(); }
  T& operator[](size_t index) { return items_[index]; }
  const T& operator[](size_t index) const { return items_[index]; }

  size_t size() const { return items_.size(); }
  T* data() { return items_.data(); }
  const T* data() const { return items_.data(); }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  const std::vector<T>& vector() const { return items_; }
  // Arrays are equal when they have the same size and the same elements in the same order.
  bool operator==(const GrowableArray& other) const { return items_ == other.items_; }
  bool operator!=(const GrowableArray& other) const { return items_ != other.items_; }

 private:
  std::vector<T> items_;
};

class ByteArray : public GrowableArray<uint8_t> {
 public:
  using GrowableArray<uint8_t>::GrowableArray;
};

// Inherits every constructor, so a DWordArray can be made from a brace list or a
// std::vector<uint32_t>.
class DWordArray : public GrowableArray<uint32_t> {
 public:
  using GrowableArray<uint32_t>::GrowableArray;
};

}  // namespace qx

#endif  // QX_PLATFORM_ARRAY_H_
