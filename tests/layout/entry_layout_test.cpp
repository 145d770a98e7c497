#include "qx/layout/entry_layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/support/counted_field_layout.h"

namespace {

TEST(EntryLayoutTest, TotalIsTheSumOfLengthsWhereverFieldsLie) {
  CqxEntryLayout entry;
  EXPECT_EQ(entry.GetTotalFieldsSizeInBits(), 0u);
  entry.SetAt(1, new CqxNumFieldLayout(0, 3, 7));
  entry.SetAt(2, new CqxNumFieldLayout(0, 5, 7));  // overlaps the first
  entry.SetAt(3, new CqxCharFieldLayout(9, 2, CqxCharFieldLayout::EightBitChar));
  EXPECT_EQ(entry.GetTotalFieldsSizeInBits(), 16u);
  CqxFieldLayout* found = nullptr;
  ASSERT_TRUE(entry.Lookup(3, found));
  EXPECT_EQ(found->GetByteOffset(), 9u);
}

TEST(EntryLayoutTest, OwnsItsFieldLayouts) {
  int destroyed = 0;
  {
    CqxEntryLayout entry;
    qx_test::CountedFieldLayout* first = new qx_test::CountedFieldLayout(3, &destroyed);
    entry.SetAt(1, first);
    entry.SetAt(1, first);  // the same layout again: kept
    EXPECT_EQ(destroyed, 0);
    entry.SetAt(1, new qx_test::CountedFieldLayout(4, &destroyed));  // replaces and destroys
    EXPECT_EQ(destroyed, 1);
    entry.SetAt(2, new qx_test::CountedFieldLayout(5, &destroyed));
    entry.SetAt(3, new qx_test::CountedFieldLayout(6, &destroyed));
    EXPECT_TRUE(entry.RemoveKey(2));
    EXPECT_FALSE(entry.RemoveKey(2));
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(entry.GetCount(), 2u);
  }
  EXPECT_EQ(destroyed, 4);
}

// Two fields, keys 1 and 2, built by each case.
using MakeField = std::function<CqxFieldLayout*()>;

MakeField Num(uint32_t byte, uint8_t msb, uint32_t bits) {
  return [=] { return new CqxNumFieldLayout(byte, bits, msb); };
}
MakeField Char(uint32_t byte, uint8_t msb, CqxCharFieldLayout::CharType type) {
  return [=] { return new CqxCharFieldLayout(byte, msb, type); };
}
MakeField Str(uint32_t byte, uint8_t msb, CqxCharFieldLayout::CharType type, uint32_t chars) {
  return [=] { return new CqxStrFieldLayout(byte, msb, type, chars); };
}

TEST(EntryLayoutTest, FieldsThatShareABitOverlap) {
  using C = CqxCharFieldLayout;
  const struct {
    const char* name;
    MakeField first, second;
    int overlap;
  } cases[] = {
      {"control: one after the other in a byte", Num(0, 7, 3), Num(0, 4, 5), 0},
      {"control: across a byte boundary", Num(0, 3, 6), Num(1, 5, 6), 0},
      {"last bit of one is the first of the other", Num(0, 3, 6), Num(1, 6, 2), 1},
      {"one inside the other", Num(0, 7, 16), Num(1, 4, 2), 1},
      {"same position", Num(3, 2, 1), Num(3, 2, 1), 1},
      {"a field of no bits covers none", Num(0, 7, 16), Num(1, 7, 0), 0},
      {"a string covers its characters", Str(0, 7, C::EightBitChar, 3), Num(2, 0, 1), 1},
      {"control: just after a string", Str(0, 7, C::EightBitChar, 3), Num(3, 7, 8), 0},
      {"4-bit characters", Str(0, 7, C::FourBitChar, 3), Num(1, 4, 1), 1},
      {"control: just after 4-bit characters", Str(0, 7, C::FourBitChar, 3), Num(1, 3, 4), 0},
      {"a 16-bit character", Char(4, 7, C::SixteenBitChar), Num(5, 0, 1), 1},
      {"control: after a 16-bit character", Char(4, 7, C::SixteenBitChar), Num(6, 7, 1), 0},
      // 2^28 16-bit characters: a 32-bit length would wrap to 0 bits.
      {"a string too long for a 32-bit length", Str(0, 7, C::SixteenBitChar, 1u << 28),
       Num(0x7FFFFFF, 0, 1), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CqxEntryLayout entry;
    entry.SetAt(2, c.second());
    entry.SetAt(1, c.first());
    EXPECT_EQ(entry.HasOverlappingFields(), c.overlap);
    uint32_t firstKey = 0;
    uint32_t secondKey = 0;
    EXPECT_EQ(entry.FindOverlappingFields(firstKey, secondKey), c.overlap);
    if (c.overlap) {
      // The field that starts first (or, at the same bit, the lower key).
      EXPECT_EQ(firstKey, 1u);
      EXPECT_EQ(secondKey, 2u);
    }
  }
}

TEST(EntryLayoutTest, AnOverlapIsFoundAmongManyFields) {
  // Twenty 8-bit fields, each in a byte of its own with a free byte between
  // them, then one more over the last bit of byte 19 (free) and all of byte
  // 20 (key 10's).
  CqxEntryLayout entry;
  for (uint32_t key = 1; key <= 20; ++key) entry.SetAt(key, new CqxNumFieldLayout(key * 2, 8, 7));
  EXPECT_EQ(entry.HasOverlappingFields(), 0);
  entry.SetAt(100, new CqxNumFieldLayout(19, 9, 0));  // bits 159..167
  uint32_t firstKey = 0;
  uint32_t secondKey = 0;
  ASSERT_EQ(entry.FindOverlappingFields(firstKey, secondKey), 1);
  EXPECT_EQ(firstKey, 100u);
  EXPECT_EQ(secondKey, 10u);
  EXPECT_EQ(CqxEntryLayout().HasOverlappingFields(), 0);
}

// The mask has a bit set for every bit of the slot that no field covers, in
// the order of CqxPkEntry::SetUncoveredBits; a string covers all its
// characters, a field reaching past the slot clears only what lies inside,
// and the bits of the last byte past the slot stay clear.
TEST(EntryLayoutTest, UncoveredMaskMarksTheBitsNoFieldCovers) {
  CqxEntryLayout entry;
  entry.SetAt(1, new CqxNumFieldLayout(0, 3, 6));                                   // bits 1..3
  entry.SetAt(2, new CqxStrFieldLayout(1, 3, CqxCharFieldLayout::FourBitChar, 2));  // 12..19
  entry.SetAt(3, new CqxNumFieldLayout(2, 8, 1));  // bits 22..29, past a slot of 26
  const qx::ByteArray mask = entry.GetUncoveredMask(26);
  ASSERT_EQ(mask.GetSize(), 4u);
  EXPECT_EQ(mask[0], 0x8F);  // bits 0, 4..7
  EXPECT_EQ(mask[1], 0xF0);  // bits 8..11
  EXPECT_EQ(mask[2], 0x0C);  // bits 20, 21
  EXPECT_EQ(mask[3], 0x00);  // bits 24, 25 covered; 26.. past the slot
  EXPECT_EQ(CqxEntryLayout().GetUncoveredMask(12).GetSize(), 2u);
  EXPECT_EQ(CqxEntryLayout().GetUncoveredMask(12)[1], 0xF0);
  EXPECT_EQ(CqxEntryLayout().GetUncoveredMask(0).GetSize(), 0u);
}

}  // namespace

TEST(EntryLayoutTest, UncoveredMaskMarksTheSlotBitsNoFieldCovers) {
  CqxEntryLayout entry;
  entry.SetAt(1, new CqxNumFieldLayout(0, 3, 6));  // slot bits 1 to 3
  // Two 4-bit characters: slot bits 12 to 19, the string's characters.
  entry.SetAt(2, new CqxStrFieldLayout(1, 3, CqxCharFieldLayout::FourBitChar, 2));
  struct Case {
    uint32_t slotBits;
    std::vector<uint8_t> mask;
  };
  for (const Case& c : std::vector<Case>{{20, {0x8F, 0xF0, 0x00}},
                                         {13, {0x8F, 0xF0}},  // past the slot: 0
                                         {24, {0x8F, 0xF0, 0x0F}},
                                         {0, {}}}) {
    const qx::ByteArray mask = entry.GetUncoveredMask(c.slotBits);
    EXPECT_EQ(std::vector<uint8_t>(mask.begin(), mask.end()), c.mask) << c.slotBits;
  }
  EXPECT_EQ(CqxEntryLayout().GetUncoveredMask(9).GetSize(), 2u);
}
