/*
 * Tests the field layouts: where a numeric, character or string field sits, counted in bits from
 * the start of its entry, how its length follows from its char type, and how the runtime class
 * tells the three kinds apart.
 */
#include "qx/layout/field_layout.h"

#include <gtest/gtest.h>

namespace {

using CharType = CqxCharFieldLayout::CharType;

TEST(FieldLayoutTest, PositionAndBitOffsetFromEntryStart) {
  // The arguments are byte offset, length in bits and most significant bit; the offset is 3 * 8 +
  // (7 - 4) = 27.
  const CqxNumFieldLayout num(3, 12, 4);
  EXPECT_EQ(num.GetByteOffset(), 3u);
  EXPECT_EQ(num.GetLengthInBits(), 12u);
  EXPECT_EQ(num.GetMsbStart(), 4);
  EXPECT_EQ(num.GetNumBitsOffsetFromEntryStart(), 27u);
  EXPECT_EQ(num.GetSize(), 0u);  // the inherited array starts empty

  EXPECT_EQ(CqxNumFieldLayout(0, 1, 7).GetNumBitsOffsetFromEntryStart(), 0u);
  // The most significant bit 0 is the last bit of byte 0, so the offset is 7.
  EXPECT_EQ(CqxNumFieldLayout(0, 1, 0).GetNumBitsOffsetFromEntryStart(), 7u);
  EXPECT_EQ(CqxNumFieldLayout(1, 1, 7).GetNumBitsOffsetFromEntryStart(), 8u);

  // The arguments are byte offset, most significant bit and type: 2 * 8 + (7 - 5) = 18. A four-bit
  // type gives a length of 4.
  const CqxCharFieldLayout digit(2, 5, CqxCharFieldLayout::FourBitChar);
  EXPECT_EQ(digit.GetLengthInBits(), 4u);
  EXPECT_EQ(digit.GetNumBitsOffsetFromEntryStart(), 18u);
  EXPECT_EQ(digit.GetCharType(), CqxCharFieldLayout::FourBitChar);
}

TEST(FieldLayoutTest, LengthFollowsTheCharType) {
  // A string's length is its number of characters times the character length, for example 3 * 16 =
  // 48.
  const struct {
    CharType type;
    uint32_t chars, charLength, strLength;
  } cases[] = {
      {CqxCharFieldLayout::FourBitChar, 5, 4, 20},
      {CqxCharFieldLayout::EightBitChar, 10, 8, 80},
      {CqxCharFieldLayout::SixteenBitChar, 3, 16, 48},
      {static_cast<CharType>(5), 7, 8, 1},  // no char type: 8 and 1
      {static_cast<CharType>(-1), 7, 8, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(CqxCharFieldLayout(0, 7, c.type).GetLengthInBits(), c.charLength);
    const CqxStrFieldLayout str(0, 7, c.type, c.chars);
    EXPECT_EQ(str.GetLengthInBits(), c.strLength);
    EXPECT_EQ(str.GetNumberOfChars(), c.chars);
    EXPECT_EQ(str.GetCharType(), c.type);
  }
}

TEST(FieldLayoutTest, KindsAreToldApart) {
  const CqxNumFieldLayout num(0, 8, 7);
  const CqxCharFieldLayout chr(0, 7, CqxCharFieldLayout::EightBitChar);
  const CqxStrFieldLayout str(0, 7, CqxCharFieldLayout::EightBitChar, 2);
  const CqxFieldLayout* layouts[] = {&num, &chr, &str};
  const qx::RuntimeClass* kinds[] = {CqxNumFieldLayout::GetThisClass(),
                                     CqxCharFieldLayout::GetThisClass(),
                                     CqxStrFieldLayout::GetThisClass()};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(layouts[i]->IsKindOf(CqxFieldLayout::GetThisClass()));
    // Only the exact class matches, so a string field is not reported as a kind of character
    // field.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(layouts[i]->IsKindOf(kinds[k]), i == k) << i << k;
  }
  EXPECT_STREQ(str.GetRuntimeClass()->name, "CqxStrFieldLayout");
  EXPECT_STREQ(CqxFieldLayout::GetThisClass()->name, "CqxFieldLayout");
}

}  // namespace
