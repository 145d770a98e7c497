// Pack, unpack, verify and size through the codec layer: every packer
// round-trips the example and generated codeplugs byte for byte (stray bits
// in slots included), a base keeps what packing does not write, and a
// damaged image is refused in the library's words.
#include "qx/codec/operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "qx/layout/block_fmt.h"
#include "tests/support/example_codeplug.h"

namespace {

using qx::Codeplug;
using qx::Packer;
using qx_test::LoadExample;
using qx_test::LoadExampleLayout;

qx::Bytes Pack(const Codeplug& cp, Packer packer, const qx::Bytes& base = {},
               qx::PackResult* result = nullptr) {
  qx::PackOptions options;
  options.packer = packer;
  options.base = base;
  qx::PackResult packed = qx::Pack(cp, options);
  if (result != nullptr) *result = packed;
  return packed.image;
}

Codeplug Unpack(const qx::Layout& layout, const qx::Bytes& image, bool import = false,
                bool verify = true) {
  qx::UnpackOptions options;
  options.import = import;
  options.verify = verify;
  return qx::Unpack(layout, image, options);
}

// "" when sound, else the first finding.
std::string VerifyImage(const qx::Layout& layout, const qx::Bytes& image, bool import = false) {
  const std::vector<qx::Finding> findings = qx::Verify(layout, image, import);
  return findings.empty() ? std::string() : findings.front().message;
}

// The offsets at which two images of one size differ.
std::vector<size_t> Differences(const qx::Bytes& a, const qx::Bytes& b) {
  std::vector<size_t> at;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) at.push_back(i);
  }
  return at;
}

// Every entry and list item of cp.
std::vector<qx::SlotRef> Slots(const Codeplug& cp) {
  std::vector<qx::SlotRef> slots;
  for (const qx::BlockInfo& block : cp.layout().blocks()) {
    if (!block.twoDim) {
      for (size_t i = 0; i < cp.entryCount(block.name); ++i) {
        slots.push_back(qx::SlotRef::Entry(block.name, i));
      }
      continue;
    }
    for (size_t list = 0; list < cp.listCount(block.name); ++list) {
      for (size_t i = 0; i < cp.itemCount(block.name, list); ++i) {
        slots.push_back(qx::SlotRef::Item(block.name, list, i));
      }
    }
  }
  return slots;
}

// The bits of a block's slot that no field covers, as the slot's bytes.
qx::Bytes UncoveredMask(const qx::BlockInfo& block) {
  qx::Bytes mask((block.slotBits + 7) / 8, 0);
  for (uint32_t bit = 0; bit < block.slotBits; ++bit) {
    bool covered = false;
    for (const qx::FieldInfo& field : block.fields) {
      covered = covered || (bit >= field.bitOffset && bit < field.bitOffset + field.bits);
    }
    if (!covered) mask[bit / 8] = static_cast<uint8_t>(mask[bit / 8] | (0x80 >> (bit % 8)));
  }
  return mask;
}

// Random bits wherever no field of its slot lies, set on every entry and
// list item of cp.
void SetStrayBits(Codeplug& cp, std::mt19937& rng) {
  for (const qx::SlotRef& slot : Slots(cp)) {
    qx::Bytes bits = UncoveredMask(*cp.layout().findBlock(slot.block));
    for (uint8_t& byte : bits) byte &= static_cast<uint8_t>(rng());
    cp.setUncovered(slot, bits);
  }
}

// ---------------------------------------------------------------------------
// The example

TEST(OperationsTest, TheExampleComesBackByteForByteThroughEachPacker) {
  const Codeplug cp = LoadExample();
  for (const Packer packer : {Packer::Full, Packer::Cp, Packer::Exp}) {
    SCOPED_TRACE(static_cast<int>(packer));
    const qx::Bytes image = Pack(cp, packer);
    const bool import = packer == Packer::Exp;
    const Codeplug back = Unpack(LoadExampleLayout(), image, import);
    EXPECT_EQ(Pack(back, packer), image);
    EXPECT_EQ(VerifyImage(cp.layout(), image, import), "");
  }
}

TEST(OperationsTest, ReportsTheBlocksWrittenInImageOrder) {
  const Codeplug cp = LoadExample();
  qx::PackResult full;
  Pack(cp, Packer::Full, {}, &full);
  ASSERT_FALSE(full.writtenBlocks.empty());
  EXPECT_EQ(full.writtenBlocks.front(), "Identity");  // the read-only region's
  qx::PackResult exp;
  Pack(cp, Packer::Exp, {}, &exp);
  std::vector<std::string> readWrite(full.writtenBlocks.begin() + 1, full.writtenBlocks.end());
  EXPECT_EQ(exp.writtenBlocks, readWrite);
}

TEST(OperationsTest, NamesWhatTheLibraryReportsOnlyAsAFailedPass) {
  // The example without its read-only region (and the data of its block).
  nlohmann::json layout =
      nlohmann::json::parse(qx_test::ReadExampleFile(qx_test::kExampleLayoutFile));
  layout.erase("read_only_region");
  nlohmann::json data = nlohmann::json::parse(qx_test::ReadExampleFile(qx_test::kExampleDataFile));
  data["blocks"].erase("Identity");
  const Codeplug cp = LoadExample(data.dump(), layout.dump());
  try {
    Pack(cp, Packer::Full);
    FAIL() << "packed";
  } catch (const qx::Error& e) {
    EXPECT_EQ(e.kind(), qx::ErrorKind::DoesNotFit);
    EXPECT_NE(std::string(e.what()).find("the layout has none"), std::string::npos) << e.what();
  }
  // The cp packer writes the placeholder instead, and it round-trips.
  const qx::Bytes image = Pack(cp, Packer::Cp);
  EXPECT_EQ(Pack(Unpack(cp.layout(), image), Packer::Cp), image);
}

// ---------------------------------------------------------------------------
// Stray bits, edits, the base and damaged images

TEST(OperationsTest, StrayBitsInEntriesAndItemSlotsComeBack) {
  const qx::Bytes plain = Pack(LoadExample(), Packer::Full);
  std::mt19937 rng(12);
  for (int round = 0; round < 5; ++round) {
    // Unpacked, the database holds every item slot the image keeps,
    // reserved ones included.
    Codeplug cp = Unpack(LoadExampleLayout(), plain);
    SetStrayBits(cp, rng);
    const qx::Bytes stray = Pack(cp, Packer::Full);
    ASSERT_EQ(stray.size(), plain.size());
    EXPECT_NE(stray, plain);
    EXPECT_EQ(VerifyImage(cp.layout(), stray), "");
    EXPECT_EQ(Pack(Unpack(LoadExampleLayout(), stray), Packer::Full), stray);
  }
}

TEST(OperationsTest, EditingOneFieldChangesOnlyItsBitsAndTheChecksums) {
  const qx::Bytes image = Pack(LoadExample(), Packer::Cp);
  Codeplug cp = Unpack(LoadExampleLayout(), image);
  cp.setNumber(qx::SlotRef::Entry("Channels", 1), "rx_freq", 44612500);
  const qx::Bytes edited = Pack(cp, Packer::Cp);
  ASSERT_EQ(edited.size(), image.size());
  EXPECT_EQ(VerifyImage(cp.layout(), edited), "");
  // Apart from the field's bytes, only checksums differ: the entry's, the
  // block's total and the region's; they are what verify just checked.
  std::vector<size_t> outside;
  size_t fieldStart = SIZE_MAX;
  for (const size_t at : Differences(image, edited)) {
    if (fieldStart == SIZE_MAX) fieldStart = at;
    if (at >= fieldStart + 4) outside.push_back(at);
  }
  EXPECT_NE(fieldStart, SIZE_MAX);
  EXPECT_LE(outside.size(), 3u);
  EXPECT_EQ(Pack(Unpack(LoadExampleLayout(), edited), Packer::Cp), edited);
}

TEST(OperationsTest, ABaseKeepsEveryByteThatPackingDoesNotWrite) {
  const Codeplug cp = LoadExample();
  const qx::Bytes plain = Pack(cp, Packer::Cp);
  qx::Bytes base(plain.size() + 40);
  std::mt19937 rng(5);
  for (uint8_t& c : base) c = static_cast<uint8_t>(rng());
  const qx::Bytes image = Pack(cp, Packer::Cp, base);
  ASSERT_EQ(image.size(), base.size());
  EXPECT_EQ(qx::Bytes(image.begin() + plain.size(), image.end()),
            qx::Bytes(base.begin() + plain.size(), base.end()));  // the slack
  EXPECT_EQ(VerifyImage(cp.layout(), image), "");
  // Unpacked and packed again over the same base: the same image.
  EXPECT_EQ(Pack(Unpack(LoadExampleLayout(), image), Packer::Cp, base), image);

  const qx::Bytes shorter(base.begin(), base.begin() + plain.size() - 1);
  EXPECT_THROW(Pack(cp, Packer::Cp, shorter), qx::Error);
}

TEST(OperationsTest, ATextPackedOverALongerOneReadsBackAsSet) {
  // A text shorter than its field ends with zero characters, whatever the
  // base held there: packed over an image of the longer text, it must not
  // read back with the old text's tail.
  Codeplug cp = LoadExample();
  const qx::Bytes before = Pack(cp, Packer::Cp);
  const qx::SlotRef first = qx::SlotRef::Entry("Channels", 0);
  ASSERT_EQ(cp.getText(first, "alias"), "CALL");
  cp.setText(first, "alias", "AB");
  const Codeplug back = Unpack(LoadExampleLayout(), Pack(cp, Packer::Cp, before));
  EXPECT_EQ(back.getText(first, "alias"), "AB");
  EXPECT_EQ(back.ToDocument(), cp.ToDocument());
}

TEST(OperationsTest, DamagedImagesAreRefusedInTheLibrarysWords) {
  const Codeplug cp = LoadExample();
  const qx::Bytes image = Pack(cp, Packer::Full);
  // The last byte is the read-write region's checksum.
  qx::Bytes flipped = image;
  flipped.back() = static_cast<uint8_t>(flipped.back() ^ 0x01);
  EXPECT_EQ(VerifyImage(cp.layout(), flipped),
            "Image is corrupted. Checksum for R/W region failed");
  try {
    Unpack(LoadExampleLayout(), flipped);
    FAIL() << "unpacked";
  } catch (const qx::Error& e) {
    EXPECT_EQ(e.kind(), qx::ErrorKind::Image);
    EXPECT_STREQ(e.what(), "Image is corrupted. Checksum for R/W region failed");
  }
  // Without verification the same bytes are taken as they stand.
  EXPECT_EQ(Pack(Unpack(LoadExampleLayout(), flipped, false, false), Packer::Full), image);

  for (const qx::Bytes& bad : {qx::Bytes(), qx::Bytes(image.begin(), image.begin() + 60)}) {
    EXPECT_NE(VerifyImage(cp.layout(), bad), "");
  }
}

// The one failure the library's first step reports without a word gets a
// name of its own.
TEST(OperationsTest, NamesAnImageThatEndsBeforeItsReadWriteChecksum) {
  const Codeplug cp = LoadExample();
  const qx::Bytes image = Pack(cp, Packer::Full);
  const qx::Bytes cut(image.begin(), image.end() - 1);
  EXPECT_EQ(VerifyImage(cp.layout(), cut),
            "the image ends before its read-write region's checksum");
}

// ---------------------------------------------------------------------------
// Generated codeplugs

// A layout of one block of format (0 to 27) in the read-write region, whose
// entries leave bits between their fields: field a takes the entry's bits 1
// to 5, field b bits 10 to 12 of a 13-bit (bit unit) or 3-byte entry; and
// data for it.
std::pair<std::string, std::string> GeneratedCodeplug(int format, bool bitUnit, bool sameSize,
                                                      std::mt19937& rng) {
  const bool twoDim = GetBlockFmtInfo(static_cast<BlockFmt>(format))->dimension == TwoDim;
  auto entry = [&rng] {
    return "{\"a\": " + std::to_string(rng() % 32) + ", \"b\": " + std::to_string(rng() % 8) + "}";
  };
  auto entries = [&](unsigned count) {
    std::string list = "[";
    for (unsigned i = 0; i < count; ++i) list += (i ? ", " : "") + entry();
    return list + "]";
  };
  std::string block = "{\"id\": 4, \"name\": \"Gen\", \"format\": " + std::to_string(format) +
                      ", \"unit\": \"" + (bitUnit ? "bit" : "byte") +
                      "\", \"entry_size\": " + (bitUnit ? "13" : "3") +
                      ", \"fields\": [{\"key\": 1, \"name\": \"a\", \"type\": \"number\", "
                      "\"byte\": 0, \"msb\": 6, \"bits\": 5}, {\"key\": 2, \"name\": \"b\", "
                      "\"type\": \"number\", \"byte\": 1, \"msb\": 5, \"bits\": 3}], ";
  std::string data;
  if (twoDim) {
    block += std::string("\"same_size\": ") + (sameSize ? "true" : "false") + ", \"max_items\": 5}";
    data = "\"lists\": [" + entries(1 + rng() % 5) + ", " + entries(rng() % 6) + ", " +
           entries(1 + rng() % 5) + "]";
  } else {
    block += "\"multi_entry\": true}";
    data = "\"entries\": " + entries(1 + rng() % 4);
  }
  const std::string layout =
      "{\"qx_layout\": 1, \"cp_ro_start\": 4096, \"max_size\": 8192, \"config\": "
      "{\"standard_version\": \"03.00\"}, \"read_only_region\": {\"start\": 4096, \"end\": 4111, "
      "\"blocks\": [{\"id\": 1, \"name\": \"Id\", \"format\": \"OneDimTotalCs1\", "
      "\"entry_size\": 1, \"fields\": [{\"key\": 9, \"name\": \"v\", \"type\": \"number\", "
      "\"byte\": 0, \"bits\": 5}]}]}, \"read_write_region\": {\"start\": 4112, \"end\": 8191, "
      "\"blocks\": [" +
      block + "]}}";
  return {layout,
          "{\"qx_data\": 1, \"blocks\": {\"Id\": {\"entries\": [{\"v\": 17}]}, "
          "\"Gen\": {" +
              data + "}}}"};
}

TEST(OperationsTest, GeneratedCodeplugsOfEveryFormatComeBackWithStrayBits) {
  std::mt19937 rng(2024);
  int packed[2][2] = {};  // [two-dimensional][bit unit]
  for (int format = 0; format < kNumBlockFormats; ++format) {
    for (const bool bitUnit : {false, true}) {
      for (const bool sameSize : {false, true}) {
        const BlockFmtInfo* info = GetBlockFmtInfo(static_cast<BlockFmt>(format));
        // Lists of one length need a format that counts the items-per-list
        // byte, lists with their own counts one that does not.
        if (info->dimension == TwoDim && sameSize != info->itemsPerListCounted) continue;
        SCOPED_TRACE(std::to_string(format) + (bitUnit ? " bit" : " byte") +
                     (sameSize ? " same size" : ""));
        const auto text = GeneratedCodeplug(format, bitUnit, sameSize, rng);
        const qx::Layout layout = qx::Layout::FromDocument(text.first, "gen-layout.json");
        const Codeplug cp = Codeplug::FromDocument(layout, text.second, "gen-data.json");
        for (const Packer packer : {Packer::Full, Packer::Cp, Packer::Exp}) {
          qx::Bytes image;
          try {
            image = Pack(cp, packer);
          } catch (const qx::Error&) {
            continue;  // a format the packer refuses for these lists
          }
          const bool import = packer == Packer::Exp;
          Codeplug back = Unpack(layout, image, import);
          ASSERT_EQ(Pack(back, packer), image);
          SetStrayBits(back, rng);
          const qx::Bytes stray = Pack(back, packer);
          ASSERT_EQ(Pack(Unpack(layout, stray, import), packer), stray);
          ++packed[info->dimension == TwoDim][bitUnit];
        }
      }
    }
  }
  for (const auto& byDim : packed) {
    for (const int count : byDim) EXPECT_GT(count, 20);
  }
}

TEST(OperationsTest, RefusesBlocksADatabaseOfTheLayoutCannotHold) {
  const qx::Bytes image = Pack(LoadExample(), Packer::Full);
  // The same layout, but Channels (3 entries in the image) single-entry.
  nlohmann::json layout =
      nlohmann::json::parse(qx_test::ReadExampleFile(qx_test::kExampleLayoutFile));
  for (auto& block : layout["read_write_region"]["blocks"]) {
    if (block["name"] == "Channels") block["multi_entry"] = false;
  }
  const qx::Layout single = qx::Layout::FromDocument(layout.dump(), "single.json");
  for (const bool verify : {true, false}) {
    try {
      Unpack(single, image, false, verify);
      FAIL() << "unpacked";
    } catch (const qx::Error& e) {
      EXPECT_STREQ(e.what(), "block Channels: a single-entry block holds 3 entries");
    }
  }
}

// The numbers of the space the example takes, as `qx size` prints them.
TEST(OperationsTest, SizeReportsTheExamplesSpace) {
  const qx::SpaceReport space = qx::Size(LoadExample());
  EXPECT_EQ(space.blocksWithData, 7u);
  EXPECT_EQ(space.blocks, LoadExampleLayout().blocks().size());
  EXPECT_EQ(space.imageSize, Pack(LoadExample(), Packer::Cp).size());
  EXPECT_EQ(space.maxSize, 2048u);
  EXPECT_TRUE(space.fits);
  // What `qx size` has always printed for the example.
  EXPECT_EQ(space.readOnlyBytes, 19u);
  EXPECT_EQ(space.readWriteBytes, 136u);
  EXPECT_EQ(space.imageSize, 223u);
  EXPECT_NEAR(space.percentFree, 92.4, 0.05);
  ASSERT_EQ(space.fieldsPerBlock.size(), 7u);
  EXPECT_EQ(space.fieldsPerBlock[0].block, "Identity");
  EXPECT_EQ(space.fieldsPerBlock[2].block, "Channels");
  EXPECT_EQ(space.fieldsPerBlock[2].fields, 9u);
  EXPECT_EQ(space.totalFields, 38u);
}

// The exp packer's space is that of the image it writes: no read-only
// region.
TEST(OperationsTest, SizeReportsThePackersOwnSpace) {
  const Codeplug cp = LoadExample();
  const qx::SpaceReport space = qx::Size(cp, Packer::Exp);
  EXPECT_EQ(space.readOnlyBytes, 0u);
  EXPECT_EQ(space.readWriteBytes, qx::Size(cp).readWriteBytes);
  EXPECT_EQ(space.imageSize, Pack(cp, Packer::Exp).size());
}

// Packing keeps the block files in memory, each exactly its block's bytes
// in the image, and touches no file.
TEST(OperationsTest, KeepsTheBlockFilesOfRegionsThatSaveThem) {
  const Codeplug cp = LoadExample();
  qx::PackOptions options;
  options.packer = Packer::Cp;
  options.blockFiles = true;
  const qx::PackResult packed = qx::Pack(cp, options);
  std::vector<std::string> names;
  for (const qx::BlockFile& file : packed.blockFiles) {
    names.push_back(file.name);
    ASSERT_FALSE(file.bytes.empty()) << file.name;
    EXPECT_NE(
        std::search(packed.image.begin(), packed.image.end(), file.bytes.begin(), file.bytes.end()),
        packed.image.end())
        << file.name;
  }
  // The example's read-write region saves its blocks, the read-only one not.
  std::vector<std::string> readWrite(packed.writtenBlocks.begin() + 1, packed.writtenBlocks.end());
  EXPECT_EQ(names, readWrite);
  EXPECT_EQ(packed.image, Pack(cp, Packer::Cp));
  EXPECT_TRUE(qx::Pack(cp).blockFiles.empty());
}

}  // namespace
