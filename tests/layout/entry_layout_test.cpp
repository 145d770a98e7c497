#include "qx/layout/entry_layout.h"

#include <gtest/gtest.h>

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

}  // namespace
