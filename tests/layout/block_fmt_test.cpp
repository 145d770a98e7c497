// The 28 block formats against their published rows: the name, the
// entry-description byte in both units, the inner description of
// two-dimensional layouts, the dimension, and the non-component size of a
// block.
#include "qx/layout/block_fmt.h"

#include <gtest/gtest.h>

#include <string>

#include "qx/blocks/std_block.h"
#include "qx/layout/block_layout.h"

namespace {

// Marks the rows of one-dimensional formats, which have no inner list description.
constexpr int kNone = -1;

struct FormatRow {
  BlockFmt format;
  const char* name;
  uint8_t descByte;   // for UnitByte; UnitBit adds 0x02
  int innerDescByte;  // of a two-dimensional layout's lists, for UnitByte
  // The bytes of overhead a block of this format takes on top of its entries or lists.
  uint32_t nonComponentBytes;
};

// The Indiv, Total and Both rows carry 0x40, 0x80 and 0xC0, and the two-dimensional rows also
// carry 0x04. Each "b" row has the same description bytes as its sibling but one overhead byte
// less.
const FormatRow kRows[] = {
    {OneDimNoCs1, "OneDimNoCs1", 0x00, kNone, 3},
    {OneDimNoCs2, "OneDimNoCs2", 0x01, kNone, 4},
    {OneDimIndivCs1, "OneDimIndivCs1", 0x40, kNone, 3},
    {OneDimIndivCs2, "OneDimIndivCs2", 0x41, kNone, 4},
    {OneDimTotalCs1, "OneDimTotalCs1", 0x80, kNone, 4},
    {OneDimTotalCs2, "OneDimTotalCs2", 0x81, kNone, 5},
    {OneDimBothCs1, "OneDimBothCs1", 0xC0, kNone, 4},
    {OneDimBothCs2, "OneDimBothCs2", 0xC1, kNone, 5},
    {TwoDimNoCs1x1, "TwoDimNoCs1x1", 0x04, 0x00, 6},
    {TwoDimNoCs2x1, "TwoDimNoCs2x1", 0x05, 0x00, 7},
    {TwoDimNoCs2x2, "TwoDimNoCs2x2", 0x05, 0x01, 8},
    {TwoDimNoCs1x1b, "TwoDimNoCs1x1b", 0x04, 0x00, 5},
    {TwoDimNoCs1x2, "TwoDimNoCs1x2", 0x04, 0x01, 6},
    {TwoDimIndivCs1x1, "TwoDimIndivCs1x1", 0x44, 0x00, 6},
    {TwoDimIndivCs2x1, "TwoDimIndivCs2x1", 0x45, 0x00, 7},
    {TwoDimIndivCs2x2, "TwoDimIndivCs2x2", 0x45, 0x01, 8},
    {TwoDimIndivCs1x1b, "TwoDimIndivCs1x1b", 0x44, 0x00, 5},
    {TwoDimIndivCs1x2, "TwoDimIndivCs1x2", 0x44, 0x01, 6},
    {TwoDimTotalCs1x1, "TwoDimTotalCs1x1", 0x84, 0x00, 7},
    {TwoDimTotalCs2x1, "TwoDimTotalCs2x1", 0x85, 0x00, 8},
    {TwoDimTotalCs2x2, "TwoDimTotalCs2x2", 0x85, 0x01, 9},
    {TwoDimTotalCs1x1b, "TwoDimTotalCs1x1b", 0x84, 0x00, 6},
    {TwoDimTotalCs1x2, "TwoDimTotalCs1x2", 0x84, 0x01, 7},
    {TwoDimBothCs1x1, "TwoDimBothCs1x1", 0xC4, 0x00, 7},
    {TwoDimBothCs2x1, "TwoDimBothCs2x1", 0xC5, 0x00, 8},
    {TwoDimBothCs2x2, "TwoDimBothCs2x2", 0xC5, 0x01, 9},
    {TwoDimBothCs1x1b, "TwoDimBothCs1x1b", 0xC4, 0x00, 6},
    {TwoDimBothCs1x2, "TwoDimBothCs1x2", 0xC4, 0x01, 7},
};

// Starts from 0, so any bit that FillByte leaves alone reads as 0.
uint8_t ByteOf(const CqxEntryDescLayout* desc) {
  uint8_t byte = 0;
  desc->FillByte(byte);
  return byte;
}

TEST(BlockFmtTest, EveryFormatMatchesItsRow) {
  // Every format value must have a row, so a new format cannot be added without adding a row here.
  static_assert(sizeof(kRows) / sizeof(kRows[0]) == kNumBlockFormats, "one row per format");
  for (const UnitType unit : {UnitByte, UnitBit}) {
    // A bit unit adds 0x02 to the description byte.
    const uint8_t unitBit = unit == UnitBit ? 0x02 : 0x00;
    for (const FormatRow& row : kRows) {
      SCOPED_TRACE(::testing::Message() << "format " << row.format << " unit " << unit);
      ASSERT_NE(GetBlockFmtInfo(row.format), nullptr);
      const CqxEntryDescLayout desc(row.format, unit, 10);
      EXPECT_EQ(ByteOf(&desc), row.descByte | unitBit);

      // Both layout classes are built for every format, so each size function is also checked
      // against formats of the other dimension.
      const CqxOneDimBlockLayout one(1, new CqxEntryLayout, row.format, unit, 1, 10, "one", 0);
      const CqxTwoDimBlockLayout two(2, new CqxEntryLayout, row.format, unit, 1, 4, 10, "two", 0);
      if (row.innerDescByte == kNone) {
        EXPECT_EQ(one.GetBlockDimension(), OneDim);
        EXPECT_EQ(CqxStdBlock::GetOneDimNonComponentDataSize(&one), row.nonComponentBytes);
        // The two-dimensional size function gives 0 for a one-dimensional format.
        EXPECT_EQ(CqxStdBlock::GetTwoDimNonComponentDataSize(&two), 0u);
      } else {
        EXPECT_EQ(two.GetBlockDimension(), TwoDim);
        EXPECT_EQ(one.GetBlockDimension(), TwoDim);  // the format decides, not the class
        // The outer description of a two-dimensional layout always counts bytes.
        EXPECT_EQ(ByteOf(two.GetEntryDescLayout()), row.descByte);
        // The unit bit appears only on the inner description, the one that describes the list
        // items.
        EXPECT_EQ(ByteOf(two.GetInnerEntryDescLayout()), row.innerDescByte | unitBit);
        EXPECT_EQ(CqxStdBlock::GetTwoDimNonComponentDataSize(&two), row.nonComponentBytes);
        EXPECT_EQ(CqxStdBlock::GetOneDimNonComponentDataSize(&one), 0u);
      }
    }
  }
}

// The tool reads and writes formats by name: every name leads back to its
// format, and only an exact name does.
TEST(BlockFmtTest, NamesLeadBackToTheirFormats) {
  for (const FormatRow& row : kRows) {
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(GetBlockFmtInfo(row.format)->name, row.name);
    // -1 is a sentinel, so the check sees that the lookup actually wrote the format.
    BlockFmt found = static_cast<BlockFmt>(-1);
    EXPECT_EQ(GetBlockFmtByName(row.name, found), 1);
    EXPECT_EQ(found, row.format);
  }
  for (const std::string& name :
       {std::string(), std::string("onedimnocs1"), std::string("OneDimNoCs1 "),
        std::string(" OneDimNoCs1"), std::string("OneDimNoCs"), std::string("TwoDimBothCs1x2b"),
        std::string("OneDimNoCs1\0", 12), std::string("0")}) {
    SCOPED_TRACE(name);
    // A failed lookup returns 0 and leaves the output as it was.
    BlockFmt found = TwoDimBothCs1x2;
    EXPECT_EQ(GetBlockFmtByName(name, found), 0);
    EXPECT_EQ(found, TwoDimBothCs1x2);
  }
}

TEST(BlockFmtTest, FormatsOutsideTheTableHaveNoRow) {
  // -1 lies below the table; 28 is one past the last of the 28 formats.
  for (const int32_t value : {-1, 28, 1000}) {
    const BlockFmt format = static_cast<BlockFmt>(value);
    EXPECT_EQ(GetBlockFmtInfo(format), nullptr);
    // Formats outside the table fall back to OneDimNoCs1 as their inner format.
    EXPECT_EQ(GetBlockFmtInnerFormat(format), OneDimNoCs1);
    // A null entry layout with an invalid format still builds a layout, which reports zero
    // overhead and the OneDim dimension.
    const CqxOneDimBlockLayout one(1, nullptr, format, UnitByte, 1, 10, "one", 0);
    EXPECT_EQ(CqxStdBlock::GetOneDimNonComponentDataSize(&one), 0u);
    EXPECT_EQ(one.GetBlockDimension(), OneDim);
  }
}

}  // namespace
