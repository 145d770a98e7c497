#include "qx/blocks/pk_entry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qx/image/layout_options.h"
#include "qx/image/mev_image.h"
#include "qx/layout/entry_layout.h"
#include "qx/records/field.h"
#include "tests/blocks/pk_fixtures.h"

namespace {

using qx_test::Bytes;
using qx_test::Filled;
using qx_test::MakeEntry;
using qx_test::MakeEntryLayout;

const CqxLayoutOptions kOptions(0);

class TrackedField : public CqxPkField {
 public:
  TrackedField(uint32_t value, int* destroyed)
      : CqxPkField(new CqxNumField(value, 0)), destroyed_(destroyed) {}
  ~TrackedField() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(PkEntryTest, WritesItsFieldsRelativeToTheEntryStart) {
  // Field 1: 4 bits from the entry's first bit; field 2: 8 bits from bit 3 of
  // the entry's second byte. The entry starts at bit 5 of byte 1.
  const std::unique_ptr<CqxEntryLayout> layout(MakeEntryLayout({{1, 0, 7, 4}, {2, 1, 3, 8}}));
  const std::unique_ptr<CqxPkEntry> entry(MakeEntry({{1, 0x9}, {2, 0xA5}, {77, 0xFF}}));
  CqxMevImage image(5);

  EXPECT_EQ(entry->WriteToImage(image, 1, 5, layout.get(), kOptions), 1);
  // Field 1 at linear bits 10..13, field 2 at 10 + 12 = 22..29; key 77 is
  // not in the layout and writes nothing.
  EXPECT_EQ(Bytes(image, 0, 5), (std::vector<uint8_t>{0x00, 0x24, 0x02, 0x94, 0x00}));
}

TEST(PkEntryTest, KeepsTheBitsNoFieldCovers) {
  const std::unique_ptr<CqxEntryLayout> layout(MakeEntryLayout({{1, 0, 5, 2}}));
  CqxMevImage image(Filled(2, 0xFF));
  const std::unique_ptr<CqxPkEntry> empty(new CqxPkEntry);
  EXPECT_EQ(empty->WriteToImage(image, 0, 7, layout.get(), kOptions), 1);
  EXPECT_EQ(Bytes(image, 0, 2), (std::vector<uint8_t>{0xFF, 0xFF}));

  const std::unique_ptr<CqxPkEntry> entry(MakeEntry({{1, 0}}));
  EXPECT_EQ(entry->WriteToImage(image, 0, 7, layout.get(), kOptions), 1);
  EXPECT_EQ(Bytes(image, 0, 2), (std::vector<uint8_t>{0xCF, 0xFF}));
}

TEST(PkEntryTest, FailsWhenAFieldCannotBeWritten) {
  const std::unique_ptr<CqxEntryLayout> layout(MakeEntryLayout({{1, 1, 7, 8}}));
  CqxMevImage image(1);
  const std::unique_ptr<CqxPkEntry> entry(MakeEntry({{1, 7}}));
  EXPECT_EQ(entry->WriteToImage(image, 0, 7, layout.get(), kOptions), 0);  // past the end

  CqxMevImage room(2);
  CqxPkEntry text;
  text.SetAt(1, new CqxPkField(new CqxStrField("AB", 1)));  // a string on a number layout
  EXPECT_EQ(text.WriteToImage(room, 0, 7, layout.get(), kOptions), 0);
  EXPECT_EQ(text.WriteToImage(room, 0, 7, nullptr, kOptions), 0);

  const CqxPkField empty(nullptr);
  EXPECT_EQ(empty.GetData(), nullptr);
  EXPECT_EQ(empty.WriteToImage(room, 0, 7, nullptr, kOptions), 0);
}

TEST(PkEntryTest, OwnsItsFields) {
  int destroyed = 0;
  {
    CqxPkEntry entry;
    auto* first = new TrackedField(1, &destroyed);
    entry.SetAt(1, first);
    entry.SetAt(1, first);  // storing the same field again keeps it
    EXPECT_EQ(destroyed, 0);
    entry.SetAt(1, new TrackedField(2, &destroyed));  // replaces and destroys the first
    EXPECT_EQ(destroyed, 1);
    entry.SetAt(2, new TrackedField(3, &destroyed));
    entry.SetAt(3, new TrackedField(4, &destroyed));
    EXPECT_TRUE(entry.RemoveKey(2));
    EXPECT_FALSE(entry.RemoveKey(2));
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(entry.GetCount(), 2u);
    CqxPkField* kept = nullptr;
    ASSERT_TRUE(entry.Lookup(1, kept));
    EXPECT_EQ(static_cast<const CqxNumField*>(kept->GetData())->GetValue(), 2u);
  }
  EXPECT_EQ(destroyed, 4);
}

}  // namespace

TEST(PkEntryTest, UncoveredBitsGoUnderTheFieldsAsFarAsTheSlotReaches) {
  // Field 1: the entry's bits 4 to 7. The entry starts at bit 5 of byte 1.
  const std::unique_ptr<CqxEntryLayout> layout(MakeEntryLayout({{1, 0, 3, 4}}));
  const std::unique_ptr<CqxPkEntry> entry(MakeEntry({{1, 0x0}}));
  entry->SetUncoveredBits(qx::ByteArray({0xFF, 0xA5}));
  struct Case {
    uint32_t slotBits;
    std::vector<uint8_t> bytes;  // bytes 1 to 3 of the image, which held 0x00
  };
  for (const Case& c :
       std::vector<Case>{{CqxPkEntry::kWholeSlot, {0x3C, 0x29, 0x40}},  // all 16 bits
                         {12, {0x3C, 0x28, 0x00}},                      // 12 of them
                         {3, {0x38, 0x00, 0x00}}}) {
    CqxMevImage image(5);
    EXPECT_EQ(entry->WriteToImage(image, 1, 5, layout.get(), kOptions, c.slotBits), 1);
    EXPECT_EQ(Bytes(image, 1, 3), c.bytes) << c.slotBits;
  }
  // Slot bits past the array keep what the image held; bits past its end fail.
  CqxMevImage image(Filled(3, 0x55));
  entry->SetUncoveredBits(qx::ByteArray({0x00}));
  EXPECT_EQ(entry->WriteToImage(image, 0, 7, layout.get(), kOptions, 16), 1);
  EXPECT_EQ(Bytes(image, 0, 3), (std::vector<uint8_t>{0x00, 0x55, 0x55}));
  entry->SetUncoveredBits(qx::ByteArray({0xFF, 0xFF}));
  EXPECT_EQ(entry->WriteToImage(image, 2, 7, layout.get(), kOptions), 0);
}
