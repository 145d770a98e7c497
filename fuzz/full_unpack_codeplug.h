// The codeplug the full-unpack fuzz target reads arbitrary bytes against,
// shared with the test that writes and replays its seed images.
//
// Input of one run: byte 0 chooses how the bytes are read, the rest is the
// image.
//   bit 0  the unpacker: 0 whole images (CqxMevUpCp), 1 images without a
//          read-only region (CqxMevUpImpData)
//   bit 1  validate
//   bit 2  4-byte vectors (else 2-byte)
//   bit 3  fixed vector block (else variable)
//   bit 4  the layout has a read-only region (else none: the placeholder)
//   bit 5  an import with an import map (else a plain unpack)
// The read-write checksum is always on. Every other choice is the image's:
// the layout is fixed and holds one- and two-dimensional blocks of several
// formats in both units, with number, character and string fields.
#ifndef QX_FUZZ_FULL_UNPACK_CODEPLUG_H_
#define QX_FUZZ_FULL_UNPACK_CODEPLUG_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qx/blocks/pk_block_map.h"
#include "qx/blocks/pk_one_dim_block.h"
#include "qx/blocks/pk_two_dim_block.h"
#include "qx/blocks/up_one_dim_block.h"
#include "qx/blocks/up_two_dim_block.h"
#include "qx/drivers/exp_imp_info.h"
#include "qx/drivers/mev_pk.h"
#include "qx/drivers/mev_up.h"
#include "qx/image/block_id.h"
#include "qx/image/layout_options.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/entry_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/records/config_layout.h"
#include "qx/records/field.h"

namespace qx_fuzz {

constexpr uint32_t kUnpackCpROStart = 0x1000;
// The read-only region's addresses, when the layout has one.
constexpr uint32_t kUnpackReadOnlySize = 0x30;

enum UnpackChoice : uint8_t {
  kImportDataUnpacker = 1 << 0,
  kValidate = 1 << 1,
  kFourByteVectors = 1 << 2,
  kFixedVectorBlock = 1 << 3,
  kReadOnlyRegion = 1 << 4,
  kImport = 1 << 5,
};

// An 8-bit number (key 1), a 4-bit digit (key 2), a 3-character string
// (key 3) and a 5-bit number (key 4) packed one after the other: 41 bits.
inline CqxEntryLayout* RichEntryLayout() {
  auto* layout = new CqxEntryLayout;
  layout->SetAt(1, new CqxNumFieldLayout(0, 8, 7));
  layout->SetAt(2, new CqxCharFieldLayout(1, 7, CqxCharFieldLayout::FourBitChar));
  layout->SetAt(3, new CqxStrFieldLayout(1, 3, CqxCharFieldLayout::EightBitChar, 3));
  layout->SetAt(4, new CqxNumFieldLayout(4, 5, 3));
  return layout;
}
constexpr uint16_t kRichEntryBits = 41;

inline CqxEntryLayout* NumberLayout(uint32_t bits) {
  auto* layout = new CqxEntryLayout;
  layout->SetAt(1, new CqxNumFieldLayout(0, bits, 7));
  return layout;
}

// The fixed layout of choice's bits 2 to 4.
inline std::unique_ptr<CqxCpLayout> UnpackLayout(uint8_t choice) {
  const CqxConfigLayout config("03.00", (choice & kFourByteVectors) != 0 ? 1 : 0,
                               (choice & kFixedVectorBlock) != 0 ? 0 : 1, 1);
  auto layout = std::make_unique<CqxCpLayout>(0, 0, 0x10000, config, CpReadWriteAccess);
  uint32_t readWriteStart = kUnpackCpROStart + 3;
  if ((choice & kReadOnlyRegion) != 0) {
    auto* readOnly = new CqxRegionLayout(
        kUnpackCpROStart, kUnpackCpROStart + kUnpackReadOnlySize - 1, CqxLayoutOptions(0), 1);
    readOnly->AddBlockLayout(new CqxOneDimBlockLayout(30, NumberLayout(16), OneDimTotalCs2,
                                                      UnitByte, 1, 2, "Serial", 0));
    layout->AddReadOnlyRegionLayout(readOnly);
    readWriteStart = kUnpackCpROStart + kUnpackReadOnlySize;
  }
  auto* readWrite =
      new CqxRegionLayout(readWriteStart, readWriteStart + 0xFFFF, CqxLayoutOptions(0), 0);
  readWrite->AddBlockLayout(
      new CqxOneDimBlockLayout(0, NumberLayout(8), OneDimNoCs1, UnitByte, 1, 1, "Names", 0));
  readWrite->AddBlockLayout(new CqxOneDimBlockLayout(2, RichEntryLayout(), OneDimBothCs2, UnitBit,
                                                     1, kRichEntryBits, "Channels", 0));
  readWrite->AddBlockLayout(
      new CqxOneDimBlockLayout(3, NumberLayout(12), OneDimIndivCs1, UnitByte, 0, 2, "Radio", 0));
  readWrite->AddBlockLayout(
      new CqxTwoDimBlockLayout(5, NumberLayout(5), TwoDimNoCs1x1, UnitBit, 1, 3, 5, "Grid", 0));
  readWrite->AddBlockLayout(new CqxTwoDimBlockLayout(9, RichEntryLayout(), TwoDimBothCs1x1b,
                                                     UnitBit, 0, 4, kRichEntryBits, "Scan", 0));
  readWrite->AddBlockLayout(new CqxTwoDimBlockLayout(40, NumberLayout(16), TwoDimIndivCs2x2,
                                                     UnitByte, 1, 2, 2, "Wide", 0));
  readWrite->AddBlockLayout(new CqxTwoDimBlockLayout(41, NumberLayout(7), TwoDimTotalCs1x2, UnitBit,
                                                     0, 6, 7, "Zones", 0));
  layout->AddReadWriteRegionLayout(readWrite);
  return layout;
}

// A database for UnpackLayout, for the seed images: every block of the
// layout with a few entries (items), the read-only one included.
class UnpackDatabase {
 public:
  UnpackDatabase() {
    Add(new CqxPkOneDimBlock(CqxBlockID(30), new CqxPkEntryDescription(2), Numbers({0x5150}),
                             "Serial"));
    Add(new CqxPkOneDimBlock(CqxBlockID(0), new CqxPkEntryDescription(1),
                             Numbers({0x41, 0x42, 0x43}), "Names"));
    auto* channels = new CqxPkEntryList;
    channels->AddTail(Rich(0x12, '4', "abc", 0x1F));
    channels->AddTail(Rich(0xFE, '0', "z", 0x01));
    Add(new CqxPkOneDimBlock(CqxBlockID(2), new CqxPkEntryDescription(kRichEntryBits), channels,
                             "Channels"));
    Add(new CqxPkOneDimBlock(CqxBlockID(3), new CqxPkEntryDescription(2), Numbers({0xABC}),
                             "Radio"));
    Add(new CqxPkTwoDimBlock(CqxBlockID(5), Lists({{0x11, 0x15}, {0x0A}}),
                             new CqxPkEntryDescription(2), new CqxPkEntryDescription(5), "Grid"));
    auto* scan = new CqxPkEntryListArray;
    scan->Add(new CqxPkEntryList);
    scan->GetAt(0)->AddTail(Rich(0x99, '9', "qx", 0x0A));
    scan->Add(new CqxPkEntryList);
    Add(new CqxPkTwoDimBlock(CqxBlockID(9), scan, new CqxPkEntryDescription(0),
                             new CqxPkEntryDescription(kRichEntryBits), "Scan"));
    Add(new CqxPkTwoDimBlock(CqxBlockID(40), Lists({{0x1234, 0x5678}, {0x9ABC}}),
                             new CqxPkEntryDescription(4), new CqxPkEntryDescription(2), "Wide"));
    Add(new CqxPkTwoDimBlock(CqxBlockID(41), Lists({{1, 2, 3}, {}, {0x7F}}),
                             new CqxPkEntryDescription(0), new CqxPkEntryDescription(7), "Zones"));
  }

  const CqxPkBlockMap* Map() const { return &map_; }

 private:
  void Add(CqxPkStdBlock* block) {
    blocks_.emplace_back(block);
    map_.SetAt(block->GetBlockID().GetAbsoluteBitNum(), block);
  }
  static CqxPkEntry* Number(uint32_t value) {
    auto* entry = new CqxPkEntry;
    entry->SetAt(1, new CqxPkField(new CqxNumField(value, 1)));
    return entry;
  }
  static CqxPkEntryList* Numbers(const std::vector<uint32_t>& values) {
    auto* list = new CqxPkEntryList;
    for (const uint32_t value : values) list->AddTail(Number(value));
    return list;
  }
  static CqxPkEntryListArray* Lists(const std::vector<std::vector<uint32_t>>& lists) {
    auto* array = new CqxPkEntryListArray;
    for (const auto& values : lists) array->Add(Numbers(values));
    return array;
  }
  static CqxPkEntry* Rich(uint32_t number, char digit, const char* text, uint32_t small) {
    auto* entry = new CqxPkEntry;
    entry->SetAt(1, new CqxPkField(new CqxNumField(number, 1)));
    entry->SetAt(2, new CqxPkField(new CqxCharField(static_cast<uint16_t>(digit), 2)));
    entry->SetAt(3, new CqxPkField(new CqxStrField(text, 3)));
    entry->SetAt(4, new CqxPkField(new CqxNumField(small, 4)));
    return entry;
  }

  std::vector<std::unique_ptr<CqxPkStdBlock>> blocks_;
  CqxPkBlockMap map_;
};

// The image of UnpackDatabase for choice: packed by CqxMevPkExp for the
// import-data unpacker, otherwise by CqxMevPkCp (a real read-only region
// when the layout has one, else the placeholder). Throws what the packer
// throws.
inline std::vector<uint8_t> PackSeedImage(uint8_t choice) {
  const UnpackDatabase database;
  const auto layout = UnpackLayout(choice);
  std::unique_ptr<CqxMevPk> packer;
  if ((choice & kImportDataUnpacker) != 0) {
    packer = std::make_unique<CqxMevPkExp>(database.Map());
  } else {
    packer = std::make_unique<CqxMevPkCp>(database.Map());
  }
  CqxMevImage image(packer->GetSize(layout.get(), kUnpackCpROStart, CqxCpLayout::UsePackCpDb));
  packer->FillImage(layout.get(), &image, kUnpackCpROStart, nullptr, 0, 0, 0);
  const uint8_t* data = image.GetBytesArray();
  return std::vector<uint8_t>(data, data + image.GetSize());
}

// The application of the fuzz target: agrees on the fixed layout, and in
// CpDbToDb reads every field value of the block it is handed, as an
// application copying the block into its database does.
template <typename Base>
class FuzzUnpacker : public Base {
 public:
  explicit FuzzUnpacker(uint8_t choice) : choice_(choice) {}

  // The blocks handed over by the last unpack (an import hands a block that
  // two-dimensional entries depend on over once for each of them), and the
  // field values read.
  std::set<uint16_t> blocksTaken;
  uint32_t fieldsRead = 0;

  CqxCpLayout* AppCreateCpLayout(int8_t, int8_t, std::string) const override {
    return UnpackLayout(choice_).release();
  }

 protected:
  int8_t AppGetVersionIndex() const override { return 0; }
  int8_t AppGetModelIndex() const override { return 0; }
  std::string AppGetMevCpLayoutStdVersion(int8_t, int8_t) const override { return "03.00"; }
  int AppInitToAcceptUnpackedData(int8_t, int8_t) override { return 1; }
  int CpDbToDb(const CqxBlockID& blockID, int8_t, int8_t, const CqxMevImportInfo*) override {
    const CqxUpStdBlock* block = this->GetUnpackedBlock(blockID);
    if (block == nullptr) return 0;
    blocksTaken.insert(blockID.GetAbsoluteBitNum());
    if (const auto* oneDim = dynamic_cast<const CqxUpOneDimBlock*>(block)) {
      ReadEntries(oneDim->GetUnpackedEntryList());
    } else if (const auto* twoDim = dynamic_cast<const CqxUpTwoDimBlock*>(block)) {
      for (uint32_t list = 1; list <= twoDim->GetComponentQuantity(); ++list) {
        ReadEntries(twoDim->GetUnPackedList(static_cast<uint8_t>(list)));
      }
    }
    return 1;
  }

 private:
  void ReadEntries(const CqxUpEntryList* entries) {
    if (entries == nullptr) return;
    for (const CqxUpEntry* entry : *entries) {
      for (const auto& item : *entry) {
        const CqxField* value = item.second->GetData();
        if (value == nullptr) continue;
        ++fieldsRead;
        if (value->IsString()) static_cast<const CqxStrField*>(value)->GetValue();
      }
    }
  }

  uint8_t choice_;
};

// The import map of an import run: every block of the layout, the
// two-dimensional ones depending on block 0.
class UnpackImportMap {
 public:
  UnpackImportMap() : twoDim_(CqxBlockID(0)) {
    for (const uint16_t id : {0, 2, 3, 30}) map.SetAt(id, &oneDim_);
    for (const uint16_t id : {5, 9, 40, 41}) map.SetAt(id, &twoDim_);
  }
  CqxMevImportMap map;

 private:
  CqxOneDimImportInfo oneDim_;
  CqxTwoDimImportInfo twoDim_;
};

// One unpack of bytes as choice says; the result of FullUnpack, 0 when it
// threw (a clean refusal). The unpacker's blocks are checked to lie in the
// image: the target aborts on a block reaching past it.
template <typename Base>
int UnpackAs(uint8_t choice, const qx::ByteArray& bytes, FuzzUnpacker<Base>& up) {
  const UnpackImportMap imports;
  const CqxMevImportMap* map = (choice & kImport) != 0 ? &imports.map : nullptr;
  try {
    return up.FullUnpack(bytes, (choice & kValidate) != 0 ? 1 : 0, kUnpackCpROStart, map, 0, 0, 0);
  } catch (CqxMevException* e) {
    e->Delete();
    return 0;
  }
}

}  // namespace qx_fuzz

#endif  // QX_FUZZ_FULL_UNPACK_CODEPLUG_H_
