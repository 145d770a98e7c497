/*
 * Tests CqxPkOneDimBlock, which writes a header, then each entry of the list it owns at the
 * layout's entry spacing, then any checksums its format calls for. The tests pin down the header
 * bytes for each width of size field. Refusals found before writing leave the image and offset
 * untouched, while an entry that fails part way stops the block with the earlier bytes already
 * written. The tests also cover which side destroys the entry list and the description when the
 * 255-entry limit throws, and the check of each value against its field, whose error names the
 * entry and the field. Images start filled with 0xEE so that untouched bytes show.
 */
#include "qx/blocks/pk_one_dim_block.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qx/image/checksum.h"
#include "qx/image/layout_options.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/entry_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/records/field.h"
#include "tests/blocks/block_cases.h"
#include "tests/blocks/pk_fixtures.h"
#include "tests/support/exception_matchers.h"

namespace {

using qx_test::Bytes;
using qx_test::Filled;
using qx_test::MakeEntry;
using qx_test::MakeEntryLayout;

// Options value 0 goes to every write and size call here; only the layouts and blocks vary between
// tests.
const CqxLayoutOptions kOptions(0);

using qx_test::Checksum;

// Two entries of two 16-bit fields, 4 bytes each.
std::unique_ptr<CqxPkOneDimBlock> TwoWordEntries(uint16_t sizeValue) {
  // The block takes this list and its entries: no test deletes them, and HoldsAtMost255Entries
  // shows the block destroying them.
  auto* entries = new CqxPkEntryList;
  entries->AddTail(MakeEntry({{1, 0x1122}, {2, 0x3344}}));
  entries->AddTail(MakeEntry({{1, 0x5566}, {2, 0x7788}}));
  // sizeValue goes into the description, which the header writes as the size field; the spacing of
  // the entries comes from the layout's max of 4 bytes instead.
  return std::make_unique<CqxPkOneDimBlock>(CqxBlockID(12), new CqxPkEntryDescription(sizeValue),
                                            entries, "Zones");
}

// Field 1 fills bytes 0 and 1 of each entry and field 2 fills bytes 2 and 3, so no bit of the
// 4-byte entry is uncovered; the 4 is the max entry size that the size field is checked against.
std::unique_ptr<CqxOneDimBlockLayout> WordLayout(BlockFmt format) {
  return std::make_unique<CqxOneDimBlockLayout>(12, MakeEntryLayout({{1, 0, 7, 16}, {2, 2, 7, 16}}),
                                                format, UnitByte, 1, 4, "Zones", 0);
}

TEST(PkOneDimBlockTest, WritesTheSharedByteCases) {
  for (const qx_test::OneDimCase& c : qx_test::OneDimByteCases()) qx_test::ExpectWritesCase(c);
}

TEST(PkOneDimBlockTest, DescribesItself) {
  const auto block = TwoWordEntries(4);
  const auto layout = WordLayout(OneDimNoCs1);
  EXPECT_EQ(block->IsPack(), 1);
  EXPECT_EQ(block->IsUnpack(), 0);
  EXPECT_EQ(block->GetBlockDimension(), OneDim);
  EXPECT_EQ(block->GetBlockName(), "Zones");
  // The quantity counts entries, not fields: two entries of two fields each give 2.
  EXPECT_EQ(block->GetComponentQuantity(), 2);
  // The data size is one entry's width from the layout: a 4-byte max entry gives 4 × 8 = 32 bits.
  EXPECT_EQ(block->GetComponentDataSizeInBits(kOptions, layout.get()), 32u);

  const CqxOneDimBlockLayout bits(3, MakeEntryLayout({{1, 0, 7, 12}}), OneDimNoCs1, UnitBit, 1, 12,
                                  "Bits", 0);
  // Under a bit unit the max entry size is already in bits, so 12 stays 12 instead of becoming 96,
  // even though the block's entries hold 16-bit values.
  EXPECT_EQ(block->GetComponentDataSizeInBits(kOptions, &bits), 12u);
}

// The header is byte 0, then the size field in one or two bytes with the high byte first (300
// becomes 0x01 0x2C), then the entry count 0. A size above the layout's max is refused before any
// byte is written. 256 is below the max of 300 but does not fit one byte, so byte 0 is already
// written and the offset has moved by 1 when the write fails.
TEST(PkOneDimBlockTest, SizeFieldValues) {
  const struct {
    const char* name;
    BlockFmt format;
    uint16_t maxEntrySize;
    uint16_t sizeValue;
    int result;
    // The offset after the call; a refused write can still leave it past a byte it has already
    // written.
    uint32_t advance;
    std::vector<uint8_t> bytes;  // the first five bytes of the image
  } cases[] = {
      {"control", OneDimNoCs1, 4, 4, 1, 3, {0x00, 0x04, 0x00, 0xEE, 0xEE}},
      {"two-byte size", OneDimNoCs2, 300, 300, 1, 4, {0x01, 0x01, 0x2C, 0x00, 0xEE}},
      {"256 in one byte", OneDimNoCs1, 300, 256, 0, 1, {0x00, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"above the max", OneDimNoCs1, 4, 5, 0, 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"above the max, two bytes", OneDimNoCs2, 300, 301, 0, 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empty blocks: only the header is written.
    const CqxPkOneDimBlock block(CqxBlockID(1), new CqxPkEntryDescription(c.sizeValue),
                                 new CqxPkEntryList, "B");
    // A null entry layout is enough here: with no entries, no field is ever looked up, and the
    // control case still succeeds.
    const CqxOneDimBlockLayout layout(1, nullptr, c.format, UnitByte, 1, c.maxEntrySize, "B", 0);
    CqxMevImage image(Filled(5, 0xEE));
    uint32_t offset = 0;
    // offset is both input and output: it starts at 0 and the block moves it by the bytes it
    // writes.
    EXPECT_EQ(block.WriteToImage(image, offset, kOptions, &layout), c.result);
    EXPECT_EQ(offset, c.advance);
    EXPECT_EQ(Bytes(image, 0, 5), c.bytes);
  }
}

// The count byte says 3 although only the first entry is written: byte 3 holds 0x42, byte 4 holds
// its checksum, and the failed entry's byte 5 keeps 0xEE, as does every byte after it.
TEST(PkOneDimBlockTest, StopsAtAnEntryThatCannotBeWritten) {
  // The second entry holds a string under a number layout: its field fails,
  // so it gets no checksum and the block no total checksum.
  auto* entries = new CqxPkEntryList;
  entries->AddTail(MakeEntry({{1, 0x42}, {9, 1}}));  // key 9 is not in the layout
  auto* text = new CqxPkEntry;
  text->SetAt(1, new CqxPkField(new CqxStrField("AB", 1)));
  entries->AddTail(text);
  entries->AddTail(MakeEntry({{1, 0x43}}));
  // Description 1 and max entry size 1 make each entry one byte, followed under BothCs1 by its
  // one-byte checksum.
  const CqxPkOneDimBlock block(CqxBlockID(1), new CqxPkEntryDescription(1), entries, "B");
  const CqxOneDimBlockLayout layout(1, MakeEntryLayout({{1, 0, 7, 8}}), OneDimBothCs1, UnitByte, 1,
                                    1, "B", 0);
  CqxMevImage image(Filled(12, 0xEE));
  uint32_t offset = 0;
  EXPECT_EQ(block.WriteToImage(image, offset, kOptions, &layout), 0);
  EXPECT_EQ(Bytes(image, 0, 12), (std::vector<uint8_t>{0xC0, 0x01, 0x03, 0x42, Checksum({0x42}),
                                                       0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
}

// GetNumberOfFields multiplies the first entry's field count by the number of entries: 3 × 3 = 9,
// although the later entries hold 5 and 4 fields; no layout is needed for that, so nullptr is
// passed.
TEST(PkOneDimBlockTest, CountsTheFirstEntrysFieldsForEveryEntry) {
  auto* entries = new CqxPkEntryList;
  entries->AddTail(MakeEntry({{1, 0}, {2, 0}, {3, 0}}));
  entries->AddTail(MakeEntry({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}));
  entries->AddTail(MakeEntry({{1, 0}, {2, 0}, {3, 0}, {4, 0}}));
  const CqxPkOneDimBlock block(CqxBlockID(1), new CqxPkEntryDescription(1), entries, "B");
  EXPECT_EQ(block.GetNumberOfFields(nullptr), 9u);
  // The block hands back the very list it was given, not a copy.
  EXPECT_EQ(block.GetPackEntryList(), entries);

  const CqxPkOneDimBlock empty(CqxBlockID(1), new CqxPkEntryDescription(1), new CqxPkEntryList,
                               "B");
  const CqxOneDimBlockLayout layout(1, nullptr, OneDimBothCs2, UnitByte, 1, 1, "B", 0);
  EXPECT_EQ(empty.GetComponentQuantity(), 0);
  // An empty block reports size 0 even under a format with both checksums and two-byte sizes, so
  // the header it still writes is not counted.
  EXPECT_EQ(empty.GetBlockSize(&layout), 0u);
  EXPECT_EQ(empty.GetNumberOfFields(&layout), 0u);
}

TEST(PkOneDimBlockTest, HoldsAtMost255Entries) {
  int entriesDestroyed = 0;
  int descriptionsDestroyed = 0;
  {
    // The block destroys its list, each entry in it and its description: leaving the scope counts
    // all 255 entries and the one description.
    const CqxPkOneDimBlock full(CqxBlockID(1),
                                new qx_test::TrackedDescription(1, &descriptionsDestroyed),
                                qx_test::MakeEntries(255, &entriesDestroyed), "Full");
    EXPECT_EQ(full.GetComponentQuantity(), 255);
  }
  EXPECT_EQ(entriesDestroyed, 255);
  EXPECT_EQ(descriptionsDestroyed, 1);

  // A refused list stays with the caller; the description goes with the
  // partly built block.
  entriesDestroyed = 0;
  // 256 entries trip the constructor's limit before the block takes the list, so no entry is
  // destroyed and the caller must free the list.
  CqxPkEntryList* entries = qx_test::MakeEntries(256, &entriesDestroyed);
  QX_EXPECT_MEV_THROW(
      CqxPkOneDimBlock(CqxBlockID(1), new qx_test::TrackedDescription(1, &descriptionsDestroyed),
                       entries, "Zones"),
      " Block Zones, Number of entries in the block is 256, but it can not be greater than 255");
  EXPECT_EQ(descriptionsDestroyed, 2);
  EXPECT_EQ(entriesDestroyed, 0);
  EXPECT_EQ(entries->GetCount(), 256u);
  // Freeing the refused list destroys all 256 entries, so the failed constructor neither freed nor
  // dropped any of them.
  qx_test::DestroyEntries(entries);
  EXPECT_EQ(entriesDestroyed, 256);
}

TEST(PkOneDimBlockTest, SizeCountsEntriesAsTheWriterSpacesThem) {
  // Size field values below the max of 4 still take 4 bytes per entry, so
  // the size is never short of what is written.
  for (const uint16_t sizeValue : {uint16_t{1}, uint16_t{2}, uint16_t{4}}) {
    SCOPED_TRACE(sizeValue);
    const auto block = TwoWordEntries(sizeValue);
    // Under BothCs1 the size is 3 header bytes, each entry's 4 bytes plus a checksum byte, and one
    // total checksum: 3 + 2 × 5 + 1 = 14.
    const auto layout = WordLayout(OneDimBothCs1);
    CqxMevImage image(20);
    uint32_t offset = 0;
    ASSERT_EQ(block->WriteToImage(image, offset, kOptions, layout.get()), 1);
    EXPECT_EQ(offset, 14u);
    EXPECT_EQ(block->GetBlockSize(layout.get()), 14u);
    // Byte 1 is the size field: it carries the description's value unchanged while the spacing
    // stays 4.
    EXPECT_EQ(image.GetBytesArray()[1], sizeValue);
  }
}

TEST(PkOneDimBlockTest, RefusesAnEntrySizeOfZeroWithNothingWritten) {
  // Every reader refuses a one-dimensional block whose size field is 0, so
  // an image holding one could never be unpacked.
  const auto block = TwoWordEntries(0);
  // Entries and layout match the valid setup of DescribesItself, so the size value 0 alone causes
  // the refusal.
  const auto layout = WordLayout(OneDimNoCs1);
  CqxMevImage image(Filled(12, 0xEE));
  uint32_t offset = 0;
  EXPECT_EQ(block->WriteToImage(image, offset, kOptions, layout.get()), 0);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(Bytes(image, 0, 12), std::vector<uint8_t>(12, 0xEE));
}

TEST(PkOneDimBlockTest, RefusesFieldsThatReachPastTheEntryWithNothingWritten) {
  // Entries of 3 bytes: a field reaching into byte 3 would write over the
  // next entry's first byte, whose bits the reader would then give to both.
  // Entries of 12 bits take whole bytes, so bits 12 to 15 are still theirs.
  const struct {
    const char* name;
    UnitType unit;
    uint16_t entrySize;
    CqxEntryLayout* entryLayout;
    int result;
  } cases[] = {
      {"control: the last bit of the entry", UnitByte, 3,
       MakeEntryLayout({{1, 0, 7, 16}, {2, 2, 0, 1}}), 1},
      {"one bit past the entry", UnitByte, 3, MakeEntryLayout({{1, 0, 7, 16}, {2, 2, 7, 9}}), 0},
      {"a field wholly past the entry", UnitByte, 3, MakeEntryLayout({{1, 0, 7, 8}, {2, 5, 7, 8}}),
       0},
      {"control: bit unit, the last bit of the entry's bytes", UnitBit, 12,
       MakeEntryLayout({{1, 0, 7, 12}, {2, 1, 3, 4}}), 1},
      {"bit unit, one bit past the entry's bytes", UnitBit, 12,
       MakeEntryLayout({{1, 0, 7, 12}, {2, 1, 3, 5}}), 0},
  };
  // Bits count from the top bit of byte 0. Byte 2 msb 0 is bit 2 × 8 + 7 − 0 = 23, the last of 24.
  // Nine bits from byte 2 msb 7 run over bits 16 to 24, one too far. In 12-bit entries, 4 bits
  // from byte 1 msb 3 cover bits 12 to 15, the end of the entry's two bytes, while 5 bits reach
  // bit 16.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* entries = new CqxPkEntryList;
    // 0x122 and 0x344 fit both the 12-bit and the 16-bit field 1, and field 2 holds 1, which fits
    // even a single bit.
    entries->AddTail(MakeEntry({{1, 0x122}, {2, 1}}));
    entries->AddTail(MakeEntry({{1, 0x344}, {2, 1}}));
    const CqxPkOneDimBlock block(CqxBlockID(12), new CqxPkEntryDescription(c.entrySize), entries,
                                 "Zones");
    const CqxOneDimBlockLayout layout(12, c.entryLayout, OneDimNoCs1, c.unit, 1, c.entrySize,
                                      "Zones", 0);
    CqxMevImage image(Filled(12, 0xEE));
    uint32_t offset = 0;
    EXPECT_EQ(block.WriteToImage(image, offset, kOptions, &layout), c.result);
    // Successful writes are not compared byte by byte; these cases only check that a refusal
    // leaves the offset and the image untouched.
    if (c.result == 0) {
      EXPECT_EQ(offset, 0u);
      EXPECT_EQ(Bytes(image, 0, 12), std::vector<uint8_t>(12, 0xEE));
    }
  }
}

TEST(PkOneDimBlockTest, RefusesWhatTheImageCannotHoldWithNothingWritten) {
  // Field 1 covers bits 0 to 15. In the shared-bit case, field 2 starts at byte 1 msb 0, that is
  // bit 8 + 7 − 0 = 15, so both fields would write bit 15. 1100 bytes hold a 3-byte header and 256
  // entries of 4 bytes (3 + 1024 = 1027), so the third case is refused for its count, not for the
  // image's size.
  const struct {
    const char* name;
    CqxEntryLayout* entryLayout;
    size_t extraEntries;  // added to the list after construction
    int result;
  } cases[] = {
      {"control", MakeEntryLayout({{1, 0, 7, 16}, {2, 2, 7, 16}}), 0, 1},
      {"two fields share a bit", MakeEntryLayout({{1, 0, 7, 16}, {2, 1, 0, 16}}), 0, 0},
      // The count byte would say 0: the block would be read as empty.
      {"the list grew past 255 entries", MakeEntryLayout({{1, 0, 7, 16}, {2, 2, 7, 16}}), 254, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* entries = new CqxPkEntryList;
    entries->AddTail(MakeEntry({{1, 0x1122}, {2, 0x3344}}));
    entries->AddTail(MakeEntry({{1, 0x5566}, {2, 0x7788}}));
    const CqxPkOneDimBlock block(CqxBlockID(12), new CqxPkEntryDescription(4), entries, "Zones");
    // Entries added after construction get past the constructor's 255 check, so this case shows
    // the writer refusing the count on its own.
    for (size_t i = 0; i < c.extraEntries; ++i) entries->AddTail(MakeEntry({{1, 0}}));
    const CqxOneDimBlockLayout layout(12, c.entryLayout, OneDimNoCs1, UnitByte, 1, 4, "Zones", 0);
    CqxMevImage image(Filled(1100, 0xEE));
    uint32_t offset = 0;
    EXPECT_EQ(block.WriteToImage(image, offset, kOptions, &layout), c.result);
    if (c.result == 0) {
      EXPECT_EQ(offset, 0u);
      EXPECT_EQ(Bytes(image, 0, 1100), Bytes(CqxMevImage(Filled(1100, 0xEE)), 0, 1100));
    }
  }
}

}  // namespace

namespace {

// The pack path checks each value against its field once, before writing
// it: a value the field cannot hold whole fails the block, naming the
// entry and field, where the field's own writer would store its low bits.
TEST(PkOneDimBlockTest, RefusesAValueItsFieldCannotHold) {
  using Four = CqxCharFieldLayout;
  struct Case {
    const char* name;
    // Factories rather than objects, so that each pass of the loop builds a new field layout for
    // its entry layout and a new value for its entry.
    std::function<CqxFieldLayout*()> layout;
    std::function<CqxField*()> value;
    const char* error;  // "": written
  } cases[] = {
      {"number that fits", [] { return new CqxNumFieldLayout(0, 8, 7); },
       [] { return new CqxNumField(255, 1); }, ""},
      {"number wider than its bits", [] { return new CqxNumFieldLayout(0, 8, 7); },
       [] { return new CqxNumField(300, 1); }, "the value 300 does not fit its 8 bits"},
      {"4-bit character", [] { return new CqxCharFieldLayout(0, 7, Four::FourBitChar); },
       [] { return new CqxCharField('?', 1); }, ""},
      {"4-bit character past ?", [] { return new CqxCharFieldLayout(0, 7, Four::FourBitChar); },
       [] { return new CqxCharField('A', 1); },
       "the character code 65 is not one of 0123456789:;<=>?"},
      {"4-bit character below 0", [] { return new CqxCharFieldLayout(0, 7, Four::FourBitChar); },
       [] { return new CqxCharField(' ', 1); },
       "the character code 32 is not one of 0123456789:;<=>?"},
      {"8-bit character code past 255",
       [] { return new CqxCharFieldLayout(0, 7, Four::EightBitChar); },
       [] { return new CqxCharField(300, 1); }, "the character code 300 does not fit its 8 bits"},
      {"4-bit text shorter than its field",
       [] { return new CqxStrFieldLayout(0, 7, Four::FourBitChar, 4); },
       [] { return new CqxStrField("12", 1); }, ""},
      {"4-bit text with a letter", [] { return new CqxStrFieldLayout(0, 7, Four::FourBitChar, 4); },
       [] { return new CqxStrField("12A", 1); },
       "the text \"12A\" holds a character other than 0123456789:;<=>?"},
      {"text longer than its field",
       [] { return new CqxStrFieldLayout(0, 7, Four::EightBitChar, 2); },
       [] { return new CqxStrField("ABC", 1); },
       "the text \"ABC\" is longer than its 2 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first entry is zero and fits; the second holds the case's value.
    auto* entries = new CqxPkEntryList;
    // Entry 1 holds 0, which fits every case's field, so each error names entry 2: entries count
    // from 1.
    entries->AddTail(MakeEntry({{1, 0}}));
    auto* entry = new CqxPkEntry;
    entry->SetAt(1, new CqxPkField(c.value()));
    entries->AddTail(entry);
    const CqxPkOneDimBlock block(CqxBlockID(1), new CqxPkEntryDescription(2), entries, "B");
    auto* entryLayout = new CqxEntryLayout;
    entryLayout->SetAt(1, c.layout());
    // Two bytes per entry give room for four 4-bit or two 8-bit characters, the widest field among
    // the cases.
    const CqxOneDimBlockLayout layout(1, entryLayout, OneDimNoCs1, UnitByte, 1, 2, "B", 0);
    CqxMevImage image(Filled(16, 0));
    uint32_t offset = 0;
    if (*c.error == '\0') {
      EXPECT_EQ(block.WriteToImage(image, offset, kOptions, &layout), 1);
    } else {
      // The message is the block name, the entry number counted from 1 and the field key, followed
      // by the reason from the table.
      QX_EXPECT_MEV_THROW(block.WriteToImage(image, offset, kOptions, &layout),
                          std::string("Block B, entry 2, field key 1: ") + c.error);
    }
  }
}

}  // namespace
