#include "qx/drivers/up_block_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// Counts how many objects are alive, to see what the map destroys.
struct Tracked {
  explicit Tracked(int* alive, int tag = 0) : alive_(alive), tag(tag) { ++*alive_; }
  ~Tracked() { --*alive_; }
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
  int* alive_;
  int tag;
};

using Map = qx::UpBlockMap<Tracked>;

std::vector<uint16_t> WalkOrder(const Map& map) {
  std::vector<uint16_t> ids;
  for (const auto& item : map) ids.push_back(item.first);
  return ids;
}

// The walk order of ids inserted in the given order: buckets ascending,
// the most recently inserted first within a bucket.
std::vector<uint16_t> ExpectedOrder(std::vector<uint16_t> inserted) {
  std::reverse(inserted.begin(), inserted.end());
  std::stable_sort(inserted.begin(), inserted.end(),
                   [](uint16_t a, uint16_t b) { return Map::Bucket(a) < Map::Bucket(b); });
  return inserted;
}

TEST(UpBlockMapTest, WalksBucketsAscendingNewestFirst) {
  int alive = 0;
  Map map;
  for (const uint16_t id : {1, 2, 17}) map.SetAt(id, std::make_unique<Tracked>(&alive));
  EXPECT_EQ(WalkOrder(map), (std::vector<uint16_t>{2, 1, 17}));

  // Bucket 0 also holds 272 = 17 x 16 and 65535 / 16 = 4095 = 17 x 240 + 15
  // lies in bucket 15; 16 is bucket 1.
  Map wide;
  for (const uint16_t id : {65535, 16, 272, 0, 15})
    wide.SetAt(id, std::make_unique<Tracked>(&alive));
  EXPECT_EQ(WalkOrder(wide), (std::vector<uint16_t>{15, 0, 272, 16, 65535}));
}

TEST(UpBlockMapTest, RandomInsertionsWalkInTheBucketOrder) {
  std::mt19937 random(10);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    int alive = 0;
    Map map;
    std::vector<uint16_t> inserted;
    std::uniform_int_distribution<int> pick(0, round % 2 ? 65535 : 600);
    for (int i = 0; i < 200; ++i) {
      const auto id = static_cast<uint16_t>(pick(random));
      if (map.Lookup(id) == nullptr) inserted.push_back(id);
      map.SetAt(id, std::make_unique<Tracked>(&alive, i));
    }
    EXPECT_EQ(WalkOrder(map), ExpectedOrder(inserted));
    EXPECT_EQ(map.GetCount(), inserted.size());
    EXPECT_EQ(alive, static_cast<int>(inserted.size()));
  }
}

TEST(UpBlockMapTest, OwnsItsBlocks) {
  int alive = 0;
  {
    Map map;
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_EQ(map.begin(), map.end());
    map.SetAt(3, std::make_unique<Tracked>(&alive, 1));
    map.SetAt(20, std::make_unique<Tracked>(&alive, 2));
    map.SetAt(4, std::make_unique<Tracked>(&alive, 3));
    ASSERT_EQ(alive, 3);
    // Replacing destroys the old block and keeps the id's place.
    map.SetAt(3, std::make_unique<Tracked>(&alive, 4));
    EXPECT_EQ(alive, 3);
    ASSERT_NE(map.Lookup(3), nullptr);
    EXPECT_EQ(map.Lookup(3)->tag, 4);
    EXPECT_EQ(WalkOrder(map), (std::vector<uint16_t>{4, 3, 20}));
    // Null removes.
    map.SetAt(4, nullptr);
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(map.Lookup(4), nullptr);
    EXPECT_TRUE(map.RemoveKey(20));
    EXPECT_FALSE(map.RemoveKey(20));
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(WalkOrder(map), (std::vector<uint16_t>{3}));
    map.RemoveAll();
    EXPECT_EQ(alive, 0);
    EXPECT_TRUE(map.IsEmpty());
    map.SetAt(5, std::make_unique<Tracked>(&alive));
  }
  EXPECT_EQ(alive, 0);  // the destructor destroys what is left
}

TEST(UpBlockMapTest, EveryBlockTypeOnce) {
  // The largest map an image can give: each id is found and walked once.
  int alive = 0;
  Map map;
  for (uint32_t id = 0; id < 65528; ++id) {
    map.SetAt(static_cast<uint16_t>(id), std::make_unique<Tracked>(&alive, static_cast<int>(id)));
  }
  std::vector<int> seen(65528, 0);
  uint32_t previousBucket = 0;
  for (const auto& item : map) {
    ++seen[item.first];
    EXPECT_GE(Map::Bucket(item.first), previousBucket);
    previousBucket = Map::Bucket(item.first);
    ASSERT_EQ(item.second->tag, item.first);
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 65528);
  EXPECT_EQ(map.Lookup(65527)->tag, 65527);
  EXPECT_EQ(map.Lookup(65528), nullptr);
}

}  // namespace
