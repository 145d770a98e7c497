/*
 * Checks CqxConfigLayout, built from a version text and flags for four-byte vectors, a variable
 * vector block and a checksum. It tests the sizes and flags it reports, the record word Fill
 * writes, the minimum read-write region size, the version number helpers and copying.
 */
#include "qx/records/config_layout.h"

#include <gtest/gtest.h>

namespace {

TEST(ConfigLayoutTest, SettingsWordAndMinimumSize) {
  // In the word, the four-byte flag sets 0x0100, the variable flag 0x0200 and the checksum flag
  // 0x0400. Four-byte vectors add 6 to the base minimum of 14 and the checksum adds 1, so flags
  // 1,0,1 give 0x0500 and 21.
  struct Case {
    const char* version;
    int four, variable, rwcs;
    uint8_t vectorSize;
    int fixed, isRWCs;
    uint16_t word;
    uint32_t minimum;
  } cases[] = {
      {"03.00", 1, 0, 1, 4, 1, 1, 0x0500, 21},
      {"03.00", 0, 1, 0, 2, 0, 0, 0x0200, 14},
      {"03.00", 0, 0, 1, 2, 1, 1, 0x0400, 15},
      {"03.00", 1, 1, 0, 4, 0, 0, 0x0300, 20},
      {"03.00", 0, 0, 0, 2, 1, 0, 0x0000, 14},
      // Flags are truth values; IsImageRWCs reports the value as passed.
      {"03.00", 7, 9, 2, 4, 0, 2, 0x0700, 21},
      // Every version text is written as version number 0.
      {"04.00", 0, 0, 0, 2, 1, 0, 0x0000, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.version << " " << c.four << c.variable << c.rwcs);
    const CqxConfigLayout layout(c.version, c.four, c.variable, c.rwcs);
    EXPECT_EQ(layout.GetCpLayoutStdVersion(), c.version);
    EXPECT_EQ(layout.GetVectorSizeInBytes(), c.vectorSize);
    EXPECT_EQ(layout.IsFixedVectorBlk(), c.fixed);
    EXPECT_EQ(layout.IsImageRWCs(), c.isRWCs);
    // Preset to all ones, so the cases expecting zero prove that Fill overwrites the whole word.
    uint16_t word = 0xFFFF;
    layout.Fill(word);
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(layout.RwRegionMinimumSize(), c.minimum);
    EXPECT_EQ(layout.IsRwRegionSizeAtLeastMinRequired(c.minimum), 1);
    // One byte short of the minimum must fail.
    EXPECT_EQ(layout.IsRwRegionSizeAtLeastMinRequired(c.minimum - 1), 0);
  }
}

TEST(ConfigLayoutTest, SizeTestDependsOnChecksumByte) {
  EXPECT_EQ(CqxConfigLayout("03.00", 0, 0, 0).IsRwRegionSizeAtLeastMinRequired(14), 1);
  // Adding the checksum raises the minimum from 14 to 15.
  EXPECT_EQ(CqxConfigLayout("03.00", 0, 0, 1).IsRwRegionSizeAtLeastMinRequired(14), 0);
}

TEST(ConfigLayoutTest, VersionNumbersAndRecordLength) {
  EXPECT_EQ(CqxConfigLayout::GetCpLayoutStdVersion(uint8_t{0}), "03.00");
  // Only version number 0 maps to a text, and other numbers give an empty one.
  EXPECT_EQ(CqxConfigLayout::GetCpLayoutStdVersion(uint8_t{1}), "");
  EXPECT_EQ(CqxConfigLayout::GetCpLayoutStdVersion(uint8_t{15}), "");
  for (const char* text : {"03.00", "", "99.99"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CqxConfigLayout::GetVersionNum(text), 0);
    EXPECT_EQ(CqxConfigLayout::GetConfigInfoLength(text), 2);
  }
}

TEST(ConfigLayoutTest, DefaultIsEmptyAndAssignmentCopiesEveryField) {
  CqxConfigLayout layout;
  EXPECT_EQ(layout.GetCpLayoutStdVersion(), "");
  EXPECT_EQ(layout.GetVectorSizeInBytes(), 2);
  EXPECT_EQ(layout.IsFixedVectorBlk(), 1);
  EXPECT_EQ(layout.IsImageRWCs(), 0);

  layout = CqxConfigLayout("03.00", 1, 1, 3);
  const CqxConfigLayout copy(layout);
  EXPECT_EQ(copy.GetCpLayoutStdVersion(), "03.00");
  EXPECT_EQ(copy.GetVectorSizeInBytes(), 4);
  EXPECT_EQ(copy.IsFixedVectorBlk(), 0);
  EXPECT_EQ(copy.IsImageRWCs(), 3);
}

}  // namespace
