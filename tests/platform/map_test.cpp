#include "qx/platform/map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

namespace {

// The map holds exactly what the reference holds.
template <typename K>
void ExpectSame(const qx::Map<K, int>& map, const std::map<K, int>& reference) {
  ASSERT_EQ(map.GetCount(), reference.size());
  std::map<K, int> walked;
  for (const auto& item : map) EXPECT_TRUE(walked.emplace(item.first, item.second).second);
  EXPECT_EQ(walked, reference);
  for (const auto& item : reference) {
    int value = 0;
    ASSERT_TRUE(map.Lookup(item.first, value)) << item.first;
    EXPECT_EQ(value, item.second);
  }
}

// Random insertions, replacements and removals against std::map, over key
// ranges that keep a map small (searched in turn), around the size at which
// it takes an index, and large (with collisions and removals that move items
// back in the probe sequence).
TEST(MapTest, AgreesWithStdMapOnRandomOperations) {
  std::mt19937 random(13);
  for (const uint32_t keys : {4u, 9u, 12u, 40u, 1000u, 70000u}) {
    qx::Map<uint32_t, int> map;
    std::map<uint32_t, int> reference;
    std::uniform_int_distribution<uint32_t> key(0, keys - 1);
    for (int step = 0; step < 20000; ++step) {
      // Spread keys over the high bits too.
      const uint32_t k = key(random) * (keys > 100 ? 65537u : 1u);
      switch (random() % 5) {
        case 0:
        case 1:
          map.SetAt(k, step);
          reference[k] = step;
          break;
        case 2:
          map[k] += 1;
          reference[k] += 1;
          break;
        case 3:
          EXPECT_EQ(map.RemoveKey(k), reference.erase(k) == 1);
          break;
        default: {
          int value = -1;
          const auto found = reference.find(k);
          EXPECT_EQ(map.Lookup(k, value), found != reference.end());
          if (found != reference.end()) {
            EXPECT_EQ(value, found->second);
          }
        }
      }
      if (step % 4999 == 0) ExpectSame(map, reference);
    }
    ExpectSame(map, reference);
    map.RemoveAll();
    reference.clear();
    ExpectSame(map, reference);
    map.SetAt(7, 1);
    reference[7] = 1;
    ExpectSame(map, reference);
  }
}

TEST(MapTest, CopiesAreIndependent) {
  qx::Map<uint16_t, int> map;
  for (uint16_t k = 0; k < 50; ++k) map.SetAt(k, k);
  qx::Map<uint16_t, int> copy(map);
  copy.RemoveKey(3);
  copy.SetAt(100, 1);
  int value = 0;
  EXPECT_TRUE(map.Lookup(3, value));
  EXPECT_FALSE(map.Lookup(100, value));
  EXPECT_FALSE(copy.Lookup(3, value));
  EXPECT_EQ(copy.GetCount(), 50u);
  // Assigned over a map with an index of its own, and over a small one.
  qx::Map<uint16_t, int> assigned(map);
  qx::Map<uint16_t, int> small;
  small.SetAt(9, 9);
  assigned = copy;
  small = copy;
  for (const qx::Map<uint16_t, int>* m : {&assigned, &small}) {
    EXPECT_TRUE(m->Lookup(100, value));
    EXPECT_FALSE(m->Lookup(3, value));
    EXPECT_TRUE(m->Lookup(49, value));
    EXPECT_EQ(value, 49);
  }
}

}  // namespace
