// The map of an image: every part of a sound image, where a damaged one
// stops making sense, and never a read outside the image.
#include "qx/codec/inspect.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "qx/codec/codec.h"
#include "tests/support/example_codeplug.h"
#include "tests/support/random_codeplug.h"

namespace {

class InspectTest : public ::testing::Test {
 protected:
  void SetUp() override { image_ = qx::Pack(qx_test::LoadExample()).image; }

  // The labels of the parts, one a line.
  static std::string Labels(const qx::ImageMap& map) {
    std::string labels;
    for (const auto& part : map.parts) labels += part.label + "\n";
    return labels;
  }

  // What every map promises, whatever the bytes: parts ascend without
  // overlapping and lie in the image, and so does every entry and field of
  // a block.
  static void ExpectSane(const qx::ImageMap& map, size_t size) {
    uint64_t end = 0;
    for (const auto& part : map.parts) {
      ASSERT_GE(part.offset, end) << part.label;
      ASSERT_GT(part.length, 0u) << part.label;
      end = uint64_t{part.offset} + part.length;
      ASSERT_LE(end, size) << part.label;
      for (const auto& slot : part.slots) {
        ASSERT_GE(slot.offset, part.offset) << part.label;
        ASSERT_LT(slot.offset, end) << part.label;
        for (const auto& field : slot.fields) ASSERT_LT(field.offset, end) << field.name;
      }
    }
    if (map.stoppedAt >= 0) {
      EXPECT_FALSE(map.stopped.empty());
    }
  }

  qx::Layout layout_ = qx_test::LoadExampleLayout();
  qx::Bytes image_;
};

// Every entry and list item of the golden image with every field: where the
// worked example of the format document puts it, with the value the data
// document gives it.
TEST_F(InspectTest, EveryFieldOfTheGoldenImageIsWhereTheFormatPutsIt) {
  const std::string golden = qx_test::ReadExampleFile("handheld.bin");
  const qx::ImageMap map = qx::Inspect(layout_, golden);
  ASSERT_EQ(map.stopped, "");
  ASSERT_EQ(map.stoppedAt, -1);
  const auto data = nlohmann::json::parse(qx_test::ReadExampleFile(qx_test::kExampleDataFile));
  // The first bit of each slot (byte x 8 + bits into it), in image order;
  // the slot's bits, and its own checksum state.
  struct Want {
    const char* block;
    std::vector<uint32_t> firstBits;
    uint32_t bits;
    int checksumOk;
  };
  const Want wants[] = {
      {"Identity", {0x05 * 8}, 96, -1},
      {"RadioSettings", {0x2b * 8}, 40, 1},
      {"Channels", {0x35 * 8, 0x42 * 8, 0x4f * 8}, 96, 1},
      // 28-bit entries: the 4 bits that round each up to a byte are no slot's.
      {"Contacts", {0x60 * 8, 0x64 * 8, 0x68 * 8}, 28, -1},
      {"Zones", {0x72 * 8, 0x72 * 8 + 5, 0x72 * 8 + 10, 0x78 * 8}, 5, 1},
      // Lists of one length: room for four items each, the missing ones 0.
      {"ScanLists",
       {0x80 * 8, 0x81 * 8, 0x82 * 8, 0x83 * 8, 0x84 * 8, 0x85 * 8, 0x86 * 8, 0x87 * 8},
       8,
       -1},
      {"Emergency", {0xc3 * 8}, 32, -1},
  };
  size_t blocks = 0;
  for (const auto& part : map.parts) {
    if (part.kind != qx::PartKind::Block) continue;
    ++blocks;
    SCOPED_TRACE(part.label);
    const Want* want = nullptr;
    for (const Want& w : wants) {
      if (part.block == w.block) want = &w;
    }
    ASSERT_NE(want, nullptr);
    const qx::BlockInfo& info = *layout_.findBlock(part.block);
    const auto& doc = data["blocks"][part.block];
    // The data document's entries, or its lists' items, in image order;
    // null for the room of a list of one length.
    std::vector<const nlohmann::json*> slots;
    std::vector<std::pair<long, long>> where;  // (entry or list, item)
    if (info.twoDim) {
      long list = 0;
      for (const auto& items : doc["lists"]) {
        ++list;
        long item = 0;
        for (const auto& entry : items) slots.push_back(&entry), where.emplace_back(list, ++item);
        for (; info.sameSize && item < static_cast<long>(info.maxItems);) {
          slots.push_back(nullptr), where.emplace_back(list, ++item);
        }
      }
    } else {
      long entry = 0;
      for (const auto& e : doc["entries"]) slots.push_back(&e), where.emplace_back(++entry, -1);
    }
    ASSERT_EQ(part.slots.size(), want->firstBits.size());
    ASSERT_EQ(part.slots.size(), slots.size());
    for (size_t k = 0; k < slots.size(); ++k) {
      const qx::InspectedSlot& slot = part.slots[k];
      SCOPED_TRACE("slot " + std::to_string(k + 1));
      EXPECT_EQ(slot.offset, want->firstBits[k] / 8);
      EXPECT_EQ(slot.bits, want->bits);
      EXPECT_EQ(slot.checksumOk, want->checksumOk);
      EXPECT_EQ(info.twoDim ? slot.list : slot.entry, where[k].first);
      EXPECT_EQ(slot.item, where[k].second);
      ASSERT_EQ(slot.fields.size(), info.fields.size());
      for (size_t f = 0; f < info.fields.size(); ++f) {
        const qx::InspectedField& field = slot.fields[f];
        const qx::FieldInfo& layoutField = info.fields[f];
        EXPECT_EQ(field.name, layoutField.name);
        EXPECT_EQ(field.bitOffset, layoutField.bitOffset) << field.name;
        EXPECT_EQ(field.bits, layoutField.bits) << field.name;
        EXPECT_EQ(field.offset, (want->firstBits[k] + layoutField.bitOffset) / 8) << field.name;
        const std::string value = slots[k] == nullptr ? "0" : (*slots[k])[field.name].dump();
        EXPECT_EQ(field.value, value) << field.name;
      }
    }
  }
  EXPECT_EQ(blocks, std::size(wants));
}

TEST_F(InspectTest, FindsEveryPartOfASoundImage) {
  const qx::ImageMap map = qx::Inspect(layout_, image_);
  EXPECT_EQ(map.stopped, "");
  const std::string labels = Labels(map);
  for (const char* want :
       {"read-only region: size 32", "read-only checksum (matches)",
        "configuration record: 2-byte vectors, variable vector block", "block 1 Identity: 16 bytes",
        "block 3 Channels: 42 bytes at 0x1032 (memory channels)", "block 12 ScanLists: 15 bytes",
        "block 20 Emergency: 7 bytes at 0x10c0",
        "type control block: 6 bytes, block ids present: 1 2 3 5 9 12 20",
        "vector block: 7 vectors, 7 not null", "read-write checksum (matches)"}) {
    EXPECT_NE(labels.find(want), std::string::npos) << want << " not in\n" << labels;
  }
  // Parts ascend and do not overlap; blocks are named, checksums checked.
  int checksums = 0;
  for (size_t i = 0; i < map.parts.size(); ++i) {
    const qx::ImagePart& part = map.parts[i];
    if (i > 0) {
      EXPECT_LE(map.parts[i - 1].offset + map.parts[i - 1].length, part.offset);
    }
    if (part.kind == qx::PartKind::Block) {
      EXPECT_NE(layout_.findBlock(part.block), nullptr) << part.label;
    }
    if (part.kind == qx::PartKind::Checksum) {
      EXPECT_EQ(part.checksumOk, 1) << part.label;
      ++checksums;
    }
  }
  EXPECT_EQ(checksums, 4);  // read-only, type control block, vector block, read-write
}

TEST_F(InspectTest, SaysWhereADamagedImageStopsMakingSense) {
  qx::Bytes bad = image_;
  bad[0x25] = 0xff;  // the type control block's address now lies past the end
  qx::ImageMap map = qx::Inspect(layout_, bad);
  EXPECT_NE(map.stopped.find("type control block address 0x10ff lies outside the image"),
            std::string::npos)
      << map.stopped;
  bad = image_;
  bad[0x1f] ^= 1;  // read-only checksum
  map = qx::Inspect(layout_, bad);
  EXPECT_NE(map.stopped.find("no read-only region"), std::string::npos) << map.stopped;
}

// Random codeplugs of every block format and unit, written by every packer:
// the map finds every block whole and reads each entry or list item with the
// values it was given, the room of lists of one length as zero.
TEST(InspectFormatsTest, EveryBlockFormatMapsEveryEntry) {
  qx_test::Generator generator(20261214);
  auto fieldName = [](size_t index) { return "f" + std::to_string(index + 1); };
  std::map<uint32_t, std::string> names;
  for (uint32_t key = 1; key <= 8; ++key) names[key] = fieldName(key - 1);
  // The generator's "n5", "c65", "sAB" as values.
  auto value = [](const std::string& text) {
    const std::string rest = text.substr(1);
    if (text[0] == 'n') return qx::Value::Number(static_cast<uint32_t>(std::stoul(rest)));
    if (text[0] == 'c') return qx::Value::Char(static_cast<uint16_t>(std::stoul(rest)));
    return qx::Value::Text(rest);
  };
  const qx::Packer packers[] = {qx::Packer::Full, qx::Packer::Cp, qx::Packer::Exp};
  int cases = 0;
  for (int32_t format = 0; format < kNumBlockFormats; ++format) {
    for (const UnitType unit : {UnitByte, UnitBit}) {
      for (const auto packer :
           {qx_test::Packer::kWhole, qx_test::Packer::kPlaceholder, qx_test::Packer::kExport}) {
        qx_test::RandomCodeplug random;
        std::optional<qx::Layout> layout;
        for (int tries = 0; tries < 50 && !layout; ++tries) {
          random = generator.Codeplug(packer, static_cast<BlockFmt>(format), unit);
          try {
            layout = qx::Layout::FromCpLayout(*random.Layout(0xE000, 0xD000), names,
                                              qx_test::kCpROStart);
          } catch (const qx::Error&) {
          }
        }
        if (!layout) continue;
        SCOPED_TRACE("format " + std::to_string(format) + ", unit " + std::to_string(unit) +
                     ", packer " + std::to_string(static_cast<int>(packer)));
        qx::Codeplug cp(*layout);
        for (const qx_test::BlockSpec* b : random.Written()) {
          const std::string name = "B" + std::to_string(b->id);
          for (const auto& list : b->lists) {
            const size_t l = b->TwoDim() ? cp.addList(name) : 0;
            for (const qx_test::Entry& values : list) {
              const qx::SlotRef slot = b->TwoDim() ? qx::SlotRef::Item(name, l, cp.addItem(name, l))
                                                   : qx::SlotRef::Entry(name, cp.addEntry(name));
              for (size_t i = 0; i < values.size(); ++i)
                cp.set(slot, fieldName(i), value(values[i]));
            }
          }
        }
        qx::PackOptions options;
        options.packer = packers[static_cast<int>(packer)];
        const qx::Bytes image = qx::Pack(cp, options).image;
        const qx::ImageMap map = qx::Inspect(*layout, image);
        EXPECT_EQ(map.stoppedAt, -1) << map.stopped;
        for (const qx_test::BlockSpec* b : random.Written()) {
          const std::string name = "B" + std::to_string(b->id);
          SCOPED_TRACE(name);
          const qx::ImagePart* part = nullptr;
          for (const auto& p : map.parts) {
            if (p.block == name) part = &p;
          }
          ASSERT_NE(part, nullptr);
          EXPECT_NE(part->checksumOk, 0);
          const qx_test::Lists expected = qx_test::Expected(*b);
          std::vector<const qx_test::Entry*> want;
          for (const auto& list : expected) {
            for (const auto& entry : list) want.push_back(&entry);
          }
          ASSERT_EQ(part->slots.size(), want.size());
          for (size_t k = 0; k < want.size(); ++k) {
            const auto& fields = part->slots[k].fields;
            EXPECT_NE(part->slots[k].checksumOk, 0);
            ASSERT_EQ(fields.size(), want[k]->size());
            for (const qx::InspectedField& field : fields) {
              const size_t index = std::stoul(field.name.substr(1)) - 1;
              EXPECT_EQ(field.value, value((*want[k])[index]).ToString()) << field.name;
            }
          }
        }
        ++cases;
      }
    }
  }
  EXPECT_GT(cases, 100);
}

// Every cut of the image maps and dumps: the walk checks each read.
TEST_F(InspectTest, EveryPrefixOfTheImageDumps) {
  for (size_t n = 0; n <= image_.size(); ++n) {
    const qx::ByteView cut(image_.data(), n);
    const qx::ImageMap map = qx::Inspect(layout_, cut);
    qx::HexDump(cut, &map);
    SCOPED_TRACE(n);
    ExpectSane(map, n);
    if (n < image_.size()) {
      EXPECT_NE(map.stopped, "");
    }
  }
}

// Every byte set to each of a few values in turn: the walk meets sizes,
// counts and addresses that point anywhere, and still stays in the image.
TEST_F(InspectTest, EveryAlteredByteStillMaps) {
  for (size_t i = 0; i < image_.size(); ++i) {
    for (const uint8_t value : {0x00, 0x01, 0x7f, 0xff}) {
      qx::Bytes bad = image_;
      bad[i] = value;
      const qx::ImageMap map = qx::Inspect(layout_, bad);
      SCOPED_TRACE(std::to_string(i) + " set to " + std::to_string(value));
      ExpectSane(map, bad.size());
    }
  }
}

// A block whose bytes are damaged: the read-write checksum fails, and the
// findings say which blocks still hold their own checksums and which not.
TEST_F(InspectTest, VerifyNamesTheDamagedBlock) {
  EXPECT_TRUE(qx::Verify(layout_, image_).empty());
  qx::Bytes bad = image_;
  bad[0x36] ^= 0x10;  // inside Channels entry 1, before its checksum
  const std::vector<qx::Finding> findings = qx::Verify(layout_, bad);
  ASSERT_GE(findings.size(), 3u);
  std::string all;
  for (const auto& finding : findings) all += finding.message + "\n";
  EXPECT_NE(all.find("read-write region's checksum at 0xde"), std::string::npos) << all;
  bool channels = false, settings = false;
  for (const auto& finding : findings) {
    if (finding.block == "Channels") {
      channels = true;
      EXPECT_NE(finding.message.find("the checksum of entry 1 at 0x41 does not match"),
                std::string::npos)
          << finding.message;
      EXPECT_EQ(finding.offset, 0x41);
    }
    if (finding.block == "RadioSettings") {
      settings = finding.message.find("its own checksums hold") != std::string::npos;
    }
  }
  EXPECT_TRUE(channels) << all;
  EXPECT_TRUE(settings) << all;
  // The map says the same of the entry.
  const qx::ImageMap map = qx::Inspect(layout_, bad);
  for (const auto& part : map.parts) {
    if (part.block != "Channels") continue;
    EXPECT_EQ(part.checksumOk, 0);
    ASSERT_EQ(part.slots.size(), 3u);
    EXPECT_EQ(part.slots[0].checksumOk, 0);
    EXPECT_EQ(part.slots[1].checksumOk, 1);
  }
}

TEST_F(InspectTest, HexLinesWithoutAMapAreThePlainDump) {
  EXPECT_EQ(qx::HexDump(std::string("AB\x00\x7f", 4)),
            "000000  41 42 00 7f" + std::string(36, ' ') + "  AB..\n");
}

}  // namespace
