// Random codeplugs for the round-trip tests: layouts of random block types
// over every block format, unit and packer, with random data, built with the
// library's layout and packed-block classes. A generator with a fixed seed
// gives the same codeplugs on every run.
#ifndef QX_TESTS_SUPPORT_RANDOM_CODEPLUG_H_
#define QX_TESTS_SUPPORT_RANDOM_CODEPLUG_H_

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "qx/blocks/pk_one_dim_block.h"
#include "qx/blocks/pk_two_dim_block.h"
#include "qx/drivers/mev_pk.h"
#include "qx/image/block_id.h"
#include "qx/format/internal/image_layout.h"
#include "qx/image/layout_options.h"
#include "qx/layout/block_fmt.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/records/config_layout.h"
#include "qx/records/field.h"

namespace qx_test {

inline constexpr uint32_t kCpROStart = 0x1000;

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

inline CqxEntryLayout* MakeEntryLayout(const std::vector<FieldSpec>& fields) {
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

inline CqxBlockLayout* MakeBlockLayout(const BlockSpec& b, uint32_t startAddress) {
  const std::string name = "B" + std::to_string(b.id);
  if (!b.TwoDim()) {
    return new CqxOneDimBlockLayout(b.id, MakeEntryLayout(b.fields), b.format, b.unit, b.multiEntry,
                                    b.entrySize, name, startAddress);
  }
  return new CqxTwoDimBlockLayout(b.id, MakeEntryLayout(b.fields), b.format, b.unit, b.oneLength,
                                  b.maxItems, b.entrySize, name, startAddress);
}

// A packed field of the value's text form.
inline CqxField* MakeValue(const std::string& value, uint32_t key) {
  const std::string rest = value.substr(1);
  if (value[0] == 'n') return new CqxNumField(static_cast<uint32_t>(std::stoul(rest)), key);
  if (value[0] == 'c') return new CqxCharField(static_cast<uint16_t>(std::stoul(rest)), key);
  return new CqxStrField(rest.c_str(), key);
}

inline CqxPkEntryList* MakeEntries(const std::vector<Entry>& entries) {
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
inline CqxPkStdBlock* MakePackedBlock(const BlockSpec& b, const CqxBlockLayout& layout,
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

enum class Packer { kWhole, kPlaceholder, kExport };

// A random codeplug: its configuration, the block types of both regions in
// layout order and their data. The layout is built afresh for each side.
struct RandomCodeplug {
  Packer packer = Packer::kPlaceholder;
  CqxConfigLayout config;
  uint32_t readOnlySize = 0;  // whole addresses of the read-only region; 0: none
  std::vector<BlockSpec> readOnly;
  std::vector<BlockSpec> readWrite;

  // maxSize: the layout's maximum image size; rwAddresses: the addresses
  // the read-write region spans.
  std::unique_ptr<CqxCpLayout> Layout(uint32_t maxSize = 0x100000,
                                      uint32_t rwAddresses = 0x10000) const {
    auto layout = std::make_unique<CqxCpLayout>(0, 0, maxSize, config, CpReadWriteAccess);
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
        new CqxRegionLayout(readWriteStart, readWriteStart + rwAddresses - 1, CqxLayoutOptions(0), 0);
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
inline std::string Describe(const RandomCodeplug& cp) {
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

  // A number below n, drawn from the generator's own sequence.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

 private:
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
inline Lists Expected(const BlockSpec& b) {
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


}  // namespace qx_test

#endif  // QX_TESTS_SUPPORT_RANDOM_CODEPLUG_H_
