#include "fuzz/image_oracle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qx/blocks/pk_two_dim_block.h"
#include "qx/drivers/mev_pk.h"
#include "qx/image/mev_exception.h"
#include "tests/support/codeplug_fixtures.h"

namespace {

using qx_fuzz::CheckPackedImage;
using qx_fuzz::ExpectedDatabase;
using qx_fuzz::PackedImage;
using qx_fuzz::ReadOnlyForm;
using qx_test::MakeEntry;
using qx_test::MakeEntryLayout;
using qx_test::MakeLayout;
using qx_test::PackedDatabase;
using qx_test::Region;

constexpr uint32_t kCpROStart = 0x1000;
// The last byte of the fixture's image.
constexpr uint32_t kRwChecksumAt = 50;

// A placeholder read-only region (bytes 0-2), 2-byte vectors, a variable
// vector block and a read-write checksum, with three blocks:
//   11..17  id 2, one-dimensional, entry checksums: 40 01 02 11 cs 22 cs
//   18..29  id 5, lists of one length (2 items of 1 byte), 2-byte outer size
//           field, total checksum: 85 00 02 02 00 01 02 33 00 44 55 cs
//   32..35  id 9, fixed at 0x1020: 00 01 01 66 (bytes 30-31 are a gap)
//   36..40  type control block (ids 2, 5, 9: control bytes 24 02)
//   41..49  vector block (3 vectors), 50 read-write checksum
class ImageOracleTest : public ::testing::Test {
 protected:
  ImageOracleTest()
      : layout_(MakeLayout(
            CqxConfigLayout("03.00", 0, 1, 1), nullptr,
            Region(kCpROStart + 3, 0xFFFF, 0,
                   {new CqxOneDimBlockLayout(2, MakeEntryLayout({{1, 0, 7, 8}}), OneDimIndivCs1,
                                             UnitByte, 1, 1, "Channels", 0),
                    new CqxTwoDimBlockLayout(5, MakeEntryLayout({{1, 0, 7, 8}}), TwoDimTotalCs2x1,
                                             UnitByte, 1, 2, 1, "Scan", 0),
                    new CqxOneDimBlockLayout(9, MakeEntryLayout({{1, 0, 7, 8}}), OneDimNoCs1,
                                             UnitByte, 0, 1, "Fixed", kCpROStart + 0x20)}))) {
    auto* channels = new CqxPkEntryList;
    channels->AddTail(MakeEntry({{1, 0x11}}));
    channels->AddTail(MakeEntry({{1, 0x22}}));
    db_.Add(
        new CqxPkOneDimBlock(CqxBlockID(2), new CqxPkEntryDescription(1), channels, "Channels"));
    auto* lists = new CqxPkEntryListArray;
    lists->Add(new CqxPkEntryList);
    lists->GetAt(0)->AddTail(MakeEntry({{1, 0x33}}));
    lists->Add(new CqxPkEntryList);
    lists->GetAt(1)->AddTail(MakeEntry({{1, 0x44}}));
    lists->GetAt(1)->AddTail(MakeEntry({{1, 0x55}}));
    db_.Add(new CqxPkTwoDimBlock(CqxBlockID(5), lists, new CqxPkEntryDescription(2),
                                 new CqxPkEntryDescription(1), "Scan"));
    auto* fixed = new CqxPkEntryList;
    fixed->AddTail(MakeEntry({{1, 0x66}}));
    db_.Add(new CqxPkOneDimBlock(CqxBlockID(9), new CqxPkEntryDescription(1), fixed, "Fixed"));

    expected_[2].sizeFieldValue = 1;
    expected_[2].entries = {{{1, 0x11}}, {{1, 0x22}}};
    expected_[5].sizeFieldValue = 1;
    expected_[5].lists = {{{{1, 0x33}}}, {{{1, 0x44}}, {{1, 0x55}}}};
    expected_[9].sizeFieldValue = 1;
    expected_[9].entries = {{{1, 0x66}}};
  }

  // Packs into an image of room bytes; returns GetSize.
  uint32_t Pack(std::unique_ptr<CqxMevImage>& image, uint32_t room = 0) {
    const CqxMevPkCp packer(db_.Map());
    const uint32_t size = packer.GetSize(layout_.get(), kCpROStart, CqxCpLayout::UsePackCpDb);
    image = std::make_unique<CqxMevImage>(size + room);
    packer.FillImage(layout_.get(), image.get(), kCpROStart, nullptr, 0, 0, 0);
    return size;
  }

  std::string Check(const CqxMevImage& image, uint32_t reportedSize) const {
    PackedImage packed;
    packed.image = &image;
    packed.layout = layout_.get();
    packed.database = &expected_;
    packed.cpROStart = kCpROStart;
    packed.form = ReadOnlyForm::kPlaceholder;
    packed.reportedSize = reportedSize;
    return CheckPackedImage(packed);
  }

  std::unique_ptr<CqxCpLayout> layout_;
  PackedDatabase db_;
  ExpectedDatabase expected_;
};

TEST_F(ImageOracleTest, SoundImagePasses) {
  std::unique_ptr<CqxMevImage> image;
  const uint32_t size = Pack(image);
  ASSERT_EQ(image->GetSize(), 51u);
  EXPECT_EQ(Check(*image, size), "");
  // Zeros past the image's end are fine too.
  std::unique_ptr<CqxMevImage> roomy;
  Pack(roomy, 100);
  EXPECT_EQ(Check(*roomy, size), "");
}

// Each row alters the sound image at one place; the oracle must name a fault
// there. The original bytes are checked first, so that a row cannot drift
// off the structure it means.
TEST_F(ImageOracleTest, CatchesEveryAlteredStructure) {
  struct Case {
    const char* what;
    uint32_t offset;
    std::vector<uint8_t> original;
    std::vector<uint8_t> altered;
    const char* fault;
  };
  const Case cases[] = {
      {"placeholder checksum", 2, {}, {}, "placeholder checksum"},
      {"configuration record", 3, {0x06}, {0x07}, "configuration record"},
      {"region size", 5, {0x00, 0x2F}, {0x00, 0x2E}, "region size"},
      {"type control address", 8, {0x24}, {0x25}, "type control block address"},
      {"entry count", 13, {0x02}, {0x01}, "entry count"},
      {"entry value", 14, {0x11}, {0x12}, "field 1 at bit 112 is 18, expected 17"},
      {"entry checksum", 15, {}, {}, "entry checksum"},
      // A list of one length longer than its size field can say, stored
      // saturated: the outer size field no longer gives the list's size.
      {"outer size saturated", 19, {0x00, 0x02}, {0xFF, 0xFF}, "size field"},
      {"lists said to carry their own counts", 19, {0x00, 0x02}, {0x00, 0x00}, "size field"},
      {"items per list", 24, {0x02}, {0x03}, "items per list"},
      {"total checksum", 29, {}, {}, "total checksum"},
      {"a byte in the gap before a fixed block", 30, {0x00}, {0x01}, "belongs to no block"},
      {"fixed block moved",
       32,
       {0x00, 0x01, 0x01, 0x66, 0x00},
       {0x00, 0x00, 0x01, 0x01, 0x66},
       "size field"},
      {"type control bit", 38, {0x24}, {0x26}, "type control byte"},
      {"type control bit of the fixed block", 39, {0x02}, {0x00}, "type control byte"},
      {"vector", 44, {0x0B}, {0x0C}, "vector"},
      {"vector block checksum", 49, {}, {}, "vector block checksum"},
      {"read-write checksum", kRwChecksumAt, {}, {}, "read-write checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<CqxMevImage> image;
    const uint32_t size = Pack(image);
    std::vector<uint8_t> altered = c.altered;
    if (altered.empty()) {
      uint8_t byte = 0;
      image->GetByte(c.offset, byte);
      altered = {static_cast<uint8_t>(byte ^ 0x5A)};
    }
    for (size_t i = 0; i < c.original.size(); ++i) {
      uint8_t byte = 0;
      image->GetByte(static_cast<uint32_t>(c.offset + i), byte);
      ASSERT_EQ(byte, c.original[i]) << "at " << c.offset + i;
    }
    for (size_t i = 0; i < altered.size(); ++i) {
      image->SetAt(static_cast<uint32_t>(c.offset + i), altered[i]);
    }
    // The read-write checksum made good again, so that each fault is found
    // by the check meant for it.
    if (c.offset != kRwChecksumAt) {
      uint8_t checksum = 0;
      ASSERT_TRUE(image->GetChecksum(3, kRwChecksumAt - 3, checksum));
      image->SetAt(kRwChecksumAt, checksum);
    }
    EXPECT_NE(Check(*image, size).find(c.fault), std::string::npos) << Check(*image, size);
  }
}

TEST_F(ImageOracleTest, CatchesAShortReportedSize) {
  std::unique_ptr<CqxMevImage> image;
  const uint32_t size = Pack(image);
  EXPECT_NE(Check(*image, size - 1).find("GetSize reported"), std::string::npos);
}

TEST_F(ImageOracleTest, CatchesADatabaseThatDiffers) {
  std::unique_ptr<CqxMevImage> image;
  const uint32_t size = Pack(image);
  expected_[5].lists.emplace_back();
  EXPECT_NE(Check(*image, size).find("list count"), std::string::npos);
  expected_[5].lists.pop_back();
  expected_[5].lists[1][0][1] = 0x45;
  EXPECT_NE(Check(*image, size).find("field 1 at bit 216 is 68, expected 69"), std::string::npos)
      << Check(*image, size);
  expected_[5].lists[1][0][1] = 0x44;
  expected_.erase(9);  // not in the database: its bit and vector are wrong
  EXPECT_NE(Check(*image, size), "");
}

// A list of one length of 255 items of 300 bytes (76,500 bytes) has no
// outer size field that can hold its size: the packer must refuse the block,
// or else the oracle must find the field wrong.
TEST_F(ImageOracleTest, ListTooLongForItsSizeFieldIsRefusedOrCaught) {
  auto layout =
      MakeLayout(CqxConfigLayout("03.00", 1, 1, 1), nullptr,
                 Region(kCpROStart + 3, 0xFFFFF, 0,
                        {new CqxTwoDimBlockLayout(3, MakeEntryLayout({{1, 0, 7, 8}}), TwoDimNoCs2x2,
                                                  UnitByte, 1, 255, 300, "Long", 0)}));
  const auto* blockLayout =
      dynamic_cast<const CqxTwoDimBlockLayout*>(layout->GetBlockLayout(uint16_t{3}));
  ASSERT_NE(blockLayout, nullptr);
  auto* lists = new CqxPkEntryListArray;
  lists->Add(new CqxPkEntryList);
  lists->GetAt(0)->AddTail(MakeEntry({{1, 7}}));
  PackedDatabase db;
  db.Add(new CqxPkTwoDimBlock(CqxBlockID(3), lists,
                              new CqxPkEntryDescription(blockLayout->GetMaxListSizeInBytes()),
                              new CqxPkEntryDescription(300), "Long"));
  ExpectedDatabase expected;
  expected[3].sizeFieldValue = 300;
  expected[3].lists = {{{{1, 7}}}};

  const CqxMevPkCp packer(db.Map());
  const uint32_t size = packer.GetSize(layout.get(), kCpROStart, CqxCpLayout::UsePackCpDb);
  CqxMevImage image(size);
  try {
    packer.FillImage(layout.get(), &image, kCpROStart, nullptr, 0, 0, 0);
  } catch (CqxMevException* e) {
    e->Delete();
    return;  // refused: sound
  }
  PackedImage packed;
  packed.image = &image;
  packed.layout = layout.get();
  packed.database = &expected;
  packed.cpROStart = kCpROStart;
  packed.form = ReadOnlyForm::kPlaceholder;
  packed.reportedSize = size;
  EXPECT_NE(CheckPackedImage(packed).find("size field at 18 is 65535, expected 76500"),
            std::string::npos)
      << CheckPackedImage(packed);
}

}  // namespace
