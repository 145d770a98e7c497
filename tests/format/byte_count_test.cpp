/*
 * Checks the qx byte-count helpers: rounding bit counts up to bytes, turning units that are bytes
 * or bits into bytes, and clamping 64-bit counts to 32 bits.
 */
#include "qx/format/internal/byte_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// The top cases show rounding that cannot wrap: kU64Max + 7 would wrap to 6 and give 0 bytes,
// while the expected kU64Max / 8 + 1 is the true rounded-up count.
TEST(ByteCountTest, BytesForBitsRoundsUpWithoutWrapping) {
  const struct {
    uint64_t bits;
    uint64_t bytes;
  } cases[] = {{0, 0},
               {1, 1},
               {7, 1},
               {8, 1},
               {9, 2},
               {16, 2},
               {17, 3},
               {0xFFFFFFFFu, 0x20000000u},
               {kU64Max - 7, kU64Max / 8},
               {kU64Max, kU64Max / 8 + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(qx::BytesForBits(c.bits), c.bytes);
  }
}

TEST(ByteCountTest, UnitsAreBytesOrBitsRoundedUp) {
  EXPECT_EQ(qx::UnitsToBytes(9, true), 9u);
  EXPECT_EQ(qx::UnitsToBytes(9, false), 2u);
  EXPECT_EQ(qx::UnitsToBytes(0, false), 0u);
}

TEST(ByteCountTest, CountsBeyond32BitsSaturate) {
  EXPECT_EQ(qx::SaturateToU32(0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(qx::SaturateToU32(uint64_t{1} << 32), 0xFFFFFFFFu);
  EXPECT_EQ(qx::SaturateToU32((uint64_t{1} << 32) + 5), 0xFFFFFFFFu);  // not 5
}

}  // namespace
