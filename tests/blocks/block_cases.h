// Byte-exact block cases that the packed and the unpacked block tests share:
// each case names a layout, the application's values and the bytes of the
// block in the image. The packed tests write the values and compare the
// bytes; the unpacked tests read the bytes and compare the values, so one
// table binds writer and reader to the same format.
//
// Every case is written at kCaseOffset into an image of fill bytes that is
// kCaseOffset + bytes.size() + 1 long: the bytes around the block show what
// the writer must leave alone.
#ifndef QX_TESTS_BLOCKS_BLOCK_CASES_H_
#define QX_TESTS_BLOCKS_BLOCK_CASES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qx/blocks/pk_one_dim_block.h"
#include "qx/blocks/pk_two_dim_block.h"
#include "qx/image/layout_options.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "tests/blocks/pk_fixtures.h"

namespace qx_test {

constexpr uint32_t kCaseOffset = 1;

// The numeric field values of one entry (or item), (key, value) each; an
// entry without values writes nothing.
using EntryValues = std::vector<std::pair<uint32_t, uint32_t>>;

struct OneDimCase {
  std::string name;
  BlockFmt format;
  UnitType unit;
  uint16_t entrySize;  // the layout's max possible entry size and the size field value
  std::vector<NumFieldAt> fields;
  std::vector<EntryValues> entries;
  uint8_t fill;
  std::vector<uint8_t> bytes;
};

struct TwoDimCase {
  std::string name;
  BlockFmt format;
  UnitType unit;
  uint16_t itemSize;  // the inner max possible entry size and the inner size field value
  uint8_t maxItems;
  int oneLength;
  uint16_t outerValue;
  std::vector<NumFieldAt> fields;
  std::vector<std::vector<EntryValues>> lists;
  uint8_t fill;
  std::vector<uint8_t> bytes;
};

inline CqxEntryLayout* MakeCaseEntryLayout(const std::vector<NumFieldAt>& fields) {
  auto* layout = new CqxEntryLayout;
  for (const NumFieldAt& f : fields) {
    layout->SetAt(f.key, new CqxNumFieldLayout(f.byteOffset, f.bits, f.msb));
  }
  return layout;
}

inline CqxPkEntry* MakeCaseEntry(const EntryValues& values) {
  auto* entry = new CqxPkEntry;
  for (const auto& v : values) entry->SetAt(v.first, new CqxPkField(new CqxNumField(v.second, 0)));
  return entry;
}

inline std::vector<OneDimCase> OneDimByteCases() {
  const std::vector<NumFieldAt> words = {{1, 0, 7, 16}, {2, 2, 7, 16}};
  const std::vector<EntryValues> twoWords = {{{1, 0x1122}, {2, 0x3344}},
                                             {{1, 0x5566}, {2, 0x7788}}};
  std::vector<uint8_t> both = {0xC0, 0x04, 0x02, 0x11, 0x22, 0x33, 0x44};
  both.push_back(Checksum({0x11, 0x22, 0x33, 0x44}));
  for (uint8_t b : {0x55, 0x66, 0x77, 0x88}) both.push_back(b);
  both.push_back(Checksum({0x55, 0x66, 0x77, 0x88}));
  both.push_back(Checksum(both));
  return {
      {"entries after the header",
       OneDimNoCs1,
       UnitByte,
       4,
       words,
       twoWords,
       0x00,
       {0x00, 0x04, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
      {"a checksum after each entry and the block", OneDimBothCs1, UnitByte, 4, words, twoWords,
       0x00, both},
      // 12-bit entries take 2 bytes each: entry k starts at bit 7 of byte
      // 3 + 2k. The 4 bits after each entry belong to no entry and are 0.
      {"bit entries in whole-byte slots",
       OneDimNoCs1,
       UnitBit,
       12,
       {{1, 0, 7, 12}},
       {{{1, 0xABC}}, {{1, 0x123}}, {{1, 0xFFF}}},
       0x55,
       {0x02, 0x0C, 0x03, 0xAB, 0xC0, 0x12, 0x30, 0xFF, 0xF0}},
  };
}

inline std::vector<TwoDimCase> TwoDimByteCases() {
  // Items of one 5-bit field (key 1), at most 3 per list; a list of one
  // length takes 2 bytes.
  const std::vector<NumFieldAt> five = {{1, 0, 7, 5}};
  std::vector<TwoDimCase> cases = {
      // The middle item of the first list has no fields: it still takes its
      // 5 bits. The room of the second list's two missing items is not
      // written; the bit that rounds each list up to whole bytes is 0.
      // 10001 11111 10101 0 | 01010 11111 11111 0
      {"one length keeps room for the max items",
       TwoDimNoCs1x1,
       UnitBit,
       5,
       3,
       1,
       2,
       five,
       {{{{1, 0x11}}, {}, {{1, 0x15}}}, {{{1, 0x0A}}}},
       0xFF,
       {0x04, 0x02, 0x02, 0x02, 0x05, 0x03, 0x8F, 0xEA, 0x57, 0xFE}},
      {"lists with their own counts",
       TwoDimNoCs1x1b,
       UnitBit,
       5,
       3,
       0,
       0,
       five,
       {{{{1, 0x1F}}, {{1, 0x00}}, {{1, 0x15}}}, {{{1, 0x0A}}}},
       0x00,
       {0x04, 0x00, 0x02, 0x02, 0x05, 0x03, 0xF8, 0x2A, 0x01, 0x50}},
  };

  // Lists of 3, 0 and 1 items under each checksum layout and size lengths;
  // an empty list with its own count still gets its count byte and its
  // checksum, the checksum of no bytes.
  const std::vector<uint8_t> ownItems[] = {{0x88, 0x2A}, {}, {0x50}};
  const std::vector<uint8_t> oneLengthItems[] = {{0x88, 0x2A}, {0x00, 0x00}, {0x50, 0x00}};
  const uint8_t counts[] = {3, 0, 1};
  const struct {
    BlockFmt format;
    int oneLength;
    uint8_t descByte;
    int outerSizeLength, innerSizeLength, individual, total;
  } formats[] = {
      {TwoDimNoCs1x1b, 0, 0x04, 1, 1, 0, 0},    {TwoDimIndivCs1x1b, 0, 0x44, 1, 1, 1, 0},
      {TwoDimTotalCs1x1b, 0, 0x84, 1, 1, 0, 1}, {TwoDimBothCs1x1b, 0, 0xC4, 1, 1, 1, 1},
      {TwoDimBothCs1x1, 1, 0xC4, 1, 1, 1, 1},   {TwoDimIndivCs2x2, 1, 0x45, 2, 2, 1, 0},
      {TwoDimTotalCs1x2, 0, 0x84, 1, 2, 0, 1},
  };
  for (const auto& f : formats) {
    const uint8_t outerValue = f.oneLength ? 2 : 0;
    std::vector<uint8_t> bytes = {f.descByte};
    if (f.outerSizeLength == 2) bytes.push_back(0);
    bytes.push_back(outerValue);
    bytes.push_back(3);
    bytes.push_back(f.innerSizeLength == 2 ? 0x03 : 0x02);
    if (f.innerSizeLength == 2) bytes.push_back(0);
    bytes.push_back(5);
    if (f.oneLength) bytes.push_back(3);
    for (int i = 0; i < 3; ++i) {
      const std::vector<uint8_t>& items = f.oneLength ? oneLengthItems[i] : ownItems[i];
      if (!f.oneLength) bytes.push_back(counts[i]);
      bytes.insert(bytes.end(), items.begin(), items.end());
      if (f.individual) bytes.push_back(Checksum(items));
    }
    if (f.total) bytes.push_back(Checksum(bytes));
    cases.push_back({"format " + std::to_string(f.format) + ", lists of 3, 0 and 1 items",
                     f.format,
                     UnitBit,
                     5,
                     3,
                     f.oneLength,
                     outerValue,
                     five,
                     {{{{1, 0x11}}, {{1, 0x00}}, {{1, 0x15}}}, {}, {{{1, 0x0A}}}},
                     0x00,
                     bytes});
  }
  return cases;
}

inline std::unique_ptr<CqxOneDimBlockLayout> MakeLayout(const OneDimCase& c) {
  return std::make_unique<CqxOneDimBlockLayout>(12, MakeCaseEntryLayout(c.fields), c.format, c.unit,
                                                1, c.entrySize, "Zones", 0);
}

inline std::unique_ptr<CqxTwoDimBlockLayout> MakeLayout(const TwoDimCase& c) {
  return std::make_unique<CqxTwoDimBlockLayout>(7, MakeCaseEntryLayout(c.fields), c.format, c.unit,
                                                c.oneLength, c.maxItems, c.itemSize, "Grid", 0);
}

inline std::unique_ptr<CqxPkOneDimBlock> MakePackedBlock(const OneDimCase& c) {
  auto* entries = new CqxPkEntryList;
  for (const EntryValues& values : c.entries) entries->AddTail(MakeCaseEntry(values));
  return std::make_unique<CqxPkOneDimBlock>(CqxBlockID(12), new CqxPkEntryDescription(c.entrySize),
                                            entries, "Zones");
}

inline std::unique_ptr<CqxPkTwoDimBlock> MakePackedBlock(const TwoDimCase& c) {
  auto* lists = new CqxPkEntryListArray;
  for (const auto& items : c.lists) {
    auto* list = new CqxPkEntryList;
    for (const EntryValues& values : items) list->AddTail(MakeCaseEntry(values));
    lists->Add(list);
  }
  return std::make_unique<CqxPkTwoDimBlock>(CqxBlockID(7), lists,
                                            new CqxPkEntryDescription(c.outerValue),
                                            new CqxPkEntryDescription(c.itemSize), "Grid");
}

// The image a case's block is written into: fill bytes only.
inline qx::ByteArray BlankImageFor(const std::vector<uint8_t>& bytes, uint8_t fill) {
  return Filled(kCaseOffset + static_cast<uint32_t>(bytes.size()) + 1, fill);
}

// The image with the block written: its bytes at kCaseOffset among the fill.
inline qx::ByteArray ImageWith(const std::vector<uint8_t>& bytes, uint8_t fill) {
  qx::ByteArray image = BlankImageFor(bytes, fill);
  for (size_t i = 0; i < bytes.size(); ++i) image[kCaseOffset + i] = bytes[i];
  return image;
}

// Writes the case's packed block at kCaseOffset of a blank image and checks
// the offset it ends at, its size and every byte of the image.
template <typename Case>
void ExpectWritesCase(const Case& c) {
  SCOPED_TRACE(c.name);
  const auto block = MakePackedBlock(c);
  const auto layout = MakeLayout(c);
  CqxMevImage image(BlankImageFor(c.bytes, c.fill));
  uint32_t offset = kCaseOffset;
  ASSERT_EQ(block->WriteToImage(image, offset, CqxLayoutOptions(0), layout.get()), 1);
  EXPECT_EQ(offset, kCaseOffset + c.bytes.size());
  EXPECT_EQ(block->GetBlockSize(layout.get()), c.bytes.size());
  EXPECT_EQ(qx::ByteArray(Bytes(image, 0, image.GetSize())), ImageWith(c.bytes, c.fill));
}

}  // namespace qx_test

#endif  // QX_TESTS_BLOCKS_BLOCK_CASES_H_
