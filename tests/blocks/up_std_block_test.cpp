/*
 * Tests the reading rules shared by unpacked standard blocks through the one- and two-dimensional
 * readers. It covers dimension detection from the first byte, the past-the-image message and the
 * refusal of a missing layout. It also covers the checks of the entry description byte against the
 * layout, the refusal of zero-size entries and checksum checks over byte ranges. OpenBlock
 * re-exports protected helpers of the base with using-declarations, so a test builds a real block
 * and then calls them on it.
 */
#include "qx/blocks/up_std_block.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qx/blocks/up_one_dim_block.h"
#include "qx/blocks/up_two_dim_block.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "tests/blocks/block_cases.h"
#include "tests/blocks/up_fixtures.h"
#include "tests/support/exception_matchers.h"

namespace {

using qx_test::Checksum;
using qx_test::MakeEntryLayout;

// Opens the base's protected readers to the tests.
class OpenBlock : public CqxUpOneDimBlock {
 public:
  using CqxUpOneDimBlock::CqxUpOneDimBlock;
  using CqxUpStdBlock::FillEntryList;
  using CqxUpStdBlock::ValidataIndividualEntryCheckSum;
  using CqxUpStdBlock::ValidataTotalBlockCheckSum;
};

TEST(UpStdBlockTest, TellsTheDimensionByBitTwo) {
  // 0x00, 0x41 and 0xC3 have bit 2 clear and read as one-dimensional; 0x04, 0x45 and 0xC6 have it
  // set and read as two-dimensional.
  const CqxMevImage image{qx::ByteArray({0x00, 0x41, 0xC3, 0x04, 0x45, 0xC6})};
  const BlockDim expected[] = {OneDim, OneDim, OneDim, TwoDim, TwoDim, TwoDim};
  for (uint32_t offset = 0; offset < 6; ++offset) {
    EXPECT_EQ(CqxUpStdBlock::GetBlockDim(image, offset), expected[offset]) << offset;
  }
  // Outside the image: one-dimensional, and the block refuses the offset.
  EXPECT_EQ(CqxUpStdBlock::GetBlockDim(image, 6), OneDim);
}

TEST(UpStdBlockTest, NamesABlockThatReachesPastTheImage) {
  QX_EXPECT_MEV_THROW(CqxUpStdBlock::ThrowPastImageEnd("Zones", 12, 4096),
                      "Block Zones ( absolute blkID 12 ) reaches past the end of the image at "
                      "offset 4096");
}

TEST(UpStdBlockTest, RefusesABlockWithoutLayout) {
  // Without a layout there is no name: the absolute block id stands for it.
  const CqxMevImage image{qx::ByteArray({0x00, 0x01, 0x01, 0x00})};
  QX_EXPECT_MEV_THROW(CqxUpOneDimBlock(CqxBlockID(12), image, 0, nullptr, 0),
                      "No block layout for block 12. Can not unpack\n");
  // The two-dimensional reader reports the same way, and validate does not change it.
  QX_EXPECT_MEV_THROW(CqxUpTwoDimBlock(CqxBlockID(7), image, 0, nullptr, 1),
                      "No block layout for block 7. Can not unpack\n");
}

TEST(UpStdBlockTest, ComparesTheDescriptionByteWithTheLayout) {
  // Layout byte 0x80 (OneDimTotalCs1, bytes) or 0x01 (OneDimNoCs2); the
  // first case is the control. Bits 5-3 are reserved and must be 0.
  const struct {
    BlockFmt format;
    // Written as the block's first byte, ahead of the size field.
    uint8_t byte;
    const char* message;  // null: reads
  } cases[] = {
      {OneDimTotalCs1, 0x80, nullptr},
      {OneDimTotalCs1, 0x88, "Block Zones. Reserved bits of the entry description 0x88 are set"},
      {OneDimTotalCs1, 0xB8, "Block Zones. Reserved bits of the entry description 0xb8 are set"},
      {OneDimTotalCs1, 0x81, "Block Zones. Entry Desc size is not 2"},
      {OneDimNoCs2, 0x00, "Block Zones. Entry Desc size is not 1"},
      {OneDimTotalCs1, 0x00, "Block Zones. csLayout in image does not match with one in layout"},
      {OneDimTotalCs1, 0x84, "Block Zones. Dimension in image does not match with one in layout"},
      {OneDimTotalCs1, 0x82, "Block Zones. Unit in image does not match with one in layout"},
  };
  // Each case builds its own layout, so every byte is checked against the format named with it.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "byte " << int{c.byte});
    const CqxOneDimBlockLayout layout(12, MakeEntryLayout({{1, 0, 7, 8}}), c.format, UnitByte, 1, 1,
                                      "Zones", 0);
    // The size field of 1, then for the two-byte format a further 0x00.
    std::vector<uint8_t> bytes = {c.byte, 0x01};
    if (c.format == OneDimNoCs2) bytes.push_back(0x00);
    bytes.push_back(0x01);  // one entry
    bytes.push_back(0x2A);
    // The checksum covers every byte before it, so with a matching description byte only the
    // description check can fail.
    bytes.push_back(Checksum(bytes));
    const CqxMevImage image{qx::ByteArray(bytes)};
    if (c.message == nullptr) {
      // 5 bytes: description, size, count, the entry 0x2A and the checksum.
      EXPECT_EQ(CqxUpOneDimBlock(CqxBlockID(12), image, 0, &layout, 1).GetBlockSize(), 5u);
    } else {
      QX_EXPECT_MEV_THROW(CqxUpOneDimBlock(CqxBlockID(12), image, 0, &layout, 1), c.message);
    }
    // Without validate the size field is read with the layout's length,
    // whatever the byte says.
    if (c.format == OneDimTotalCs1) {
      const CqxUpOneDimBlock unchecked(CqxBlockID(12), image, 0, &layout, 0);
      EXPECT_EQ(unchecked.GetEntryDescription()->GetSizeFieldValue(), 1);
      EXPECT_EQ(qx_test::NumValue(unchecked.GetUnpackedEntryList()->GetHead(), 1), 0x2Au);
    }
  }
}

// A zero size in the description is refused by FillEntryList itself, with validate on or off.
TEST(UpStdBlockTest, RefusesEntriesOfSizeZero) {
  const CqxOneDimBlockLayout layout(12, MakeEntryLayout({{1, 0, 7, 8}}), OneDimNoCs1, UnitByte, 1,
                                    1, "Zones", 0);
  const CqxMevImage image{qx::ByteArray({0x00, 0x01, 0x01, 0x2A, 0x00, 0x00})};
  // The block reads normally: size 1, one entry 0x2A and a zero byte to spare. It lends only its
  // name and helpers to the test.
  const OpenBlock block(CqxBlockID(12), image, 0, &layout, 1);
  // Read from offset 4, where bytes 4 and 5 are zero, so the description's size field is zero.
  const CqxUpEntryDescription zero(image, 4, layout.GetEntryDescLayout(), 1);
  CqxUpEntryList list;
  for (int validate : {0, 1}) {
    QX_EXPECT_MEV_THROW(block.FillEntryList(image, 3, 7, &zero, 1, list, validate),
                        "Variable size entry not supported. Can not unpack block Zones");
  }
  // The refusal leaves the list as it was: no partial entry is added.
  EXPECT_TRUE(list.IsEmpty());
}

TEST(UpStdBlockTest, ChecksumsOfRangesOutsideTheImageFail) {
  const CqxOneDimBlockLayout layout(12, nullptr, OneDimNoCs1, UnitByte, 1, 1, "Zones", 0);
  const std::vector<uint8_t> bytes = {0x00, 0x01, 0x00, 0x2A};
  std::vector<uint8_t> withSum = bytes;
  withSum.push_back(Checksum(bytes));
  const CqxMevImage image{qx::ByteArray(withSum)};
  const OpenBlock block(CqxBlockID(12), image, 0, &layout, 1);
  // The total range (0, 5) ends with the checksum byte itself; the entry range (0, 4) leaves the
  // checksum at offset 4, just after it.
  EXPECT_EQ(block.ValidataTotalBlockCheckSum(image, 0, 5), 1);
  EXPECT_EQ(block.ValidataIndividualEntryCheckSum(image, 0, 4), 1);
  // An empty range fails rather than passing.
  EXPECT_EQ(block.ValidataTotalBlockCheckSum(image, 0, 0), 0);
  // Starting one byte later, each range ends past the 5-byte image and fails.
  EXPECT_EQ(block.ValidataTotalBlockCheckSum(image, 1, 5), 0);
  EXPECT_EQ(block.ValidataIndividualEntryCheckSum(image, 1, 4), 0);
  // A start near the top of the 32-bit range fails instead of wrapping around to the image's first
  // bytes.
  EXPECT_EQ(block.ValidataIndividualEntryCheckSum(image, 0xFFFFFFFF, 2), 0);
}

}  // namespace
