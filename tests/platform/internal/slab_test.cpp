#include "qx/platform/internal/slab.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Objects of every size, the heap's sizes past the slabs included, are
// aligned, disjoint and keep what is written into them while others come
// and go.
TEST(SlabTest, ObjectsAreAlignedDisjointAndKeepTheirBytes) {
  std::vector<std::pair<unsigned char*, size_t>> live;
  for (int round = 0; round < 3; ++round) {
    for (size_t size = 1; size <= qx::kSlabMaxSize + 24; ++size) {
      for (int copy = 0; copy < 40; ++copy) {
        auto* object = static_cast<unsigned char*>(qx::SlabAllocate(size));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(object) % alignof(void*), 0u) << size;
        std::memset(object, static_cast<int>(size & 0xFF), size);
        live.emplace_back(object, size);
      }
    }
    // Free every other one, so that the next round reuses them.
    std::vector<std::pair<unsigned char*, size_t>> kept;
    for (size_t i = 0; i < live.size(); ++i) {
      if (i % 2 == 0) {
        qx::SlabFree(live[i].first, live[i].second);
      } else {
        kept.push_back(live[i]);
      }
    }
    live = std::move(kept);
  }
  for (const auto& [object, size] : live) {
    for (size_t i = 0; i < size; ++i)
      ASSERT_EQ(object[i], static_cast<unsigned char>(size)) << size;
    qx::SlabFree(object, size);
  }
  qx::SlabFree(nullptr, 8);
}

// An object made on one thread may be freed on another, which ends, and a
// third thread reuses what the ended one handed back.
TEST(SlabTest, ObjectsCrossThreads) {
  constexpr int kCount = 10000;
  std::vector<void*> objects(kCount);
  std::thread maker([&] {
    for (void*& object : objects) object = qx::SlabAllocate(24);
  });
  maker.join();
  std::thread freer([&] {
    for (void* object : objects) qx::SlabFree(object, 24);
  });
  freer.join();
  std::thread user([&] {
    std::vector<void*> again(kCount);
    for (void*& object : again) {
      object = qx::SlabAllocate(24);
      std::memset(object, 0xAB, 24);
    }
    for (void* object : again) qx::SlabFree(object, 24);
  });
  user.join();
}

}  // namespace
