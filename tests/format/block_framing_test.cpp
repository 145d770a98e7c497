/*
 * Checks the entry description byte that CqxEntryDescLayout builds for each block format and unit,
 * first against a few fixed bytes and then against the qx masks and length helpers that read it
 * back. DescByte is the only path to a byte, so the writer and the readers are tested on the same
 * value.
 */
#include "qx/format/internal/block_framing.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "qx/layout/block_fmt.h"
#include "qx/layout/entry_desc_layout.h"

namespace {

uint8_t DescByte(BlockFmt format, UnitType unit) {
  // Seeded with a non-zero value: the OneDimNoCs1 case expects 0x00, so FillByte must set every
  // bit rather than only add to the seed.
  uint8_t byte = 0xEE;
  CqxEntryDescLayout(format, unit, 1).FillByte(byte);
  return byte;
}

TEST(BlockFramingTest, DescriptionBytesOfSomeFormats) {
  const struct {
    BlockFmt format;
    UnitType unit;
    uint8_t byte;
  } cases[] = {{OneDimNoCs1, UnitByte, 0x00},
               {OneDimNoCs2, UnitBit, 0x03},
               {OneDimIndivCs1, UnitByte, 0x40},
               {OneDimTotalCs2, UnitByte, 0x81},
               {OneDimBothCs1, UnitBit, 0xC2},
               {TwoDimNoCs1x1, UnitByte, 0x04},
               {TwoDimBothCs2x2, UnitByte, 0xC5},
               {TwoDimIndivCs1x2, UnitBit, 0x46},
               {static_cast<BlockFmt>(28), UnitBit, 0x02}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    EXPECT_EQ(DescByte(c.format, c.unit), c.byte);
  }
}

// Every format's description byte, read back by the format's bits, gives the
// format's own row: the layout writes what the readers decode.
TEST(BlockFramingTest, EveryFormatsDescriptionByteDecodesToItsRow) {
  // Walks every format index below kNumBlockFormats with both units, so any row in the format
  // table is checked without a case of its own.
  for (int32_t f = 0; f < kNumBlockFormats; ++f) {
    const auto format = static_cast<BlockFmt>(f);
    const BlockFmtInfo* row = GetBlockFmtInfo(format);
    ASSERT_NE(row, nullptr);
    for (const UnitType unit : {UnitByte, UnitBit}) {
      SCOPED_TRACE(testing::Message() << row->name << " unit " << unit);
      const uint8_t byte = DescByte(format, unit);
      // The checksum field must equal the row's layout value, and the separate total and
      // individual flag bits must agree with it; CsIndividualAndTotal sets both.
      EXPECT_EQ((byte >> qx::kDescCsShift) & qx::kDescCsMask, row->checkSumLayout);
      EXPECT_EQ((byte & qx::kDescTotalCsBit) != 0,
                row->checkSumLayout == CsTotal || row->checkSumLayout == CsIndividualAndTotal);
      EXPECT_EQ((byte & qx::kDescIndividualCsBit) != 0,
                row->checkSumLayout == CsIndividual || row->checkSumLayout == CsIndividualAndTotal);
      EXPECT_EQ((byte & qx::kDescDimToFollowBit) != 0, row->dimension == TwoDim);
      EXPECT_EQ((byte & qx::kDescBitUnitBit) != 0, unit == UnitBit);
      EXPECT_EQ(qx::SizeFieldLength(byte), row->sizeLength);
      EXPECT_EQ(qx::DescriptionLength(byte), 1 + row->sizeLength);
      EXPECT_EQ(byte & 0x38, 0) << "reserved bits";
    }
  }
}

TEST(BlockFramingTest, SizeFieldWidthsAndWhatTheyHold) {
  const struct {
    uint8_t descByte;
    uint8_t sizeLength;
    uint32_t capacity;
  } cases[] = {{0x00, 1, 0xFF}, {0xFE, 1, 0xFF}, {0x01, 2, 0xFFFF}, {0xFF, 2, 0xFFFF}};
  // The pairs 0x00/0xFE and 0x01/0xFF differ in every bit but the lowest, so these cases show the
  // size field length follows that bit alone; a one-byte field holds up to 0xFF, a two-byte one up
  // to 0xFFFF.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.descByte));
    EXPECT_EQ(qx::SizeFieldLength(c.descByte), c.sizeLength);
    EXPECT_EQ(CqxEntryDescLayout::GetSizeLength(c.descByte), c.sizeLength);
    EXPECT_EQ(qx::DescriptionLength(c.descByte), c.sizeLength + 1);
    EXPECT_EQ(qx::SizeFieldCapacity(c.sizeLength), c.capacity);
  }
  EXPECT_EQ(qx::kMaxCount, 255u);
  EXPECT_EQ(qx::kCountByteLength, 1u);
  EXPECT_EQ(qx::kChecksumLength, 1u);
}

}  // namespace
