// The unpacker's map of unpacked blocks: absolute block id to the block,
// which the map owns.
//
// Walk order, which the application sees through the order of its CpDbToDb
// calls: the ids fall into 17 buckets, bucket = (id / 16) mod 17; the walk
// takes the buckets in ascending order and, within a bucket, the most
// recently inserted block first. Blocks 1, 2 and 17 inserted in that order
// (buckets 0, 0 and 1) are visited 2, 1, 17. Storing under an id already in
// the map keeps the id's place in the walk.
//
// A lookup is O(1) and a whole walk is linear in the number of blocks, so a
// map of every possible block type (65,528) costs no more per block than a
// small one.
#ifndef QX_DRIVERS_UP_BLOCK_MAP_H_
#define QX_DRIVERS_UP_BLOCK_MAP_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>

class CqxUpStdBlock;

namespace qx {

// The map for any owned type T (CqxUpBlockMap below is the one the
// unpacker uses); T need be complete only where the map is destroyed or
// emptied.
template <typename T>
class UpBlockMap {
 public:
  static constexpr uint32_t kBuckets = 17;
  // The bucket of an absolute block id.
  static constexpr uint32_t Bucket(uint16_t id) { return (uint32_t{id} / 16) % kBuckets; }

  // (absolute block id, owned block) in walk order.
  using Item = std::pair<const uint16_t, std::unique_ptr<T>>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Item;
    using difference_type = std::ptrdiff_t;
    using pointer = const Item*;
    using reference = const Item&;

    reference operator*() const { return *item_; }
    pointer operator->() const { return &*item_; }
    const_iterator& operator++() {
      ++item_;
      SkipEmptyBuckets();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& o) const {
      return bucket_ == o.bucket_ && (bucket_ == kBuckets || item_ == o.item_);
    }
    bool operator!=(const const_iterator& o) const { return !(*this == o); }

   private:
    friend class UpBlockMap;
    using Buckets = std::array<std::list<Item>, kBuckets>;
    // The first item at or after item in bucket, or the end.
    const_iterator(const Buckets* buckets, uint32_t bucket) : buckets_(buckets), bucket_(bucket) {
      if (bucket_ < kBuckets) item_ = (*buckets_)[bucket_].begin();
      SkipEmptyBuckets();
    }
    void SkipEmptyBuckets() {
      while (bucket_ < kBuckets && item_ == (*buckets_)[bucket_].end()) {
        if (++bucket_ < kBuckets) item_ = (*buckets_)[bucket_].begin();
      }
    }

    const Buckets* buckets_;
    uint32_t bucket_;
    typename std::list<Item>::const_iterator item_;
  };

  UpBlockMap() = default;
  UpBlockMap(const UpBlockMap&) = delete;
  UpBlockMap& operator=(const UpBlockMap&) = delete;
  ~UpBlockMap() = default;

  // Takes ownership of block (null: removes the id). A block already stored
  // under id is destroyed and replaced in its place in the walk.
  void SetAt(uint16_t id, std::unique_ptr<T> block) {
    if (!block) {
      RemoveKey(id);
      return;
    }
    const auto found = index_.find(id);
    if (found != index_.end()) {
      found->second->second = std::move(block);
      return;
    }
    auto& bucket = buckets_[Bucket(id)];
    bucket.emplace_front(id, std::move(block));
    index_.emplace(id, bucket.begin());
  }
  // The block stored under id, or null.
  T* Lookup(uint16_t id) const {
    const auto found = index_.find(id);
    return found == index_.end() ? nullptr : found->second->second.get();
  }
  // Destroys the block stored under id; false when there is none.
  bool RemoveKey(uint16_t id) {
    const auto found = index_.find(id);
    if (found == index_.end()) return false;
    buckets_[Bucket(id)].erase(found->second);
    index_.erase(found);
    return true;
  }
  // Destroys every block.
  void RemoveAll() {
    index_.clear();
    for (auto& bucket : buckets_) bucket.clear();
  }
  size_t GetCount() const { return index_.size(); }
  bool IsEmpty() const { return index_.empty(); }

  const_iterator begin() const { return const_iterator(&buckets_, 0); }
  const_iterator end() const { return const_iterator(&buckets_, kBuckets); }

 private:
  std::array<std::list<Item>, kBuckets> buckets_;
  std::unordered_map<uint16_t, typename std::list<Item>::iterator> index_;
};

}  // namespace qx

// The unpacker's map: absolute block id to owned unpacked block.
using CqxUpBlockMap = qx::UpBlockMap<CqxUpStdBlock>;

#endif  // QX_DRIVERS_UP_BLOCK_MAP_H_
