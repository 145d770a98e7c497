// Builds a codeplug layout and a database over it from the input (both
// regions, one- and two-dimensional blocks of every format, both units, fixed
// addresses, checksums on and off, 2- and 4-byte vectors, fixed and variable
// vector blocks), sizes the database from the space map and from the packed
// blocks, packs it with one of the three packers and reads every image packed
// back with the image oracle. The library may refuse a database; it must
// never pack a wrong image, report a size short of what it packs, or crash.
//
// The space map is fed as an application feeds it while its user edits; when
// the database keeps to its layout (size field values at their maximum,
// lists within their number of items) the space map and the packed database
// must give the same sizes.
//
// Every choice is drawn with FuzzedDataProvider's integral reads, so an input
// of zeros is a small valid codeplug and a shorter input stops choosing.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/image_oracle.h"
#include "fuzz/quiet_host.h"
#include "qx/blocks/pk_one_dim_block.h"
#include "qx/blocks/pk_two_dim_block.h"
#include "qx/drivers/mev_pk.h"
#include "qx/format/internal/byte_count.h"
#include "qx/image/block_id.h"
#include "qx/image/layout_options.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/layout/blk_space.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/records/config_layout.h"
#include "qx/records/field.h"

namespace {

// Databases whose image would be larger are sized, not packed.
constexpr uint32_t kMaxPackedImage = 1u << 18;
// Room beyond the reported size, so that a short size is seen by the oracle
// rather than refused by the packer.
constexpr uint32_t kSlack = 4096;
// Entries and list items built per input, to keep each run quick.
constexpr size_t kMaxEntriesBuilt = 512;
constexpr size_t kMaxBlocks = 8;
constexpr size_t kMaxFields = 3;

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "image oracle: %s\n", what.c_str());
  std::abort();
}

// The codeplug the input describes: the layout, the packed blocks (owned
// here, mapped by id) and what the oracle expects of them.
struct Codeplug {
  std::unique_ptr<CqxCpLayout> layout;
  std::vector<std::unique_ptr<CqxPkStdBlock>> blocks;
  CqxPkBlockMap map;
  qx_fuzz::ExpectedDatabase expected;
  uint32_t cpROStart = 0;
  // Every size field value equals its description layout's maximum and
  // every list is within its layout's number of items: the space map must
  // then size the database as the packed blocks do.
  bool comparable = true;
};

class Builder {
 public:
  explicit Builder(FuzzedDataProvider& in) : in_(in) {}

  // Returns false when the library refused the layout (legitimately).
  bool Build(Codeplug& cp) {
    const char* version = in_.ConsumeIntegralInRange<int>(0, 15) == 15 ? "03.01" : "03.00";
    const int fourByteVectors = in_.ConsumeBool();
    const int variable = in_.ConsumeBool() ? 0 : 1;
    const int rwChecksum = in_.ConsumeBool() ? 0 : 1;
    switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        cp.cpROStart = 0x1000;
        break;
      case 1:
        cp.cpROStart = 0;
        break;
      case 2:
        cp.cpROStart = 0x8000;
        break;
      default:
        cp.cpROStart = in_.ConsumeIntegral<uint32_t>();
    }
    cp.layout = std::make_unique<CqxCpLayout>(
        1, 1, kMaxPackedImage, CqxConfigLayout(version, fourByteVectors, variable, rwChecksum),
        static_cast<CpAccessRights>(CpReadOnlyAccess | CpReadWriteAccess));

    const bool withReadOnly = in_.ConsumeBool();
    const uint32_t readOnlySize = withReadOnly ? in_.ConsumeIntegralInRange<uint32_t>(3, 1024) : 3;
    std::unique_ptr<CqxRegionLayout> readOnly;
    if (withReadOnly) {
      readOnly = std::make_unique<CqxRegionLayout>(cp.cpROStart, cp.cpROStart + readOnlySize - 1,
                                                   CqxLayoutOptions(0), 1);
    }
    const uint32_t readWriteStart = cp.cpROStart + readOnlySize;
    auto readWrite = std::make_unique<CqxRegionLayout>(readWriteStart, readWriteStart + 0xFFFF,
                                                       CqxLayoutOptions(0), 0);

    const size_t blocks = in_.ConsumeIntegralInRange<size_t>(1, kMaxBlocks);
    for (size_t i = 0; i < blocks; ++i) {
      const bool inReadOnly = withReadOnly && in_.ConsumeBool();
      CqxRegionLayout& region = inReadOnly ? *readOnly : *readWrite;
      const uint32_t regionStart = inReadOnly ? cp.cpROStart : readWriteStart;
      AddBlock(cp, region, regionStart);
    }
    // Sometimes a null entry in the map, under an id that no region lists.
    if (in_.ConsumeIntegralInRange<int>(0, 7) == 7) {
      const uint16_t id = in_.ConsumeIntegral<uint16_t>();
      if (used_.insert(id).second) cp.map.SetAt(id, nullptr);
    }

    if (readOnly != nullptr) {
      if (!cp.layout->AddReadOnlyRegionLayout(readOnly.get())) return false;
      readOnly.release();  // the codeplug layout owns it now
    }
    if (!cp.layout->AddReadWriteRegionLayout(readWrite.get())) return false;
    readWrite.release();
    return true;
  }

 private:
  uint16_t BlockId() {
    return in_.ConsumeIntegralInRange<int>(0, 7) == 7 ? in_.ConsumeIntegral<uint16_t>()
                                                      : in_.ConsumeIntegralInRange<uint16_t>(0, 63);
  }

  // Entry (or item) sizes: mostly small, sometimes at the edges of the size
  // fields and the list sizes.
  uint16_t EntrySize() {
    switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
      case 0: {
        static constexpr uint16_t kEdges[] = {255, 256, 300, 0xFFFF};
        return kEdges[in_.ConsumeIntegralInRange<size_t>(0, 3)];
      }
      case 1:
        return in_.ConsumeIntegral<uint16_t>();
      default:
        return in_.ConsumeIntegralInRange<uint16_t>(1, 40);
    }
  }

  // The value a size field is to carry: mostly the maximum; sometimes less,
  // or one more (which the writer refuses).
  uint16_t SizeFieldValue(uint16_t max, bool& atMax) {
    uint16_t value = max;
    switch (in_.ConsumeIntegralInRange<int>(0, 15)) {
      case 14:
        value = in_.ConsumeIntegralInRange<uint16_t>(0, max);
        break;
      case 15:
        value = max == 0xFFFF ? max : static_cast<uint16_t>(max + 1);
        break;
      default:
        break;
    }
    atMax = atMax && value == max;
    return value;
  }

  // Number fields placed anywhere within the entry's bits (they may
  // overlap); their keys are 1, 2, ...
  CqxEntryLayout* Fields(uint32_t entryBits, std::vector<uint32_t>& widths) {
    auto* layout = new CqxEntryLayout;
    const size_t count = entryBits == 0 ? 0 : in_.ConsumeIntegralInRange<size_t>(0, kMaxFields);
    for (size_t i = 0; i < count; ++i) {
      const uint32_t offset = in_.ConsumeIntegralInRange<uint32_t>(0, entryBits - 1);
      const uint32_t bits =
          in_.ConsumeIntegralInRange<uint32_t>(1, std::min<uint32_t>(32, entryBits - offset));
      layout->SetAt(static_cast<uint32_t>(i + 1),
                    new CqxNumFieldLayout(offset / 8, bits, static_cast<uint8_t>(7 - offset % 8)));
      widths.push_back(bits);
    }
    return layout;
  }

  // entries entries with a value that fits each field; values receives
  // them for the oracle.
  CqxPkEntryList* Entries(size_t entries, const std::vector<uint32_t>& widths,
                          std::vector<qx_fuzz::FieldValues>& values) {
    auto* list = new CqxPkEntryList;
    for (size_t e = 0; e < entries; ++e) {
      auto* entry = new CqxPkEntry;
      list->AddTail(entry);
      values.emplace_back();
      for (size_t f = 0; f < widths.size(); ++f) {
        const uint32_t mask = widths[f] >= 32 ? 0xFFFFFFFFu : (1u << widths[f]) - 1;
        const auto key = static_cast<uint32_t>(f + 1);
        const uint32_t value = in_.ConsumeIntegral<uint32_t>() & mask;
        entry->SetAt(key, new CqxPkField(new CqxNumField(value, key)));
        values.back()[key] = value;
      }
    }
    built_ += entries;
    return list;
  }

  size_t Count(size_t max) {
    const size_t room = kMaxEntriesBuilt - std::min(built_, kMaxEntriesBuilt);
    return in_.ConsumeIntegralInRange<size_t>(0, std::min(max, room));
  }

  void AddBlock(Codeplug& cp, CqxRegionLayout& region, uint32_t regionStart) {
    const uint16_t id = BlockId();
    const auto format = static_cast<BlockFmt>(in_.ConsumeIntegralInRange<int>(0, 27));
    const UnitType unit = in_.ConsumeBool() ? UnitBit : UnitByte;
    const uint16_t entrySize = EntrySize();
    const uint32_t startAddress = in_.ConsumeIntegralInRange<int>(0, 7) == 7
                                      ? regionStart + in_.ConsumeIntegralInRange<uint32_t>(0, 512)
                                      : 0;
    std::vector<uint32_t> widths;
    CqxEntryLayout* fields = Fields(unit == UnitBit ? entrySize : 8u * entrySize, widths);
    const std::string name = "B" + std::to_string(id);
    if (!used_.insert(id).second) {
      delete fields;
      return;
    }

    if (format < TwoDimNoCs1x1) {
      const int multiEntry = in_.ConsumeBool() ? 0 : 1;
      auto layout = std::make_unique<CqxOneDimBlockLayout>(id, fields, format, unit, multiEntry,
                                                           entrySize, name, startAddress);
      const size_t entries = Count(multiEntry ? 255 : 1);
      cp.layout->GetCpSpaceMap()->SetAt(
          id, new CqxOneDimBlkSpace(layout.get(), static_cast<uint8_t>(entries)));
      const uint16_t value = SizeFieldValue(entrySize, cp.comparable);
      std::vector<qx_fuzz::FieldValues> values;
      CqxPkEntryListPtr list(Entries(entries, widths, values));
      if (region.AddBlockLayout(layout.get()) < 0) return;
      layout.release();          // the region owns it now
      if (entries == 0) return;  // no data: the block is left out of the database
      cp.blocks.emplace_back(
          new CqxPkOneDimBlock(CqxBlockID(id), new CqxPkEntryDescription(value), list.get(), name));
      list.release();
      cp.map.SetAt(id, cp.blocks.back().get());
      qx_fuzz::ExpectedBlock& expected = cp.expected[id];
      expected.sizeFieldValue = value;
      expected.entries = std::move(values);
      return;
    }

    const int oneLength = in_.ConsumeBool() ? 1 : 0;
    const auto maxItems = static_cast<uint8_t>(
        in_.ConsumeIntegralInRange<int>(0, 3) == 3 ? 255 : in_.ConsumeIntegralInRange<int>(0, 16));
    auto layout = std::make_unique<CqxTwoDimBlockLayout>(id, fields, format, unit, oneLength,
                                                         maxItems, entrySize, name, startAddress);
    auto* space = new CqxTwoDimBlkSpace(layout.get(), 0);
    cp.layout->GetCpSpaceMap()->SetAt(id, space);
    const size_t lists = in_.ConsumeIntegralInRange<size_t>(0, 8);
    std::vector<std::vector<qx_fuzz::FieldValues>> values;
    auto array = std::make_unique<CqxPkEntryListArray>();
    std::vector<CqxPkEntryListPtr> owned;
    bool anyItems = false;
    for (size_t i = 0; i < lists; ++i) {
      // Now and then one item more than the layout allows (refused).
      const size_t items = Count(std::min<size_t>(255, size_t{maxItems} + 1));
      cp.comparable = cp.comparable && items <= maxItems;
      values.emplace_back();
      owned.emplace_back(Entries(items, widths, values.back()));
      array->Add(owned.back().get());
      space->SetNumberOfListItems(CqxBlkSpace::SpaceAdd, static_cast<uint8_t>(i + 1),
                                  static_cast<uint8_t>(items));
      anyItems = anyItems || items != 0;
    }
    // Lists of one length carry the size of a full list in the outer size
    // field, as an application fills it; lists with their own counts carry 0.
    const uint16_t outer = oneLength ? layout->GetMaxListSizeInBytes() : 0;
    const uint16_t innerValue = SizeFieldValue(entrySize, cp.comparable);
    auto inner = std::make_unique<CqxPkEntryDescription>(innerValue);
    if (region.AddBlockLayout(layout.get()) < 0) return;
    CqxTwoDimBlockLayout* kept = layout.release();  // the region owns it now
    if (!anyItems) return;  // no data: the block is left out of the database
    cp.comparable =
        cp.comparable && kept->GetMaxListSizeInBytes() ==
                             qx::UnitsToBytes(uint64_t{entrySize} * maxItems, unit != UnitBit);
    cp.blocks.emplace_back(new CqxPkTwoDimBlock(
        CqxBlockID(id), array.get(), new CqxPkEntryDescription(outer), inner.get(), name));
    array.release();
    inner.release();
    for (auto& list : owned) list.release();
    cp.map.SetAt(id, cp.blocks.back().get());
    qx_fuzz::ExpectedBlock& expected = cp.expected[id];
    expected.sizeFieldValue = innerValue;
    expected.lists = std::move(values);
  }

  FuzzedDataProvider& in_;
  std::set<uint16_t> used_;
  size_t built_ = 0;
};

// GetSize from source; false when the library refused to size the database.
bool SizeOf(const CqxMevPk& packer, const Codeplug& cp, CqxCpLayout::SpaceUsingInfo source,
            uint32_t& size) {
  try {
    size = packer.GetSize(cp.layout.get(), cp.cpROStart, source);
    return true;
  } catch (CqxMevException* e) {
    e->Delete();
    return false;
  }
}

// Packs into an image of size bytes; false when the packer refused.
bool Pack(const CqxMevPk& packer, const Codeplug& cp, CqxMevImage& image) {
  try {
    packer.FillImage(cp.layout.get(), &image, cp.cpROStart, nullptr, 0, 0, 0);
    return true;
  } catch (CqxMevException* e) {
    e->Delete();
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx_fuzz::InstallQuietHost();
  FuzzedDataProvider in(data, size);
  Codeplug cp;
  const int packerKind = in.ConsumeIntegralInRange<int>(0, 2);
  try {
    if (!Builder(in).Build(cp)) return 0;
  } catch (CqxMevException* e) {
    e->Delete();
    return 0;
  }

  std::unique_ptr<CqxMevPk> packer;
  qx_fuzz::ReadOnlyForm form = qx_fuzz::ReadOnlyForm::kFull;
  if (packerKind == 0) {
    packer = std::make_unique<CqxMevPk>(&cp.map);
  } else if (packerKind == 1) {
    packer = std::make_unique<CqxMevPkCp>(&cp.map);
    if (cp.layout->GetReadOnlyRegionLayout() == nullptr) form = qx_fuzz::ReadOnlyForm::kPlaceholder;
  } else {
    packer = std::make_unique<CqxMevPkExp>(&cp.map);
    form = qx_fuzz::ReadOnlyForm::kNone;
  }

  uint32_t packedSize = 0;
  const bool sized = SizeOf(*packer, cp, CqxCpLayout::UsePackCpDb, packedSize);
  uint32_t mapSize = 0;
  const bool mapSized = SizeOf(*packer, cp, CqxCpLayout::UseSpaceMap, mapSize);
  uint32_t comparedSize = 0;
  const bool compared = SizeOf(*packer, cp, CqxCpLayout::UseBothAndCompare, comparedSize);
  if (cp.comparable && (sized != mapSized || sized != compared ||
                        (sized && (packedSize != mapSize || packedSize != comparedSize)))) {
    Fault("the space map and the packed database disagree: " + std::to_string(mapSize) + " and " +
          std::to_string(packedSize));
  }
  // The other space queries may refuse the database, never crash.
  try {
    packer->OccupiedRORegion(cp.layout.get(), cp.cpROStart);
    packer->OccupiedRWRegion(cp.layout.get(), cp.cpROStart);
    cp.layout->GetPercentageFreeCpSpace(cp.cpROStart);
  } catch (CqxMevException* e) {
    e->Delete();
  }
  // 0: the database cannot be packed (a size beyond 32 bits, a region that
  // ends before it starts).
  if (!sized || packedSize == 0 || packedSize > kMaxPackedImage) return 0;

  // With room to spare, so that a size short of the image is caught.
  CqxMevImage roomy(packedSize + kSlack);
  if (!Pack(*packer, cp, roomy)) return 0;
  qx_fuzz::PackedImage packed;
  packed.image = &roomy;
  packed.layout = cp.layout.get();
  packed.database = &cp.expected;
  packed.cpROStart = cp.cpROStart;
  packed.form = form;
  packed.reportedSize = packedSize;
  const std::string fault = qx_fuzz::CheckPackedImage(packed);
  if (!fault.empty()) Fault(fault);

  // As an application does it: an image of exactly the reported size packs
  // the same bytes.
  CqxMevImage exact(packedSize);
  if (!Pack(*packer, cp, exact)) Fault("packing into an image of GetSize bytes failed");
  if (packedSize != 0 &&
      std::memcmp(exact.GetBytesArray(), roomy.GetBytesArray(), packedSize) != 0) {
    Fault("an image of GetSize bytes differs from a larger one");
  }
  return 0;
}
