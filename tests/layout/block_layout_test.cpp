/*
 * Tests the block layouts: the accessors a one- or two-dimensional layout exposes, how a
 * two-dimensional layout describes itself by an outer description in bytes and an inner one per
 * list item in the block's unit, the saturating arithmetic for the largest list size, and that a
 * layout owns and destroys the entry layout it is given, putting an empty one in its place when
 * given null.
 */
#include "qx/layout/block_layout.h"

#include <gtest/gtest.h>

#include "tests/support/counted_field_layout.h"

namespace {

uint8_t ByteOf(const CqxEntryDescLayout* desc) {
  uint8_t byte = 0;
  desc->FillByte(byte);
  return byte;
}

TEST(BlockLayoutTest, OneDimensionalLayout) {
  const CqxOneDimBlockLayout layout(18, new CqxEntryLayout, OneDimBothCs1, UnitByte, 1, 40,
                                    "Channels", 0);
  EXPECT_EQ(layout.GetAbsoluteBlockID(), 18);
  EXPECT_EQ(layout.GetBlockName(), "Channels");
  EXPECT_EQ(layout.GetBlockFormat(), OneDimBothCs1);
  // A start address of 0 makes the block non-fixed; a nonzero address such as 0x0200 makes it
  // fixed.
  EXPECT_EQ(layout.IsFixedBlock(), 0);
  EXPECT_EQ(layout.GetBlockDimension(), OneDim);
  EXPECT_EQ(ByteOf(layout.GetEntryDescLayout()), 0xC0);
  EXPECT_EQ(layout.GetEntryDescLayout()->GetMaxPossibleEntrySize(), 40);
  EXPECT_EQ(layout.IsMultiEntry(), 1);
  // One-dimensional layouts report same-size component data.
  EXPECT_EQ(layout.SameSizeComponentData(), 1);

  const CqxOneDimBlockLayout fixed(18, new CqxEntryLayout, OneDimBothCs1, UnitByte, 0, 40,
                                   "Channels", 0x0200);
  EXPECT_EQ(fixed.IsFixedBlock(), 1);
  EXPECT_EQ(fixed.GetStartAddress(), 0x0200u);
  EXPECT_EQ(fixed.IsMultiEntry(), 0);
}

TEST(BlockLayoutTest, TwoDimensionalLayoutCountsListsInBytes) {
  const CqxTwoDimBlockLayout layout(40, new CqxEntryLayout, TwoDimBothCs2x2, UnitBit, 0, 16, 12,
                                    "Scan lists", 0);
  EXPECT_EQ(ByteOf(layout.GetEntryDescLayout()), 0xC5);
  // The outer size is 16 items of 12 bits, which is 192 bits or 24 bytes.
  EXPECT_EQ(layout.GetEntryDescLayout()->GetMaxPossibleEntrySize(), 24);  // 16 x 12 bits
  // The inner description is 0x01 with the unit bit 0x02, giving 0x03, and its size stays in bits:
  // 12.
  EXPECT_EQ(ByteOf(layout.GetInnerEntryDescLayout()), 0x03);
  EXPECT_EQ(layout.GetInnerEntryDescLayout()->GetMaxPossibleEntrySize(), 12);
  EXPECT_EQ(layout.GetMaxListSizeInBytes(), 24);
  EXPECT_EQ(layout.GetMaxNumberOfListItems(), 16);
  // A two-dimensional layout reports multi-entry even with the fifth argument 0; here that
  // argument only turns off same-size component data.
  EXPECT_EQ(layout.IsMultiEntry(), 1);
  EXPECT_EQ(layout.SameSizeComponentData(), 0);
  EXPECT_EQ(layout.GetBlockDimension(), TwoDim);
}

TEST(BlockLayoutTest, MaxListSize) {
  const struct {
    uint16_t entrySize;
    UnitType unit;
    uint8_t items;
    uint16_t expected;
  } cases[] = {
      {5, UnitBit, 3, 2},          {5, UnitByte, 3, 15},
      {4, UnitBit, 2, 1},          {7, UnitBit, 0, 0},
      {8, UnitBit, 255, 255},      {257, UnitByte, 255, 65535},
      {4096, UnitByte, 16, 65535},  // 65,536 bytes: saturated, not wrapped to 0
      {65535, UnitBit, 8, 65535},  {5, static_cast<UnitType>(9), 3, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.entrySize << " " << c.unit << " " << int{c.items});
    EXPECT_EQ(CqxTwoDimBlockLayout::GetMaxListSizeInBytes(c.entrySize, c.unit, c.items),
              c.expected);
  }
}

TEST(BlockLayoutTest, OwnsItsEntryLayout) {
  int destroyed = 0;
  {
    auto* entry = new CqxEntryLayout;
    entry->SetAt(1, new qx_test::CountedFieldLayout(8, &destroyed));
    entry->SetAt(2, new qx_test::CountedFieldLayout(8, &destroyed));
    // The layout takes the entry layout, and through it the two fields, as its own.
    const CqxTwoDimBlockLayout layout(3, entry, TwoDimNoCs1x1, UnitByte, 1, 2, 3, "b", 0);
    EXPECT_EQ(layout.GetEntryLayout(), entry);
  }
  // Leaving the scope destroys the layout, the entry layout and both fields.
  EXPECT_EQ(destroyed, 2);

  const CqxOneDimBlockLayout empty(4, nullptr, OneDimNoCs1, UnitByte, 1, 3, "e", 0);
  // Given null, the layout supplies an empty entry layout, so callers need no null check.
  ASSERT_NE(empty.GetEntryLayout(), nullptr);
  EXPECT_TRUE(empty.GetEntryLayout()->IsEmpty());
}

}  // namespace
