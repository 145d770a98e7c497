#include "qx/blocks/up_entry.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "qx/image/layout_options.h"
#include "qx/image/mev_image.h"
#include "qx/layout/entry_layout.h"
#include "qx/platform/internal/arena.h"
#include "qx/records/field.h"
#include "tests/blocks/up_fixtures.h"

namespace {

TEST(UpEntryTest, ReadsAFieldOfEveryKind) {
  // Values written at bit 3 of byte 2 read back from the same position.
  std::mt19937 rng(7);
  const std::unique_ptr<CqxEntryLayout> layout(qx_test::MakeRichEntryLayout());
  const std::unique_ptr<CqxPkEntry> packed(qx_test::MakeRandomRichEntry(rng));
  CqxMevImage image(qx_test::Filled(9, 0xA5));
  ASSERT_EQ(packed->WriteToImage(image, 2, 3, layout.get(), CqxLayoutOptions(0)), 1);

  const CqxUpEntry entry(image, 2, 3, layout.get());
  EXPECT_EQ(entry.GetEntryLayout(), layout.get());
  EXPECT_EQ(entry.GetCount(), layout->GetCount());
  qx_test::ExpectSameValues(*packed, entry);
}

// Read in a pool, as blocks read them (the values in the pool), an entry and
// its fields and values hold the same as read on the heap; removing,
// replacing and destroying them works as ever (the sanitizers see no release
// of pooled memory and no leak), and a value made on the heap is released
// there.
TEST(UpEntryTest, FieldsReadInAPoolBehaveAsOnTheHeap) {
  std::mt19937 rng(7);
  const std::unique_ptr<CqxEntryLayout> layout(qx_test::MakeRichEntryLayout());
  const std::unique_ptr<CqxPkEntry> packed(qx_test::MakeRandomRichEntry(rng));
  CqxMevImage image(qx_test::Filled(9, 0xA5));
  ASSERT_EQ(packed->WriteToImage(image, 2, 3, layout.get(), CqxLayoutOptions(0)), 1);
  qx::Arena pool;
  {
    std::unique_ptr<CqxUpEntry> entry;
    {
      const qx::ArenaScope scope(&pool);
      entry = std::make_unique<CqxUpEntry>(image, 2, 3, layout.get());
    }
    EXPECT_GT(pool.GetReserved(), 0u);
    qx_test::ExpectSameValues(*packed, *entry);
    for (const auto& item : *entry) {
      EXPECT_EQ(item.second->GetUnPackFieldLayout(), (*layout)[item.first]);
    }
    const uint32_t key = entry->begin()->first;
    EXPECT_TRUE(entry->RemoveKey(key));
    entry->SetAt(key, new CqxUpField(new CqxNumField(5, 0), nullptr));
    EXPECT_EQ(entry->GetCount(), layout->GetCount());
  }
}

TEST(UpEntryTest, FieldsPastTheImageReadAsZero) {
  const std::unique_ptr<CqxEntryLayout> layout(
      qx_test::MakeEntryLayout({{1, 0, 7, 8}, {2, 4, 7, 8}}));
  const CqxMevImage image{qx::ByteArray({0x2A, 0x2B})};
  const CqxUpEntry entry(image, 1, 7, layout.get());
  EXPECT_EQ(qx_test::NumValue(&entry, 1), 0x2Bu);
  EXPECT_EQ(qx_test::NumValue(&entry, 2), 0u);

  const CqxUpEntry empty(image, 0, 7, nullptr);
  EXPECT_TRUE(empty.IsEmpty());
}

}  // namespace

TEST(UpEntryTest, UncoveredBitsAreTheSlotBitsNoFieldCovers) {
  // Field 1: the entry's bits 4 to 7; the entry starts at bit 5 of byte 1.
  const std::unique_ptr<CqxEntryLayout> layout(qx_test::MakeEntryLayout({{1, 0, 3, 4}}));
  const CqxMevImage image{qx::ByteArray({0xFF, 0x3F, 0xE9, 0x40})};
  CqxUpEntry entry(image, 1, 5, layout.get());
  EXPECT_EQ(entry.GetSlotByte(), 1u);
  EXPECT_EQ(entry.GetSlotMsb(), 5);
  EXPECT_EQ(entry.GetUncoveredBits(image).GetSize(), 0u);  // no slot set yet
  struct Case {
    uint32_t slotBits;
    std::vector<uint8_t> bits;
  };
  for (const Case& c : std::vector<Case>{{16, {0xF0, 0xA5}},
                                         {12, {0xF0, 0xA0}},
                                         {30, {0xF0, 0xA5, 0x00, 0x00}}}) {  // past the image: 0
    entry.SetSlotBits(c.slotBits);
    const qx::ByteArray bits = entry.GetUncoveredBits(image);
    EXPECT_EQ(std::vector<uint8_t>(bits.begin(), bits.end()), c.bits) << c.slotBits;
  }
}
