#include "qx/blocks/up_one_dim_block.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qx/image/layout_options.h"
#include "qx/image/mev_image.h"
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

std::unique_ptr<CqxUpOneDimBlock> Read(const std::vector<uint8_t>& block,
                                       const CqxBlockLayout* layout, int validate) {
  // The block keeps no reference to the image.
  const CqxMevImage image(qx_test::ImageWith(block, 0xEE));
  return std::make_unique<CqxUpOneDimBlock>(CqxBlockID(12), image, kCaseOffset, layout, validate);
}

// One 8-bit field per entry; entries of size bytes.
std::unique_ptr<CqxOneDimBlockLayout> ByteLayout(BlockFmt format, uint16_t size) {
  return std::make_unique<CqxOneDimBlockLayout>(12, MakeEntryLayout({{1, 0, 7, 8}}), format,
                                                UnitByte, 1, size, "Zones", 0);
}

// The block of two 4-byte entries, total checksum: 0x80 0x04 0x02, the
// entries, the checksum of the eleven bytes before it.
std::vector<uint8_t> TotalCsBlock() {
  std::vector<uint8_t> bytes = {0x80, 0x04, 0x02, 0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23};
  bytes.push_back(Checksum(bytes));
  return bytes;
}

TEST(UpOneDimBlockTest, ReadsTheSharedByteCases) {
  for (const qx_test::OneDimCase& c : qx_test::OneDimByteCases()) {
    SCOPED_TRACE(c.name);
    const auto layout = qx_test::MakeLayout(c);
    const CqxMevImage image(qx_test::ImageWith(c.bytes, c.fill));
    const CqxUpOneDimBlock block(CqxBlockID(12), image, kCaseOffset, layout.get(), 1);
    EXPECT_EQ(block.GetBlockSize(), c.bytes.size());
    ASSERT_EQ(block.GetComponentQuantity(), c.entries.size());
    EXPECT_EQ(block.GetNumberOfFields(), c.entries.size() * c.fields.size());
    const auto packed = qx_test::MakePackedBlock(c);
    auto want = packed->GetPackEntryList()->begin();
    for (const CqxUpEntry* entry : *block.GetUnpackedEntryList()) {
      qx_test::ExpectSameValues(**want, *entry);
      ++want;
    }
  }
}

TEST(UpOneDimBlockTest, DescribesItself) {
  const auto layout = ByteLayout(OneDimTotalCs1, 4);
  const auto block = Read(TotalCsBlock(), layout.get(), 1);
  EXPECT_EQ(block->IsPack(), 0);
  EXPECT_EQ(block->IsUnpack(), 1);
  EXPECT_EQ(block->GetBlockDimension(), OneDim);
  EXPECT_EQ(block->GetBlockName(), "Zones");
  EXPECT_EQ(block->GetBlockID().GetAbsoluteBitNum(), 12);
  EXPECT_EQ(block->GetBlockLayout(), layout.get());
  EXPECT_EQ(block->GetEntryDescription()->GetEntryDescLayout(), layout->GetEntryDescLayout());
  EXPECT_EQ(block->GetEntryDescription()->GetSizeFieldValue(), 4);
  EXPECT_EQ(block->GetBlockSize(), 12u);
  const CqxUpEntryList* entries = block->GetUnpackedEntryList();
  ASSERT_EQ(entries->GetCount(), 2u);
  EXPECT_EQ(NumValue(entries->GetHead(), 1), 0x10u);
  EXPECT_EQ(NumValue(entries->GetTail(), 1), 0x20u);
  EXPECT_EQ(entries->GetHead()->GetEntryLayout(), layout->GetEntryLayout());
}

TEST(UpOneDimBlockTest, ChecksTheTotalChecksumOnlyWithValidate) {
  const auto layout = ByteLayout(OneDimTotalCs1, 4);
  std::vector<uint8_t> damaged = TotalCsBlock();
  damaged.back() ^= 0x01;
  QX_EXPECT_MEV_THROW(Read(damaged, layout.get(), 1),
                      "Total block checksum failed for block Zones. Can not unpack\n");
  const auto block = Read(damaged, layout.get(), 0);
  ASSERT_EQ(block->GetUnpackedEntryList()->GetCount(), 2u);
  EXPECT_EQ(NumValue(block->GetUnpackedEntryList()->GetTail(), 1), 0x20u);
}

TEST(UpOneDimBlockTest, ChecksEachEntryChecksum) {
  // Entries of 3 bytes at block offsets 3, 7 and 11, each followed by its
  // checksum; the third one is wrong.
  const auto layout = ByteLayout(OneDimIndivCs1, 3);
  std::vector<uint8_t> bytes = {0x40, 0x03, 0x03};
  for (uint8_t first : {0x10, 0x20, 0x30}) {
    const std::vector<uint8_t> entry = {first, 0, 0};
    bytes.insert(bytes.end(), entry.begin(), entry.end());
    bytes.push_back(Checksum(entry));
  }
  EXPECT_EQ(Read(bytes, layout.get(), 1)->GetBlockSize(), 15u);
  bytes.back() ^= 0x80;
  QX_EXPECT_MEV_THROW(Read(bytes, layout.get(), 1),
                      "Checksum failed for entry number 2 in block Zones");
  const auto block = Read(bytes, layout.get(), 0);
  std::vector<uint32_t> firsts;
  for (const CqxUpEntry* entry : *block->GetUnpackedEntryList()) {
    firsts.push_back(NumValue(entry, 1));
  }
  EXPECT_EQ(firsts, (std::vector<uint32_t>{0x10, 0x20, 0x30}));
}

TEST(UpOneDimBlockTest, RefusesASizeFieldOfZeroAlways) {
  const auto layout = ByteLayout(OneDimNoCs1, 4);
  for (int validate : {0, 1}) {
    QX_EXPECT_MEV_THROW(Read({0x00, 0x00, 0x02, 1, 2}, layout.get(), validate),
                        "One dim block Zones does not have same size entries");
  }
}

TEST(UpOneDimBlockTest, EmptyBlocks) {
  // A count of 0 reads no entry; with a total checksum the packer still
  // writes the header and the checksum over it, and that reads back.
  const auto layout = ByteLayout(OneDimBothCs2, 4);
  const std::vector<uint8_t> header = {0xC1, 0x00, 0x04, 0x00};
  std::vector<uint8_t> bytes = header;
  bytes.push_back(Checksum(header));
  const auto block = Read(bytes, layout.get(), 1);
  EXPECT_EQ(block->GetComponentQuantity(), 0);
  EXPECT_TRUE(block->GetUnpackedEntryList()->IsEmpty());
  EXPECT_EQ(block->GetBlockSize(), 0u);
  EXPECT_EQ(block->GetNumberOfFields(), 0u);
  bytes.back() ^= 0x01;
  QX_EXPECT_MEV_THROW(Read(bytes, layout.get(), 1),
                      "Total block checksum failed for block Zones. Can not unpack\n");
}

TEST(UpOneDimBlockTest, CountsFieldsByTheEntryLayout) {
  // Five entries over four field layouts.
  const CqxOneDimBlockLayout layout(
      12, MakeEntryLayout({{1, 0, 7, 8}, {2, 1, 7, 8}, {3, 2, 7, 4}, {4, 2, 3, 4}}), OneDimNoCs1,
      UnitByte, 1, 3, "Zones", 0);
  std::vector<uint8_t> bytes = {0x00, 0x03, 0x05};
  bytes.resize(bytes.size() + 15, 0x5A);
  EXPECT_EQ(Read(bytes, &layout, 1)->GetNumberOfFields(), 20u);
}

TEST(UpOneDimBlockTest, ReadsBitEntriesWhereThePackerPutsThem) {
  // 12-bit entries with individual checksums: each entry takes 2 bytes and
  // its checksum after them, in bit unit as in byte unit.
  const CqxOneDimBlockLayout layout(3, MakeEntryLayout({{1, 0, 7, 12}}), OneDimBothCs1, UnitBit, 1,
                                    12, "Bits", 0);
  std::vector<uint8_t> bytes = {0xC2, 0x0C, 0x02};
  for (const std::vector<uint8_t>& entry :
       {std::vector<uint8_t>{0xAB, 0xC0}, std::vector<uint8_t>{0x12, 0x30}}) {
    bytes.insert(bytes.end(), entry.begin(), entry.end());
    bytes.push_back(Checksum(entry));
  }
  bytes.push_back(Checksum(bytes));
  const auto block = Read(bytes, &layout, 1);
  EXPECT_EQ(block->GetBlockSize(), bytes.size());
  EXPECT_EQ(NumValue(block->GetUnpackedEntryList()->GetHead(), 1), 0xABCu);
  EXPECT_EQ(NumValue(block->GetUnpackedEntryList()->GetTail(), 1), 0x123u);
}

TEST(UpOneDimBlockTest, RefusesABlockThatReachesPastTheImage) {
  // Also with validate 0, and before any entry is built: a count of 255
  // over 4-byte entries in a block of 12 bytes.
  const auto layout = ByteLayout(OneDimNoCs1, 4);
  const struct {
    const char* name;
    std::vector<uint8_t> image;
    uint32_t offset;
  } cases[] = {
      {"entries", {0xEE, 0x00, 0x04, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 1},
      {"the last entry's last byte", {0xEE, 0x00, 0x04, 0x02, 1, 2, 3, 4, 5, 6, 7}, 1},
      {"the count byte", {0xEE, 0x00, 0x04}, 1},
      {"the block's first byte", {0xEE, 0x00, 0x04}, 3},
      {"an offset far outside", {0xEE, 0x00, 0x04}, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CqxMevImage image{qx::ByteArray(c.image)};
    for (int validate : {0, 1}) {
      QX_EXPECT_MEV_THROW(CqxUpOneDimBlock(CqxBlockID(12), image, c.offset, layout.get(), validate),
                          "Block Zones ( absolute blkID 12 ) reaches past the end of the image at "
                          "offset " +
                              std::to_string(c.offset));
    }
  }
  // The control: the same block that ends at the image's end reads.
  const CqxMevImage image{qx::ByteArray({0xEE, 0x00, 0x04, 0x02, 1, 2, 3, 4, 5, 6, 7, 8})};
  EXPECT_EQ(CqxUpOneDimBlock(CqxBlockID(12), image, 1, layout.get(), 0).GetBlockSize(), 11u);
}

TEST(UpOneDimBlockTest, RefusesATwoDimensionalLayout) {
  const CqxTwoDimBlockLayout layout(12, nullptr, TwoDimNoCs1x1, UnitByte, 1, 3, 1, "Zones", 0);
  for (int validate : {0, 1}) {
    QX_EXPECT_MEV_THROW(Read({0x00, 0x01, 0x01, 0x00}, &layout, validate),
                        "Block Zones. Dimension in image does not match with one in layout");
  }
}

TEST(UpOneDimBlockTest, DamagedBytesGiveAnErrorNeverACrash) {
  for (const qx_test::OneDimCase& c : qx_test::OneDimByteCases()) {
    SCOPED_TRACE(c.name);
    for (int validate : {0, 1}) qx_test::ExpectSingleFlipsGiveErrors<CqxUpOneDimBlock>(c, validate);
  }
}

// Every one-dimensional format in both units, with 0, 1, a few and 255
// entries of every field kind: the values come back, and the packed and the
// unpacked block agree on size and number of fields.
TEST(UpOneDimBlockTest, RoundTripsEveryFormatInBothUnits) {
  std::mt19937 rng(20260);
  const CqxLayoutOptions options(0);
  for (int format = OneDimNoCs1; format <= OneDimBothCs2; ++format) {
    for (UnitType unit : {UnitByte, UnitBit}) {
      const bool twoByteSize = format % 2 == 1;
      // Two-byte size fields carry sizes above 255; bit sizes are no
      // multiple of 8.
      const uint16_t size = unit == UnitByte ? (twoByteSize ? 260 : 5)
                                             : (twoByteSize ? 300 : qx_test::kRichEntryBits);
      const CqxOneDimBlockLayout layout(12, qx_test::MakeRichEntryLayout(),
                                        static_cast<BlockFmt>(format), unit, 1, size, "Zones", 0);
      for (size_t count : {size_t{0}, size_t{1}, size_t{2 + rng() % 20}, size_t{255}}) {
        SCOPED_TRACE(::testing::Message()
                     << "format " << format << ", unit " << unit << ", " << count << " entries");
        auto* entries = new CqxPkEntryList;
        for (size_t i = 0; i < count; ++i) entries->AddTail(qx_test::MakeRandomRichEntry(rng));
        const CqxPkOneDimBlock packed(CqxBlockID(12), new CqxPkEntryDescription(size), entries,
                                      "Zones");
        // Room for the header and total checksum that even an empty block
        // gets.
        CqxMevImage scratch(packed.GetBlockSize(&layout) + 8);
        uint32_t end = 0;
        ASSERT_EQ(packed.WriteToImage(scratch, end, options, &layout), 1);
        if (count != 0) {
          EXPECT_EQ(end, packed.GetBlockSize(&layout));
        }
        // The image ends where the block does.
        const CqxMevImage image{qx::ByteArray(qx_test::Bytes(scratch, 0, end))};

        const CqxUpOneDimBlock unpacked(CqxBlockID(12), image, 0, &layout, 1);
        EXPECT_EQ(unpacked.GetBlockSize(), packed.GetBlockSize(&layout));
        EXPECT_EQ(unpacked.GetNumberOfFields(), packed.GetNumberOfFields(&layout));
        ASSERT_EQ(unpacked.GetUnpackedEntryList()->GetCount(), count);
        auto want = entries->begin();
        for (const CqxUpEntry* entry : *unpacked.GetUnpackedEntryList()) {
          qx_test::ExpectSameValues(**want, *entry);
          ++want;
        }
      }
    }
  }
}

}  // namespace
