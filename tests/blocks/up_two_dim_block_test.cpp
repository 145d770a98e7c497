#include "qx/blocks/up_two_dim_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qx/image/layout_options.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_fmt.h"
#include "qx/layout/block_layout.h"
#include "tests/blocks/block_cases.h"
#include "tests/blocks/up_fixtures.h"
#include "tests/support/bit_flip.h"
#include "tests/support/exception_matchers.h"

namespace {

using qx_test::Checksum;
using qx_test::kCaseOffset;
using qx_test::MakeEntryLayout;
using qx_test::NumValue;

// Items of one 5-bit field (key 1), at most 3 per list.
std::unique_ptr<CqxTwoDimBlockLayout> GridLayout(BlockFmt format, int oneLength) {
  return std::make_unique<CqxTwoDimBlockLayout>(7, MakeEntryLayout({{1, 0, 7, 5}}), format, UnitBit,
                                                oneLength, 3, 5, "Grid", 0);
}

std::unique_ptr<CqxUpTwoDimBlock> Read(const std::vector<uint8_t>& block,
                                       const CqxBlockLayout* layout, int validate) {
  // The block keeps no reference to the image.
  const CqxMevImage image(qx_test::ImageWith(block, 0xEE));
  return std::make_unique<CqxUpTwoDimBlock>(CqxBlockID(7), image, kCaseOffset, layout, validate);
}

// The shared cases by name.
qx_test::TwoDimCase Case(const std::string& name) {
  for (const qx_test::TwoDimCase& c : qx_test::TwoDimByteCases()) {
    if (c.name == name) return c;
  }
  ADD_FAILURE() << "no case " << name;
  return {};
}

// The first list value of each item of every list, list by list.
std::vector<std::vector<uint32_t>> Values(const CqxUpTwoDimBlock& block) {
  std::vector<std::vector<uint32_t>> lists;
  for (int n = 1; n <= block.GetComponentQuantity(); ++n) {
    lists.emplace_back();
    for (const CqxUpEntry* item : *block.GetUnPackedList(static_cast<uint8_t>(n)))
      lists.back().push_back(NumValue(item, 1));
  }
  return lists;
}

TEST(UpTwoDimBlockTest, ReadsTheSharedByteCases) {
  for (const qx_test::TwoDimCase& c : qx_test::TwoDimByteCases()) {
    SCOPED_TRACE(c.name);
    const auto layout = qx_test::MakeLayout(c);
    const auto packed = qx_test::MakePackedBlock(c);
    const CqxMevImage image(qx_test::ImageWith(c.bytes, c.fill));
    const CqxUpTwoDimBlock block(CqxBlockID(7), image, kCaseOffset, layout.get(), 1);
    EXPECT_EQ(block.GetBlockSize(), c.bytes.size());
    EXPECT_EQ(block.GetNumberOfFields(), packed->GetNumberOfFields(layout.get()));
    ASSERT_EQ(block.GetComponentQuantity(), c.lists.size());
    ASSERT_NE(block.GetInnerEntryDescription(), nullptr);
    EXPECT_EQ(block.GetInnerEntryDescription()->GetSizeFieldValue(), c.itemSize);
    for (size_t i = 0; i < c.lists.size(); ++i) {
      const CqxUpEntryList* list = block.GetUnPackedList(static_cast<uint8_t>(i + 1));
      ASSERT_NE(list, nullptr);
      // Lists of one length hold the max number of items, read from room
      // the writer left unwritten as well.
      ASSERT_EQ(list->GetCount(), c.oneLength ? c.maxItems : c.lists[i].size());
      auto item = list->begin();
      for (const qx_test::EntryValues& values : c.lists[i]) {
        std::unique_ptr<CqxPkEntry> want(qx_test::MakeCaseEntry(values));
        qx_test::ExpectSameValues(*want, **item);
        ++item;
      }
    }
  }
}

TEST(UpTwoDimBlockTest, ListsByNumber) {
  const qx_test::TwoDimCase c = Case("one length keeps room for the max items");
  const auto layout = qx_test::MakeLayout(c);
  const auto block = Read(c.bytes, layout.get(), 1);
  EXPECT_EQ(block->GetBlockDimension(), TwoDim);
  EXPECT_EQ(block->IsUnpack(), 1);
  EXPECT_EQ(block->GetBlockName(), "Grid");
  // The item without fields and the second list's last two items are read
  // from the 0xFF bytes the writer left.
  EXPECT_EQ(Values(*block),
            (std::vector<std::vector<uint32_t>>{{0x11, 0x1F, 0x15}, {0x0A, 0x1F, 0x1F}}));
  EXPECT_EQ(block->GetNumberOfFields(), 3u * 1 * 2);
  EXPECT_EQ(block->GetUnPackedList(0), nullptr);
  EXPECT_NE(block->GetUnPackedList(1), nullptr);
  EXPECT_EQ(block->GetUnPackedList(1)->GetHead()->GetEntryLayout(), layout->GetEntryLayout());
  EXPECT_NE(block->GetUnPackedList(2), nullptr);
  EXPECT_EQ(block->GetUnPackedList(3), nullptr);
  EXPECT_EQ(block->GetUnPackedList(255), nullptr);
}

TEST(UpTwoDimBlockTest, VerifiesTheTotalChecksumAndEachListsChecksum) {
  for (const char* name :
       {"format 16, lists of 3, 0 and 1 items", "format 26, lists of 3, 0 and 1 items"}) {
    SCOPED_TRACE(name);
    const qx_test::TwoDimCase c = Case(name);
    const auto layout = qx_test::MakeLayout(c);
    // The first list's checksum: after the header, its count and 2 bytes.
    std::vector<uint8_t> bytes = c.bytes;
    bytes[5 + 1 + 2] ^= 0xFF;
    const bool total = layout->GetEntryDescLayout()->IsTotalCheckSum() != 0;
    if (total) {
      QX_EXPECT_MEV_THROW(Read(bytes, layout.get(), 1),
                          "Total block checksum failed for block Grid. Can not unpack\n");
      bytes.back() = Checksum(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
    }
    // A list checksum that no longer matches is refused once the total
    // agrees, and taken as it stands without validate.
    QX_EXPECT_MEV_THROW(Read(bytes, layout.get(), 1),
                        "Checksum failed for list 1 in 2 dim block Grid");
    EXPECT_EQ(Read(bytes, layout.get(), 0)->GetBlockSize(), c.bytes.size());
  }
}

TEST(UpTwoDimBlockTest, RefusesADescriptionThatDoesNotMatchItsLayout) {
  // The inner description's messages come without the "Block %s. " of the
  // outer one; with validate 0 the block reads.
  const qx_test::TwoDimCase own = Case("lists with their own counts");
  const qx_test::TwoDimCase wide = Case("format 22, lists of 3, 0 and 1 items");
  const struct {
    const char* name;
    const qx_test::TwoDimCase& base;
    size_t at;
    uint8_t byte;
    const char* message;
  } cases[] = {
      {"inner unit", own, 3, 0x00, "Unit in image does not match with one in layout"},
      {"inner size length 2", own, 3, 0x03, "Entry Desc size is not 2"},
      {"inner size length 1", wide, 3, 0x02, "Entry Desc size is not 1"},
      {"inner dimension", own, 3, 0x06, "Dimension in image does not match with one in layout"},
      {"inner checksums", own, 3, 0x42, "csLayout in image does not match with one in layout"},
      {"outer unit", own, 0, 0x06, "Block Grid. Unit in image does not match with one in layout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = qx_test::MakeLayout(c.base);
    std::vector<uint8_t> bytes = c.base.bytes;
    bytes[c.at] = c.byte;
    QX_EXPECT_MEV_THROW(Read(bytes, layout.get(), 1), c.message);
  }
}

TEST(UpTwoDimBlockTest, RefusesChecksumsAndSizeZeroOfTheItems) {
  // The layouts the library builds give items no checksums; a layout whose
  // inner description asks for one is refused all the same.
  const std::vector<uint8_t> own = Case("lists with their own counts").bytes;
  const struct {
    const char* name;
    BlockFmt innerFormat;
    uint8_t innerByte;
    uint8_t itemSize;
    int validate;
    const char* message;
  } cases[] = {
      {"item checksums", OneDimIndivCs1, 0x42, 5, 1,
       "A list can not have individual item checksum \t\t\t\t\t\t\tin a two dim block Grid"},
      {"inner total checksum", OneDimTotalCs1, 0x82, 5, 1,
       "Inner entry description in a two dim block Grid  can not \t\t\t\t\t\t\thave total block "
       "checksum"},
      {"item size 0", OneDimNoCs1, 0x02, 0, 1,
       "All entries in all the lists must be of same size in \t\t\t\t\t\t\ta two dim block Grid"},
      {"item size 0 without validate", OneDimNoCs1, 0x02, 0, 0,
       "Checksum failed for list 1 in 2 dim block Grid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto layout = GridLayout(TwoDimNoCs1x1b, 0);
    *const_cast<CqxEntryDescLayout*>(layout->GetInnerEntryDescLayout()) =
        CqxEntryDescLayout(c.innerFormat, UnitBit, 5);
    std::vector<uint8_t> bytes = own;
    bytes[3] = c.innerByte;
    bytes[4] = c.itemSize;
    QX_EXPECT_MEV_THROW(Read(bytes, layout.get(), c.validate), c.message);
  }
}

TEST(UpTwoDimBlockTest, AListCountOfZeroReadsNothingMore) {
  // The image ends after the count byte: no inner description is read, and
  // no byte after the block's count.
  const auto layout = GridLayout(TwoDimTotalCs1x1, 1);
  const CqxMevImage image{qx::ByteArray({0x84, 0x02, 0x00})};
  const CqxUpTwoDimBlock block(CqxBlockID(7), image, 0, layout.get(), 1);
  EXPECT_EQ(block.GetComponentQuantity(), 0);
  EXPECT_EQ(block.GetInnerEntryDescription(), nullptr);
  EXPECT_EQ(block.GetUnPackedList(1), nullptr);
  EXPECT_EQ(block.GetBlockSize(), 0u);
  EXPECT_EQ(block.GetNumberOfFields(), 0u);
}

TEST(UpTwoDimBlockTest, ReadsNoCountAfterTheLastList) {
  // Lists with their own counts at the very end of the image.
  const std::vector<uint8_t> bytes = Case("lists with their own counts").bytes;
  const auto layout = GridLayout(TwoDimNoCs1x1b, 0);
  const CqxMevImage image{qx::ByteArray(bytes)};
  for (int validate : {0, 1}) {
    const CqxUpTwoDimBlock block(CqxBlockID(7), image, 0, layout.get(), validate);
    EXPECT_EQ(Values(block), (std::vector<std::vector<uint32_t>>{{0x1F, 0x00, 0x15}, {0x0A}}));
    EXPECT_EQ(block.GetBlockSize(), 10u);
    EXPECT_EQ(block.GetNumberOfFields(), 4u);
  }
}

TEST(UpTwoDimBlockTest, RefusesABlockThatReachesPastTheImage) {
  const std::vector<uint8_t> own = Case("lists with their own counts").bytes;
  const std::vector<uint8_t> oneLength = Case("one length keeps room for the max items").bytes;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int oneLength;
  } cases[] = {
      {"the last list", std::vector<uint8_t>(own.begin(), own.end() - 1), 0},
      {"the second count", std::vector<uint8_t>(own.begin(), own.begin() + 8), 0},
      {"the inner description", std::vector<uint8_t>(own.begin(), own.begin() + 4), 0},
      {"255 lists of one length", {0x04, 0x02, 0xFF, 0x02, 0x05, 0xFF, 0x00, 0x00}, 1},
      {"a count of 255", {0x04, 0x00, 0x01, 0x02, 0x05, 0xFF, 0x00, 0x00}, 0},
      {"the total checksum", std::vector<uint8_t>(oneLength.begin(), oneLength.end()), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = GridLayout(c.oneLength ? TwoDimTotalCs1x1 : TwoDimNoCs1x1b, c.oneLength);
    std::vector<uint8_t> bytes = c.bytes;
    if (c.oneLength && bytes[0] == 0x04) bytes[0] = 0x84;  // the layout's total checksum
    const CqxMevImage image{qx::ByteArray(bytes)};
    for (int validate : {0, 1}) {
      QX_EXPECT_MEV_THROW(CqxUpTwoDimBlock(CqxBlockID(7), image, 0, layout.get(), validate),
                          "Block Grid ( absolute blkID 7 ) reaches past the end of the image at "
                          "offset 0");
    }
  }
}

TEST(UpTwoDimBlockTest, TheImageDecidesHowTheListsLie) {
  // A block of lists of one length read with a layout whose lists carry
  // their own counts: read, sized and counted as lists of one length.
  const qx_test::TwoDimCase c = Case("one length keeps room for the max items");
  const auto layout = GridLayout(TwoDimNoCs1x1b, 0);
  const auto block = Read(c.bytes, layout.get(), 1);
  EXPECT_EQ(Values(*block),
            (std::vector<std::vector<uint32_t>>{{0x11, 0x1F, 0x15}, {0x0A, 0x1F, 0x1F}}));
  EXPECT_EQ(block->GetBlockSize(), 10u);
  EXPECT_EQ(block->GetNumberOfFields(), 6u);
}

TEST(UpTwoDimBlockTest, RefusesAOneDimensionalLayout) {
  const CqxOneDimBlockLayout layout(7, nullptr, OneDimNoCs1, UnitByte, 1, 1, "Grid", 0);
  const std::vector<uint8_t> bytes = Case("lists with their own counts").bytes;
  for (int validate : {0, 1}) {
    QX_EXPECT_MEV_THROW(Read(bytes, &layout, validate),
                        "Block Grid. Dimension in image does not match with one in layout");
  }
}

TEST(UpTwoDimBlockTest, DamagedBytesGiveAnErrorNeverACrash) {
  for (const qx_test::TwoDimCase& c : qx_test::TwoDimByteCases()) {
    SCOPED_TRACE(c.name);
    for (int validate : {0, 1}) qx_test::ExpectSingleFlipsGiveErrors<CqxUpTwoDimBlock>(c, validate);
    // Two flipped bits, without the checks that validation adds: an error
    // or a block within the image, never more.
    const auto layout = qx_test::MakeLayout(c);
    qx_test::ForEachBitFlip(
        qx_test::ImageWith(c.bytes, c.fill), kCaseOffset, kCaseOffset + c.bytes.size(),
        [&](const qx::ByteArray& damaged) {
          qx_test::ReadDamaged<CqxUpTwoDimBlock>(damaged, layout.get(), 0);
        },
        /*pairs=*/true);
  }
}

// Every two-dimensional format in both units, lists of one length at the
// format positions that count the items-per-list byte and lists with their
// own counts at the others: the values come back, and the packed and the
// unpacked block agree on size and number of fields.
TEST(UpTwoDimBlockTest, RoundTripsEveryFormatInBothUnits) {
  std::mt19937 rng(20261);
  const CqxLayoutOptions options(0);
  const uint8_t maxItems = 4;
  for (int format = TwoDimNoCs1x1; format <= TwoDimBothCs1x2; ++format) {
    const BlockFmtInfo* info = GetBlockFmtInfo(static_cast<BlockFmt>(format));
    const int oneLength = info->itemsPerListCounted ? 1 : 0;
    for (UnitType unit : {UnitByte, UnitBit}) {
      const bool twoByteSize = info->innerSizeLength == 2;
      const uint16_t itemSize = unit == UnitByte ? (twoByteSize ? 260 : 5)
                                                 : (twoByteSize ? 300 : qx_test::kRichEntryBits);
      const CqxTwoDimBlockLayout layout(7, qx_test::MakeRichEntryLayout(),
                                        static_cast<BlockFmt>(format), unit, oneLength, maxItems,
                                        itemSize, "Grid", 0);
      const uint16_t outerValue = oneLength
                                      ? std::min<uint16_t>(layout.GetMaxListSizeInBytes(),
                                                           info->sizeLength == 2 ? 0xFFFF : 0xFF)
                                      : 0;
      for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(::testing::Message()
                     << "format " << format << ", unit " << unit << ", round " << round);
        // 1 to 5 lists of 0 to the max items, the first one never empty: a
        // packed block of lists of one length counts its fields by the first
        // list's first entry.
        const size_t listCount = 1 + rng() % 5;
        auto* lists = new CqxPkEntryListArray;
        for (size_t i = 0; i < listCount; ++i) {
          auto* list = new CqxPkEntryList;
          const size_t items = i == 0 ? 1 + rng() % maxItems : rng() % (maxItems + 1);
          for (size_t k = 0; k < items; ++k) list->AddTail(qx_test::MakeRandomRichEntry(rng));
          lists->Add(list);
        }
        const CqxPkTwoDimBlock packed(CqxBlockID(7), lists, new CqxPkEntryDescription(outerValue),
                                      new CqxPkEntryDescription(itemSize), "Grid");
        CqxMevImage scratch(packed.GetBlockSize(&layout) + 2048);
        uint32_t end = 0;
        ASSERT_EQ(packed.WriteToImage(scratch, end, options, &layout), 1);
        EXPECT_EQ(end, packed.GetBlockSize(&layout));
        const CqxMevImage image{qx::ByteArray(qx_test::Bytes(scratch, 0, end))};

        const CqxUpTwoDimBlock unpacked(CqxBlockID(7), image, 0, &layout, 1);
        EXPECT_EQ(unpacked.GetBlockSize(), packed.GetBlockSize(&layout));
        EXPECT_EQ(unpacked.GetNumberOfFields(), packed.GetNumberOfFields(&layout));
        ASSERT_EQ(unpacked.GetComponentQuantity(), packed.GetComponentQuantity());
        for (int n = 1; n <= unpacked.GetComponentQuantity(); ++n) {
          const CqxPkEntryList* want = lists->GetAt(static_cast<size_t>(n - 1));
          const CqxUpEntryList* got = unpacked.GetUnPackedList(static_cast<uint8_t>(n));
          ASSERT_EQ(got->GetCount(), oneLength ? maxItems : want->GetCount());
          auto item = got->begin();
          for (const CqxPkEntry* entry : *want) {
            qx_test::ExpectSameValues(*entry, **item);
            ++item;
          }
        }
      }
    }
  }
}

}  // namespace

TEST(UpTwoDimBlockTest, ItemsKnowTheirSlotsAndReadBackTheirUncoveredBits) {
  // 5-bit items whose field takes bits 1 to 3: bits 0 and 4 are no field's.
  // Lists of one length keep room for 3 items; the reserved ones read back
  // as items too, with the bits the image holds in their room.
  const CqxTwoDimBlockLayout layout(7, MakeEntryLayout({{1, 0, 6, 3}}), TwoDimTotalCs1x1, UnitBit,
                                    1, 3, 5, "Grid", 0);
  std::unique_ptr<CqxPkEntryListArray> lists(new CqxPkEntryListArray);
  const std::vector<uint8_t> uncovered = {0x80, 0x08, 0x88};
  for (int n = 0; n < 2; ++n) {
    auto* list = new CqxPkEntryList;
    for (int i = 0; i < 2; ++i) {
      CqxPkEntry* item = qx_test::MakeEntry({{1, static_cast<uint32_t>(n + i)}});
      item->SetUncoveredBits(qx::ByteArray({uncovered[static_cast<size_t>(n + i)]}));
      list->AddTail(item);
    }
    lists->Add(list);
  }
  const CqxPkTwoDimBlock packed(CqxBlockID(7), lists.release(),
                                new CqxPkEntryDescription(layout.GetMaxListSizeInBytes()),
                                new CqxPkEntryDescription(5), "Grid");
  CqxMevImage image(64);
  uint32_t offset = kCaseOffset;
  ASSERT_EQ(packed.WriteToImage(image, offset, CqxLayoutOptions(0), &layout), 1);
  // The reserved third item of the first list (the list's bits 10 to 14):
  // its bit 4 set by hand. The list follows both descriptions, the list
  // count and the items-per-list byte.
  const uint32_t firstList = kCaseOffset + layout.GetEntryDescLayout()->GetLength() + 1 +
                             layout.GetInnerEntryDescLayout()->GetLength() + 1;
  uint8_t byte = 0;
  image.GetByte(firstList + 1, byte);
  image.SetAt(firstList + 1, static_cast<uint8_t>(byte | 0x02));

  const CqxUpTwoDimBlock block(CqxBlockID(7), image, kCaseOffset, &layout, 0);
  std::vector<std::vector<uint8_t>> read;
  for (int n = 1; n <= 2; ++n) {
    for (const CqxUpEntry* item : *block.GetUnPackedList(static_cast<uint8_t>(n))) {
      EXPECT_EQ(item->GetSlotBits(), 5u);
      const qx::ByteArray bits = item->GetUncoveredBits(image);
      read.emplace_back(bits.begin(), bits.end());
    }
  }
  EXPECT_EQ(read,
            (std::vector<std::vector<uint8_t>>{{0x80}, {0x08}, {0x08}, {0x08}, {0x88}, {0x00}}));
}
