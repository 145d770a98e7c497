// Packing and unpacking end to end: random codeplugs over every block format
// in both units packed by each packer and read back by its unpacker, and
// single-bit damage to a packed image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "qx/blocks/pk_one_dim_block.h"
#include "qx/blocks/pk_two_dim_block.h"
#include "qx/blocks/up_one_dim_block.h"
#include "qx/blocks/up_two_dim_block.h"
#include "qx/drivers/mev_pk.h"
#include "qx/drivers/mev_up.h"
#include "qx/format/internal/image_layout.h"
#include "qx/image/block_id.h"
#include "qx/image/layout_options.h"
#include "qx/image/mev_exception.h"
#include "qx/layout/block_fmt.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/records/config_layout.h"
#include "qx/records/field.h"
#include "tests/support/bit_flip.h"
#include "tests/support/codeplug_fixtures.h"
#include "tests/support/packed_image.h"
#include "tests/support/recording_host.h"
#include "tests/support/recording_unpacker.h"

namespace {

using qx_test::PackedDatabase;
using qx_test::PackToBytes;
using qx_test::RecordingHost;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kCpROStart = 0x1000;

// A field of a random entry layout, placed at bit `bit` of the entry (counted
// from bit 7 of its first byte). Its key is its position in the entry + 1.
struct FieldSpec {
  enum Kind { kNumber, kChar, kDigit, kString } kind;
  uint32_t bit;
  uint32_t bits;   // kNumber
  uint32_t chars;  // kString: 8-bit characters
};

// One field value as text, so that lists of them compare and print plainly:
// "n<number>", "c<character code>" or "s<text>".
using Entry = std::vector<std::string>;
using Lists = std::vector<std::vector<Entry>>;

// A random block type of the layout and the application's data for it.
struct BlockSpec {
  uint16_t id = 0;
  BlockFmt format = OneDimNoCs1;
  UnitType unit = UnitByte;
  uint16_t entrySize = 0;  // the layout's max possible entry size and the size field value
  std::vector<FieldSpec> fields;
  int multiEntry = 1;         // one-dimensional
  int oneLength = 0;          // two-dimensional: lists of one length
  uint8_t maxItems = 0;       // two-dimensional
  uint32_t startAddress = 0;  // non-zero: a fixed block
  Lists lists;                // one list for a one-dimensional block

  bool TwoDim() const { return format >= TwoDimNoCs1x1; }
  // A block without entries (items) is left out of the database: the
  // packer refuses it.
  bool InDatabase() const {
    for (const auto& list : lists) {
      if (!list.empty()) return true;
    }
    return false;
  }
};

CqxEntryLayout* MakeEntryLayout(const std::vector<FieldSpec>& fields) {
  auto* layout = new CqxEntryLayout;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& f = fields[i];
    const uint32_t byte = f.bit / 8;
    const auto msb = static_cast<uint8_t>(7 - f.bit % 8);
    CqxFieldLayout* field = nullptr;
    switch (f.kind) {
      case FieldSpec::kNumber:
        field = new CqxNumFieldLayout(byte, f.bits, msb);
        break;
      case FieldSpec::kChar:
        field = new CqxCharFieldLayout(byte, msb, CqxCharFieldLayout::EightBitChar);
        break;
      case FieldSpec::kDigit:
        field = new CqxCharFieldLayout(byte, msb, CqxCharFieldLayout::FourBitChar);
        break;
      case FieldSpec::kString:
        field = new CqxStrFieldLayout(byte, msb, CqxCharFieldLayout::EightBitChar, f.chars);
        break;
    }
    layout->SetAt(static_cast<uint32_t>(i + 1), field);
  }
  return layout;
}

CqxBlockLayout* MakeBlockLayout(const BlockSpec& b, uint32_t startAddress) {
  const std::string name = "B" + std::to_string(b.id);
  if (!b.TwoDim()) {
    return new CqxOneDimBlockLayout(b.id, MakeEntryLayout(b.fields), b.format, b.unit, b.multiEntry,
                                    b.entrySize, name, startAddress);
  }
  return new CqxTwoDimBlockLayout(b.id, MakeEntryLayout(b.fields), b.format, b.unit, b.oneLength,
                                  b.maxItems, b.entrySize, name, startAddress);
}

// A packed field of the value's text form.
CqxField* MakeValue(const std::string& value, uint32_t key) {
  const std::string rest = value.substr(1);
  if (value[0] == 'n') return new CqxNumField(static_cast<uint32_t>(std::stoul(rest)), key);
  if (value[0] == 'c') return new CqxCharField(static_cast<uint16_t>(std::stoul(rest)), key);
  return new CqxStrField(rest.c_str(), key);
}

CqxPkEntryList* MakeEntries(const std::vector<Entry>& entries) {
  auto* list = new CqxPkEntryList;
  for (const Entry& values : entries) {
    auto* entry = new CqxPkEntry;
    for (size_t i = 0; i < values.size(); ++i) {
      const auto key = static_cast<uint32_t>(i + 1);
      entry->SetAt(key, new CqxPkField(MakeValue(values[i], key)));
    }
    list->AddTail(entry);
  }
  return list;
}

// The packed block of lists, with the size field values an application
// gives: the layout's maximum, and for lists of one length the size of a
// full list in the outer size field.
CqxPkStdBlock* MakePackedBlock(const BlockSpec& b, const CqxBlockLayout& layout,
                               const Lists& lists) {
  const std::string name = "B" + std::to_string(b.id);
  if (!b.TwoDim()) {
    return new CqxPkOneDimBlock(CqxBlockID(b.id), new CqxPkEntryDescription(b.entrySize),
                                MakeEntries(lists.at(0)), name);
  }
  auto* array = new CqxPkEntryListArray;
  for (const auto& list : lists) array->Add(MakeEntries(list));
  const uint16_t outer =
      b.oneLength ? static_cast<const CqxTwoDimBlockLayout&>(layout).GetMaxListSizeInBytes() : 0;
  return new CqxPkTwoDimBlock(CqxBlockID(b.id), array, new CqxPkEntryDescription(outer),
                              new CqxPkEntryDescription(b.entrySize), name);
}

// The text form of an unpacked entry's values, in key order.
Entry ReadEntry(const CqxUpEntry& entry, size_t fields) {
  Entry values;
  for (size_t i = 0; i < fields; ++i) {
    const CqxUpField* field = entry[static_cast<uint32_t>(i + 1)];
    const CqxField* data = field != nullptr ? field->GetData() : nullptr;
    if (data == nullptr) {
      values.push_back("missing");
    } else if (data->IsNumber()) {
      values.push_back("n" + std::to_string(static_cast<const CqxNumField*>(data)->GetValue()));
    } else if (data->IsChar()) {
      uint16_t code = 0;
      static_cast<const CqxCharField*>(data)->GetValue(code);
      values.push_back("c" + std::to_string(code));
    } else {
      values.push_back("s" + static_cast<const CqxStrField*>(data)->GetValue());
    }
  }
  return values;
}

Lists ReadLists(const CqxUpStdBlock& block, size_t fields) {
  Lists lists;
  const auto read = [&lists, fields](const CqxUpEntryList* entries) {
    lists.emplace_back();
    if (entries == nullptr) return;
    for (const CqxUpEntry* entry : *entries) lists.back().push_back(ReadEntry(*entry, fields));
  };
  if (const auto* oneDim = dynamic_cast<const CqxUpOneDimBlock*>(&block)) {
    read(oneDim->GetUnpackedEntryList());
  } else if (const auto* twoDim = dynamic_cast<const CqxUpTwoDimBlock*>(&block)) {
    for (uint32_t list = 1; list <= twoDim->GetComponentQuantity(); ++list) {
      read(twoDim->GetUnPackedList(static_cast<uint8_t>(list)));
    }
  }
  return lists;
}

enum class Packer { kWhole, kPlaceholder, kExport };

// A random codeplug: its configuration, the block types of both regions in
// layout order and their data. The layout is built afresh for each side.
struct RandomCodeplug {
  Packer packer = Packer::kPlaceholder;
  CqxConfigLayout config;
  uint32_t readOnlySize = 0;  // whole addresses of the read-only region; 0: none
  std::vector<BlockSpec> readOnly;
  std::vector<BlockSpec> readWrite;

  std::unique_ptr<CqxCpLayout> Layout() const {
    auto layout = std::make_unique<CqxCpLayout>(0, 0, 0x100000, config, CpReadWriteAccess);
    uint32_t readWriteStart = kCpROStart + qx::kRoPlaceholderSize;
    if (readOnlySize != 0) {
      auto* region =
          new CqxRegionLayout(kCpROStart, kCpROStart + readOnlySize - 1, CqxLayoutOptions(0), 1);
      for (const BlockSpec& b : readOnly)
        region->AddBlockLayout(MakeBlockLayout(b, b.startAddress));
      layout->AddReadOnlyRegionLayout(region);
      readWriteStart = kCpROStart + readOnlySize;
    }
    auto* region =
        new CqxRegionLayout(readWriteStart, readWriteStart + 0xFFFF, CqxLayoutOptions(0), 0);
    for (const BlockSpec& b : readWrite) region->AddBlockLayout(MakeBlockLayout(b, b.startAddress));
    layout->AddReadWriteRegionLayout(region);
    return layout;
  }

  std::unique_ptr<CqxMevPk> MakePacker(const CqxPkBlockMap* map) const {
    if (packer == Packer::kWhole) return std::make_unique<CqxMevPk>(map);
    if (packer == Packer::kPlaceholder) return std::make_unique<CqxMevPkCp>(map);
    return std::make_unique<CqxMevPkExp>(map);
  }

  // The blocks the image holds: the read-only ones only in a whole image.
  std::vector<const BlockSpec*> Written() const {
    std::vector<const BlockSpec*> blocks;
    if (packer == Packer::kWhole) {
      for (const BlockSpec& b : readOnly) {
        if (b.InDatabase()) blocks.push_back(&b);
      }
    }
    for (const BlockSpec& b : readWrite) {
      if (b.InDatabase()) blocks.push_back(&b);
    }
    return blocks;
  }
};

// What a failing case was made of.
std::string Describe(const RandomCodeplug& cp) {
  std::string text = "vectors " + std::to_string(cp.config.GetVectorSizeInBytes()) +
                     (cp.config.IsFixedVectorBlk() ? " fixed" : " variable") +
                     (cp.config.IsImageRWCs() ? ", read-write checksum" : "") +
                     ", read-only size " + std::to_string(cp.readOnlySize);
  for (const std::vector<BlockSpec>* region : {&cp.readOnly, &cp.readWrite}) {
    text += region == &cp.readOnly ? "\nread-only:" : "\nread-write:";
    for (const BlockSpec& b : *region) {
      text += "\n  id " + std::to_string(b.id) + " format " + std::to_string(b.format) +
              (b.unit == UnitBit ? " bits" : " bytes") + " size " + std::to_string(b.entrySize) +
              " at " + std::to_string(b.startAddress) + " one length " +
              std::to_string(b.oneLength) + " max items " + std::to_string(b.maxItems) + " lists";
      for (const auto& list : b.lists) text += " " + std::to_string(list.size());
      text += " fields";
      for (const FieldSpec& f : b.fields) {
        text += " " + std::to_string(f.kind) + "@" + std::to_string(f.bit) + ":" +
                std::to_string(f.bits) + "/" + std::to_string(f.chars);
      }
    }
  }
  return text;
}

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // A codeplug for packer whose first read-write block has format and unit.
  RandomCodeplug Codeplug(Packer packer, BlockFmt format, UnitType unit) {
    RandomCodeplug cp;
    cp.packer = packer;
    const int fourByteVectors = Chance(2);
    const int variable = Chance(2);
    const int rwChecksum = Chance(2);
    cp.config = CqxConfigLayout("03.00", fourByteVectors, variable, rwChecksum);
    ids_.resize(160);
    std::iota(ids_.begin(), ids_.end(), 0);
    std::shuffle(ids_.begin(), ids_.end(), rng_);
    const uint32_t headerLength = qx::RwRegionHeader::Length(
        cp.config.GetVectorSizeInBytes(), CqxConfigLayout::GetConfigInfoLength("03.00"));

    // The read-only region: written by the whole-image packer, only laid
    // out for the export packer, absent for the placeholder one.
    uint32_t readWriteImageStart = qx::kRoPlaceholderSize;
    if (packer != Packer::kPlaceholder) {
      const size_t count = Below(3);
      uint32_t offset = qx::kRoRegionSizeLength;
      for (size_t i = 0; i < count; ++i) {
        const auto f = static_cast<BlockFmt>(Below(kNumBlockFormats));
        const UnitType u = Chance(2) ? UnitBit : UnitByte;
        cp.readOnly.push_back(Block(f, u, offset, packer == Packer::kWhole));
      }
      cp.readOnlySize = offset + 1 + Below(4);
      // Fixed addresses count from cpROStart in every image: the export
      // packer, which starts its image with the read-write region, leaves
      // the read-only region's room before a fixed block.
      readWriteImageStart = cp.readOnlySize;
    }
    uint32_t offset = readWriteImageStart + headerLength;
    const size_t count = 1 + Below(4);
    for (size_t i = 0; i < count; ++i) {
      const BlockFmt f = i == 0 ? format : static_cast<BlockFmt>(Below(kNumBlockFormats));
      const UnitType u = i == 0 ? unit : (Chance(2) ? UnitBit : UnitByte);
      cp.readWrite.push_back(Block(f, u, offset, true));
    }
    return cp;
  }

 private:
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  int Chance(uint32_t n) { return Below(n) == 0 ? 1 : 0; }

  // Number fields of 1 to 32 bits, 8-bit characters, decimal digits and
  // strings of 1 to 3 characters, one after the other with small gaps.
  std::vector<FieldSpec> Fields(uint32_t& bits) {
    std::vector<FieldSpec> fields;
    bits = 0;
    const size_t count = 1 + Below(4);
    for (size_t i = 0; i < count; ++i) {
      bits += Below(3);
      FieldSpec f{FieldSpec::kNumber, bits, 0, 0};
      switch (Below(6)) {
        case 0:
          f.kind = FieldSpec::kChar;
          bits += 8;
          break;
        case 1:
          f.kind = FieldSpec::kDigit;
          bits += 4;
          break;
        case 2:
          f.kind = FieldSpec::kString;
          f.chars = 1 + Below(3);
          bits += 8 * f.chars;
          break;
        default:
          f.bits = 1 + Below(32);
          bits += f.bits;
      }
      fields.push_back(f);
    }
    bits += Below(4);
    return fields;
  }

  std::string Value(const FieldSpec& f) {
    switch (f.kind) {
      case FieldSpec::kNumber:
        return "n" + std::to_string(f.bits == 32 ? rng_() : rng_() & ((1u << f.bits) - 1));
      case FieldSpec::kChar:
        return "c" + std::to_string(Below(256));
      case FieldSpec::kDigit:
        return "c" + std::to_string('0' + Below(10));
      case FieldSpec::kString: {
        std::string text = "s";
        const uint32_t length = Below(f.chars + 1);
        for (uint32_t i = 0; i < length; ++i) text += static_cast<char>('a' + Below(26));
        return text;
      }
    }
    return "";
  }

  std::vector<Entry> Entries(const BlockSpec& b, uint32_t count) {
    std::vector<Entry> entries(count);
    for (Entry& entry : entries) {
      for (const FieldSpec& f : b.fields) entry.push_back(Value(f));
    }
    return entries;
  }

  // A block at image offset `offset`, which moves past it when written:
  // sometimes fixed a few bytes further on, sometimes without data.
  BlockSpec Block(BlockFmt format, UnitType unit, uint32_t& offset, bool written) {
    BlockSpec b;
    b.id = ids_.back();
    ids_.pop_back();
    b.format = format;
    b.unit = unit;
    uint32_t bits = 0;
    b.fields = Fields(bits);
    b.entrySize = static_cast<uint16_t>(unit == UnitBit ? bits : (bits + 7) / 8);
    if (!b.TwoDim()) {
      b.multiEntry = Chance(3) ? 0 : 1;
      b.lists = {Entries(b, Below(b.multiEntry ? 7 : 2))};
    } else {
      // The format tells whether lists are of one length (it counts an
      // items-per-list byte) or carry their own counts.
      b.oneLength = GetBlockFmtInfo(format)->itemsPerListCounted ? 1 : 0;
      b.maxItems = static_cast<uint8_t>(1 + Below(4));
      b.lists.resize(Below(5));
      for (auto& list : b.lists) list = Entries(b, Below(b.maxItems + 1U));
    }
    if (Chance(4)) b.startAddress = kCpROStart + offset + Below(8);
    if (b.startAddress != 0 && written) offset = b.startAddress - kCpROStart;
    if (b.InDatabase() && written) {
      const std::unique_ptr<CqxBlockLayout> layout(MakeBlockLayout(b, 0));
      const std::unique_ptr<CqxPkStdBlock> packed(MakePackedBlock(b, *layout, b.lists));
      offset += packed->GetBlockSize(layout.get());
    }
    return b;
  }

  std::mt19937 rng_;
  std::vector<uint16_t> ids_;
};

// The values a block reads back as: lists of one length hold the layout's
// maximum of items, those the application did not fill read from the zero
// bytes the packer left (a digit of 0 bits is "0").
Lists Expected(const BlockSpec& b) {
  Lists lists = b.lists;
  if (!b.TwoDim() || !b.oneLength) return lists;
  Entry zero;
  for (const FieldSpec& f : b.fields) {
    zero.push_back(f.kind == FieldSpec::kString  ? "s"
                   : f.kind == FieldSpec::kDigit ? "c" + std::to_string('0')
                   : f.kind == FieldSpec::kChar  ? "c0"
                                                 : "n0");
  }
  for (auto& list : lists) list.resize(b.maxItems, zero);
  return lists;
}

// FullUnpack of bytes by the unpacker of cp's packer, answering with cp's
// layout. Returns the unpacker's result; a throw gives 0.
template <typename Up>
int Unpack(Up& up, const RandomCodeplug& cp, const Bytes& bytes, int validate) {
  up.makeLayout = [&cp] { return cp.Layout().release(); };
  try {
    return up.FullUnpack(qx::ByteArray(bytes), validate, kCpROStart, nullptr, 0, 0, 0);
  } catch (CqxMevException* e) {
    EXPECT_FALSE(e->GetMessage().empty());
    e->Delete();
    return 0;
  }
}

// Every value and both counts of every block come back, and the unpacked
// values packed again give bytes back.
template <typename Up>
void ExpectRoundTrip(const RandomCodeplug& cp, const PackedDatabase& db, const Bytes& bytes) {
  Up up;
  ASSERT_EQ(Unpack(up, cp, bytes, 1), 1);
  std::multiset<uint16_t> expectedIds;
  for (const BlockSpec* b : cp.Written()) expectedIds.insert(b->id);
  const std::vector<uint16_t> transferred = up.TransferredIds();
  EXPECT_EQ(std::multiset<uint16_t>(transferred.begin(), transferred.end()), expectedIds);

  const CqxCpLayout* layout = up.GetCpLayout();
  PackedDatabase again;
  for (const BlockSpec* b : cp.Written()) {
    SCOPED_TRACE(::testing::Message() << "block " << b->id << ", format " << b->format
                                      << (b->unit == UnitBit ? ", bits" : ", bytes"));
    const CqxUpStdBlock* unpacked = up.GetUnpackedBlock(b->id);
    ASSERT_NE(unpacked, nullptr);
    const CqxBlockLayout* blockLayout = layout->GetBlockLayout(b->id);
    CqxPkStdBlock* packed = nullptr;
    ASSERT_TRUE(db.map.Lookup(b->id, packed));
    const Lists values = ReadLists(*unpacked, b->fields.size());
    EXPECT_EQ(values, Expected(*b));
    EXPECT_EQ(unpacked->GetBlockSize(), packed->GetBlockSize(blockLayout));
    // Lists of one length count their fields by the first list's first
    // entry: an empty first list counts none on the packed side.
    const bool firstListEmpty = b->TwoDim() && b->oneLength && b->lists.at(0).empty();
    if (!firstListEmpty) {
      EXPECT_EQ(unpacked->GetNumberOfFields(), packed->GetNumberOfFields(blockLayout));
    }
    const CqxPkStdBlock* repacked = again.Add(MakePackedBlock(*b, *blockLayout, values));
    EXPECT_EQ(repacked->GetBlockSize(blockLayout), unpacked->GetBlockSize());
    EXPECT_EQ(repacked->GetNumberOfFields(blockLayout), unpacked->GetNumberOfFields());
  }
  const auto freshLayout = cp.Layout();
  EXPECT_EQ(PackToBytes(*cp.MakePacker(again.Map()), *freshLayout, kCpROStart), bytes);
}

TEST(RoundTripTest, RandomCodeplugsOfEveryFormatComeBackWhole) {
  RecordingHost host;
  Generator generator(20240611);
  int cases = 0;
  for (int round = 0; round < 3; ++round) {
    for (int32_t format = 0; format < kNumBlockFormats; ++format) {
      for (const UnitType unit : {UnitByte, UnitBit}) {
        for (const Packer packer : {Packer::kWhole, Packer::kPlaceholder, Packer::kExport}) {
          const RandomCodeplug cp = generator.Codeplug(packer, static_cast<BlockFmt>(format), unit);
          SCOPED_TRACE(::testing::Message() << "case " << cases++ << ", packer "
                                            << static_cast<int>(packer) << ", " << Describe(cp));
          PackedDatabase db;
          const auto layout = cp.Layout();
          for (const std::vector<BlockSpec>* region : {&cp.readOnly, &cp.readWrite}) {
            for (const BlockSpec& b : *region) {
              if (b.InDatabase()) {
                db.Add(MakePackedBlock(b, *layout->GetBlockLayout(b.id), b.lists));
              }
            }
          }
          const Bytes bytes = PackToBytes(*cp.MakePacker(db.Map()), *layout, kCpROStart);
          ASSERT_FALSE(bytes.empty());
          if (packer == Packer::kExport) {
            ExpectRoundTrip<qx_test::RecordingUnpacker<CqxMevUpImpData>>(cp, db, bytes);
          } else {
            ExpectRoundTrip<qx_test::RecordingUnpacker<CqxMevUpCp>>(cp, db, bytes);
          }
          if (HasFatalFailure()) return;
        }
      }
    }
  }
  EXPECT_TRUE(host.messages.empty());
}

// Packs cp with a database of its blocks; empty when packing failed.
Bytes PackCodeplug(const RandomCodeplug& cp) {
  PackedDatabase db;
  const auto layout = cp.Layout();
  for (const std::vector<BlockSpec>* region : {&cp.readOnly, &cp.readWrite}) {
    for (const BlockSpec& b : *region) {
      if (b.InDatabase()) db.Add(MakePackedBlock(b, *layout->GetBlockLayout(b.id), b.lists));
    }
  }
  return PackToBytes(*cp.MakePacker(db.Map()), *layout, kCpROStart);
}

// Every single-bit flip of a whole image with a read-only region and the
// read-write checksum: with validate the unpack either fails cleanly (a 0
// result or a CqxMevException*) or gives back exactly the values packed;
// without it no flip crashes or reads outside the image, and every block
// read lies in it (the sanitizer build is the judge of the reads).
TEST(RoundTripTest, SingleBitFlipsFailCleanlyOrChangeNothing) {
  RecordingHost host;
  // The application's texts of the two header record failures.
  host.texts[28554] = "type control block unreadable";
  host.texts[28555] = "vector block unreadable";
  // The first generated codeplug with blocks in both regions and an image
  // of a few hundred bytes.
  Generator generator(7);
  RandomCodeplug cp;
  Bytes bytes;
  for (int tries = 0; tries < 1000; ++tries) {
    cp = generator.Codeplug(Packer::kWhole, TwoDimBothCs1x1, UnitBit);
    if (!cp.config.IsImageRWCs()) continue;
    const auto written = cp.Written();
    const auto readOnly = std::count_if(written.begin(), written.end(), [&cp](const BlockSpec* b) {
      return b >= cp.readOnly.data() && b < cp.readOnly.data() + cp.readOnly.size();
    });
    if (readOnly == 0 || written.size() - readOnly < 2) continue;
    bytes = PackCodeplug(cp);
    if (bytes.size() >= 150 && bytes.size() <= 400) break;
    bytes.clear();
  }
  ASSERT_FALSE(bytes.empty());
  SCOPED_TRACE(Describe(cp));

  std::multiset<uint16_t> ids;
  for (const BlockSpec* b : cp.Written()) ids.insert(b->id);
  int refused = 0;
  int unchanged = 0;
  qx_test::ForEachBitFlip(qx::ByteArray(bytes), 0, bytes.size(), [&](const qx::ByteArray& damaged) {
    const Bytes flipped(damaged.begin(), damaged.end());
    {
      qx_test::RecordingUnpacker<CqxMevUpCp> up;
      if (Unpack(up, cp, flipped, 1) != 1) {
        ++refused;
      } else {
        ++unchanged;
        const std::vector<uint16_t> transferred = up.TransferredIds();
        EXPECT_EQ(std::multiset<uint16_t>(transferred.begin(), transferred.end()), ids);
        for (const BlockSpec* b : cp.Written()) {
          const CqxUpStdBlock* block = up.GetUnpackedBlock(b->id);
          ASSERT_NE(block, nullptr);
          EXPECT_EQ(ReadLists(*block, b->fields.size()), Expected(*b)) << "block " << b->id;
        }
      }
    }
    qx_test::RecordingUnpacker<CqxMevUpCp> up;
    if (Unpack(up, cp, flipped, 0) == 1) {
      for (const BlockSpec* b : cp.Written()) {
        const CqxUpStdBlock* block = up.GetUnpackedBlock(b->id);
        if (block != nullptr) {
          EXPECT_LE(block->GetBlockSize(), flipped.size());
        }
      }
    }
  });
  EXPECT_EQ(refused + unchanged, static_cast<int>(8 * bytes.size()));
  EXPECT_GT(refused, 0);
}

}  // namespace
