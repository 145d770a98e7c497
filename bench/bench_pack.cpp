// Packing a whole image of n one-dimensional blocks of 255 four-byte entries
// each (about 1 KB a block): sizing and filling the image should both cost
// time linear in the number of blocks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qx/blocks/pk_one_dim_block.h"
#include "qx/drivers/mev_pk.h"
#include "qx/image/block_id.h"
#include "qx/image/layout_options.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/records/config_layout.h"
#include "qx/records/field.h"

namespace {

constexpr uint32_t kCpROStart = 0x10000;
constexpr int kEntries = 255;

// Two 16-bit fields per entry.
CqxEntryLayout* WordPairLayout() {
  auto* layout = new CqxEntryLayout;
  layout->SetAt(1, new CqxNumFieldLayout(0, 16, 7));
  layout->SetAt(2, new CqxNumFieldLayout(2, 16, 7));
  return layout;
}

// A codeplug of n blocks in its read-write region and the packed database
// that fills every block.
struct Codeplug {
  explicit Codeplug(int n)
      : layout(0, 0, 0x1000000, CqxConfigLayout("03.00", 1, 1, 1), CpReadWriteAccess) {
    auto* region = new CqxRegionLayout(kCpROStart + 3, 0xFFFFFF, CqxLayoutOptions(0), 0);
    for (int i = 0; i < n; ++i) {
      const auto id = static_cast<uint16_t>(i);
      const std::string name = "Block " + std::to_string(i);
      region->AddBlockLayout(
          new CqxOneDimBlockLayout(id, WordPairLayout(), OneDimBothCs1, UnitByte, 1, 4, name, 0));
      auto* entries = new CqxPkEntryList;
      for (int e = 0; e < kEntries; ++e) {
        auto* entry = new CqxPkEntry;
        entry->SetAt(1, new CqxPkField(new CqxNumField(static_cast<uint32_t>(e), 0)));
        entry->SetAt(2, new CqxPkField(new CqxNumField(static_cast<uint32_t>(i), 0)));
        entries->AddTail(entry);
      }
      blocks.emplace_back(
          new CqxPkOneDimBlock(CqxBlockID(id), new CqxPkEntryDescription(4), entries, name));
      map.SetAt(id, blocks.back().get());
    }
    layout.AddReadWriteRegionLayout(region);
  }

  CqxCpLayout layout;
  std::vector<std::unique_ptr<CqxPkStdBlock>> blocks;
  CqxPkBlockMap map;
};

void BM_FillImage(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Codeplug cp(n);
  const CqxMevPkCp packer(&cp.map);
  const uint32_t size = packer.GetSize(&cp.layout, kCpROStart, CqxCpLayout::UsePackCpDb);
  CqxMevImage image(size);
  for (auto _ : state) {
    benchmark::DoNotOptimize(packer.FillImage(&cp.layout, &image, kCpROStart, nullptr, 0, 0, 0));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  state.SetComplexityN(n);
}
BENCHMARK(BM_FillImage)->RangeMultiplier(2)->Range(25, 200)->Complexity(benchmark::oN);

void BM_GetSize(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Codeplug cp(n);
  const CqxMevPkCp packer(&cp.map);
  for (auto _ : state) {
    benchmark::DoNotOptimize(packer.GetSize(&cp.layout, kCpROStart, CqxCpLayout::UsePackCpDb));
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_GetSize)->RangeMultiplier(2)->Range(25, 200)->Complexity(benchmark::oN);

}  // namespace
