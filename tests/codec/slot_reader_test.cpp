// The slot reader against the full unpacker: over images the packers write,
// every slot it copies holds, field for field, the value the unpacker reads
// there, and the bits no field covers as the unpacker keeps them; over
// anything else it answers false rather than guess, and never crashes.
#include "qx/codec/internal/slot_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "qx/codec/codec.h"
#include "qx/codec/internal/access.h"
#include "qx/codec/internal/image_walk.h"
#include "qx/codec/internal/unpack_paths.h"
#include "qx/format/internal/image_walker.h"
#include "qx/image/bit_field.h"
#include "qx/image/checksum.h"
#include "tests/support/example_codeplug.h"

namespace {

using nlohmann::json;
using qx::codec_internal::BlockSlots;

const qx::codec_internal::LayoutData& DataOf(const qx::Layout& layout) {
  return qx::codec_internal::Access::Of(layout);
}

bool Read(const qx::Layout& layout, const qx::Bytes& image, bool import,
          std::vector<BlockSlots>& slots) {
  return qx::codec_internal::ReadSlots(DataOf(layout), image, import, slots);
}

qx::Bytes PackOf(const qx::Codeplug& codeplug, bool import) {
  qx::PackOptions options;
  options.packer = import ? qx::Packer::Exp : qx::Packer::Cp;
  return qx::Pack(codeplug, options).image;
}

// The bits a stored character of charBits bits holds for code (0 past a
// text's end), as the packer writes it.
uint32_t StoredChar(uint32_t code, uint32_t charBits) {
  if (charBits == 4 && code != 0) return code - '0';
  return code;
}

// Checks one slot against what the unpacked codeplug holds there.
// canonical: the image is as a packer writes it.
void ExpectSlotMatches(const qx::Codeplug& unpacked, const qx::BlockInfo& block,
                       const qx::SlotRef& ref, const uint8_t* slot, bool canonical) {
  std::vector<bool> covered(block.slotBits, false);
  for (const qx::FieldInfo& field : block.fields) {
    SCOPED_TRACE(field.name);
    for (uint32_t b = field.bitOffset; b < field.bitOffset + field.bits && b < block.slotBits; ++b)
      covered[b] = true;
    const qx::Value raw = unpacked.getRaw(ref, field.name);
    switch (field.kind) {
      case qx::FieldKind::Number:
        EXPECT_EQ(qx::ReadBitField(slot, field.bitOffset, field.bits), raw.number());
        break;
      case qx::FieldKind::Char:
        EXPECT_EQ(qx::ReadBitField(slot, field.bitOffset, field.charBits),
                  StoredChar(raw.code(), field.charBits));
        break;
      case qx::FieldKind::Text: {
        // A text ends at its first zero character, and the unpacker keeps
        // nothing after it: a packer writes zeros there, other images may
        // hold anything (which the codec's canonical form tells).
        const uint32_t compared =
            canonical
                ? field.chars
                : std::min<uint32_t>(field.chars, static_cast<uint32_t>(raw.text().size()) + 1);
        for (uint32_t i = 0; i < compared; ++i) {
          const uint32_t code =
              i < raw.text().size() ? static_cast<uint8_t>(raw.text()[i]) : uint32_t{0};
          EXPECT_EQ(qx::ReadBitField(slot, field.bitOffset + i * field.charBits, field.charBits),
                    StoredChar(code, field.charBits))
              << "character " << i;
        }
        break;
      }
    }
  }
  // The bits no field covers: as the unpacker keeps them (whole bytes,
  // bits under fields 0; nothing when none is set).
  const size_t slotBytes = (block.slotBits + 7) / 8;
  qx::Bytes uncovered(slotBytes, 0);
  bool any = false;
  for (uint32_t b = 0; b < block.slotBits; ++b) {
    if (covered[b] || qx::ReadBitField(slot, b, 1) == 0) continue;
    qx::WriteBitField(uncovered.data(), b, 1, 1);
    any = true;
  }
  EXPECT_EQ(unpacked.uncovered(ref), any ? uncovered : qx::Bytes());
  // Past the slot's bits, its last byte is 0.
  const uint32_t pad = static_cast<uint32_t>(8 * slotBytes - block.slotBits);
  EXPECT_EQ(qx::ReadBitField(slot, block.slotBits, pad), 0u);
}

// ReadSlots takes image, and what it reads is what the full unpacker reads.
void ExpectReadsAsUnpacked(const qx::Layout& layout, const qx::Bytes& image, bool import,
                           bool canonical = true) {
  std::vector<BlockSlots> slots;
  ASSERT_TRUE(Read(layout, image, import, slots));
  qx::UnpackOptions options;
  options.import = import;
  const qx::Codeplug unpacked = qx::Unpack(layout, image, options);
  ASSERT_EQ(slots.size(), layout.blocks().size());
  for (size_t b = 0; b < layout.blocks().size(); ++b) {
    const qx::BlockInfo& block = layout.blocks()[b];
    SCOPED_TRACE(block.name);
    const size_t slotBytes = (block.slotBits + 7) / 8;
    const BlockSlots& lists = slots[b];
    if (!block.twoDim) {
      ASSERT_EQ(lists.size(), 1u);
      const size_t entries = unpacked.hasData(block.name) ? unpacked.entryCount(block.name) : 0;
      ASSERT_EQ(lists[0].count, entries);
      ASSERT_EQ(lists[0].bytes.size(), entries * slotBytes);
      for (size_t k = 0; k < entries; ++k) {
        SCOPED_TRACE("entry " + std::to_string(k));
        ExpectSlotMatches(unpacked, block, qx::SlotRef::Entry(block.name, k),
                          lists[0].bytes.data() + k * slotBytes, canonical);
      }
      continue;
    }
    if (!unpacked.hasData(block.name)) {
      EXPECT_TRUE(lists.empty());
      continue;
    }
    ASSERT_EQ(lists.size(), unpacked.listCount(block.name));
    for (size_t l = 0; l < lists.size(); ++l) {
      const size_t items = unpacked.itemCount(block.name, l);
      ASSERT_EQ(lists[l].count, items);
      ASSERT_EQ(lists[l].bytes.size(), items * slotBytes);
      for (size_t i = 0; i < items; ++i) {
        SCOPED_TRACE("list " + std::to_string(l) + " item " + std::to_string(i));
        ExpectSlotMatches(unpacked, block, qx::SlotRef::Item(block.name, l, i),
                          lists[l].bytes.data() + i * slotBytes, canonical);
      }
    }
  }
}

json ExampleLayoutJson() { return json::parse(qx_test::ReadExampleFile("handheld-layout.json")); }
json ExampleDataJson() { return json::parse(qx_test::ReadExampleFile("handheld-data.json")); }

json& BlockOf(json& layout, const std::string& name) {
  for (const char* region : {"read_only_region", "read_write_region"}) {
    for (json& block : layout[region]["blocks"]) {
      if (block["name"] == name) return block;
    }
  }
  throw std::runtime_error("no block " + name);
}

qx::Layout LayoutOf(const json& layout) { return qx_test::LoadExampleLayout(layout.dump()); }

qx::Codeplug CodeplugOf(const qx::Layout& layout, const json& data) {
  return qx::Codeplug::FromDocument(layout, data.dump(), "data");
}

// The example with bits no field covers set: bit 27 of Contacts' second
// entry (the last of its 28), and bits after Emergency's alarm_type.
qx::Codeplug ExampleWithUncoveredBits() {
  qx::Codeplug codeplug = qx_test::LoadExample();
  codeplug.setUncovered(qx::SlotRef::Entry("Contacts", 1), qx::Bytes{0, 0, 0, 0x10});
  codeplug.setUncovered(qx::SlotRef::Entry("Emergency", 0), qx::Bytes{0, 0, 0x0a, 0x81});
  return codeplug;
}

// The example with lists of one length of items that do not fill bytes
// (ScanLists of 5-bit members), beside Zones' own counts of 5-bit items.
json BitItemsLayoutJson() {
  json layout = ExampleLayoutJson();
  json& scanLists = BlockOf(layout, "ScanLists");
  scanLists["unit"] = "bit";
  scanLists["entry_size"] = 5;
  scanLists["max_items"] = 3;
  scanLists["fields"][0]["bits"] = 5;
  return layout;
}

json BitItemsDataJson() {
  json data = ExampleDataJson();
  data["blocks"]["ScanLists"]["lists"] = json::parse(
      R"([[{"member": 31}, {"member": 0}, {"member": 9}], [{"member": 3}, {"member": 1},
          {"member": 30}], [{"member": 0}, {"member": 0}, {"member": 17}]])");
  return data;
}

// Shaped as the benchmarks' codeplugs: blocks of 255 four-byte entries with
// both checksums, 4-byte vectors; the read-only block left empty.
json BenchLayoutJson(int blocks) {
  json layout = ExampleLayoutJson();
  layout["config"]["four_byte_vectors"] = true;
  layout["max_size"] = 0x10000;
  layout["read_write_region"]["end"] = 4128 + 0xFFFF - 32;
  json list = json::array();
  for (int i = 0; i < blocks; ++i) {
    list.push_back({{"id", 30 + i},
                    {"name", "Block" + std::to_string(i)},
                    {"format", "OneDimBothCs1"},
                    {"unit", "byte"},
                    {"entry_size", 4},
                    {"multi_entry", true},
                    {"fields",
                     {{{"key", 2000 + 2 * i},
                       {"name", "a"},
                       {"type", "number"},
                       {"byte", 0},
                       {"msb", 7},
                       {"bits", 16}},
                      {{"key", 2001 + 2 * i},
                       {"name", "b"},
                       {"type", "number"},
                       {"byte", 2},
                       {"msb", 7},
                       {"bits", 16}}}}});
  }
  layout["read_write_region"]["blocks"] = list;
  return layout;
}

qx::Codeplug BenchCodeplug(const qx::Layout& layout) {
  qx::Codeplug codeplug(layout);
  for (const qx::BlockInfo& block : layout.blocks()) {
    if (block.readOnly) continue;
    for (uint32_t k = 0; k < 255; ++k) {
      const size_t entry = codeplug.addEntry(block.name);
      codeplug.setNumber(qx::SlotRef::Entry(block.name, entry), "a", k * 257u);
      codeplug.setNumber(qx::SlotRef::Entry(block.name, entry), "b", 0xFFFFu - k);
    }
  }
  return codeplug;
}

TEST(SlotReaderTest, ReadsWhatTheUnpackerReads) {
  for (const bool import : {false, true}) {
    SCOPED_TRACE(import ? "import" : "full image");
    {
      SCOPED_TRACE("example");
      ExpectReadsAsUnpacked(qx_test::LoadExampleLayout(), PackOf(qx_test::LoadExample(), import),
                            import);
    }
    {
      SCOPED_TRACE("uncovered bits");
      const qx::Codeplug codeplug = ExampleWithUncoveredBits();
      ExpectReadsAsUnpacked(codeplug.layout(), PackOf(codeplug, import), import);
    }
    {
      SCOPED_TRACE("items not byte-aligned");
      const qx::Layout layout = LayoutOf(BitItemsLayoutJson());
      ExpectReadsAsUnpacked(layout, PackOf(CodeplugOf(layout, BitItemsDataJson()), import), import);
    }
    {
      SCOPED_TRACE("blocks absent");
      json data = ExampleDataJson();
      data["blocks"].erase("Zones");
      data["blocks"].erase("Channels");
      const qx::Layout layout = qx_test::LoadExampleLayout();
      ExpectReadsAsUnpacked(layout, PackOf(CodeplugOf(layout, data), import), import);
    }
    {
      SCOPED_TRACE("benchmark-shaped");
      const qx::Layout layout = LayoutOf(BenchLayoutJson(3));
      ExpectReadsAsUnpacked(layout, PackOf(BenchCodeplug(layout), import), import);
    }
  }
  SCOPED_TRACE("the bundled image");
  const std::string golden = qx_test::ReadExampleFile("handheld.bin");
  ExpectReadsAsUnpacked(qx_test::LoadExampleLayout(), qx::Bytes(golden.begin(), golden.end()),
                        false);
}

// The read-write checksum made to hold again after an edit, so that only
// the edit itself is at fault.
void Reseal(const qx::Layout& layout, qx::Bytes& image) {
  const qx::ImageWalk walk =
      qx::codec_internal::WalkOver(DataOf(layout), image, qx::ReadOnlyForm::Present);
  ASSERT_TRUE(walk.hasRwChecksum);
  const qx::WalkedChecksum& checksum = walk.rwChecksumByte;
  image[checksum.offset] = qx::Checksum(image.data() + checksum.first, checksum.count);
}

TEST(SlotReaderTest, RefusesWhatThePackerDoesNotWrite) {
  const qx::Layout example = qx_test::LoadExampleLayout();
  const qx::Bytes packed = PackOf(qx_test::LoadExample(), false);
  // The offsets below are the bundled image's.
  const std::string golden = qx_test::ReadExampleFile("handheld.bin");
  ASSERT_EQ(packed, qx::Bytes(golden.begin(), golden.end()));
  json twoMax = ExampleLayoutJson();
  BlockOf(twoMax, "Channels")["max_entries"] = 2;
  json totalChecksums = ExampleLayoutJson();
  BlockOf(totalChecksums, "Channels")["format"] = "OneDimTotalCs1";
  json widerEntries = ExampleLayoutJson();
  BlockOf(widerEntries, "Channels")["entry_size"] = 13;
  json shorterLists = ExampleLayoutJson();
  BlockOf(shorterLists, "Zones")["max_items"] = 2;
  json fewerItems = ExampleLayoutJson();
  BlockOf(fewerItems, "ScanLists")["max_items"] = 3;
  json noEmergency = ExampleLayoutJson();
  json& rwBlocks = noEmergency["read_write_region"]["blocks"];
  rwBlocks.erase(rwBlocks.size() - 1);

  // Flips bits of byte `at` and makes the read-write checksum hold again,
  // so that what refuses the image is the block's own framing or checksum.
  const auto flip = [&example](size_t at, uint8_t bits) {
    return [&example, at, bits](qx::Bytes& b) {
      b[at] ^= bits;
      Reseal(example, b);
    };
  };
  struct Case {
    const char* name;
    qx::Layout layout;
    bool import;
    std::function<void(qx::Bytes&)> edit;  // of the packed example
    bool reads;
    // Whether the image unpacks straight from its bytes: the reader locates
    // checksums, and packing the slots back checks them.
    bool whole;
  };
  const auto none = [](qx::Bytes&) {};
  const Case cases[] = {
      {"the packed image itself", example, false, none, true, true},
      {"resealed as it was", example, false, flip(0x42, 0), true, true},
      {"a byte more", example, false, [](qx::Bytes& b) { b.push_back(0); }, true, true},
      // Checksums: Channels entry 2 (its own), a Zones item (its list's), a
      // ScanLists item (the block's total), Identity (the read-only
      // region's), Contacts (the read-write region's).
      {"a bit of an entry", example, false, flip(0x42, 0x01), true, false},
      {"a bit of a list item", example, false, flip(0x72, 0x40), true, false},
      {"a bit of a list of one length", example, false, flip(0x81, 0x80), true, false},
      {"a bit of the read-only region", example, false, [](qx::Bytes& b) { b[0x07] ^= 0x01; }, true,
       false},
      {"a bit under the read-write checksum", example, false, [](qx::Bytes& b) { b[0x61] ^= 0x01; },
       true, false},
      {"a padding bit set", example, false, flip(0x63, 0x01), false,
       false},  // Contacts' bits 28-31
      {"a list's padding bit set", example, false,
       [&example](qx::Bytes& b) {
         b[0x73] ^= 0x01;  // Zones' first list: 15 bits, then its checksum
         b[0x74] = qx::Checksum(b.data() + 0x72, 2);
         Reseal(example, b);
       },
       false, false},
      {"cut by a byte", example, false, [](qx::Bytes& b) { b.pop_back(); }, false, false},
      {"cut inside a block", example, false, [](qx::Bytes& b) { b.resize(0x40); }, false, false},
      {"read as an import", example, true, none, false, false},
      {"more entries than max_entries", LayoutOf(twoMax), false, none, false, false},
      {"other descriptions", LayoutOf(totalChecksums), false, none, false, false},
      {"another entry size", LayoutOf(widerEntries), false, none, false, false},
      {"a list longer than max_items", LayoutOf(shorterLists), false, none, false, false},
      {"lists of one length sized otherwise", LayoutOf(fewerItems), false, none, false, false},
      {"a block the layout lacks", LayoutOf(noEmergency), false, none, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qx::Bytes image = packed;
    c.edit(image);
    std::vector<BlockSlots> slots(1);
    EXPECT_EQ(Read(c.layout, image, c.import, slots), c.reads);
    if (!c.reads) {
      EXPECT_TRUE(slots.empty());
    }
    EXPECT_EQ(qx::codec_internal::UnpackWholeImage(c.layout, image, c.import) != nullptr, c.whole);
  }
}

// Makes every checksum the walk of image finds hold again, the inner ones
// first: each entry's or list's, each block's total, the type control and
// vector blocks', the regions'.
void ResealAll(const qx::Layout& layout, qx::Bytes& image, bool import) {
  const qx::ImageWalk walk = qx::codec_internal::WalkOver(
      DataOf(layout), image, import ? qx::ReadOnlyForm::None : qx::ReadOnlyForm::Present);
  auto fix = [&image](const qx::WalkedChecksum& checksum) {
    if (checksum.inImage && checksum.computed) {
      image[checksum.offset] = qx::Checksum(image.data() + checksum.first, checksum.count);
    }
  };
  for (const qx::WalkedBlock& block : walk.blocks) {
    for (const qx::WalkedChecksum& checksum : block.slotChecksums) fix(checksum);
    if (block.hasTotal) fix(block.total);
  }
  if (walk.typeControlBlockRead) fix(walk.typeControlBlockChecksum);
  if (walk.vectorBlockRead) fix(walk.vectorBlockChecksum);
  if (walk.readOnly) fix(walk.roChecksum);
  if (walk.hasRwChecksum) fix(walk.rwChecksumByte);
}

// Random damage to the example image, as it is and with every checksum made
// to hold again: false, or a reading that matches the unpacker's; never a
// crash or a read out of the image.
TEST(SlotReaderTest, DamagedImagesAreRefusedOrReadAsUnpacked) {
  const qx::Layout layout = qx_test::LoadExampleLayout();
  const qx::Bytes packed = PackOf(ExampleWithUncoveredBits(), false);
  const qx::Bytes exported = PackOf(ExampleWithUncoveredBits(), true);
  std::mt19937 random(20261213);
  for (const bool reseal : {false, true}) {
    SCOPED_TRACE(reseal ? "checksums resealed" : "checksums as they are");
    int taken = 0;
    for (int round = 0; round < 3000; ++round) {
      const bool import = round % 7 == 0;
      qx::Bytes image = import ? exported : packed;
      const int edits = 1 + static_cast<int>(random() % 4);
      for (int e = 0; e < edits; ++e) {
        image[random() % image.size()] = static_cast<uint8_t>(random());
      }
      if (round % 5 == 0) image.resize(random() % (image.size() + 1));
      if (reseal) ResealAll(layout, image, import);
      std::vector<BlockSlots> slots;
      if (!Read(layout, image, import, slots)) continue;
      ++taken;
      SCOPED_TRACE(round);
      // What the reader takes is the unpacker's reading, unless a checksum
      // fails (the reader only locates them) or only packing the reading
      // back over the image shows a difference (the codec's last check
      // after either, which checks the checksums too).
      qx::UnpackOptions options;
      options.import = import;
      try {
        qx::Unpack(layout, image, options);
      } catch (const qx::Error& e) {
        const std::string why = e.what();
        EXPECT_TRUE(why.find("pack again") != std::string::npos ||
                    why.find("packs") != std::string::npos ||
                    why.find("hecksum") != std::string::npos)
            << why;
        continue;
      }
      ExpectReadsAsUnpacked(layout, image, import, false);
    }
    // Edits that change nothing, or bytes no part covers, are read.
    EXPECT_GT(taken, 0);
  }
}

}  // namespace
