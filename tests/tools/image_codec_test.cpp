#include "tools/qx/image_codec.h"

#include <gtest/gtest.h>

#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "qx/qx.h"
#include "tests/support/example_codeplug.h"
#include "tools/qx/tool_error.h"

namespace {

using qx_tool::Codeplug;
using qx_tool::PackerKind;
using qx_tool::PackOptions;
using qx_tool::PackReport;
using qx_tool::ToolError;
using qx_tool::UnpackOptions;

using qx_test::LoadExample;
using qx_test::LoadExampleLayout;

std::string Pack(const Codeplug& cp, PackerKind packer, const std::string* base = nullptr,
                 PackReport* report = nullptr) {
  PackOptions options;
  options.packer = packer;
  options.base = base;
  return qx_tool::PackImage(cp, options, report);
}

// The image unpacked over cp's layout.
Codeplug Unpack(Codeplug cp, const std::string& image, bool import = false, bool verify = true) {
  UnpackOptions options;
  options.import = import;
  options.verify = verify;
  qx_tool::UnpackImage(image, cp, options);
  return cp;
}

// The offsets at which two images of one size differ.
std::vector<size_t> Differences(const std::string& a, const std::string& b) {
  std::vector<size_t> at;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) at.push_back(i);
  }
  return at;
}

// Every packed entry of cp with the entry layout and slot size of its
// block, in image order.
struct Slot {
  CqxPkEntry* entry;
  const CqxEntryLayout* layout;
  uint32_t slotBits;
};

std::vector<Slot> Slots(const Codeplug& cp) {
  std::vector<Slot> slots;
  for (const auto& block : cp.blocks) {
    const CqxBlockLayout* layout = cp.layout->GetBlockLayout(block->GetBlockID());
    if (const auto* oneDim = dynamic_cast<const CqxPkOneDimBlock*>(block.get())) {
      const CqxEntryDescLayout* desc = layout->GetEntryDescLayout();
      const uint32_t bits = desc->IsUnitByte() ? 8u * desc->GetMaxPossibleEntrySize()
                                               : 8u * ((desc->GetMaxPossibleEntrySize() + 7) / 8);
      for (CqxPkEntry* entry : *oneDim->GetPackEntryList()) {
        slots.push_back({entry, layout->GetEntryLayout(), bits});
      }
    } else if (const auto* twoDim = dynamic_cast<const CqxPkTwoDimBlock*>(block.get())) {
      const CqxEntryDescLayout* inner =
          static_cast<const CqxTwoDimBlockLayout*>(layout)->GetInnerEntryDescLayout();
      const uint32_t bits = (inner->IsUnitByte() ? 8u : 1u) * inner->GetMaxPossibleEntrySize();
      for (const CqxPkEntryList* list : *twoDim->GetPackEntryListArray()) {
        for (CqxPkEntry* entry : *list) slots.push_back({entry, layout->GetEntryLayout(), bits});
      }
    }
  }
  return slots;
}

// Random bits wherever no field of its slot lies, set on every entry and
// list item of cp.
void SetStrayBits(const Codeplug& cp, std::mt19937& rng) {
  for (const Slot& slot : Slots(cp)) {
    qx::ByteArray bits = slot.layout->GetUncoveredMask(slot.slotBits);
    for (uint8_t& byte : bits) byte &= static_cast<uint8_t>(rng());
    slot.entry->SetUncoveredBits(bits);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The example

TEST(ImageCodecTest, TheExampleComesBackByteForByteThroughEachPacker) {
  const Codeplug cp = LoadExample();
  for (const PackerKind packer : {PackerKind::Full, PackerKind::Cp, PackerKind::Exp}) {
    SCOPED_TRACE(static_cast<int>(packer));
    const std::string image = Pack(cp, packer);
    const bool import = packer == PackerKind::Exp;
    const Codeplug back = Unpack(LoadExampleLayout(), image, import);
    EXPECT_EQ(Pack(back, packer), image);
    EXPECT_EQ(qx_tool::VerifyImage(image, cp, import), "");
  }
}

TEST(ImageCodecTest, ReportsTheBlocksWrittenInImageOrder) {
  const Codeplug cp = LoadExample();
  PackReport full;
  const std::string image = Pack(cp, PackerKind::Full, nullptr, &full);
  EXPECT_EQ(full.imageSize, image.size());
  ASSERT_FALSE(full.writtenBlocks.empty());
  EXPECT_EQ(full.writtenBlocks.front(), "Identity");  // the read-only region's
  PackReport exp;
  Pack(cp, PackerKind::Exp, nullptr, &exp);
  std::vector<std::string> readWrite(full.writtenBlocks.begin() + 1, full.writtenBlocks.end());
  EXPECT_EQ(exp.writtenBlocks, readWrite);
}

TEST(ImageCodecTest, NamesWhatTheLibraryReportsOnlyAsAFailedPass) {
  // The example without its read-only region (and the data of its block).
  nlohmann::json layout =
      nlohmann::json::parse(qx_test::ReadExampleFile(qx_test::kExampleLayoutFile));
  layout.erase("read_only_region");
  nlohmann::json data = nlohmann::json::parse(qx_test::ReadExampleFile(qx_test::kExampleDataFile));
  data["blocks"].erase("Identity");
  const Codeplug cp = LoadExample(data.dump(), layout.dump());
  try {
    Pack(cp, PackerKind::Full);
    FAIL() << "packed";
  } catch (const ToolError& e) {
    EXPECT_NE(std::string(e.what()).find("the layout has none"), std::string::npos) << e.what();
  }
  // The cp packer writes the placeholder instead, and it round-trips.
  const std::string image = Pack(cp, PackerKind::Cp);
  EXPECT_EQ(Pack(Unpack(LoadExampleLayout(layout.dump()), image), PackerKind::Cp), image);
}

// ---------------------------------------------------------------------------
// Stray bits, edits, the base and damaged images

TEST(ImageCodecTest, StrayBitsInEntriesAndItemSlotsComeBack) {
  const std::string plain = Pack(LoadExample(), PackerKind::Full);
  std::mt19937 rng(12);
  for (int round = 0; round < 5; ++round) {
    // Unpacked, the database holds every item slot the image keeps,
    // reserved ones included.
    Codeplug cp = Unpack(LoadExampleLayout(), plain);
    SetStrayBits(cp, rng);
    const std::string stray = Pack(cp, PackerKind::Full);
    ASSERT_EQ(stray.size(), plain.size());
    EXPECT_NE(stray, plain);
    EXPECT_EQ(qx_tool::VerifyImage(stray, cp), "");
    EXPECT_EQ(Pack(Unpack(LoadExampleLayout(), stray), PackerKind::Full), stray);
  }
}

TEST(ImageCodecTest, EditingOneFieldChangesOnlyItsBitsAndTheChecksums) {
  const std::string image = Pack(LoadExample(), PackerKind::Cp);
  Codeplug cp = Unpack(LoadExampleLayout(), image);
  // Channels (id 3), second entry: rx_freq (key 1201), its 4 bytes.
  CqxPkStdBlock* channels = nullptr;
  ASSERT_TRUE(cp.map.Lookup(3, channels));
  CqxPkEntry* entry =
      *std::next(static_cast<CqxPkOneDimBlock*>(channels)->GetPackEntryList()->begin());
  entry->SetAt(1201, new CqxPkField(new CqxNumField(44612500, 1201)));
  const std::string edited = Pack(cp, PackerKind::Cp);
  ASSERT_EQ(edited.size(), image.size());
  EXPECT_EQ(qx_tool::VerifyImage(edited, cp), "");
  // Apart from the field's bytes, only checksums differ: the entry's, the
  // block's total and the region's; they are what verify just checked.
  std::vector<size_t> outside;
  size_t fieldStart = std::string::npos;
  for (const size_t at : Differences(image, edited)) {
    if (fieldStart == std::string::npos) fieldStart = at;
    if (at >= fieldStart + 4) outside.push_back(at);
  }
  EXPECT_LE(outside.size(), 3u);
  // The edited image round-trips too.
  EXPECT_EQ(Pack(Unpack(LoadExampleLayout(), edited), PackerKind::Cp), edited);
}

TEST(ImageCodecTest, ABaseKeepsEveryByteThatPackingDoesNotWrite) {
  const Codeplug cp = LoadExample();
  const std::string plain = Pack(cp, PackerKind::Cp);
  std::string base(plain.size() + 40, '\0');
  std::mt19937 rng(5);
  for (char& c : base) c = static_cast<char>(rng());
  PackReport report;
  const std::string image = Pack(cp, PackerKind::Cp, &base, &report);
  ASSERT_EQ(image.size(), base.size());
  EXPECT_EQ(report.imageSize, base.size());
  EXPECT_EQ(image.substr(plain.size()), base.substr(plain.size()));  // the slack
  EXPECT_EQ(qx_tool::VerifyImage(image, cp), "");
  // Unpacked and packed again over the same base: the same image.
  EXPECT_EQ(Pack(Unpack(LoadExampleLayout(), image), PackerKind::Cp, &base), image);

  const std::string shorter = base.substr(0, plain.size() - 1);
  EXPECT_THROW(Pack(cp, PackerKind::Cp, &shorter), ToolError);
}

TEST(ImageCodecTest, DamagedImagesAreRefusedInTheLibrarysWords) {
  const Codeplug cp = LoadExample();
  const std::string image = Pack(cp, PackerKind::Full);
  // The last byte is the read-write region's checksum.
  std::string flipped = image;
  flipped.back() = static_cast<char>(flipped.back() ^ 0x01);
  EXPECT_EQ(qx_tool::VerifyImage(flipped, cp),
            "Image is corrupted. Checksum for R/W region failed");
  try {
    Unpack(LoadExampleLayout(), flipped);
    FAIL() << "unpacked";
  } catch (const ToolError& e) {
    EXPECT_STREQ(e.what(), "Image is corrupted. Checksum for R/W region failed");
  }
  // Without verification the same bytes are taken as they stand.
  const Codeplug taken = Unpack(LoadExampleLayout(), flipped, false, false);
  EXPECT_EQ(Pack(taken, PackerKind::Full), image);

  for (const std::string& bad : {std::string(), image.substr(0, image.size() / 2)}) {
    EXPECT_NE(qx_tool::VerifyImage(bad, cp), "");
  }
  // A refused unpack leaves the codeplug as it was.
  Codeplug kept = LoadExample();
  const size_t blocks = kept.blocks.size();
  EXPECT_THROW(qx_tool::UnpackImage(flipped, kept, UnpackOptions()), ToolError);
  EXPECT_EQ(kept.blocks.size(), blocks);
  EXPECT_EQ(Pack(kept, PackerKind::Full), image);
}

// ---------------------------------------------------------------------------
// Generated codeplugs

namespace {

// A codeplug of one block of format (0 to 27) in the read-write region,
// whose entries leave bits between their fields: field a takes the entry's
// bits 1 to 5, field b bits 10 to 12 of a 13-bit (bit unit) or 3-byte entry.
std::string GeneratedCodeplug(int format, bool bitUnit, bool sameSize, std::mt19937& rng) {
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
  if (twoDim) {
    block += std::string("\"same_size\": ") + (sameSize ? "true" : "false") +
             ", \"max_items\": 5, \"lists\": [" + entries(1 + rng() % 5) + ", " +
             entries(rng() % 6) + ", " + entries(1 + rng() % 5) + "]}";
  } else {
    block += "\"multi_entry\": true, \"entries\": " + entries(1 + rng() % 4) + "}";
  }
  return "{\"cp_ro_start\": 4096, \"max_size\": 8192, \"config\": {\"standard_version\": "
         "\"03.00\"}, \"read_only_region\": {\"start\": 4096, \"end\": 4111, \"blocks\": [{\"id\": "
         "1, \"name\": \"Id\", \"format\": \"OneDimTotalCs1\", \"entry_size\": 1, \"fields\": "
         "[{\"key\": 9, \"name\": \"v\", \"type\": \"number\", \"byte\": 0, \"bits\": 5}], "
         "\"entries\": [{\"v\": 17}]}]}, \"read_write_region\": {\"start\": 4112, \"end\": 8191, "
         "\"blocks\": [" +
         block + "]}}";
}

}  // namespace

TEST(ImageCodecTest, GeneratedCodeplugsOfEveryFormatComeBackWithStrayBits) {
  std::mt19937 rng(2024);
  int packed[2][2] = {};  // [two-dimensional][bit unit]
  for (int format = 0; format < kNumBlockFormats; ++format) {
    for (const bool bitUnit : {false, true}) {
      for (const bool sameSize : {false, true}) {
        const BlockFmtInfo* info = GetBlockFmtInfo(static_cast<BlockFmt>(format));
        // Lists of one length need a format that counts the items-per-list byte.
        if (sameSize && info->dimension == TwoDim && !info->itemsPerListCounted) continue;
        SCOPED_TRACE(std::to_string(format) + (bitUnit ? " bit" : " byte") +
                     (sameSize ? " same size" : ""));
        const std::string text = GeneratedCodeplug(format, bitUnit, sameSize, rng);
        const Codeplug cp = qx_tool::LoadCodeplug(text);
        for (const PackerKind packer : {PackerKind::Full, PackerKind::Cp, PackerKind::Exp}) {
          std::string image;
          try {
            image = Pack(cp, packer);
          } catch (const ToolError&) {
            continue;  // a format the packer refuses for these lists
          }
          const bool import = packer == PackerKind::Exp;
          Codeplug back = Unpack(qx_tool::LoadCodeplug(text), image, import);
          ASSERT_EQ(Pack(back, packer), image);
          SetStrayBits(back, rng);
          const std::string stray = Pack(back, packer);
          ASSERT_EQ(Pack(Unpack(qx_tool::LoadCodeplug(text), stray, import), packer), stray);
          ++packed[GetBlockFmtInfo(static_cast<BlockFmt>(format))->dimension == TwoDim][bitUnit];
        }
      }
    }
  }
  for (const auto& byDim : packed) {
    for (const int count : byDim) EXPECT_GT(count, 20);
  }
}

TEST(ImageCodecTest, RefusesBlocksADatabaseOfTheLayoutCannotHold) {
  const std::string image = Pack(LoadExample(), PackerKind::Full);
  // The same layout, but Channels (3 entries in the image) single-entry,
  // with the other blocks' data.
  nlohmann::json layout =
      nlohmann::json::parse(qx_test::ReadExampleFile(qx_test::kExampleLayoutFile));
  for (auto& block : layout["read_write_region"]["blocks"]) {
    if (block["name"] == "Channels") block["multi_entry"] = false;
  }
  nlohmann::json data = nlohmann::json::parse(qx_test::ReadExampleFile(qx_test::kExampleDataFile));
  data["blocks"].erase("Channels");
  for (const bool verify : {true, false}) {
    Codeplug cp = LoadExample(data.dump(), layout.dump());
    const size_t blocks = cp.blocks.size();  // the other blocks' data
    UnpackOptions options;
    options.verify = verify;
    try {
      qx_tool::UnpackImage(image, cp, options);
      FAIL() << "unpacked";
    } catch (const ToolError& e) {
      EXPECT_STREQ(e.what(), "block Channels: a single-entry block holds 3 entries");
    }
    EXPECT_EQ(cp.blocks.size(), blocks);  // left as it was
  }
}
