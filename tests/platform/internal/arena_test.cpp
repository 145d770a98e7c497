/*
 * Checks that qx::Arena allocations sit on kAlign boundaries and keep their own bytes, and that
 * nested ArenaScope objects set CurrentArena and then restore the previous one, down to null.
 */
#include "qx/platform/internal/arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Allocations are aligned, never overlap (each is filled and checked), and
// one larger than a chunk gets room of its own.
TEST(ArenaTest, AllocationsAreAlignedAndDisjoint) {
  qx::Arena arena;
  std::vector<std::pair<unsigned char*, size_t>> blocks;
  for (size_t size : {1u, 8u, 24u, 3u, 100000u, 56u, 40000u, 7u}) {
    auto* at = static_cast<unsigned char*>(arena.Allocate(size));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % qx::Arena::kAlign, 0u);
    // Each block is filled with its own index, so any overlap would overwrite an earlier block and
    // fail the check below.
    std::memset(at, static_cast<int>(blocks.size()), size);
    blocks.emplace_back(at, size);
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    for (size_t b = 0; b < blocks[i].second; ++b) ASSERT_EQ(blocks[i].first[b], i);
  }
  // The requested sizes add up to 140099 bytes, so at least 140000 must be reserved.
  EXPECT_GE(arena.GetReserved(), 140000u);
}

TEST(ArenaTest, ScopesNest) {
  qx::Arena outer, inner;
  EXPECT_EQ(qx::CurrentArena(), nullptr);
  {
    const qx::ArenaScope a(&outer);
    EXPECT_EQ(qx::CurrentArena(), &outer);
    {
      const qx::ArenaScope b(&inner);
      EXPECT_EQ(qx::CurrentArena(), &inner);
    }
    EXPECT_EQ(qx::CurrentArena(), &outer);
  }
  EXPECT_EQ(qx::CurrentArena(), nullptr);
}

}  // namespace
