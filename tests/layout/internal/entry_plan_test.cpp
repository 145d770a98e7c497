/*
 * Tests CqxEntryPlan, which lists an entry layout's fields sorted by bit offset from the entry
 * start. Each listed field carries its key, offset, width, kind, a flag saying whether its offset
 * fits in an image, and its layout. Find looks a key up starting at a cursor and leaves the cursor
 * one past the field it finds.
 */
#include "qx/layout/internal/entry_plan.h"

#include <gtest/gtest.h>

#include <vector>

#include "qx/layout/entry_layout.h"
#include "qx/layout/field_layout.h"

namespace {

// An entry layout whose keys run against the fields' positions, with one
// field of each kind and one too far out to lie in any image.
class EntryPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Byte 2, most significant bit 3: 2 * 8 + 4 = 20.
    layout_.SetAt(1, new CqxNumFieldLayout(2, 12, 3));                                // bit 20
    layout_.SetAt(2, new CqxCharFieldLayout(1, 4, CqxCharFieldLayout::FourBitChar));  // bit 11
    layout_.SetAt(3, new CqxNumFieldLayout(0, 5, 7));                                 // bit 0
    // 0x20000000 bytes is 2^32 bits, one past what a 32-bit bit offset holds, so this field is
    // marked not reachable.
    layout_.SetAt(4, new CqxNumFieldLayout(0x20000000u, 8, 7));                       // beyond
    // The base field class gets the kind kOther.
    layout_.SetAt(5, new CqxFieldLayout(0, 3, 2));                                    // bit 5
  }
  CqxEntryLayout layout_;
};

TEST_F(EntryPlanTest, OrdersFieldsByPositionWithWhatWritersNeed) {
  const CqxEntryPlan plan(&layout_);
  EXPECT_EQ(plan.GetEntryLayout(), &layout_);
  std::vector<uint32_t> keys;
  for (const auto& field : plan.GetFields()) keys.push_back(field.key);
  // Sorted by offset: 0, 5, 11 and 20, with the field beyond every image placed last.
  EXPECT_EQ(keys, (std::vector<uint32_t>{3, 5, 2, 1, 4}));
  const auto& fields = plan.GetFields();
  EXPECT_EQ(fields[3].bitOffset, 20u);
  EXPECT_EQ(fields[3].width, 12u);
  EXPECT_EQ(fields[3].kind, CqxEntryPlan::kNumber);
  EXPECT_EQ(fields[2].kind, CqxEntryPlan::kChar);
  EXPECT_EQ(fields[1].kind, CqxEntryPlan::kOther);
  EXPECT_TRUE(fields[0].reachable);
  EXPECT_FALSE(fields[4].reachable);
  CqxFieldLayout* layout = nullptr;
  ASSERT_TRUE(layout_.Lookup(1, layout));
  EXPECT_EQ(fields[3].layout, layout);
}

TEST_F(EntryPlanTest, FindsEveryKeyFromAnyCursorAndNoOther) {
  const CqxEntryPlan plan(&layout_);
  // Starting cursors 5 to 7 lie past the last of the five fields, yet every key is still found.
  for (size_t start = 0; start < 8; ++start) {
    for (uint32_t key = 1; key <= 5; ++key) {
      size_t cursor = start;
      const CqxEntryPlan::Field* field = plan.Find(key, cursor);
      ASSERT_NE(field, nullptr) << key;
      EXPECT_EQ(field->key, key);
      // After a hit, the cursor sits just past the field that was returned.
      EXPECT_EQ(&plan.GetFields()[cursor - 1], field);
    }
    size_t cursor = start;
    // A key in no field gives null, whatever the start.
    EXPECT_EQ(plan.Find(6, cursor), nullptr);
  }
  // Keys asked in plan order are each found at the cursor.
  size_t cursor = 0;
  for (const auto& field : plan.GetFields()) {
    const size_t before = cursor;
    // When keys come in plan order, each is found exactly at the cursor, which then moves on by
    // one.
    EXPECT_EQ(plan.Find(field.key, cursor), &plan.GetFields()[before]);
  }
}

TEST(EntryPlanNullTest, ANullLayoutGivesAnEmptyPlan) {
  const CqxEntryPlan plan(nullptr);
  EXPECT_EQ(plan.GetEntryLayout(), nullptr);
  EXPECT_TRUE(plan.GetFields().empty());
  // A cursor past the end of an empty plan must not be read from.
  size_t cursor = 3;
  EXPECT_EQ(plan.Find(1, cursor), nullptr);
}

}  // namespace
