/*
 * Tests CqxEntryDescLayout, which builds a description byte from a block format and a unit type
 * and answers its queries from that byte. Static overloads read the same facts from a raw image
 * byte.
 */
#include "qx/layout/entry_desc_layout.h"

#include <gtest/gtest.h>

namespace {

uint8_t ByteOf(const CqxEntryDescLayout& desc) {
  // Seeded with a nonzero value, so the expected 0x00 results show that FillByte overwrites the
  // whole byte rather than setting bits in it.
  uint8_t byte = 0xEE;
  desc.FillByte(byte);
  return byte;
}

TEST(EntryDescLayoutTest, QueriesReadTheDescriptionByte) {
  const CqxEntryDescLayout both(OneDimBothCs1, UnitByte, 40);
  EXPECT_EQ(ByteOf(both), 0xC0);
  EXPECT_EQ(both.GetCs(), CsIndividualAndTotal);
  EXPECT_EQ(both.IsTotalCheckSum(), 1);
  EXPECT_EQ(both.IsIndividualCheckSum(), 1);
  EXPECT_EQ(both.GetSizeLength(), 1);
  // In every case shown, GetLength is GetSizeLength plus one.
  EXPECT_EQ(both.GetLength(), 2);
  EXPECT_EQ(both.GetDimToFollow(), 0);
  EXPECT_EQ(both.IsUnitByte(), 1);
  EXPECT_EQ(both.GetMaxPossibleEntrySize(), 40);

  // A two-dimensional format reports one dimension to follow and a size length of 2.
  const CqxEntryDescLayout twoDim(TwoDimBothCs2x2, UnitBit, 12);
  EXPECT_EQ(ByteOf(twoDim), 0xC7);
  EXPECT_EQ(twoDim.GetSizeLength(), 2);
  EXPECT_EQ(twoDim.GetLength(), 3);
  EXPECT_EQ(twoDim.GetDimToFollow(), 1);
  EXPECT_EQ(twoDim.IsUnitByte(), 0);

  const CqxEntryDescLayout total(OneDimTotalCs2, UnitByte, 1);
  EXPECT_EQ(total.GetCs(), CsTotal);
  EXPECT_EQ(total.IsTotalCheckSum(), 1);
  EXPECT_EQ(total.IsIndividualCheckSum(), 0);
}

TEST(EntryDescLayoutTest, ByteDependsOnlyOnFormatAndUnit) {
  EXPECT_EQ(ByteOf(CqxEntryDescLayout(TwoDimNoCs1x1b, UnitByte, 5)),
            ByteOf(CqxEntryDescLayout(TwoDimNoCs1x1, UnitByte, 500)));
  EXPECT_EQ(ByteOf(CqxEntryDescLayout(static_cast<BlockFmt>(28), UnitByte, 5)), 0x00);
  EXPECT_EQ(ByteOf(CqxEntryDescLayout(static_cast<BlockFmt>(-1), UnitBit, 5)), 0x02);
  // Any unit other than UnitBit counts as bytes.
  EXPECT_EQ(ByteOf(CqxEntryDescLayout(OneDimNoCs2, static_cast<UnitType>(7), 5)), 0x01);
}

TEST(EntryDescLayoutTest, StaticFormsReadAnImageByte) {
  // These overloads take a byte read from an image rather than a stored format.
  EXPECT_EQ(CqxEntryDescLayout::GetSizeLength(0xFF), 2);
  EXPECT_EQ(CqxEntryDescLayout::GetLength(0xFF), 3);
  EXPECT_EQ(CqxEntryDescLayout::GetSizeLength(0x00), 1);
  EXPECT_EQ(CqxEntryDescLayout::GetLength(0x00), 2);
}

TEST(EntryDescLayoutTest, AssignmentCopiesEveryField) {
  CqxEntryDescLayout desc(OneDimNoCs1, UnitByte, 1);
  // Assignment replaces the format, the unit and the maximum entry size together.
  desc = CqxEntryDescLayout(TwoDimIndivCs2x1, UnitBit, 300);
  EXPECT_EQ(ByteOf(desc), 0x47);
  EXPECT_EQ(desc.GetMaxPossibleEntrySize(), 300);
  EXPECT_EQ(desc.GetBlockFormat(), TwoDimIndivCs2x1);
  EXPECT_EQ(desc.GetUnitType(), UnitBit);
}

}  // namespace
