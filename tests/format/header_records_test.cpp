/*
 * Checks the size and count limits of the type control block and vector block, both through the qx
 * helpers and through CqxTypeControlBlock and CqxVectorBlock, so that the two agree. The last test
 * ties qx::MaxBlockId to what the writers accept by writing a control block for the highest
 * allowed id and for the next one.
 */
#include "qx/format/internal/header_records.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "qx/blocks/pk_block_map.h"
#include "qx/image/mev_image.h"
#include "qx/records/config_layout.h"
#include "qx/records/type_control_block.h"
#include "qx/records/vector_block.h"

namespace {

// The control bytes are highestId / 8 + 1, so 7 needs 1 byte and 8 needs 2; the block adds 3
// framing bytes, e.g. 65527 gives 8190 + 1 = 8191 and then 8194.
TEST(HeaderRecordsTest, TypeControlBlockSizeHasOneBitPerIdUpToTheHighest) {
  const struct {
    uint32_t highestId;
    uint32_t controlBytes;
    uint32_t blockSize;
  } cases[] = {{0, 1, 4},        {7, 1, 4},           {8, 2, 5},
               {1999, 250, 253}, {65527, 8191, 8194}, {65535, 8192, 8195}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.highestId);
    EXPECT_EQ(qx::TypeCtrlBytesFor(c.highestId), c.controlBytes);
    EXPECT_EQ(qx::TypeCtrlBlockSize(c.highestId), c.blockSize);
    EXPECT_EQ(CqxTypeControlBlock::GetBlockSize(static_cast<uint16_t>(c.highestId)), c.blockSize);
  }
}

// Control bits and vectors allowed per vector size, at each limit and one
// past it; other vector sizes allow none at all.
TEST(HeaderRecordsTest, CountLimitsPerVectorSizeAtTheirEdges) {
  // With 2-byte vectors up to 2000 control bits but only 1600 vectors are allowed, so counts 1601
  // to 2000 pass one check and fail the other; with 4-byte vectors both stop at 65528.
  const struct {
    uint32_t vectorSize;
    uint64_t count;
    bool bitsAllowed;
    bool vectorsAllowed;
  } cases[] = {
      {2, 0, true, true},       {2, 1600, true, true},          {2, 1601, true, false},
      {2, 2000, true, false},   {2, 2001, false, false},        {4, 65528, true, true},
      {4, 65529, false, false}, {4, 0x10000 + 8, false, false},  // not cut to 16 bits
      {3, 0, false, false},     {0, 0, false, false},           {8, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " with " << c.vectorSize);
    EXPECT_EQ(qx::TypeCtrlBitsAllowed(c.count, c.vectorSize), c.bitsAllowed);
    EXPECT_EQ(qx::VectorCountAllowed(c.count, c.vectorSize), c.vectorsAllowed);
    // The class checks take a uint16_t, so larger counts are skipped: cast down, 0x10008 would
    // become 8 and pass.
    if (c.count <= 0xFFFF) {
      const auto count = static_cast<uint16_t>(c.count);
      const auto size = static_cast<uint8_t>(c.vectorSize);
      EXPECT_EQ(CqxTypeControlBlock::VerifyNumberOfTypeCtrlBits(count, size), c.bitsAllowed);
      EXPECT_EQ(CqxVectorBlock::VerifyNumVectors(count, size), c.vectorsAllowed);
    }
  }
}

TEST(HeaderRecordsTest, VectorBlockSizeCountsFramingAndDoesNotWrap) {
  EXPECT_EQ(qx::VectorBlockSize(2, 0), 3u);
  EXPECT_EQ(qx::VectorBlockSize(2, 5), 13u);
  EXPECT_EQ(qx::VectorBlockSize(4, 5), 23u);
  // At the 32-bit count limit the size needs 64 bits: 4 * 0xFFFFFFFF + 3 exceeds 0xFFFFFFFF.
  EXPECT_EQ(qx::VectorBlockSize(4, 0xFFFFFFFFu), 4 * 0xFFFFFFFFull + 3);
  EXPECT_EQ(qx::kTypeCtrlMinSize, 3u);
  EXPECT_EQ(qx::kVectorBlockMinSize, 3u);
}

// The highest block id an image can hold, and the writers agree: the type
// control block (and, when fixed, the vector block) for that id is written,
// and for the next id refused.
TEST(HeaderRecordsTest, HighestBlockIdAgreesWithTheWriters) {
  const struct {
    int fourByteVectors;
    bool fixed;
    int32_t maxId;
  } cases[] = {{0, false, 1999}, {0, true, 1599}, {1, false, 65527}, {1, true, 65527}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fourByteVectors << "/" << c.fixed);
    // The third argument is the variable-vector-block flag, so a fixed block passes 0.
    const CqxConfigLayout config("03.00", c.fourByteVectors, c.fixed ? 0 : 1, 1);
    const uint8_t vectorSize = config.GetVectorSizeInBytes();
    ASSERT_EQ(qx::MaxBlockId(vectorSize, c.fixed), c.maxId);

    for (const int32_t id : {c.maxId, c.maxId + 1}) {
      if (id > 0xFFFF) continue;
      const bool holds = id <= c.maxId;
      CqxPkBlockMap blocks;
      blocks.SetAt(static_cast<uint16_t>(id), nullptr);
      CqxMevImage image(0x10000);
      uint32_t offset = 0;
      const bool controlWritten = CqxTypeControlBlock::WriteToImage(image, offset, blocks, &config);
      // A fixed vector block must hold one vector per id from 0 to id, hence id + 1; a variable
      // block is not checked here.
      const bool vectorsFit =
          !c.fixed || CqxVectorBlock::VerifyNumVectors(static_cast<uint16_t>(id + 1), vectorSize);
      EXPECT_EQ(controlWritten && vectorsFit, holds) << "id " << id;
    }
  }
  EXPECT_EQ(qx::MaxBlockId(3, false), -1);
  EXPECT_EQ(qx::MaxBlockId(0, true), -1);
}

}  // namespace
