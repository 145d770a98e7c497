/*
 * Tests the base of standard blocks and its static size helpers. A block keeps its absolute bit
 * number through a copy and splits it into byte and bit. An entry description reports same-size
 * entries only for a nonzero size field. The one- and two-dimensional helpers turn entry size,
 * counts and a layout into bytes. TestBlock and TestDescription add just enough to construct the
 * base directly.
 */
#include "qx/blocks/std_block.h"

#include <gtest/gtest.h>

#include "qx/layout/block_layout.h"

namespace {

// Gives the base's name, dimension and component count fixed answers, so only the identifier
// handling of the base is exercised.
class TestBlock : public CqxStdBlock {
 public:
  explicit TestBlock(uint16_t id) : CqxStdBlock(CqxBlockID(id)) {}
  std::string GetBlockName() const override { return "test"; }
  BlockDim GetBlockDimension() const override { return OneDim; }
  uint8_t GetComponentQuantity() const override { return 0; }
};

class TestDescription : public CqxEntryDescription {
 public:
  // Sets the size field in the constructor, so each case needs only the value under test.
  explicit TestDescription(uint16_t value) { SetSizeFieldValue(value); }
};

TEST(StdBlockTest, CarriesItsIdentifier) {
  TestBlock block(43);
  EXPECT_EQ(block.GetBlockID().GetAbsoluteBitNum(), 43);
  EXPECT_EQ(block.IsPack(), 0);
  EXPECT_EQ(block.IsUnpack(), 0);
  TestBlock copy(block);
  // 43 = 5 x 8 + 3, so the copy reports byte offset 5 and bit 3.
  EXPECT_EQ(copy.GetBlockID().GetByteOffset(), 5);
  EXPECT_EQ(copy.GetBlockID().GetBitNumber(), 3);
}

TEST(EntryDescriptionTest, SameSizeEntriesWhenTheSizeIsNotZero) {
  // A size field of 0 reports no same-size entries, while 300 reports them.
  EXPECT_EQ(TestDescription(0).SameSizeEntries(), 0);
  const TestDescription sized(300);
  EXPECT_EQ(sized.GetSizeFieldValue(), 300);
  EXPECT_EQ(sized.SameSizeEntries(), 1);
  TestDescription copy(sized);
  EXPECT_EQ(copy.GetSizeFieldValue(), 300);
}

TEST(StdBlockTest, OneDimensionalSizes) {
  const struct {
    BlockFmt format;
    UnitType unit;
    uint16_t entrySize;
    uint8_t entries;
    uint32_t expected;
  } cases[] = {
      {OneDimTotalCs1, UnitByte, 10, 3, 34},  // 4 + 3 x 10
      {OneDimBothCs1, UnitBit, 12, 3, 13},    // 4 + 3 x (2 + 1)
      {OneDimBothCs2, UnitByte, 10, 0, 0},    // an empty block occupies nothing
      {OneDimNoCs1, UnitBit, 1, 255, 3 + 255},
      {OneDimIndivCs2, UnitByte, 65535, 255, 4 + 255u * 65536u},
  };
  // The trace names the failing case, since the table rows carry no name of their own.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.format << " " << c.unit << " " << c.entrySize);
    const CqxOneDimBlockLayout layout(1, nullptr, c.format, c.unit, 1, c.entrySize, "b", 0);
    EXPECT_EQ(CqxStdBlock::GetOneDimBlockSizeInBytes(c.entrySize, c.entries, &layout), c.expected);
  }
  // Without a layout the helper returns 0 whatever the entry size and count.
  EXPECT_EQ(CqxStdBlock::GetOneDimBlockSizeInBytes(1, 1, nullptr), 0u);
}

TEST(StdBlockTest, ListsRoundAsAWhole) {
  // With a last argument of 0, 5 x 3 = 15 is rounded as a whole to 2 bytes, not per item; with 1
  // it stays 15.
  EXPECT_EQ(CqxStdBlock::GetListSize(5, 3, 0), 2u);
  EXPECT_EQ(CqxStdBlock::GetListSize(5, 3, 1), 15u);
  // No items per list gives 0 under either last argument.
  EXPECT_EQ(CqxStdBlock::GetListSize(5, 0, 0), 0u);
  EXPECT_EQ(CqxStdBlock::GetListSize(5, 0, 1), 0u);
  EXPECT_EQ(CqxStdBlock::GetTwoDimComponentDataSize(5, 3, 1, 0, 0), 4u);  // + checksum + count
  EXPECT_EQ(CqxStdBlock::GetTwoDimComponentDataSize(5, 3, 0, 1, 1), 15u);
}

TEST(StdBlockTest, TwoDimensionalSizes) {
  // Lists of one length: format 8, bits, 5-bit items, 3 per list, 2 lists.
  const CqxTwoDimBlockLayout sameLength(1, nullptr, TwoDimNoCs1x1, UnitBit, 1, 3, 5, "s", 0);
  EXPECT_EQ(CqxStdBlock::GetTwoDimBlockSizeInBytes(5, 3, 2, &sameLength), 10u);
  // Zero items per list gives 0, whatever the number of lists.
  EXPECT_EQ(CqxStdBlock::GetTwoDimBlockSizeInBytes(5, 0, 2, &sameLength), 0u);

  // Lists with their own counts: format 11, counts 3, 0 and 1.
  const CqxTwoDimBlockLayout ownCounts(2, nullptr, TwoDimNoCs1x1b, UnitBit, 0, 3, 5, "o", 0);
  EXPECT_EQ(CqxStdBlock::GetTwoDimBlockSizeInBytes(5, qx::ByteArray({3, 0, 1}), &ownCounts), 11u);
  // Counts as large as 200 and 100 still give a nonzero size.
  EXPECT_NE(CqxStdBlock::GetTwoDimBlockSizeInBytes(5, qx::ByteArray({200, 100}), &ownCounts), 0u);
  // All counts zero, or no counts at all, give 0, as an empty block occupies nothing.
  EXPECT_EQ(CqxStdBlock::GetTwoDimBlockSizeInBytes(5, qx::ByteArray({0, 0}), &ownCounts), 0u);
  EXPECT_EQ(CqxStdBlock::GetTwoDimBlockSizeInBytes(5, qx::ByteArray(), &ownCounts), 0u);

  // Individual and total checksums, byte unit: 8 + 2 x (2 x 4 + 1).
  const CqxTwoDimBlockLayout checked(3, nullptr, TwoDimBothCs2x1, UnitByte, 1, 2, 4, "c", 0);
  EXPECT_EQ(CqxStdBlock::GetTwoDimBlockSizeInBytes(4, 2, 2, &checked), 26u);
  // The per-list count form agrees with the uniform form when every list holds the same count.
  EXPECT_EQ(CqxStdBlock::GetTwoDimBlockSizeInBytes(4, qx::ByteArray({2, 2}), &checked), 26u);
}

}  // namespace
