#include "qx/format/internal/image_layout.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "qx/image/mev_image.h"
#include "qx/records/config_layout.h"
#include "qx/records/cp_config_info.h"

namespace {

// A read-only region holds its two-byte size and its checksum, and its size
// must fit those two bytes.
TEST(ImageLayoutTest, ReadOnlyRegionSizesAtTheirEdges) {
  const struct {
    uint64_t size;
    bool fits;
  } cases[] = {{0, false},
               {2, false},
               {3, true},
               {4, true},
               {65535, true},
               {65536, false},
               {0x100000003ull, false}};  // would wrap to 3 in 32 bits
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(qx::RoRegionSizeFits(c.size), c.fits);
  }
  EXPECT_EQ(qx::kRoPlaceholderSize, qx::kRoRegionMinSize);
  EXPECT_EQ(qx::RoChecksumOffset(qx::kRoPlaceholderSize), 2u);
  EXPECT_EQ(qx::RoChecksumLastCovered(qx::kRoPlaceholderSize), 1u);
}

TEST(ImageLayoutTest, ReadsTheReadOnlySizeBigEndianFromTheFirstTwoBytes) {
  CqxMevImage image(qx::ByteArray{0x01, 0x02, 0xFF});
  uint32_t size = 0;
  ASSERT_TRUE(qx::ReadRoRegionSize(image, size));
  EXPECT_EQ(size, 0x0102u);

  CqxMevImage tooShort(qx::ByteArray{0x01});
  EXPECT_FALSE(qx::ReadRoRegionSize(tooShort, size));
}

// Offsets of the read-write header at R = 3 (after a placeholder) with a
// 2-byte record, for both vector sizes.
TEST(ImageLayoutTest, ReadWriteHeaderOffsetsForBothVectorSizes) {
  const struct {
    uint32_t vectorSize;
    uint32_t regionSize, typeControl, vectorBlock, firstBlock, length;
  } cases[] = {{2, 5, 7, 9, 11, 8}, {4, 5, 9, 13, 17, 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vectorSize);
    const qx::RwRegionHeader header(3, c.vectorSize, qx::kConfigInfoLength);
    EXPECT_EQ(header.ConfigInfoOffset(), 3u);
    EXPECT_EQ(header.RegionSizeSlot(), c.regionSize);
    EXPECT_EQ(header.TypeControlBlockSlot(), c.typeControl);
    EXPECT_EQ(header.VectorBlockSlot(), c.vectorBlock);
    EXPECT_EQ(header.FirstBlockOffset(), c.firstBlock);
    EXPECT_EQ(qx::RwRegionHeader::Length(c.vectorSize, qx::kConfigInfoLength), c.length);
    EXPECT_EQ(3 + qx::RwRegionHeader::Length(c.vectorSize, qx::kConfigInfoLength), c.firstBlock);
  }
  // A region size read from an image cannot wrap the checksum's offset.
  const qx::RwRegionHeader far(0xFFFFFFF0u, 4, qx::kConfigInfoLength);
  EXPECT_EQ(far.ChecksumOffset(0x20), 0x100000010ull);
}

TEST(ImageLayoutTest, VectorsHoldAddressesUpToTheirWidth) {
  const struct {
    uint64_t value;
    uint32_t vectorSize;
    bool fits;
  } cases[] = {{0, 2, true},           {0xFFFF, 2, true},          {0x10000, 2, false},
               {0xFFFFFFFFu, 4, true}, {0x100000000ull, 4, false}, {0xFF, 1, true},
               {0x100, 1, false},      {0xFFFFFF, 3, true},        {0x1000000, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " in " << c.vectorSize);
    EXPECT_EQ(qx::VectorFits(c.value, c.vectorSize), c.fits);
    EXPECT_EQ(c.value <= qx::MaxVectorValue(c.vectorSize), c.fits);
  }
}

// The record's first byte as the layout writes it and the reader decodes
// it: one table for both sides.
TEST(ImageLayoutTest, ConfigurationByteBitsBothWays) {
  const struct {
    int fourByteVectors, variableVectorBlk, imageRWCs;
    uint8_t byte0;
  } cases[] = {{0, 0, 0, 0x00}, {1, 0, 0, 0x01}, {0, 1, 0, 0x02}, {0, 0, 1, 0x04}, {1, 1, 1, 0x07}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte0));
    const CqxConfigLayout layout("03.00", c.fourByteVectors, c.variableVectorBlk, c.imageRWCs);
    uint16_t word = 0xFFFF;
    layout.Fill(word);
    EXPECT_EQ(word, uint16_t{c.byte0} << 8);
    EXPECT_EQ(qx::VectorSizeOfConfigByte(c.byte0), c.fourByteVectors ? 4 : 2);
    const CqxCpConfigInfo info(word);
    EXPECT_EQ(info.GetVectorSizeInBytes(), layout.GetVectorSizeInBytes());
    EXPECT_EQ(info.IsFixedVectorBlk(), layout.IsFixedVectorBlk());
    EXPECT_EQ(info.IsImageRWCs(), c.imageRWCs);
  }
}

}  // namespace
