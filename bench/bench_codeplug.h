// What the packing and unpacking benchmarks share: the codeplugs (n
// one-dimensional blocks of 255 four-byte entries each, about 1 KB a block),
// the packed database that fills every block, and the application side of
// an unpack.
#ifndef QX_BENCH_BENCH_CODEPLUG_H_
#define QX_BENCH_BENCH_CODEPLUG_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qx/blocks/pk_one_dim_block.h"
#include "qx/drivers/mev_up.h"
#include "qx/image/block_id.h"
#include "qx/image/layout_options.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/records/config_layout.h"
#include "qx/records/field.h"

namespace qx_bench {

constexpr uint32_t kCpROStart = 0x10000;
constexpr int kEntries = 255;

// Two 16-bit fields per entry.
inline CqxEntryLayout* WordPairLayout() {
  auto* layout = new CqxEntryLayout;
  layout->SetAt(1, new CqxNumFieldLayout(0, 16, 7));
  layout->SetAt(2, new CqxNumFieldLayout(2, 16, 7));
  return layout;
}

inline std::string BlockName(int i) { return "Block " + std::to_string(i); }

// The codeplug layout of n blocks in its read-write region: 4-byte vectors,
// a variable vector block and the read-write checksum.
inline std::unique_ptr<CqxCpLayout> MakeLayout(int n) {
  auto layout = std::make_unique<CqxCpLayout>(0, 0, 0x1000000, CqxConfigLayout("03.00", 1, 1, 1),
                                              CpReadWriteAccess);
  auto* region = new CqxRegionLayout(kCpROStart + 3, 0xFFFFFF, CqxLayoutOptions(0), 0);
  for (int i = 0; i < n; ++i) {
    region->AddBlockLayout(new CqxOneDimBlockLayout(static_cast<uint16_t>(i), WordPairLayout(),
                                                    OneDimBothCs1, UnitByte, 1, 4, BlockName(i),
                                                    0));
  }
  layout->AddReadWriteRegionLayout(region);
  return layout;
}

// A codeplug of n blocks (MakeLayout) and the packed database that fills
// every block.
struct Codeplug {
  explicit Codeplug(int n) : layout(MakeLayout(n)) {
    for (int i = 0; i < n; ++i) {
      const auto id = static_cast<uint16_t>(i);
      auto* entries = new CqxPkEntryList;
      for (int e = 0; e < kEntries; ++e) {
        auto* entry = new CqxPkEntry;
        entry->SetAt(1, new CqxPkField(new CqxNumField(static_cast<uint32_t>(e), 0)));
        entry->SetAt(2, new CqxPkField(new CqxNumField(static_cast<uint32_t>(i), 0)));
        entries->AddTail(entry);
      }
      blocks.emplace_back(new CqxPkOneDimBlock(CqxBlockID(id), new CqxPkEntryDescription(4),
                                               entries, BlockName(i)));
      map.SetAt(id, blocks.back().get());
    }
  }

  std::unique_ptr<CqxCpLayout> layout;
  std::vector<std::unique_ptr<CqxPkStdBlock>> blocks;
  CqxPkBlockMap map;
};

// n block types (ids 0 to n - 1) of one one-byte entry each.
inline std::unique_ptr<CqxCpLayout> ManyTypesLayout(int n, int variable) {
  auto layout = std::make_unique<CqxCpLayout>(
      0, 0, 0x1000000, CqxConfigLayout("03.00", 1, variable, 1), CpReadWriteAccess);
  auto* region = new CqxRegionLayout(kCpROStart + 3, 0xFFFFFF, CqxLayoutOptions(0), 0);
  for (int i = 0; i < n; ++i) {
    auto* entry = new CqxEntryLayout;
    entry->SetAt(1, new CqxNumFieldLayout(0, 8, 7));
    region->AddBlockLayout(new CqxOneDimBlockLayout(static_cast<uint16_t>(i), entry, OneDimNoCs1,
                                                    UnitByte, 1, 1, BlockName(i), 0));
  }
  layout->AddReadWriteRegionLayout(region);
  return layout;
}

// A packed database: the blocks it owns and the map the packer reads.
struct PackedDb {
  std::vector<std::unique_ptr<CqxPkStdBlock>> blocks;
  CqxPkBlockMap map;
};

// The packed database of ManyTypesLayout: one entry of one value in each of
// the n blocks.
inline std::unique_ptr<PackedDb> ManyTypesDb(int n) {
  auto db = std::make_unique<PackedDb>();
  for (int i = 0; i < n; ++i) {
    auto* entries = new CqxPkEntryList;
    auto* entry = new CqxPkEntry;
    entry->SetAt(1, new CqxPkField(new CqxNumField(static_cast<uint32_t>(i & 0xFF), 0)));
    entries->AddTail(entry);
    db->blocks.emplace_back(new CqxPkOneDimBlock(
        CqxBlockID(static_cast<uint16_t>(i)), new CqxPkEntryDescription(1), entries, BlockName(i)));
    db->map.SetAt(static_cast<uint16_t>(i), db->blocks.back().get());
  }
  return db;
}

// The application: hands over the layout made for the next unpack and takes
// every block.
class BenchUnpacker : public CqxMevUpCp {
 public:
  std::unique_ptr<CqxCpLayout> next;

  CqxCpLayout* AppCreateCpLayout(int8_t, int8_t, std::string) const override {
    return const_cast<BenchUnpacker*>(this)->next.release();
  }

 protected:
  int8_t AppGetVersionIndex() const override { return 0; }
  int8_t AppGetModelIndex() const override { return 0; }
  std::string AppGetMevCpLayoutStdVersion(int8_t, int8_t) const override { return "03.00"; }
  int AppInitToAcceptUnpackedData(int8_t, int8_t) override { return 1; }
  int CpDbToDb(const CqxBlockID&, int8_t, int8_t, const CqxMevImportInfo*) override { return 1; }
};

}  // namespace qx_bench

#endif  // QX_BENCH_BENCH_CODEPLUG_H_
