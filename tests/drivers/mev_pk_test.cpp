#include "qx/drivers/mev_pk.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qx/blocks/pk_one_dim_block.h"
#include "qx/blocks/pk_two_dim_block.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/layout/blk_space.h"
#include "qx/layout/block_fmt.h"
#include "qx/records/config_layout.h"
#include "tests/support/codeplug_fixtures.h"
#include "tests/support/exception_matchers.h"
#include "tests/support/recording_host.h"

namespace {

using qx_test::AllBytes;
using qx_test::AppendChecksum;
using qx_test::ByteBlock;
using qx_test::ByteBlockBytes;
using qx_test::ByteBlockLayout;
using qx_test::Bytes;
using qx_test::ChecksumOf;
using qx_test::MakeLayout;
using qx_test::PackedDatabase;
using qx_test::ReadNumber;
using qx_test::Region;
using qx_test::Values;

const char kPackingFailed[] = "CpDbToImage pass of packing failed";
constexpr uint32_t kCpROStart = 0x1000;
// 2-byte vectors, variable vector block, read-write checksum.
const CqxConfigLayout kVariable("03.00", 0, 1, 1);
// 2-byte vectors, fixed vector block, no read-write checksum.
const CqxConfigLayout kFixedNoCs("03.00", 0, 0, 0);

// A read-write region from just after the placeholder read-only region.
CqxRegionLayout* ReadWrite(std::initializer_list<CqxBlockLayout*> blocks, int save = 0) {
  return Region(kCpROStart + 3, 0xFFFF, 0, blocks, save);
}

// The packer's input of the worked example: one block, id 3, of 10 bytes.
struct WorkedExample {
  WorkedExample()
      : layout(MakeLayout(kVariable, nullptr, ReadWrite({ByteBlockLayout(3, "Zone")}))) {
    db.Add(ByteBlock(3, "Zone", Values(0xA1, 7)));
  }
  std::unique_ptr<CqxCpLayout> layout;
  PackedDatabase db;
};

// The 31 bytes of the worked example, built field by field.
std::vector<uint8_t> WorkedImage() {
  std::vector<uint8_t> image = {0x00, 0x03};
  AppendChecksum(image);
  const std::vector<uint8_t> rw = {0x06, 0x00, 0x00, 0x1B, 0x10, 0x15, 0x10, 0x19};
  image.insert(image.end(), rw.begin(), rw.end());
  const std::vector<uint8_t> block = ByteBlockBytes(Values(0xA1, 7));
  image.insert(image.end(), block.begin(), block.end());
  std::vector<uint8_t> typeControl = {0x00, 0x04, 0x08};
  AppendChecksum(typeControl);
  std::vector<uint8_t> vectors = {0x00, 0x01, 0x10, 0x0B};
  AppendChecksum(vectors);
  image.insert(image.end(), typeControl.begin(), typeControl.end());
  image.insert(image.end(), vectors.begin(), vectors.end());
  image.push_back(ChecksumOf(std::vector<uint8_t>(image.begin() + 3, image.end())));
  return image;
}

// Packs into an image of packer.GetSize bytes; the image is empty when
// packing throws (the failure is reported).
std::vector<uint8_t> Pack(const CqxMevPk& packer, const CqxCpLayout& layout,
                          uint32_t cpROStart = kCpROStart) {
  CqxMevImage image(packer.GetSize(&layout, cpROStart, CqxCpLayout::UsePackCpDb));
  try {
    EXPECT_EQ(packer.FillImage(&layout, &image, cpROStart, nullptr, 0, 0, 0), 1);
  } catch (CqxMevException* e) {
    ADD_FAILURE() << "packing threw " << e->GetMessage();
    e->Delete();
    return {};
  }
  return AllBytes(image);
}

TEST(MevPkTest, WorkedExampleByteForByte) {
  qx_test::RecordingHost host;
  const WorkedExample example;
  const CqxMevPkCp packer(example.db.Map());
  EXPECT_EQ(packer.GetSize(example.layout.get(), kCpROStart, CqxCpLayout::UsePackCpDb), 31u);
  EXPECT_EQ(Pack(packer, *example.layout), WorkedImage());
  EXPECT_TRUE(host.messages.empty());
}

TEST(MevPkTest, TruncatedImagesFailAndLargerOnesSucceed) {
  qx_test::RecordingHost host;
  const WorkedExample example;
  const CqxMevPkCp packer(example.db.Map());
  const std::vector<uint8_t> expected = WorkedImage();
  for (uint32_t size = 0; size <= 40; ++size) {
    SCOPED_TRACE(::testing::Message() << "image size " << size);
    CqxMevImage image(size);
    if (size < 31) {
      // Placeholder and header records, then the block, then the trailing
      // records and the checksum.
      const std::string message =
          size >= 11 && size < 21 ? "Failed to pack block Zone" : kPackingFailed;
      QX_EXPECT_MEV_THROW(
          packer.FillImage(example.layout.get(), &image, kCpROStart, nullptr, 0, 0, 0), message);
    } else {
      ASSERT_EQ(packer.FillImage(example.layout.get(), &image, kCpROStart, nullptr, 0, 0, 0), 1);
      EXPECT_EQ(Bytes(image, 0, 31), expected);
      EXPECT_EQ(Bytes(image, 31, size - 31), std::vector<uint8_t>(size - 31, 0));
    }
    EXPECT_EQ(host.cursorDepth, 0);
  }
}

// A read-only region of 32 bytes with a 5-byte block (id 1) and the worked
// example's read-write block (id 3).
struct TwoRegions {
  TwoRegions()
      : layout(MakeLayout(kVariable,
                          Region(kCpROStart, kCpROStart + 0x1F, 1, {ByteBlockLayout(1, "Serial")}),
                          Region(kCpROStart + 0x20, 0xFFFF, 0, {ByteBlockLayout(3, "Zone")}))) {
    db.Add(ByteBlock(1, "Serial", Values(0x51, 2)));
    db.Add(ByteBlock(3, "Zone", Values(0xA1, 7)));
  }
  std::unique_ptr<CqxCpLayout> layout;
  PackedDatabase db;
};

TEST(MevPkTest, FullReadOnlyRegion) {
  const TwoRegions cp;
  std::vector<uint8_t> expected = {0x00, 0x20};
  const std::vector<uint8_t> serial = ByteBlockBytes(Values(0x51, 2));
  expected.insert(expected.end(), serial.begin(), serial.end());
  expected.resize(31, 0);  // bytes no block occupies
  AppendChecksum(expected);
  // The read-write region at S = 32, whatever the read-only blocks use.
  const std::vector<uint8_t> header = {0x06, 0x00, 0x00, 0x1D, 0x10, 0x32, 0x10, 0x36};
  expected.insert(expected.end(), header.begin(), header.end());
  const std::vector<uint8_t> zone = ByteBlockBytes(Values(0xA1, 7));
  expected.insert(expected.end(), zone.begin(), zone.end());
  std::vector<uint8_t> typeControl = {0x00, 0x04, 0x0A};
  AppendChecksum(typeControl);
  std::vector<uint8_t> vectors = {0x00, 0x02, 0x10, 0x02, 0x10, 0x28};
  AppendChecksum(vectors);
  expected.insert(expected.end(), typeControl.begin(), typeControl.end());
  expected.insert(expected.end(), vectors.begin(), vectors.end());
  expected.push_back(ChecksumOf(std::vector<uint8_t>(expected.begin() + 32, expected.end())));
  ASSERT_EQ(expected.size(), 62u);

  EXPECT_EQ(Pack(CqxMevPk(cp.db.Map()), *cp.layout), expected);
  // With a read-only region layout the placeholder packer writes it whole.
  EXPECT_EQ(Pack(CqxMevPkCp(cp.db.Map()), *cp.layout), expected);
}

TEST(MevPkTest, ExportImageHasNoReadOnlyRegion) {
  const TwoRegions cp;
  const CqxMevPkExp packer(cp.db.Map());
  // Sized with the layout's whole read-only region (32 bytes) although none
  // is written, and with a vector block for both blocks of the layout, while
  // only the read-write one is written: larger than needed, never smaller.
  EXPECT_EQ(packer.GetSize(cp.layout.get(), kCpROStart, CqxCpLayout::UsePackCpDb), 62u);
  std::vector<uint8_t> expected = {0x06, 0x00, 0x00, 0x1B, 0x10, 0x12, 0x10, 0x16};
  const std::vector<uint8_t> zone = ByteBlockBytes(Values(0xA1, 7));
  expected.insert(expected.end(), zone.begin(), zone.end());
  // The read-only block of the map is neither marked nor given a vector.
  std::vector<uint8_t> typeControl = {0x00, 0x04, 0x08};
  AppendChecksum(typeControl);
  std::vector<uint8_t> vectors = {0x00, 0x01, 0x10, 0x08};
  AppendChecksum(vectors);
  expected.insert(expected.end(), typeControl.begin(), typeControl.end());
  expected.insert(expected.end(), vectors.begin(), vectors.end());
  AppendChecksum(expected);
  expected.resize(62, 0);
  EXPECT_EQ(Pack(packer, *cp.layout), expected);
}

TEST(MevPkTest, ReadOnlyRegionFailures) {
  qx_test::RecordingHost host;
  const struct {
    const char* name;
    uint32_t regionEnd;  // the read-only region runs from kCpROStart
    int withLayout;      // 0: the layout has no read-only region
    size_t serialEntries;
    uint32_t imageSize;
  } cases[] = {
      {"checksum beyond the image", kCpROStart + 0x1F, 1, 2, 20},
      {"blocks run into the checksum byte", kCpROStart + 0x07, 1, 6, 100},
      {"region too small for its size and checksum", kCpROStart + 0x01, 1, 0, 100},
      {"region size beyond two bytes", kCpROStart + 0x10000, 1, 0, 0x10100},
      {"no read-only region layout", 0, 0, 0, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PackedDatabase db;
    CqxRegionLayout* readOnly = nullptr;
    if (c.withLayout) {
      readOnly = Region(kCpROStart, c.regionEnd, 1, {ByteBlockLayout(1, "Serial")});
      if (c.serialEntries > 0) db.Add(ByteBlock(1, "Serial", Values(1, c.serialEntries)));
    }
    const auto layout = MakeLayout(kVariable, readOnly, Region(0x2000, 0xFFFF, 0, {}));
    CqxMevImage image(c.imageSize);
    QX_EXPECT_MEV_THROW(
        CqxMevPk(db.Map()).FillImage(layout.get(), &image, kCpROStart, nullptr, 0, 0, 0),
        kPackingFailed);
    EXPECT_EQ(host.cursorDepth, 0);
  }
  // A block that ends exactly before the checksum byte fits: 7 bytes from 2.
  PackedDatabase db;
  db.Add(ByteBlock(1, "Serial", Values(1, 4)));
  const auto layout = MakeLayout(
      kVariable, Region(kCpROStart, kCpROStart + 0x09, 1, {ByteBlockLayout(1, "Serial")}), nullptr);
  const std::vector<uint8_t> image = Pack(CqxMevPk(db.Map()), *layout);
  ASSERT_GE(image.size(), 10u);
  EXPECT_EQ(image[9], ChecksumOf(std::vector<uint8_t>(image.begin(), image.begin() + 9)));
}

TEST(MevPkTest, FailuresThrowTheirMessagesWithCodeZero) {
  qx_test::RecordingHost host;
  const WorkedExample example;
  const CqxMevPkCp packer(example.db.Map());
  CqxMevImage image(64);
  QX_EXPECT_MEV_THROW(packer.FillImage(nullptr, &image, kCpROStart, nullptr, 0, 0, 0),
                      kPackingFailed);
  QX_EXPECT_MEV_THROW(packer.FillImage(example.layout.get(), nullptr, kCpROStart, nullptr, 0, 0, 0),
                      kPackingFailed);
  QX_EXPECT_MEV_THROW(
      CqxMevPkCp(nullptr).FillImage(example.layout.get(), &image, kCpROStart, nullptr, 0, 0, 0),
      kPackingFailed);
  EXPECT_EQ(image.GetBytesArray()[0], 0);
  EXPECT_EQ(host.cursorDepth, 0);
  EXPECT_GT(host.cursorBegun, 0);
  try {
    packer.FillImage(nullptr, &image, kCpROStart, nullptr, 0, 0, 0);
    ADD_FAILURE() << "no exception";
  } catch (CqxMevException* e) {
    EXPECT_EQ(e->GetCode(), 0u);
    e->Delete();
  }

  struct Case {
    const char* name;
    CqxPkOneDimBlock* block;
    std::string message;
  };
  // Over the worked example's layout, with block id 3 replaced.
  const Case cases[] = {
      {"no component data", ByteBlock(3, "Zone", {}),
       "Block Zone has no component data. It should be not be in the pack blocks list."},
      // The size field value exceeds the layout's max entry size of 1.
      {"the block's own write fails",
       new CqxPkOneDimBlock(CqxBlockID(3), new CqxPkEntryDescription(2), qx_test::MakeEntries(1),
                            "Zone"),
       "Failed to pack block Zone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackedDatabase db;
    db.Add(c.block);
    CqxMevImage big(64);
    QX_EXPECT_MEV_THROW(
        CqxMevPkCp(db.Map()).FillImage(example.layout.get(), &big, kCpROStart, nullptr, 0, 0, 0),
        c.message);
    EXPECT_EQ(host.cursorDepth, 0);
  }
}

TEST(MevPkTest, TooManyVectorsFailTheVectorBlock) {
  // A fixed vector block with 2-byte vectors takes at most 1600 vectors;
  // id 1600 needs 1601 slots, while its type control block is allowed.
  qx_test::RecordingHost host;
  const auto layout = MakeLayout(kFixedNoCs, nullptr, ReadWrite({ByteBlockLayout(1600, "Far")}));
  PackedDatabase db;
  db.Add(ByteBlock(1600, "Far", Values(1, 1)));
  CqxMevImage image(8000);
  QX_EXPECT_MEV_THROW(
      CqxMevPkCp(db.Map()).FillImage(layout.get(), &image, kCpROStart, nullptr, 0, 7, 0),
      "Vector block packing failed");
  // Block, type control block and vector block: three steps all the same.
  EXPECT_EQ(host.progress.size(), 3u);
  EXPECT_EQ(host.cursorDepth, 0);
}

TEST(MevPkTest, ABlockListedTwiceFailsAVariableVectorBlock) {
  // Both regions list id 3: it is written twice but marked once.
  qx_test::RecordingHost host;
  const auto make = [](const CqxConfigLayout& config) {
    return MakeLayout(config,
                      Region(kCpROStart, kCpROStart + 0x1F, 1, {ByteBlockLayout(3, "Zone")}),
                      Region(kCpROStart + 0x20, 0xFFFF, 0, {ByteBlockLayout(3, "Zone")}));
  };
  PackedDatabase db;
  db.Add(ByteBlock(3, "Zone", Values(0xA1, 7)));
  CqxMevImage image(200);
  QX_EXPECT_MEV_THROW(
      CqxMevPk(db.Map()).FillImage(make(kVariable).get(), &image, kCpROStart, nullptr, 0, 0, 0),
      "Vector block packing failed");
  // A fixed vector block keeps one slot per id: the later copy's.
  ASSERT_EQ(
      CqxMevPk(db.Map()).FillImage(make(kFixedNoCs).get(), &image, kCpROStart, nullptr, 0, 0, 0),
      1);
  const uint32_t vectorBlock = ReadNumber(image, 32 + 6, 2) - kCpROStart;
  EXPECT_EQ(ReadNumber(image, vectorBlock, 2), 4u);
  EXPECT_EQ(ReadNumber(image, vectorBlock + 2 + 6, 2), kCpROStart + 40);
}

TEST(MevPkTest, AddressesThatDoNotFitTheirVectorsFail) {
  // With 2-byte vectors, cpROStart 0xFFF0 puts the type control block above
  // 0xFFFF: its address would be stored cut short.
  qx_test::RecordingHost host;
  const auto layout =
      MakeLayout(kVariable, nullptr, Region(0xFFF3, 0xFFFF, 0, {ByteBlockLayout(3, "Zone")}));
  PackedDatabase db;
  db.Add(ByteBlock(3, "Zone", Values(0xA1, 7)));
  const CqxMevPkCp packer(db.Map());
  CqxMevImage image(packer.GetSize(layout.get(), 0xFFF0, CqxCpLayout::UsePackCpDb));
  QX_EXPECT_MEV_THROW(packer.FillImage(layout.get(), &image, 0xFFF0, nullptr, 0, 0, 0),
                      kPackingFailed);
  // The same with 4-byte vectors fits.
  const CqxConfigLayout wide("03.00", 1, 1, 1);
  const auto wideLayout =
      MakeLayout(wide, nullptr, Region(0xFFF3, 0xFFFF, 0, {ByteBlockLayout(3, "Zone")}));
  const std::vector<uint8_t> packed = Pack(packer, *wideLayout, 0xFFF0);
  ASSERT_GT(packed.size(), 0u);
  const CqxMevImage read{qx::ByteArray(packed)};
  EXPECT_EQ(ReadNumber(read, 3 + 2 + 4, 4), 0xFFF0u + 3 + 14 + 10);
}

TEST(MevPkTest, ProgressMessagesAndWaitCursor) {
  qx_test::RecordingHost host;
  // Two blocks in the layout, one of them packed.
  const auto layout = MakeLayout(
      kVariable, nullptr, ReadWrite({ByteBlockLayout(3, "Zone"), ByteBlockLayout(4, "Spare")}));
  PackedDatabase db;
  db.Add(ByteBlock(3, "Zone", Values(0xA1, 7)));
  const CqxMevPkCp packer(db.Map());
  CqxMevImage image(64);
  ASSERT_EQ(packer.FillImage(layout.get(), &image, kCpROStart, nullptr, 100, 101, 102), 1);
  using P = qx_test::RecordingHost::Progress;
  const std::vector<P> expected = {
      {100, 28589, 4}, {101, 0, 0}, {101, 0, 0}, {101, 0, 0}, {102, 0, 0}};
  EXPECT_EQ(host.progress, expected);
  EXPECT_EQ(host.cursorDepth, 0);
  EXPECT_GE(host.cursorRestored, 5);

  // A message id of 0 suppresses that message only.
  host.progress.clear();
  ASSERT_EQ(packer.FillImage(layout.get(), &image, kCpROStart, nullptr, 0, 101, 102), 1);
  EXPECT_EQ(host.progress, (std::vector<P>{{101, 0, 0}, {101, 0, 0}, {101, 0, 0}, {102, 0, 0}}));

  // A failure sends no end message and still balances the cursor.
  host.progress.clear();
  CqxMevImage small(25);
  QX_EXPECT_MEV_THROW(packer.FillImage(layout.get(), &small, kCpROStart, nullptr, 100, 101, 102),
                      kPackingFailed);
  // The vector block does not fit: block, type control block and vector
  // block steps are sent all the same.
  EXPECT_EQ(host.progress,
            (std::vector<P>{{100, 28589, 4}, {101, 0, 0}, {101, 0, 0}, {101, 0, 0}}));
  EXPECT_EQ(host.cursorDepth, 0);
}

TEST(MevPkTest, FixedAndSkippedBlocks) {
  // Block A (id 1, 10 bytes) is written at 11..20, so a block after it
  // starts at address 0x1015 unless it is fixed elsewhere. Block B (id 2, 5
  // bytes) may be fixed; block C (id 3, 4 bytes) follows.
  qx_test::RecordingHost host;
  const struct {
    const char* name;
    uint32_t fixedAt;  // B's start address, 0: not fixed
    bool packB;
    uint32_t offsetOfB;  // 0: B is not written
    uint32_t offsetOfC;
    const char* message;
  } cases[] = {
      {"control: one after another", 0, true, 21, 26, nullptr},
      {"fixed exactly at the next byte", 0x1015, true, 21, 26, nullptr},
      {"fixed further on", 0x1018, true, 24, 29, nullptr},
      {"skipped fixed block still moves the offset", 0x1018, false, 0, 24, nullptr},
      {"skipped block leaves no hole", 0, false, 0, 21, nullptr},
      {"fixed one byte too low", 0x1014, true, 0, 0,
       "Block B is a fixed block. But the previous \t\t\t\t\t\t\t  block has occupied its space"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout =
        MakeLayout(kVariable, nullptr,
                   ReadWrite({ByteBlockLayout(1, "A"), ByteBlockLayout(2, "B", c.fixedAt),
                              ByteBlockLayout(3, "C")}));
    PackedDatabase db;
    db.Add(ByteBlock(1, "A", Values(0x10, 7)));
    if (c.packB) db.Add(ByteBlock(2, "B", Values(0x20, 2)));
    db.Add(ByteBlock(3, "C", Values(0x30, 1)));
    const CqxMevPkCp packer(db.Map());
    CqxMevImage image(qx_test::Filled(80, 0xEE));
    if (c.message != nullptr) {
      QX_EXPECT_MEV_THROW(packer.FillImage(layout.get(), &image, kCpROStart, nullptr, 0, 0, 0),
                          c.message);
      // Block A was written before the failure.
      EXPECT_EQ(Bytes(image, 11, 10), ByteBlockBytes(Values(0x10, 7)));
      continue;
    }
    ASSERT_EQ(packer.FillImage(layout.get(), &image, kCpROStart, nullptr, 0, 0, 0), 1);
    EXPECT_EQ(Bytes(image, 11, 10), ByteBlockBytes(Values(0x10, 7)));
    if (c.offsetOfB != 0) {
      EXPECT_EQ(Bytes(image, c.offsetOfB, 5), ByteBlockBytes(Values(0x20, 2)));
      // Skipped bytes keep what the image held.
      EXPECT_EQ(Bytes(image, 21, c.offsetOfB - 21), std::vector<uint8_t>(c.offsetOfB - 21, 0xEE));
    }
    EXPECT_EQ(Bytes(image, c.offsetOfC, 4), ByteBlockBytes(Values(0x30, 1)));
    // The type control block follows C, and its address slot says so.
    EXPECT_EQ(ReadNumber(image, 7, 2), kCpROStart + c.offsetOfC + 4);
  }
}

// The vector block's count and vectors, found through the address slot of
// an image of the placeholder packer.
std::vector<uint32_t> Vectors(const std::vector<uint8_t>& bytes, uint8_t vectorSize = 2) {
  CqxMevImage image{qx::ByteArray(bytes)};
  const uint32_t at = ReadNumber(image, 3 + 2 + 2 * vectorSize, vectorSize) - kCpROStart;
  const uint32_t count = ReadNumber(image, at, 2);
  std::vector<uint32_t> vectors;
  for (uint32_t i = 0; i < count; ++i) {
    vectors.push_back(ReadNumber(image, at + 2 + i * vectorSize, vectorSize));
  }
  return vectors;
}

TEST(MevPkTest, VectorBlockSlots) {
  // The region lists id 5 before id 2; block 5 is at 11, block 2 at 15.
  const auto make = [](const CqxConfigLayout& config) {
    return MakeLayout(config, nullptr,
                      ReadWrite({ByteBlockLayout(5, "Five"), ByteBlockLayout(2, "Two")}));
  };
  PackedDatabase db;
  db.Add(ByteBlock(5, "Five", Values(5, 1)));
  db.Add(ByteBlock(2, "Two", Values(2, 1)));
  const CqxMevPkCp packer(db.Map());
  EXPECT_EQ(Vectors(Pack(packer, *make(kFixedNoCs))),
            (std::vector<uint32_t>{0, 0, 0x100F, 0, 0, 0x100B}));
  EXPECT_EQ(Vectors(Pack(packer, *make(kVariable))), (std::vector<uint32_t>{0x100F, 0x100B}));

  // A fixed vector block with no block written is empty.
  const PackedDatabase none;
  const std::vector<uint8_t> empty = Pack(CqxMevPkCp(none.Map()), *make(kFixedNoCs));
  ASSERT_GE(empty.size(), 18u);
  // Header, type control block of one control byte, then count 0 and its
  // checksum, where the image ends (no read-write checksum).
  std::vector<uint8_t> tail = {0x00, 0x00};
  AppendChecksum(tail);
  EXPECT_EQ(ReadNumber(CqxMevImage(qx::ByteArray(empty)), 9, 2), kCpROStart + 15);
  EXPECT_EQ(std::vector<uint8_t>(empty.begin() + 15, empty.begin() + 18), tail);
  EXPECT_EQ(ReadNumber(CqxMevImage(qx::ByteArray(empty)), 5, 2), 15u);
}

TEST(MevPkTest, WithoutReadWriteChecksumTheImageEndsWithTheVectorBlock) {
  const auto layout = MakeLayout(kFixedNoCs, nullptr, ReadWrite({ByteBlockLayout(3, "Zone")}));
  PackedDatabase db;
  db.Add(ByteBlock(3, "Zone", Values(0xA1, 7)));
  const CqxMevPkCp packer(db.Map());
  // The worked example less its checksum; the fixed block has slots 0 to 3.
  const std::vector<uint8_t> image = Pack(packer, *layout);
  ASSERT_EQ(image.size(), 36u);
  std::vector<uint8_t> vectors = {0x00, 0x04, 0, 0, 0, 0, 0, 0, 0x10, 0x0B};
  AppendChecksum(vectors);
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 25, image.end()), vectors);
  // N = 33: from R = 3 to the end of the vector block.
  EXPECT_EQ(image[3], 0x00);  // fixed vector block, no checksum
  EXPECT_EQ(image[5], 0x00);
  EXPECT_EQ(image[6], 33);
}

TEST(MevPkTest, TypeControlBlockMarksOnlyWrittenBlocks) {
  // The map also holds a null entry for a listed block (4) and a block of no
  // region (9): neither is written, so neither is marked.
  const auto layout = MakeLayout(
      kVariable, nullptr, ReadWrite({ByteBlockLayout(3, "Zone"), ByteBlockLayout(4, "Null")}));
  PackedDatabase db;
  db.Add(ByteBlock(3, "Zone", Values(0xA1, 7)));
  db.Add(ByteBlock(9, "Stray", Values(1, 1)));
  db.map.SetAt(4, nullptr);
  const CqxMevPkCp packer(db.Map());
  CqxMevImage image(64);
  ASSERT_EQ(packer.FillImage(layout.get(), &image, kCpROStart, nullptr, 0, 0, 0), 1);
  EXPECT_EQ(Bytes(image, 0, 31), WorkedImage());
}

// A database of one- and two-dimensional blocks of several formats in both
// units, with the space map the application would keep for it.
struct MixedCodeplug {
  explicit MixedCodeplug(const CqxConfigLayout& config) {
    auto* names = ByteBlockLayout(0, "Names");
    auto* bits = new CqxOneDimBlockLayout(2, qx_test::MakeEntryLayout({{1, 0, 7, 12}}),
                                          OneDimBothCs2, UnitBit, 1, 12, "Bits", 0);
    auto* grid = new CqxTwoDimBlockLayout(5, qx_test::MakeEntryLayout({{1, 0, 7, 5}}),
                                          TwoDimNoCs1x1, UnitBit, 1, 3, 5, "Grid", 0);
    auto* lists = new CqxTwoDimBlockLayout(9, qx_test::MakeEntryLayout({{1, 0, 7, 8}}),
                                           TwoDimBothCs1x1b, UnitByte, 0, 4, 1, "Lists", 0);
    auto* wide = new CqxTwoDimBlockLayout(11, qx_test::MakeEntryLayout({{1, 0, 7, 16}}),
                                          TwoDimIndivCs2x2, UnitByte, 1, 2, 2, "Wide", 0);
    layout = MakeLayout(config, nullptr, ReadWrite({names, bits, grid, lists, wide}));

    db.Add(ByteBlock(0, "Names", Values(0x41, 5)));
    auto* bitEntries = new CqxPkEntryList;
    for (uint32_t v : {0xABCu, 0x123u, 0xFFFu}) bitEntries->AddTail(qx_test::MakeEntry({{1, v}}));
    db.Add(new CqxPkOneDimBlock(CqxBlockID(2), new CqxPkEntryDescription(12), bitEntries, "Bits"));
    db.Add(new CqxPkTwoDimBlock(CqxBlockID(5), MakeLists({{0x11, 0x15}, {0x0A}}),
                                new CqxPkEntryDescription(2), new CqxPkEntryDescription(5),
                                "Grid"));
    db.Add(new CqxPkTwoDimBlock(CqxBlockID(9), MakeLists({{1, 2, 3}, {}, {4}}),
                                new CqxPkEntryDescription(0), new CqxPkEntryDescription(1),
                                "Lists"));
    db.Add(new CqxPkTwoDimBlock(CqxBlockID(11), MakeLists({{0x1234, 0x5678}, {0x9ABC}}),
                                new CqxPkEntryDescription(4), new CqxPkEntryDescription(2),
                                "Wide"));

    CqxCpSpace* space = layout->GetCpSpaceMap();
    space->SetAt(0, new CqxOneDimBlkSpace(names, 5));
    space->SetAt(2, new CqxOneDimBlkSpace(bits, 3));
    const struct {
      const CqxTwoDimBlockLayout* layout;
      std::vector<uint8_t> items;
    } twoDim[] = {{grid, {2, 1}}, {lists, {3, 0, 1}}, {wide, {2, 1}}};
    for (const auto& t : twoDim) {
      auto* blockSpace = new CqxTwoDimBlkSpace(t.layout, 0);
      for (size_t i = 0; i < t.items.size(); ++i) {
        if (t.items[i] == 0) continue;
        blockSpace->SetNumberOfListItems(CqxBlkSpace::SpaceAdd, static_cast<uint8_t>(i + 1),
                                         t.items[i]);
      }
      space->SetAt(t.layout->GetAbsoluteBlockID(), blockSpace);
    }
  }

  static CqxPkEntryListArray* MakeLists(std::initializer_list<std::vector<uint32_t>> lists) {
    auto* array = new CqxPkEntryListArray;
    for (const auto& values : lists) {
      auto* list = new CqxPkEntryList;
      for (const uint32_t value : values) list->AddTail(qx_test::MakeEntry({{1, value}}));
      array->Add(list);
    }
    return array;
  }

  std::unique_ptr<CqxCpLayout> layout;
  PackedDatabase db;
};

TEST(MevPkTest, MixedBlocksFillTheImageTheOccupancySays) {
  const struct {
    const char* name;
    CqxConfigLayout config;
    uint8_t vectorSize;
  } cases[] = {
      {"4-byte vectors, fixed vector block, checksum", CqxConfigLayout("03.00", 1, 0, 1), 4},
      {"2-byte vectors, variable vector block, no checksum", CqxConfigLayout("03.00", 0, 1, 0), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MixedCodeplug cp(c.config);
    const CqxMevPkCp packer(cp.db.Map());
    const uint32_t size = packer.GetSize(cp.layout.get(), kCpROStart, CqxCpLayout::UsePackCpDb);
    // The application's space map agrees with the packed blocks.
    EXPECT_EQ(packer.GetSize(cp.layout.get(), kCpROStart, CqxCpLayout::UseBothAndCompare), size);
    EXPECT_EQ(packer.OccupiedRORegion(cp.layout.get(), kCpROStart) +
                  packer.OccupiedRWRegion(cp.layout.get(), kCpROStart),
              size);

    const std::vector<uint8_t> bytes = Pack(packer, *cp.layout);
    ASSERT_EQ(bytes.size(), size);
    const CqxMevImage image{qx::ByteArray(bytes)};
    // N reaches from R = 3 to the end of the vector block: the image ends
    // there or one checksum byte later.
    EXPECT_EQ(3 + ReadNumber(image, 5, c.vectorSize) + (c.config.IsImageRWCs() ? 1 : 0), size);

    // Every block stands where its vector points, as it writes on its own.
    std::vector<uint32_t> vectors = Vectors(bytes, c.vectorSize);
    std::vector<uint32_t> present;
    for (const uint32_t v : vectors) {
      if (v != 0) present.push_back(v);
    }
    const uint16_t ids[] = {0, 2, 5, 9, 11};
    ASSERT_EQ(present.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
      SCOPED_TRACE(::testing::Message() << "block " << ids[i]);
      CqxPkStdBlock* block = nullptr;
      ASSERT_TRUE(cp.db.map.Lookup(ids[i], block));
      const CqxBlockLayout* blockLayout = cp.layout->GetBlockLayout(ids[i]);
      const uint32_t blockSize = block->GetBlockSize(blockLayout);
      CqxMevImage alone(blockSize);
      uint32_t offset = 0;
      ASSERT_EQ(block->WriteToImage(alone, offset, CqxLayoutOptions(0), blockLayout), 1);
      EXPECT_EQ(offset, blockSize);
      EXPECT_EQ(Bytes(image, present[i] - kCpROStart, blockSize), AllBytes(alone));
    }
  }
}

TEST(MevPkTest, SpaceQueriesOfANullLayoutAreZero) {
  const WorkedExample example;
  const CqxMevPkCp packer(example.db.Map());
  EXPECT_EQ(packer.GetSize(nullptr, kCpROStart, CqxCpLayout::UsePackCpDb), 0u);
  EXPECT_EQ(packer.OccupiedRORegion(nullptr, kCpROStart), 0u);
  EXPECT_EQ(packer.OccupiedRWRegion(nullptr, kCpROStart), 0u);
}

TEST(MevPkTest, ImageSizesBeyond32BitsAreZero) {
  // The placeholder (3 bytes) and the header (8) put the first block at
  // cpROStart + 11; a block of 4 bytes fixed at A, the type control block
  // (4), the vector block (5) and the checksum make an image of A + 14.
  const struct {
    const char* name;
    uint32_t fixedAt;
    uint32_t size;
  } cases[] = {
      {"control", 0x20, 0x20 + 14},
      {"exactly 0xFFFFFFFF bytes", 0xFFFFFFFF - 14, 0xFFFFFFFF},
      {"one byte more than 32 bits hold", 0xFFFFFFFF - 13, 0},
      {"a block fixed at 0xFFFFFFF0", 0xFFFFFFF0, 0xFFFFFFFE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = MakeLayout(
        kVariable, nullptr, Region(3, 0xFFFFFFFF, 0, {ByteBlockLayout(3, "Zone", c.fixedAt)}));
    PackedDatabase db;
    db.Add(ByteBlock(3, "Zone", Values(1, 1)));
    EXPECT_EQ(CqxMevPkCp(db.Map()).GetSize(layout.get(), 0, CqxCpLayout::UsePackCpDb), c.size);
  }
  // A read-write region whose end lies before its start.
  const auto reversed =
      MakeLayout(kVariable, nullptr, Region(0x2000, 0x1000, 0, {ByteBlockLayout(3, "Zone")}));
  const WorkedExample example;
  EXPECT_EQ(CqxMevPkCp(example.db.Map()).GetSize(reversed.get(), 0, CqxCpLayout::UsePackCpDb), 0u);
}

TEST(MevPkTest, RefusesAVersionTheConfigurationRecordCannotName) {
  qx_test::RecordingHost host;
  for (const char* version : {"04.00", "", "3.00", "03.00 "}) {
    SCOPED_TRACE(::testing::Message() << "version '" << version << "'");
    const auto layout = MakeLayout(CqxConfigLayout(version, 0, 1, 1), nullptr,
                                   ReadWrite({ByteBlockLayout(3, "Zone")}));
    const WorkedExample example;
    CqxMevImage image(64);
    QX_EXPECT_MEV_THROW(
        CqxMevPkCp(example.db.Map()).FillImage(layout.get(), &image, kCpROStart, nullptr, 0, 0, 0),
        kPackingFailed);
    EXPECT_EQ(AllBytes(image), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(host.cursorDepth, 0);
  }
}

// A value its field cannot hold is refused, naming block, entry and field,
// rather than packed as its low bits.
TEST(MevPkTest, RefusesAValueItsFieldCannotHold) {
  qx_test::RecordingHost host;
  const auto layout = MakeLayout(kVariable, nullptr, ReadWrite({ByteBlockLayout(3, "Zone")}));
  auto* entries = new CqxPkEntryList;
  entries->AddTail(qx_test::MakeEntry({{1, 7}}));
  entries->AddTail(qx_test::MakeEntry({{1, 0x1FF}}));
  PackedDatabase db;
  db.Add(new CqxPkOneDimBlock(CqxBlockID(3), new CqxPkEntryDescription(1), entries, "Zone"));
  const CqxMevPkCp packer(db.Map());
  CqxMevImage image(packer.GetSize(layout.get(), kCpROStart, CqxCpLayout::UsePackCpDb));
  QX_EXPECT_MEV_THROW(packer.FillImage(layout.get(), &image, kCpROStart, nullptr, 0, 0, 0),
                      "Block Zone, entry 2, field key 1: the value 511 does not fit its 8 bits");
  EXPECT_EQ(host.cursorDepth, 0);
}

TEST(MevPkTest, BlocksTheImageCannotHoldFailToPack) {
  qx_test::RecordingHost host;
  const struct {
    const char* name;
    CqxBlockLayout* blockLayout;
    CqxPkStdBlock* block;
  } cases[] = {
      {"a list too long for its outer size field",
       new CqxTwoDimBlockLayout(3, qx_test::MakeEntryLayout({{1, 0, 7, 8}}), TwoDimNoCs2x2,
                                UnitByte, 1, 255, 300, "Zone", 0),
       new CqxPkTwoDimBlock(CqxBlockID(3), MixedCodeplug::MakeLists({{1}}),
                            new CqxPkEntryDescription(0xFFFF), new CqxPkEntryDescription(300),
                            "Zone")},
      {"fields that share a bit, one dimension",
       new CqxOneDimBlockLayout(3, qx_test::MakeEntryLayout({{1, 0, 7, 8}, {2, 0, 0, 1}}),
                                OneDimNoCs1, UnitByte, 1, 1, "Zone", 0),
       ByteBlock(3, "Zone", Values(1, 2))},
      {"fields that share a bit, two dimensions",
       new CqxTwoDimBlockLayout(3, qx_test::MakeEntryLayout({{1, 0, 7, 8}, {2, 0, 3, 2}}),
                                TwoDimNoCs1x1b, UnitByte, 0, 4, 1, "Zone", 0),
       new CqxPkTwoDimBlock(CqxBlockID(3), MixedCodeplug::MakeLists({{1, 2}}),
                            new CqxPkEntryDescription(0), new CqxPkEntryDescription(1), "Zone")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = MakeLayout(kVariable, nullptr, ReadWrite({c.blockLayout}));
    PackedDatabase db;
    db.Add(c.block);
    const CqxMevPkCp packer(db.Map());
    CqxMevImage image(packer.GetSize(layout.get(), kCpROStart, CqxCpLayout::UsePackCpDb));
    QX_EXPECT_MEV_THROW(packer.FillImage(layout.get(), &image, kCpROStart, nullptr, 0, 0, 0),
                        "Failed to pack block Zone");
  }
}

// Random codeplugs for the sizing property: every packed block writes what
// its layout allows, with size field values anywhere up to the layout's max.
class RandomCodeplug {
 public:
  explicit RandomCodeplug(std::mt19937& random) : random_(random) {
    const CqxConfigLayout config("03.00", Pick(0, 1), Pick(0, 1), Pick(0, 1));
    packerKind_ = Pick(0, 2);  // CqxMevPk, CqxMevPkCp, CqxMevPkExp
    cpROStart_ = Pick(0, 0x100);
    const bool withReadOnly = packerKind_ == 0 || Pick(0, 1) == 1;
    const uint32_t readOnlySize = withReadOnly ? 0x4000 : 0;
    CqxRegionLayout* readOnly = nullptr;
    if (withReadOnly) {
      readOnly = Region(cpROStart_, cpROStart_ + readOnlySize - 1, 1, {});
      // Small one-dimensional blocks only: they fit the region however many.
      for (int i = Pick(0, 3); i > 0; --i) AddBlock(*readOnly, 0, false);
    }
    CqxRegionLayout* readWrite = Region(cpROStart_ + readOnlySize, 0xFFFF, 0, {});
    // Block i, when fixed, starts 4 KiB x (i + 1) after the first block's
    // place: beyond whatever comes before it, as no block takes 3 KiB.
    const uint32_t firstBlock = cpROStart_ + readOnlySize + 14;
    const int blocks = Pick(0, 6);
    for (int i = 0; i < blocks; ++i) {
      const uint32_t fixedAt = Pick(0, 3) == 0 ? firstBlock + 0x1000 * (i + 1) : 0;
      AddBlock(*readWrite, fixedAt, true);
    }
    layout_ = MakeLayout(config, readOnly, readWrite);
  }

  const CqxCpLayout& Layout() const { return *layout_; }
  uint32_t CpROStart() const { return cpROStart_; }
  std::unique_ptr<CqxMevPk> Packer() const {
    switch (packerKind_) {
      case 0:
        return std::make_unique<CqxMevPk>(db_.Map());
      case 1:
        return std::make_unique<CqxMevPkCp>(db_.Map());
      default:
        return std::make_unique<CqxMevPkExp>(db_.Map());
    }
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  uint16_t SizeValue(uint16_t max) { return static_cast<uint16_t>(Pick(1, max)); }

  // Fields one after another over the entry's bits (some left out), and an
  // entry of random values for them.
  struct Fields {
    std::vector<qx_test::NumFieldAt> at;
  };
  CqxEntryLayout* EntryLayout(uint32_t entryBits, Fields& fields) {
    auto* layout = new CqxEntryLayout;
    uint32_t bit = 0;
    uint32_t key = 1;
    while (bit < entryBits) {
      const uint32_t bits =
          static_cast<uint32_t>(Pick(1, static_cast<int>(std::min(32u, entryBits - bit))));
      if (Pick(0, 4) != 0) {
        const qx_test::NumFieldAt field{key++, bit / 8, static_cast<uint8_t>(7 - bit % 8), bits};
        layout->SetAt(field.key, new CqxNumFieldLayout(field.byteOffset, field.bits, field.msb));
        fields.at.push_back(field);
      }
      bit += bits;
    }
    return layout;
  }
  CqxPkEntry* Entry(const Fields& fields) {
    auto* entry = new CqxPkEntry;
    for (const auto& field : fields.at) {
      const uint32_t mask = field.bits == 32 ? 0xFFFFFFFFu : (1u << field.bits) - 1;
      entry->SetAt(field.key,
                   new CqxPkField(new CqxNumField(static_cast<uint32_t>(random_()) & mask, 0)));
    }
    return entry;
  }

  void AddBlock(CqxRegionLayout& region, uint32_t fixedAt, bool twoDimAllowed) {
    const auto id = static_cast<uint16_t>(nextId_);
    nextId_ += Pick(1, 4);
    const std::string name = "B" + std::to_string(id);
    const UnitType unit = Pick(0, 1) ? UnitBit : UnitByte;
    const auto maxSize = static_cast<uint16_t>(unit == UnitBit ? Pick(1, 64) : Pick(1, 40));
    const uint32_t entryBits = unit == UnitBit ? maxSize : 8u * maxSize;
    const bool packed = Pick(0, 4) != 0;
    Fields fields;
    CqxEntryLayout* entryLayout = EntryLayout(entryBits, fields);
    if (!twoDimAllowed || Pick(0, 1) == 0) {
      const auto format = static_cast<BlockFmt>(Pick(OneDimNoCs1, OneDimBothCs2));
      region.AddBlockLayout(
          new CqxOneDimBlockLayout(id, entryLayout, format, unit, 1, maxSize, name, fixedAt));
      if (!packed) return;
      auto* entries = new CqxPkEntryList;
      for (int i = Pick(1, twoDimAllowed ? 20 : 5); i > 0; --i) entries->AddTail(Entry(fields));
      db_.Add(new CqxPkOneDimBlock(CqxBlockID(id), new CqxPkEntryDescription(SizeValue(maxSize)),
                                   entries, name));
      return;
    }
    // Lists of one length need the items-per-list byte (group positions 0
    // to 2) and an outer size field that holds a whole list.
    const int oneLength = Pick(0, 1);
    const auto maxItems = static_cast<uint8_t>(Pick(1, 10));
    const uint32_t listSize = CqxStdBlock::GetListSize(maxSize, maxItems, unit == UnitByte);
    int position = oneLength ? Pick(0, 2) : Pick(0, 4);
    if (oneLength && listSize > 0xFF) position = Pick(1, 2);
    const auto format = static_cast<BlockFmt>(TwoDimNoCs1x1 + 5 * Pick(0, 3) + position);
    auto* layout = new CqxTwoDimBlockLayout(id, entryLayout, format, unit, oneLength, maxItems,
                                            maxSize, name, fixedAt);
    region.AddBlockLayout(layout);
    if (!packed) return;
    auto* lists = new CqxPkEntryListArray;
    const int listCount = Pick(1, 6);
    for (int l = 0; l < listCount; ++l) {
      auto* list = new CqxPkEntryList;
      // The last list holds an item, so the block is never empty.
      for (int i = Pick(l + 1 == listCount ? 1 : 0, maxItems); i > 0; --i) {
        list->AddTail(Entry(fields));
      }
      lists->Add(list);
    }
    const uint16_t outer = oneLength ? SizeValue(layout->GetMaxListSizeInBytes()) : 0;
    db_.Add(new CqxPkTwoDimBlock(CqxBlockID(id), lists, new CqxPkEntryDescription(outer),
                                 new CqxPkEntryDescription(SizeValue(maxSize)), name));
  }

  std::mt19937& random_;
  int packerKind_ = 0;
  uint32_t cpROStart_ = 0;
  int nextId_ = 0;
  PackedDatabase db_;
  std::unique_ptr<CqxCpLayout> layout_;
};

TEST(MevPkTest, EveryRandomDatabasePacksIntoAnImageOfExactlyGetSizeBytes) {
  qx_test::RecordingHost host;
  std::mt19937 random(20261213);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(::testing::Message() << "codeplug " << i);
    try {
      const RandomCodeplug cp(random);
      const std::unique_ptr<CqxMevPk> packer = cp.Packer();
      const uint32_t size = packer->GetSize(&cp.Layout(), cp.CpROStart(), CqxCpLayout::UsePackCpDb);
      ASSERT_GT(size, 0u);
      CqxMevImage image(size);
      EXPECT_EQ(packer->FillImage(&cp.Layout(), &image, cp.CpROStart(), nullptr, 0, 0, 0), 1);
    } catch (CqxMevException* e) {
      ADD_FAILURE() << "packing threw " << e->GetMessage();
      e->Delete();
    }
  }
  EXPECT_TRUE(host.messages.empty());
}

}  // namespace
