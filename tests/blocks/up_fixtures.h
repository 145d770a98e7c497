// Builders shared by the unpacked block tests: an entry layout with a field
// of every kind, random packed entries over it, and the comparison of a
// packed entry with the unpacked entry read back from the image.
#ifndef QX_TESTS_BLOCKS_UP_FIXTURES_H_
#define QX_TESTS_BLOCKS_UP_FIXTURES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "qx/blocks/pk_entry.h"
#include "qx/blocks/up_entry.h"
#include "qx/blocks/up_std_block.h"
#include "qx/image/mev_image.h"
#include "qx/layout/entry_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/records/field.h"
#include "tests/blocks/block_cases.h"
#include "tests/support/bit_flip.h"
#include "tests/support/exception_matchers.h"

namespace qx_test {

// 39 bits: a 5-bit number, an 8-bit character, a string of two 8-bit
// characters, a 6-bit number and a decimal digit in 4 bits, one after the
// other from bit 7 of the entry's first byte.
inline CqxEntryLayout* MakeRichEntryLayout() {
  auto* layout = new CqxEntryLayout;
  layout->SetAt(1, new CqxNumFieldLayout(0, 5, 7));
  layout->SetAt(2, new CqxCharFieldLayout(0, 2, CqxCharFieldLayout::EightBitChar));
  layout->SetAt(3, new CqxStrFieldLayout(1, 2, CqxCharFieldLayout::EightBitChar, 2));
  layout->SetAt(4, new CqxNumFieldLayout(3, 6, 2));
  layout->SetAt(5, new CqxCharFieldLayout(4, 4, CqxCharFieldLayout::FourBitChar));
  return layout;
}
constexpr uint16_t kRichEntryBits = 39;

// Random values for every field of the rich entry layout, each under its key.
inline CqxPkEntry* MakeRandomRichEntry(std::mt19937& rng) {
  auto* entry = new CqxPkEntry;
  entry->SetAt(1, new CqxPkField(new CqxNumField(rng() & 0x1F, 1)));
  entry->SetAt(2, new CqxPkField(new CqxCharField(static_cast<uint16_t>('A' + rng() % 26), 2)));
  std::string text(1 + rng() % 2, 'a');
  for (char& ch : text) ch = static_cast<char>('a' + rng() % 26);
  entry->SetAt(3, new CqxPkField(new CqxStrField(text.c_str(), 3)));
  entry->SetAt(4, new CqxPkField(new CqxNumField(rng() & 0x3F, 4)));
  entry->SetAt(5, new CqxPkField(new CqxCharField(static_cast<uint16_t>('0' + rng() % 10), 5)));
  return entry;
}

// Every packed field of packed comes back in unpacked with its value, read
// by the entry layout's field layout of its key.
inline void ExpectSameValues(const CqxPkEntry& packed, const CqxUpEntry& unpacked) {
  for (const auto& item : packed) {
    SCOPED_TRACE(::testing::Message() << "field key " << item.first);
    const CqxUpField* field = unpacked[item.first];
    ASSERT_NE(field, nullptr);
    CqxFieldLayout* layout = nullptr;
    ASSERT_TRUE(unpacked.GetEntryLayout()->Lookup(item.first, layout));
    EXPECT_EQ(field->GetUnPackFieldLayout(), layout);
    const CqxField* want = item.second->GetData();
    const CqxField* got = field->GetData();
    if (want->IsNumber()) {
      ASSERT_EQ(got->IsNumber(), 1);
      EXPECT_EQ(static_cast<const CqxNumField*>(got)->GetValue(),
                static_cast<const CqxNumField*>(want)->GetValue());
    } else if (want->IsChar()) {
      ASSERT_EQ(got->IsChar(), 1);
      uint16_t wantValue = 0;
      uint16_t gotValue = 0;
      static_cast<const CqxCharField*>(want)->GetValue(wantValue);
      static_cast<const CqxCharField*>(got)->GetValue(gotValue);
      EXPECT_EQ(gotValue, wantValue);
    } else {
      ASSERT_EQ(got->IsString(), 1);
      EXPECT_EQ(static_cast<const CqxStrField*>(got)->GetValue(),
                static_cast<const CqxStrField*>(want)->GetValue());
    }
  }
}

// The numeric value of an unpacked entry's field.
inline uint32_t NumValue(const CqxUpEntry* entry, uint32_t key) {
  const CqxUpField* field = (*entry)[key];
  if (field == nullptr || field->GetData() == nullptr || !field->GetData()->IsNumber()) return 0;
  return static_cast<const CqxNumField*>(field->GetData())->GetValue();
}

// Reads a block of type Block out of a damaged image; it either reads or
// throws CqxMevException*, and a block read lies in the image.
template <typename Block>
void ReadDamaged(const qx::ByteArray& bytes, const CqxBlockLayout* layout, int validate,
                 int* failures = nullptr) {
  const CqxMevImage image(bytes);
  try {
    const Block block(CqxBlockID(layout->GetAbsoluteBlockID()), image, kCaseOffset, layout,
                      validate);
    EXPECT_LE(kCaseOffset + block.GetBlockSize(), image.GetSize());
  } catch (CqxMevException* e) {
    EXPECT_FALSE(e->GetMessage().empty());
    e->Delete();
    if (failures != nullptr) ++*failures;
  }
}

// Reads every single-bit flip of the case's block with Block (each read
// either succeeds within the image or throws) and, with validate on and a
// total checksum in the layout, expects every flip to be caught.
template <typename Block, typename Case>
void ExpectSingleFlipsGiveErrors(const Case& c, int validate) {
  const auto layout = MakeLayout(c);
  int failures = 0;
  int reads = 0;
  ForEachBitFlip(ImageWith(c.bytes, c.fill), kCaseOffset, kCaseOffset + c.bytes.size(),
                 [&](const qx::ByteArray& damaged) {
                   ++reads;
                   ReadDamaged<Block>(damaged, layout.get(), validate, &failures);
                 });
  // A total checksum catches every single flipped bit of its block.
  if (validate != 0 && layout->GetEntryDescLayout()->IsTotalCheckSum() != 0) {
    EXPECT_EQ(failures, reads);
  }
}

}  // namespace qx_test

#endif  // QX_TESTS_BLOCKS_UP_FIXTURES_H_
