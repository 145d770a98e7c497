#include "qx/records/cp_config_info.h"

#include <gtest/gtest.h>

#include "qx/image/mev_image.h"
#include "qx/records/config_layout.h"

namespace {

TEST(CpConfigInfoTest, DecodesFirstByte) {
  struct Case {
    uint8_t byte0;
    uint8_t vectorSize;
    int fixed, rwcs;
    const char* version;
  } cases[] = {
      {0x05, 4, 1, 1, "03.00"}, {0x03, 4, 0, 0, "03.00"}, {0x04, 2, 1, 1, "03.00"},
      {0x00, 2, 1, 0, "03.00"}, {0x08, 2, 1, 0, "03.00"},  // bit 3 is ignored
      {0x15, 4, 1, 1, ""},      {0xF7, 4, 0, 1, ""},       // unknown version numbers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "byte 0x" << std::hex << int{c.byte0});
    // The second record byte is ignored, whatever it holds.
    const CqxCpConfigInfo fromWord(static_cast<uint16_t>(c.byte0 << 8 | 0xA5));
    CqxMevImage image(qx::ByteArray{0xEE, c.byte0, 0xEE});
    const CqxCpConfigInfo fromImage(image, 1);
    for (const CqxCpConfigInfo* info : {&fromWord, &fromImage}) {
      EXPECT_EQ(info->GetVectorSizeInBytes(), c.vectorSize);
      EXPECT_EQ(info->IsFixedVectorBlk(), c.fixed);
      EXPECT_EQ(info->IsImageRWCs(), c.rwcs);
      EXPECT_EQ(info->GetCpStdVersion(), c.version);
      EXPECT_EQ(info->GetConfigInfoLength(), 2);
      EXPECT_EQ(info->GetConfigLayout(), nullptr);
    }
  }
}

TEST(CpConfigInfoTest, ByteBeyondImageDecodesAsZero) {
  CqxMevImage image(qx::ByteArray{0x05});
  const CqxCpConfigInfo info(image, 1);
  EXPECT_EQ(info.GetVectorSizeInBytes(), 2);
  EXPECT_EQ(info.IsFixedVectorBlk(), 1);
  EXPECT_EQ(info.IsImageRWCs(), 0);
}

TEST(CpConfigInfoTest, WritesRecordAndAdvancesOffset) {
  const CqxConfigLayout layout("03.00", 1, 0, 1);
  CqxMevImage image(50);
  image.SetAt(41, uint8_t{0xFF});
  uint32_t offset = 40;
  EXPECT_EQ(CqxCpConfigInfo::WriteToImage(image, offset, &layout), 1);
  EXPECT_EQ(offset, 42u);
  qx::ByteArray written;
  ASSERT_TRUE(image.GetBytes(40, 2, written));
  EXPECT_EQ(written, (qx::ByteArray{0x05, 0x00}));
}

TEST(CpConfigInfoTest, WriteThatDoesNotFitWritesNothing) {
  const CqxConfigLayout layout("03.00", 1, 0, 1);
  CqxMevImage image(50);
  uint32_t offset = 49;
  EXPECT_EQ(CqxCpConfigInfo::WriteToImage(image, offset, &layout), 0);
  EXPECT_EQ(offset, 49u);
  uint8_t last = 0xEE;
  ASSERT_TRUE(image.GetByte(49, last));
  EXPECT_EQ(last, 0);
  offset = 0;
  EXPECT_EQ(CqxCpConfigInfo::WriteToImage(image, offset, nullptr), 0);
  EXPECT_EQ(offset, 0u);
}

// A record written from a layout and read back verifies against that layout,
// except where the layout names a version the record cannot carry.
TEST(CpConfigInfoTest, RoundTripVerifiesAgainstItsLayout) {
  struct Case {
    CqxConfigLayout layout;
    int verifies;
  } cases[] = {
      {{"03.00", 0, 0, 0}, 1},
      {{"03.00", 0, 0, 1}, 1},
      {{"03.00", 0, 1, 0}, 1},
      {{"03.00", 1, 0, 0}, 1},
      {{"03.00", 1, 1, 1}, 1},
      // Any non-zero checksum flag is written as bit 2 and reads back as "yes".
      {{"03.00", 0, 0, 2}, 1},
      // Written as version 0, which reads back as "03.00".
      {{"04.00", 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    uint16_t word = 0;
    c.layout.Fill(word);
    SCOPED_TRACE(::testing::Message() << "word 0x" << std::hex << word);
    CqxMevImage image(2);
    uint32_t offset = 0;
    ASSERT_EQ(CqxCpConfigInfo::WriteToImage(image, offset, &c.layout), 1);
    CqxCpConfigInfo info(image, 0);
    EXPECT_EQ(info.VerifyAndSet(&c.layout), c.verifies);
    EXPECT_EQ(info.GetConfigLayout(), c.verifies ? &c.layout : nullptr);
  }
}

TEST(CpConfigInfoTest, VerifyAndSetRefusesEveryDifference) {
  // The record says: 4-byte vectors, fixed vector block, checksum, "03.00".
  const CqxConfigLayout agrees("03.00", 1, 0, 1);
  const CqxConfigLayout differing[] = {
      {"03.00", 0, 0, 1},                                     // vector size
      {"03.00", 1, 1, 1},                                     // variable vector block
      {"03.00", 1, 0, 0},                                     // no checksum
      {"03.00 ", 1, 0, 1}, {"3.00", 1, 0, 1}, {"", 1, 0, 1},  // version text
  };
  CqxCpConfigInfo info(uint16_t{0x0500});
  EXPECT_EQ(info.VerifyAndSet(nullptr), 0);
  for (const CqxConfigLayout& layout : differing) {
    SCOPED_TRACE(layout.GetCpLayoutStdVersion());
    EXPECT_EQ(info.VerifyAndSet(&layout), 0);
    EXPECT_EQ(info.GetConfigLayout(), nullptr);
  }
  ASSERT_EQ(info.VerifyAndSet(&agrees), 1);
  // A later failure leaves the verified layout in place.
  EXPECT_EQ(info.VerifyAndSet(&differing[0]), 0);
  EXPECT_EQ(info.GetConfigLayout(), &agrees);

  // An unknown version number matches no layout, not even one whose version
  // text is empty like the text the number decodes to.
  CqxCpConfigInfo unknown(uint16_t{0x1500});
  EXPECT_EQ(unknown.VerifyAndSet(&agrees), 0);
  EXPECT_EQ(unknown.VerifyAndSet(&differing[5]), 0);
  EXPECT_EQ(unknown.GetConfigLayout(), nullptr);
}

TEST(CpConfigInfoTest, AssignmentCopiesLayoutPointer) {
  const CqxConfigLayout layout("03.00", 0, 1, 0);
  CqxCpConfigInfo verified(uint16_t{0x0200});
  ASSERT_EQ(verified.VerifyAndSet(&layout), 1);
  CqxCpConfigInfo other(uint16_t{0x0500});
  other = verified;
  EXPECT_EQ(other.GetVectorSizeInBytes(), 2);
  EXPECT_EQ(other.IsFixedVectorBlk(), 0);
  EXPECT_EQ(other.IsImageRWCs(), 0);
  EXPECT_EQ(other.GetCpStdVersion(), "03.00");
  EXPECT_EQ(other.GetConfigLayout(), &layout);
}

}  // namespace
