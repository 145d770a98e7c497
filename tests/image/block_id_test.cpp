/*
 * Checks that a block ID built from a byte offset and a bit number agrees with its absolute bit
 * number in both directions. It also checks that a bit number above 7 throws and that assignment
 * copies all three values.
 */
#include "qx/image/block_id.h"

#include <gtest/gtest.h>

#include "tests/support/exception_matchers.h"

namespace {

TEST(BlockIDTest, PartsAndAbsoluteNumberAgree) {
  // The absolute number is byte times 8 plus bit, kept in 16 bits. So 3 and 5 give 29, 8191 and 7
  // give 65535, and 8192 and 0 wrap to 0.
  struct Case {
    uint16_t byte;
    uint8_t bit;
    uint16_t absolute;
  } cases[] = {{3, 5, 29}, {0, 7, 7}, {0, 0, 0}, {8192, 0, 0}, {8191, 7, 65535}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.absolute);
    const CqxBlockID id(c.byte, c.bit);
    EXPECT_EQ(id.GetAbsoluteBitNum(), c.absolute);
    EXPECT_EQ(id.GetByteOffset(), c.byte);
    EXPECT_EQ(id.GetBitNumber(), c.bit);
  }
  const CqxBlockID from(uint16_t{29});
  EXPECT_EQ(from.GetByteOffset(), 3);
  EXPECT_EQ(from.GetBitNumber(), 5);
}

TEST(BlockIDTest, BitNumberAboveSevenThrows) {
  QX_EXPECT_MEV_THROW(CqxBlockID(0, 8), "Bitnumber can not be greater than 7 in blockID");
}

TEST(BlockIDTest, AssignmentCopiesEveryField) {
  CqxBlockID a(3, 5);
  const CqxBlockID b(uint16_t{100});
  a = b;
  EXPECT_EQ(a.GetAbsoluteBitNum(), 100);
  EXPECT_EQ(a.GetByteOffset(), 12);
  EXPECT_EQ(a.GetBitNumber(), 4);
}

}  // namespace
