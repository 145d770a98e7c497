#include "qx/blocks/pk_two_dim_block.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "qx/image/checksum.h"
#include "qx/image/layout_options.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "tests/blocks/block_cases.h"
#include "tests/blocks/pk_fixtures.h"
#include "tests/support/exception_matchers.h"

namespace {

using qx_test::Bytes;
using qx_test::Filled;
using qx_test::MakeEntry;
using qx_test::MakeEntryLayout;

const CqxLayoutOptions kOptions(0);

// Items of one 5-bit field (key 1), at most 3 per list; a list of one length
// takes 2 bytes.
std::unique_ptr<CqxTwoDimBlockLayout> GridLayout(BlockFmt format, int oneLength,
                                                 UnitType unit = UnitBit, uint16_t itemSize = 5) {
  return std::make_unique<CqxTwoDimBlockLayout>(7, MakeEntryLayout({{1, 0, 7, 5}}), format, unit,
                                                oneLength, 3, itemSize, "Grid", 0);
}

// One list per element, one item per value.
CqxPkEntryListArray* MakeLists(std::initializer_list<std::vector<uint32_t>> lists,
                               int* destroyed = nullptr) {
  auto* array = new CqxPkEntryListArray;
  for (const auto& values : lists) {
    auto* list = new CqxPkEntryList;
    for (uint32_t value : values) list->AddTail(MakeEntry({{1, value}}, destroyed));
    array->Add(list);
  }
  return array;
}

// What a caller does with an array that the constructor refused.
void DestroyLists(CqxPkEntryListArray* lists) {
  for (CqxPkEntryList* list : *lists) qx_test::DestroyEntries(list);
  delete lists;
}

std::unique_ptr<CqxPkTwoDimBlock> MakeBlock(CqxPkEntryListArray* lists, uint16_t outerValue,
                                            uint16_t itemSize = 5) {
  return std::make_unique<CqxPkTwoDimBlock>(CqxBlockID(7), lists,
                                            new CqxPkEntryDescription(outerValue),
                                            new CqxPkEntryDescription(itemSize), "Grid");
}

TEST(PkTwoDimBlockTest, WritesTheSharedByteCases) {
  for (const qx_test::TwoDimCase& c : qx_test::TwoDimByteCases()) qx_test::ExpectWritesCase(c);
}

TEST(PkTwoDimBlockTest, DescribesItself) {
  // Lists of 3 (one without fields) and 1 items.
  auto* lists = MakeLists({{0x11}, {0x0A}});
  CqxPkEntryList* first = lists->GetAt(0);
  first->AddTail(new CqxPkEntry);
  first->AddTail(MakeEntry({{1, 0x15}}));
  const auto block = MakeBlock(lists, 2);
  EXPECT_EQ(block->GetBlockDimension(), TwoDim);
  EXPECT_EQ(block->IsPack(), 1);
  EXPECT_EQ(block->GetComponentQuantity(), 2);
  const auto layout = GridLayout(TwoDimNoCs1x1, 1);
  EXPECT_EQ(block->GetComponentDataSizeInBits(kOptions, layout.get()), 15u);
  EXPECT_EQ(block->GetNumberOfFields(layout.get()), 6u);  // 1 field x 3 items x 2 lists

  const auto ownCounts = MakeBlock(MakeLists({{0x1F, 0x00, 0x15}, {0x0A}}), 0);
  EXPECT_EQ(ownCounts->GetNumberOfFields(GridLayout(TwoDimNoCs1x1b, 0).get()), 4u);
}

TEST(PkTwoDimBlockTest, RefusesListsLongerThanTheMax) {
  // Lists with their own counts: the first list is already written, the
  // bits that round it up to a byte 0.
  {
    const auto block = MakeBlock(MakeLists({{1, 2}, {1, 2, 3, 4}}), 0);
    const auto layout = GridLayout(TwoDimNoCs1x1b, 0);
    CqxMevImage image(Filled(12, 0xEE));
    uint32_t offset = 0;
    QX_EXPECT_MEV_THROW(block->WriteToImage(image, offset, kOptions, layout.get()),
                        " Num items in the list are greater than the max - 4 > 3");
    EXPECT_EQ(Bytes(image, 0, 9),
              (std::vector<uint8_t>{0x04, 0x00, 0x02, 0x02, 0x05, 0x02, 0x08, 0x80, 0xEE}));
  }
  // Lists of one length: a fourth item would run over what follows the
  // list's room, so it is refused the same way.
  {
    const auto block = MakeBlock(MakeLists({{1, 2, 3}, {1, 2, 3, 4}}), 2);
    const auto layout = GridLayout(TwoDimNoCs1x1, 1);
    CqxMevImage image(Filled(12, 0xEE));
    uint32_t offset = 0;
    QX_EXPECT_MEV_THROW(block->WriteToImage(image, offset, kOptions, layout.get()),
                        " Num items in the list are greater than the max - 4 > 3");
    EXPECT_EQ(Bytes(image, 0, 9),
              (std::vector<uint8_t>{0x04, 0x02, 0x02, 0x02, 0x05, 0x03, 0x08, 0x86, 0xEE}));
  }
}

TEST(PkTwoDimBlockTest, FailsWhenADescriptionOrAnItemCannotBeWritten) {
  const auto layout = GridLayout(TwoDimNoCs1x1b, 0);
  const struct {
    const char* name;
    uint16_t outerValue, itemSize;
    uint32_t advance;
  } cases[] = {
      {"outer value above the max list size", 3, 5, 0},
      {"item size above the inner max", 0, 6, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto block = MakeBlock(MakeLists({{1}}), c.outerValue, c.itemSize);
    CqxMevImage image(10);
    uint32_t offset = 0;
    EXPECT_EQ(block->WriteToImage(image, offset, kOptions, layout.get()), 0);
    EXPECT_EQ(offset, c.advance);
  }

  // The second list's item lies beyond the image's end.
  const auto block = MakeBlock(MakeLists({{1}, {2}}), 0);
  CqxMevImage image(8);
  uint32_t offset = 0;
  EXPECT_EQ(block->WriteToImage(image, offset, kOptions, layout.get()), 0);

  // A layout of the other dimension describes no lists.
  const CqxOneDimBlockLayout oneDim(7, nullptr, OneDimNoCs1, UnitBit, 1, 5, "Grid", 0);
  offset = 0;
  EXPECT_EQ(block->WriteToImage(image, offset, kOptions, &oneDim), 0);
  EXPECT_EQ(block->GetBlockSize(&oneDim), 0u);
}

TEST(PkTwoDimBlockTest, EmptyLists) {
  const auto layout = GridLayout(TwoDimNoCs1x1b, 0);
  const auto empty = MakeBlock(MakeLists({{}, {}}), 0);
  EXPECT_EQ(empty->GetComponentQuantity(), 0);
  EXPECT_EQ(empty->GetNumberOfFields(layout.get()), 0u);
  EXPECT_EQ(empty->GetBlockSize(layout.get()), 0u);
  EXPECT_EQ(empty->GetComponentDataSizeInBits(kOptions, layout.get()), 0u);

  const auto none = MakeBlock(MakeLists({}), 0);
  EXPECT_EQ(none->GetComponentQuantity(), 0);
  EXPECT_EQ(none->GetComponentDataSizeInBits(kOptions, layout.get()), 0u);
  const auto oneLength = GridLayout(TwoDimNoCs1x1, 1);
  EXPECT_EQ(none->GetNumberOfFields(oneLength.get()), 0u);

  // Byte unit: 2-byte items, 16 bits each.
  const auto bytes = MakeBlock(MakeLists({{1, 2}}), 0, 2);
  const auto byteLayout = GridLayout(TwoDimNoCs1x1b, 0, UnitByte, 2);
  EXPECT_EQ(bytes->GetComponentDataSizeInBits(kOptions, byteLayout.get()), 32u);
}

TEST(PkTwoDimBlockTest, HoldsAtMost255Lists) {
  int entriesDestroyed = 0;
  int descriptionsDestroyed = 0;
  auto* full = new CqxPkEntryListArray;
  full->Add(qx_test::MakeEntries(2, &entriesDestroyed));
  full->Add(qx_test::MakeEntries(255, &entriesDestroyed));  // a list may hold 255 items
  while (full->GetSize() < 255) full->Add(qx_test::MakeEntries(1, &entriesDestroyed));
  {
    const CqxPkTwoDimBlock block(
        CqxBlockID(7), full, new qx_test::TrackedDescription(0, &descriptionsDestroyed),
        new qx_test::TrackedDescription(5, &descriptionsDestroyed), "Grid");
    EXPECT_EQ(block.GetComponentQuantity(), 255);
  }
  EXPECT_EQ(entriesDestroyed, 2 + 255 + 253);
  EXPECT_EQ(descriptionsDestroyed, 2);

  // Refused arrays, their lists and entries and the inner description stay
  // with the caller; the outer description goes with the partly built block.
  const struct {
    const char* name;
    size_t lists;
    size_t longList;  // index of a list of 256 entries; lists when none
    const char* message;
  } cases[] = {
      {"256 lists", 256, 256,
       " Block Grid, Number of  lists is 256, but it can not be greater than 255"},
      {"256 items", 4, 2,
       " Block Grid, Number of items in list 3 is 256, but it can not be greater than 255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    entriesDestroyed = 0;
    descriptionsDestroyed = 0;
    auto* lists = new CqxPkEntryListArray;
    for (size_t i = 0; i < c.lists; ++i) {
      // List 4 is too long as well: only the first such list is reported.
      lists->Add(qx_test::MakeEntries(i == c.longList || i == 3 ? 256 : 1, &entriesDestroyed));
    }
    auto* inner = new qx_test::TrackedDescription(5, &descriptionsDestroyed);
    QX_EXPECT_MEV_THROW(
        CqxPkTwoDimBlock(CqxBlockID(7), lists,
                         new qx_test::TrackedDescription(0, &descriptionsDestroyed), inner, "Grid"),
        c.message);
    EXPECT_EQ(descriptionsDestroyed, 1);
    EXPECT_EQ(entriesDestroyed, 0);
    EXPECT_EQ(lists->GetSize(), c.lists);
    DestroyLists(lists);
    delete inner;
    EXPECT_EQ(descriptionsDestroyed, 2);
  }
}

TEST(PkTwoDimBlockTest, SizeCountsItemsAsTheWriterSpacesThem) {
  // An item size value of 3 below the inner max of 5: items still take 5
  // bits each, and the size says so.
  const struct {
    BlockFmt format;
    int oneLength;
    uint16_t outerValue;
  } cases[] = {{TwoDimNoCs1x1, 1, 2}, {TwoDimBothCs1x1b, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format);
    const auto block = MakeBlock(MakeLists({{1, 2, 3}, {4}}), c.outerValue, 3);
    const auto layout = GridLayout(c.format, c.oneLength);
    CqxMevImage image(20);
    uint32_t offset = 0;
    ASSERT_EQ(block->WriteToImage(image, offset, kOptions, layout.get()), 1);
    EXPECT_EQ(block->GetBlockSize(layout.get()), offset);
  }
}

TEST(PkTwoDimBlockTest, RefusesAnOuterValueThatDisagreesWithTheLayout) {
  // The reader takes the lists as of one length exactly when the outer size
  // field is non-zero: a value that says otherwise than the layout would
  // have the lists read back from the wrong bytes.
  const struct {
    const char* name;
    BlockFmt format;
    int oneLength;
    uint16_t outerValue;
    int result;
  } cases[] = {
      {"control: lists of one length, outer value 2", TwoDimNoCs1x1, 1, 2, 1},
      {"lists of one length, outer value 0", TwoDimNoCs1x1, 1, 0, 0},
      {"control: lists with their own counts, outer value 0", TwoDimNoCs1x1b, 0, 0, 1},
      {"lists with their own counts, outer value 2", TwoDimNoCs1x1b, 0, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto block = MakeBlock(MakeLists({{1, 2, 3}, {4}}), c.outerValue);
    const auto layout = GridLayout(c.format, c.oneLength);
    CqxMevImage image(Filled(20, 0xEE));
    uint32_t offset = 0;
    EXPECT_EQ(block->WriteToImage(image, offset, kOptions, layout.get()), c.result);
    if (c.result == 0) {
      EXPECT_EQ(offset, 0u);
      EXPECT_EQ(Bytes(image, 0, 20), std::vector<uint8_t>(20, 0xEE));
    }
  }
}

TEST(PkTwoDimBlockTest, RefusesAnItemSizeOfZeroWithNothingWritten) {
  // Every reader refuses a list whose items are of size 0, so an image
  // holding one could never be unpacked.
  const struct {
    BlockFmt format;
    int oneLength;
    uint16_t outerValue;
  } cases[] = {{TwoDimNoCs1x1, 1, 2}, {TwoDimNoCs1x1b, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format);
    const auto block = MakeBlock(MakeLists({{1, 2, 3}, {4}}), c.outerValue, 0);
    const auto layout = GridLayout(c.format, c.oneLength);
    CqxMevImage image(Filled(20, 0xEE));
    uint32_t offset = 0;
    EXPECT_EQ(block->WriteToImage(image, offset, kOptions, layout.get()), 0);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(Bytes(image, 0, 20), std::vector<uint8_t>(20, 0xEE));
  }
}

TEST(PkTwoDimBlockTest, RefusesFieldsThatReachPastTheItemWithNothingWritten) {
  // Items of 5 bits: a 6-bit field would write over the next item's first
  // bit.
  const struct {
    const char* name;
    CqxEntryLayout* entryLayout;
    int result;
  } cases[] = {
      {"control: a 5-bit field", MakeEntryLayout({{1, 0, 7, 5}}), 1},
      {"a 6-bit field", MakeEntryLayout({{1, 0, 7, 6}}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto block = MakeBlock(MakeLists({{1, 2, 3}, {4}}), 0);
    const CqxTwoDimBlockLayout layout(7, c.entryLayout, TwoDimNoCs1x1b, UnitBit, 0, 3, 5, "Grid",
                                      0);
    CqxMevImage image(Filled(20, 0xEE));
    uint32_t offset = 0;
    EXPECT_EQ(block->WriteToImage(image, offset, kOptions, &layout), c.result);
    if (c.result == 0) {
      EXPECT_EQ(offset, 0u);
      EXPECT_EQ(Bytes(image, 0, 20), std::vector<uint8_t>(20, 0xEE));
    }
  }
}

TEST(PkTwoDimBlockTest, RefusesWhatTheImageCannotHoldWithNothingWritten) {
  // One list of one item (an 8-bit field); the outer value is the layout's
  // max list size, as an application that reads it from the layout gives it.
  const struct {
    const char* name;
    BlockFmt format;
    int oneLength;
    uint8_t maxItems;
    uint16_t itemSize;  // bytes
    CqxEntryLayout* entryLayout;
    int result;
  } cases[] = {
      {"control: a list of 255 bytes in a one-byte outer size field", TwoDimNoCs1x1, 1, 3, 85,
       MakeEntryLayout({{1, 0, 7, 8}}), 1},
      {"a list of 256 bytes in a one-byte outer size field", TwoDimNoCs1x1, 1, 2, 128,
       MakeEntryLayout({{1, 0, 7, 8}}), 0},
      {"control: a list of 65,535 bytes in a two-byte outer size field", TwoDimNoCs2x2, 1, 255, 257,
       MakeEntryLayout({{1, 0, 7, 8}}), 1},
      // The layout's max list size saturates at 0xFFFF for 76,500 bytes.
      {"a list of 76,500 bytes in a two-byte outer size field", TwoDimNoCs2x2, 1, 255, 300,
       MakeEntryLayout({{1, 0, 7, 8}}), 0},
      {"control: lists with their own counts need no outer size", TwoDimNoCs1x1b, 0, 2, 128,
       MakeEntryLayout({{1, 0, 7, 8}}), 1},
      // The size rules leave out the items-per-list byte of such a format.
      {"lists of one length in a format without items per list", TwoDimNoCs1x1b, 1, 2, 4,
       MakeEntryLayout({{1, 0, 7, 8}}), 0},
      {"two fields share a bit", TwoDimNoCs1x1b, 0, 2, 4,
       MakeEntryLayout({{1, 0, 7, 8}, {2, 0, 0, 4}}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CqxTwoDimBlockLayout layout(7, c.entryLayout, c.format, UnitByte, c.oneLength, c.maxItems,
                                      c.itemSize, "Grid", 0);
    const uint16_t outerValue = c.oneLength ? layout.GetMaxListSizeInBytes() : 0;
    const auto block = MakeBlock(MakeLists({{0x5A}}), outerValue, c.itemSize);
    const uint32_t size = 70000;
    CqxMevImage image(Filled(size, 0xEE));
    uint32_t offset = 0;
    EXPECT_EQ(block->WriteToImage(image, offset, kOptions, &layout), c.result);
    if (c.result == 0) {
      EXPECT_EQ(offset, 0u);
      EXPECT_EQ(Bytes(image, 0, 16), std::vector<uint8_t>(16, 0xEE));
    } else {
      EXPECT_EQ(block->GetBlockSize(&layout), offset);
    }
  }

  // An array that grew past 255 lists after construction: its count byte
  // would say 0.
  auto* lists = MakeLists({{1}});
  const auto block = MakeBlock(lists, 0);
  while (lists->GetSize() < 256) lists->Add(new CqxPkEntryList);
  const auto layout = GridLayout(TwoDimNoCs1x1b, 0);
  CqxMevImage image(Filled(600, 0xEE));
  uint32_t offset = 0;
  EXPECT_EQ(block->WriteToImage(image, offset, kOptions, layout.get()), 0);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(Bytes(image, 0, 16), std::vector<uint8_t>(16, 0xEE));
}

}  // namespace

namespace {

// An item whose 5-bit field is given a value of 6 bits is refused, naming
// its list and item, rather than written cut to its low bits.
TEST(PkTwoDimBlockTest, RefusesAValueItsFieldCannotHold) {
  const auto block = MakeBlock(MakeLists({{1}, {31, 32}}), 0);
  const auto layout = GridLayout(TwoDimNoCs1x1b, 0);
  CqxMevImage image(Filled(16, 0xEE));
  uint32_t offset = 0;
  QX_EXPECT_MEV_THROW(block->WriteToImage(image, offset, kOptions, layout.get()),
                      "Block Grid, list 2, item 2, field key 1: the value 32 does not fit its 5 "
                      "bits");
}

}  // namespace
