/*
 * Checks that the slot blocks, which take entries as lists of packed bytes with a count, give the
 * same images, sizes, counts, results and errors as the object blocks built from CqxPkEntry
 * objects. AddEntry generates each case once, drawing random values from a fixed seed and storing
 * each value both as an entry's field and, through qx::WriteBitField, at the same bits of a slot.
 * Some entries also carry bits that no field covers. MakeBothBlocks wraps the values in both kinds
 * of block. The tests write them side by side over images that end early, with lists of the wrong
 * length or count, and through a whole codeplug packer.
 */
#include "qx/blocks/pk_slot_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qx/blocks/pk_one_dim_block.h"
#include "qx/blocks/pk_two_dim_block.h"
#include "qx/drivers/mev_pk.h"
#include "qx/image/bit_field.h"
#include "qx/image/layout_options.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/entry_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/records/config_layout.h"
#include "qx/records/field.h"
#include "tests/blocks/pk_fixtures.h"
#include "tests/support/codeplug_fixtures.h"
#include "tests/support/exception_matchers.h"

namespace {

const CqxLayoutOptions kOptions(0);

// The kinds of field an entry layout of these tests holds.
enum class Kind { kNum, kChar4, kChar8, kStr4, kStr8, kStr16 };

struct FieldSpec {
  uint32_t key;
  Kind kind;
  uint32_t byteOffset;
  // The bit within byteOffset where the field starts, 7 being the top bit; the field's later bits
  // follow toward the low bits and on into the next byte.
  uint8_t msb;
  // Bits of a number, characters of a string; unused for a character.
  uint32_t size;
};

// One block's layout and data: the same values are built both as object
// entries holding every field and as slot lists.
struct EquivalenceCase {
  std::string name;
  BlockDim dim;
  BlockFmt format;
  UnitType unit;
  uint16_t entrySize;  // the max possible entry (item) size and the size field value
  std::vector<FieldSpec> fields;
  // One-dimensional: one element, the number of entries. Two-dimensional:
  // the items of each list.
  std::vector<uint32_t> counts;
  // oneLength and maxItems go only to two-dimensional layouts. maxItems is the most items a list
  // may hold, as ThrowsForAListPastTheLayoutsMaxItems shows. A nonzero oneLength also gives the
  // outer description its value.
  int oneLength = 0;
  uint8_t maxItems = 0;
};

// Each call builds a new entry layout, so a block layout and an uncovered mask never share one.
CqxEntryLayout* MakeEntryLayoutOf(const std::vector<FieldSpec>& fields) {
  auto* layout = new CqxEntryLayout;
  for (const FieldSpec& f : fields) {
    CqxFieldLayout* field = nullptr;
    switch (f.kind) {
      case Kind::kNum:
        field = new CqxNumFieldLayout(f.byteOffset, f.size, f.msb);
        break;
      case Kind::kChar4:
        field = new CqxCharFieldLayout(f.byteOffset, f.msb, CqxCharFieldLayout::FourBitChar);
        break;
      case Kind::kChar8:
        field = new CqxCharFieldLayout(f.byteOffset, f.msb, CqxCharFieldLayout::EightBitChar);
        break;
      case Kind::kStr4:
        // A string's size counts characters, not bits.
        field = new CqxStrFieldLayout(f.byteOffset, f.msb, CqxCharFieldLayout::FourBitChar, f.size);
        break;
      case Kind::kStr8:
        field =
            new CqxStrFieldLayout(f.byteOffset, f.msb, CqxCharFieldLayout::EightBitChar, f.size);
        break;
      case Kind::kStr16:
        field =
            new CqxStrFieldLayout(f.byteOffset, f.msb, CqxCharFieldLayout::SixteenBitChar, f.size);
        break;
    }
    layout->SetAt(f.key, field);
  }
  return layout;
}

// id 7 matches the default id of MakeBothBlocks; the packer test passes 3 and 5 so that each
// layout matches its block.
std::unique_ptr<CqxBlockLayout> MakeBlockLayout(const EquivalenceCase& c, uint16_t id = 7) {
  CqxEntryLayout* entryLayout = MakeEntryLayoutOf(c.fields);
  if (c.dim == OneDim) {
    return std::make_unique<CqxOneDimBlockLayout>(id, entryLayout, c.format, c.unit, 1, c.entrySize,
                                                  c.name, 0);
  }
  return std::make_unique<CqxTwoDimBlockLayout>(id, entryLayout, c.format, c.unit, c.oneLength,
                                                c.maxItems, c.entrySize, c.name, 0);
}

// Bits of one slot: an entry's whole bytes, or an item's bits.
uint32_t SlotBits(const EquivalenceCase& c) {
  // Byte units count bytes and bit units count bits: 4 bytes give 32, and 21 bits stay 21.
  const uint32_t bits = c.unit == UnitByte ? 8u * c.entrySize : c.entrySize;
  // One-dimensional slots round up to whole bytes, so 21 bits become 24; two-dimensional items
  // keep their own width, so 13 stays 13.
  return c.dim == OneDim ? (bits + 7) / 8 * 8 : bits;
}

// A character of the kind: 4-bit ones among 0123456789:;<=>?.
char MakeChar(Kind kind, std::mt19937& random) {
  const bool four = kind == Kind::kChar4 || kind == Kind::kStr4;
  // random() % 16 picks among the 16 codes from '0' to '?'; other kinds get letters A to Z.
  return static_cast<char>(four ? '0' + random() % 16 : 'A' + random() % 26);
}

// The same values as an object entry and as the next slot of list: every
// field of the layout, and, when withUncovered and the layout leaves any
// bit uncovered, some of those bits set.
CqxPkEntry* AddEntry(const EquivalenceCase& c, const qx::ByteArray& mask, std::mt19937& random,
                     bool withUncovered, CqxSlotList& list) {
  // Each slot takes whole bytes in the list: a 13-bit item takes 2 bytes and a 21-bit entry 3.
  const size_t slotBytes = (SlotBits(c) + 7) / 8;
  std::vector<uint8_t> slot(slotBytes, 0);
  auto* entry = new CqxPkEntry;
  if (withUncovered) {
    // Uncovered bits come from mask one byte at a time; random bits outside the mask are dropped.
    qx::ByteArray uncovered(std::vector<uint8_t>(slotBytes, 0));
    bool any = false;
    for (size_t i = 0; i < slotBytes; ++i) {
      uncovered[i] = static_cast<uint8_t>(random() & mask[i]);
      any = any || uncovered[i] != 0;
    }
    // At least one: the lowest uncovered bit of the first byte that has one.
    for (size_t i = 0; i < slotBytes && !any; ++i) {
      if (mask[i] != 0) {
        // mask & -mask keeps only the lowest set bit: a mask byte 0x06 gives 0x02.
        uncovered[i] = static_cast<uint8_t>(mask[i] & -mask[i]);
        any = true;
      }
    }
    // When the layout covers every bit, any stays false, so such entries carry no uncovered bits
    // and their slot bytes start at 0.
    if (any) {
      // The slot starts from the uncovered bits and the fields are written over them; the masked
      // bits and the field bits never overlap.
      for (size_t i = 0; i < slotBytes; ++i) slot[i] = uncovered[i];
      entry->SetUncoveredBits(uncovered);
    }
  }
  for (const FieldSpec& f : c.fields) {
    // The linear position of the field's first bit, counted from the top bit of byte 0: byte 1 msb
    // 3 gives 8 + 7 − 3 = 12.
    const uint32_t bit = f.byteOffset * 8 + 7 - f.msb;
    CqxField* value = nullptr;
    switch (f.kind) {
      case Kind::kNum: {
        const uint32_t v =
            f.size == 32 ? static_cast<uint32_t>(random()) : random() & ((1u << f.size) - 1);
        qx::WriteBitField(slot.data(), bit, f.size, v);
        value = new CqxNumField(v, 0);
        break;
      }
      case Kind::kChar4:
      case Kind::kChar8: {
        const char ch = MakeChar(f.kind, random);
        const bool four = f.kind == Kind::kChar4;
        qx::WriteBitField(slot.data(), bit, four ? 4 : 8,
                          static_cast<uint8_t>(four ? ch - '0' : ch));
        value = new CqxCharField(static_cast<uint8_t>(ch), 0);
        break;
      }
      case Kind::kStr4:
      case Kind::kStr8:
      case Kind::kStr16: {
        // Where a 16-bit text's bits lie does not matter: no writer takes one.
        const bool four = f.kind == Kind::kStr4;
        std::string text;
        for (uint32_t i = 0; i < f.size; ++i) {
          const char ch = MakeChar(f.kind, random);
          text.push_back(ch);
          // Character i starts i × 4 or i × 8 bits after the field's first bit.
          qx::WriteBitField(slot.data(), bit + i * (four ? 4 : 8), four ? 4 : 8,
                            static_cast<uint8_t>(four ? ch - '0' : ch));
        }
        value = new CqxStrField(text.c_str(), 0);
        break;
      }
    }
    entry->SetAt(f.key, new CqxPkField(value));
  }
  // The slot's bytes are appended in the same order as the entries go into the object block, and
  // count tracks the number of slots.
  list.bytes.insert(list.bytes.end(), slot.begin(), slot.end());
  ++list.count;
  return entry;
}

// Both kinds of block over one case's data.
struct BothBlocks {
  // Declared first, so destroyed last: the slot blocks are given pointers into these lists, which
  // must outlive them.
  std::vector<CqxSlotList> lists;
  std::unique_ptr<CqxPkStdBlock> object;
  std::unique_ptr<CqxPkStdBlock> slots;
};

// The outer description's value: 0 when each list carries its own count, otherwise GetListSize of
// the item size and max items, in bytes or bits as the case's unit says.
uint16_t OuterValue(const EquivalenceCase& c) {
  if (!c.oneLength) return 0;
  return static_cast<uint16_t>(
      CqxStdBlock::GetListSize(c.entrySize, c.maxItems, c.unit == UnitByte));
}

// Every third entry (from the second on) carries uncovered bits.
std::unique_ptr<BothBlocks> MakeBothBlocks(const EquivalenceCase& c, uint16_t id = 7) {
  auto both = std::make_unique<BothBlocks>();
  const std::unique_ptr<CqxEntryLayout> entryLayout(MakeEntryLayoutOf(c.fields));
  // The mask of the slot bits that no field covers; it is the same for every entry of the case.
  const qx::ByteArray mask = entryLayout->GetUncoveredMask(SlotBits(c));
  // A fixed seed makes every run draw the same values, so a failure repeats.
  std::mt19937 random(42);
  // index runs across all the lists, so the every-third pattern carries on from one list into the
  // next.
  int index = 0;
  // Sized before any slot is added and never resized afterwards, so the addresses handed to the
  // slot blocks stay valid.
  both->lists.resize(c.counts.size());
  if (c.dim == OneDim) {
    auto* entries = new CqxPkEntryList;
    for (uint32_t i = 0; i < c.counts[0]; ++i) {
      entries->AddTail(AddEntry(c, mask, random, index++ % 3 == 1, both->lists[0]));
    }
    both->object = std::make_unique<CqxPkOneDimBlock>(
        CqxBlockID(id), new CqxPkEntryDescription(c.entrySize), entries, c.name);
    both->slots = std::make_unique<CqxPkSlotOneDimBlock>(
        CqxBlockID(id), new CqxPkEntryDescription(c.entrySize), &both->lists[0],
        static_cast<uint32_t>(c.fields.size()), c.name);
    return both;
  }
  auto* array = new CqxPkEntryListArray;
  for (size_t l = 0; l < c.counts.size(); ++l) {
    auto* items = new CqxPkEntryList;
    for (uint32_t i = 0; i < c.counts[l]; ++i) {
      items->AddTail(AddEntry(c, mask, random, index++ % 3 == 1, both->lists[l]));
    }
    array->Add(items);
  }
  // Each two-dimensional block gets its own new outer and inner descriptions, with equal values
  // for both kinds.
  both->object = std::make_unique<CqxPkTwoDimBlock>(CqxBlockID(id), array,
                                                    new CqxPkEntryDescription(OuterValue(c)),
                                                    new CqxPkEntryDescription(c.entrySize), c.name);
  both->slots = std::make_unique<CqxPkSlotTwoDimBlock>(
      CqxBlockID(id), &both->lists, new CqxPkEntryDescription(OuterValue(c)),
      new CqxPkEntryDescription(c.entrySize), static_cast<uint32_t>(c.fields.size()), c.name);
  return both;
}

// Tests pick cases by index: 0, 1, 4, 5 and 6 are used on their own below.
std::vector<EquivalenceCase> EquivalenceCases() {
  return {
      // Byte 0: a 5-bit number, 3 bits free; byte 1: a character; byte 2:
      // 4 free bits and a 4-bit character; byte 3 free.
      {"one-dim, bytes, gaps between fields",
       OneDim,
       OneDimNoCs1,
       UnitByte,
       4,
       {{1, Kind::kNum, 0, 7, 5}, {2, Kind::kChar8, 1, 7, 0}, {3, Kind::kChar4, 2, 3, 0}},
       {5}},
      // 21-bit entries in 3-byte slots: bit 0 and bits 8-9 free; the 3 bits
      // past the entry are padding.
      {"one-dim, bits, checksums after each entry and the block",
       OneDim,
       OneDimBothCs2,
       UnitBit,
       21,
       {{1, Kind::kNum, 0, 6, 7}, {2, Kind::kStr4, 1, 5, 2}, {3, Kind::kNum, 2, 5, 3}},
       {4}},
      {"one-dim, fields cover every bit, total checksum",
       OneDim,
       OneDimTotalCs1,
       UnitByte,
       2,
       {{1, Kind::kNum, 0, 7, 16}},
       {3}},
      {"one-dim, no entries", OneDim, OneDimIndivCs1, UnitByte, 2, {{1, Kind::kNum, 0, 7, 9}}, {0}},
      // 13-bit items: bit 3 and bit 8 free.
      {"two-dim, one length, items off byte boundaries, individual checksums",
       TwoDim,
       TwoDimIndivCs1x1,
       UnitBit,
       13,
       {{1, Kind::kNum, 0, 7, 3}, {2, Kind::kChar4, 0, 3, 0}, {3, Kind::kNum, 1, 6, 4}},
       {4, 1, 0, 3},
       1,
       4},
      // 19-bit items: bit 0 and bit 18 free.
      {"two-dim, own counts, strings, total checksum",
       TwoDim,
       TwoDimTotalCs1x1b,
       UnitBit,
       19,
       {{1, Kind::kStr4, 0, 6, 3}, {2, Kind::kNum, 1, 2, 5}},
       {2, 0, 5, 1},
       0,
       5},
      {"two-dim, own counts, bytes, both checksums",
       TwoDim,
       TwoDimBothCs1x2,
       UnitByte,
       3,
       {{1, Kind::kNum, 0, 7, 12}, {2, Kind::kChar8, 1, 3, 0}},
       {3, 1},
       0,
       3},
      {"two-dim, one length, bytes, two-byte sizes, first list empty",
       TwoDim,
       TwoDimNoCs2x2,
       UnitByte,
       2,
       {{1, Kind::kNum, 0, 3, 4}, {2, Kind::kStr8, 1, 7, 1}},
       {0, 2, 1},
       1,
       2},
      // Written a block at a time, each entry's checksum after it.
      {"one-dim, fields cover every bit, checksums after each entry and the block",
       OneDim,
       OneDimBothCs1,
       UnitByte,
       3,
       {{1, Kind::kNum, 0, 7, 16}, {2, Kind::kNum, 2, 7, 8}},
       {4}},
  };
}

TEST(PkSlotBlockTest, WritesTheImageTheObjectBlocksWrite) {
  for (const EquivalenceCase& c : EquivalenceCases()) {
    SCOPED_TRACE(c.name);
    const auto layout = MakeBlockLayout(c);
    const auto both = MakeBothBlocks(c);
    // Sizes are compared first because the images below are sized from the object block's size.
    const uint32_t size = both->object->GetBlockSize(layout.get());
    EXPECT_EQ(both->slots->GetBlockSize(layout.get()), size);
    EXPECT_EQ(both->slots->GetComponentQuantity(), both->object->GetComponentQuantity());
    EXPECT_EQ(both->slots->GetNumberOfFields(layout.get()),
              both->object->GetNumberOfFields(layout.get()));
    EXPECT_EQ(both->slots->GetComponentDataSizeInBits(kOptions, layout.get()),
              both->object->GetComponentDataSizeInBits(kOptions, layout.get()));
    // The base's bytes: under the uncovered bits too.
    for (const uint8_t fill : {0x00, 0xFF, 0x5A}) {
      SCOPED_TRACE(::testing::Message() << "fill " << static_cast<int>(fill));
      // Two bytes before the block and a few after it show what the
      // writers leave alone.
      CqxMevImage objectImage(qx_test::Filled(size + 8, fill));
      CqxMevImage slotImage(qx_test::Filled(size + 8, fill));
      // The block starts at offset 2 in an image of size + 8 bytes, leaving 2 bytes before it and
      // 6 after it.
      uint32_t objectOffset = 2;
      uint32_t slotOffset = 2;
      ASSERT_EQ(both->object->WriteToImage(objectImage, objectOffset, kOptions, layout.get()), 1);
      ASSERT_EQ(both->slots->WriteToImage(slotImage, slotOffset, kOptions, layout.get()), 1);
      // Equal offsets show that both kinds wrote the same number of bytes, header and checksums
      // included.
      EXPECT_EQ(slotOffset, objectOffset);
      EXPECT_EQ(qx_test::Bytes(slotImage, 0, size + 8), qx_test::Bytes(objectImage, 0, size + 8));
    }
  }
}

TEST(PkSlotBlockTest, FailsWhereTheObjectBlocksFail) {
  // An image that ends inside the block fails both kinds alike; one that
  // ends exactly after it does not.
  for (const EquivalenceCase& c : EquivalenceCases()) {
    SCOPED_TRACE(c.name);
    const auto layout = MakeBlockLayout(c);
    const auto both = MakeBothBlocks(c);
    const uint32_t size = both->object->GetBlockSize(layout.get());
    // Every length from an empty image up to exactly the block's size; whatever the object block
    // returns, the slot block must return the same.
    for (uint32_t cut = 0; cut <= size; ++cut) {
      SCOPED_TRACE(::testing::Message() << "image of " << cut << " bytes");
      CqxMevImage objectImage(cut);
      CqxMevImage slotImage(cut);
      uint32_t objectOffset = 0;
      uint32_t slotOffset = 0;
      const int objectResult =
          both->object->WriteToImage(objectImage, objectOffset, kOptions, layout.get());
      EXPECT_EQ(both->slots->WriteToImage(slotImage, slotOffset, kOptions, layout.get()),
                objectResult);
      // An empty block counts no bytes, though its header is written.
      if (cut == size && size != 0) {
        EXPECT_EQ(objectResult, 1);
      }
    }
  }
}

TEST(PkSlotBlockTest, FailsOnAStringOfSixteenBitCharactersAsTheObjectBlocksDo) {
  for (const uint32_t entries : {0u, 2u}) {
    SCOPED_TRACE(::testing::Message() << entries << " entries");
    const EquivalenceCase c = {
        "16-bit text", OneDim, OneDimNoCs1, UnitByte, 4, {{1, Kind::kStr16, 0, 7, 2}}, {entries}};
    const auto layout = MakeBlockLayout(c);
    const auto both = MakeBothBlocks(c);
    CqxMevImage objectImage(16);
    CqxMevImage slotImage(16);
    uint32_t objectOffset = 0;
    uint32_t slotOffset = 0;
    // With no entries, no 16-bit field is ever written, so the empty block succeeds; with two
    // entries both kinds fail.
    const int expected = entries == 0 ? 1 : 0;
    EXPECT_EQ(both->object->WriteToImage(objectImage, objectOffset, kOptions, layout.get()),
              expected);
    EXPECT_EQ(both->slots->WriteToImage(slotImage, slotOffset, kOptions, layout.get()), expected);
  }
}

TEST(PkSlotBlockTest, RefusesSlotListsOfTheWrongSize) {
  const std::vector<EquivalenceCase> cases = EquivalenceCases();
  // cases[0] is one-dimensional with 4-byte slots, and cases[4] is two-dimensional with 13-bit
  // items in 2-byte slots; the last list of each is changed.
  for (const EquivalenceCase& c : {cases[0], cases[4]}) {
    SCOPED_TRACE(c.name);
    const auto layout = MakeBlockLayout(c);
    for (const int change : {0, -1, 1}) {
      SCOPED_TRACE(::testing::Message() << "bytes changed by " << change);
      const auto both = MakeBothBlocks(c);
      // The slot block reads this list at write time, so a change made after construction is seen.
      std::vector<uint8_t>& bytes = both->lists.back().bytes;
      // One byte too few or one too many for the count gets the write refused before anything is
      // written; a change of 0 is the control.
      if (change < 0) bytes.pop_back();
      if (change > 0) bytes.push_back(0);
      CqxMevImage image(qx_test::Filled(64, 0xEE));
      uint32_t offset = 1;
      const int expected = change == 0 ? 1 : 0;
      EXPECT_EQ(both->slots->WriteToImage(image, offset, kOptions, layout.get()), expected);
      if (expected == 0) {
        EXPECT_EQ(offset, 1u);
        EXPECT_EQ(qx_test::Bytes(image, 0, 64), std::vector<uint8_t>(64, 0xEE));
      }
    }
  }
}

TEST(PkSlotBlockTest, RefusesCountsPastACountByteAsTheObjectBlocksDo) {
  CqxSlotList entries;
  // The constructor checks the count against the 255 a count byte can hold and throws the same
  // message as the object block.
  entries.count = 256;
  entries.bytes.assign(256, 0);
  QX_EXPECT_MEV_THROW(
      CqxPkSlotOneDimBlock(CqxBlockID(12), new CqxPkEntryDescription(1), &entries, 1, "Zones"),
      " Block Zones, Number of entries in the block is 256, but it can not be "
      "greater than 255");
  // 255 one-byte entries are accepted.
  entries.count = 255;
  entries.bytes.resize(255);
  EXPECT_EQ(CqxPkSlotOneDimBlock(CqxBlockID(12), new CqxPkEntryDescription(1), &entries, 1, "Zones")
                .GetComponentQuantity(),
            255);

  // 256 lists also exceed what a count byte can hold.
  const std::vector<CqxSlotList> tooManyLists(256);
  auto inner = std::make_unique<CqxPkEntryDescription>(5);
  QX_EXPECT_MEV_THROW(CqxPkSlotTwoDimBlock(CqxBlockID(7), &tooManyLists,
                                           new CqxPkEntryDescription(0), inner.get(), 1, "Grid"),
                      " Block Grid, Number of  lists is 256, but it can not be greater than 255");
  std::vector<CqxSlotList> longList(2);
  // The second list is reported as list 2: lists count from 1 in the message.
  longList[1].count = 256;
  longList[1].bytes.assign(256, 0);
  // The inner description stays the caller's on a throw.
  QX_EXPECT_MEV_THROW(CqxPkSlotTwoDimBlock(CqxBlockID(7), &longList, new CqxPkEntryDescription(0),
                                           inner.get(), 1, "Grid"),
                      " Block Grid, Number of items in list 2 is 256, but it can not be greater "
                      "than 255");
}

TEST(PkSlotBlockTest, ThrowsForAListPastTheLayoutsMaxItems) {
  EquivalenceCase c = EquivalenceCases()[6];
  // Both constructors accept 4 items, being below 255; the layout's max of 3 is checked only at
  // write time, by both kinds with the same message.
  c.counts = {2, 4};  // the layout holds at most 3
  const auto layout = MakeBlockLayout(c);
  const auto both = MakeBothBlocks(c);
  for (const CqxPkStdBlock* block : {both->object.get(), both->slots.get()}) {
    CqxMevImage image(64);
    uint32_t offset = 0;
    QX_EXPECT_MEV_THROW(block->WriteToImage(image, offset, kOptions, layout.get()),
                        " Num items in the list are greater than the max - 4 > 3");
  }
}

TEST(PkSlotBlockTest, NullListsHoldNothing) {
  const EquivalenceCase c = EquivalenceCases()[0];
  const auto layout = MakeBlockLayout(c);
  // A null list counts as no entries: the constructor does not throw, and the block reports no
  // components and no fields.
  const CqxPkSlotOneDimBlock block(CqxBlockID(7), new CqxPkEntryDescription(4), nullptr, 3, "Z");
  EXPECT_EQ(block.GetComponentQuantity(), 0);
  EXPECT_EQ(block.GetNumberOfFields(layout.get()), 0u);
  const CqxPkSlotTwoDimBlock lists(CqxBlockID(7), nullptr, new CqxPkEntryDescription(0),
                                   new CqxPkEntryDescription(5), 1, "Grid");
  EXPECT_EQ(lists.GetComponentQuantity(), 0);
  // Size 0 under the layout of case 5, whose lists carry their own counts.
  EXPECT_EQ(lists.GetBlockSize(MakeBlockLayout(EquivalenceCases()[5]).get()), 0u);
}

// Through a packer: a codeplug of a one- and a two-dimensional block packs
// to the same image from either kind of block.
TEST(PkSlotBlockTest, PacksTheSameCodeplugAsTheObjectBlocks) {
  const std::vector<EquivalenceCase> cases = EquivalenceCases();
  const EquivalenceCase& zones = cases[1];
  const EquivalenceCase& grid = cases[4];
  // The blocks are built once and reused for both packs; the only change between passes is which
  // kind goes into the map.
  const auto zoneBlocks = MakeBothBlocks(zones, 3);
  const auto gridBlocks = MakeBothBlocks(grid, 5);
  std::vector<uint8_t> images[2];
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind == 0 ? "object blocks" : "slot blocks");
    // A new codeplug layout on each pass, holding block layouts with ids 3 and 5 to match the
    // blocks.
    const auto layout = qx_test::MakeLayout(
        CqxConfigLayout("03.00", 0, 1, 1), nullptr,
        qx_test::Region(0x1003, 0xFFFF, 0,
                        {MakeBlockLayout(zones, 3).release(), MakeBlockLayout(grid, 5).release()}));
    CqxPkBlockMap map;
    for (const BothBlocks* both : {zoneBlocks.get(), gridBlocks.get()}) {
      CqxPkStdBlock* block = kind == 0 ? both->object.get() : both->slots.get();
      // The map is keyed by each block's absolute bit number, taken from its id.
      map.SetAt(block->GetBlockID().GetAbsoluteBitNum(), block);
    }
    const CqxMevPkCp packer(&map);
    // The packer sizes the image for this layout and start address; a zero size would leave
    // nothing to compare.
    CqxMevImage image(packer.GetSize(layout.get(), 0x1000, CqxCpLayout::UsePackCpDb));
    ASSERT_GT(image.GetSize(), 0u);
    ASSERT_EQ(packer.FillImage(layout.get(), &image, 0x1000, nullptr, 0, 0, 0), 1);
    images[kind] = qx_test::AllBytes(image);
  }
  EXPECT_EQ(images[1], images[0]);
}

}  // namespace
