// Space map updates on a two-dimensional block of up to 255 lists of up to
// 255 items: every update should cost time linear in the lists it moves,
// with the block size kept as a running total.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "qx/layout/blk_space.h"
#include "qx/layout/block_layout.h"

namespace {

constexpr uint16_t kBlockId = 40;

// One editing session through the application's update path: lists are
// added to n, filled with 255 items, edited, then emptied from the middle
// and refilled by inserting in the middle.
void RunSession(CqxCpSpace& map, int n) {
  for (int list = 1; list <= n; ++list) {
    map.UpdateCpSpaceInfo(CqxBlkSpace::SpaceAdd, kBlockId, 255, list);
  }
  for (int list = 1; list <= n; ++list) {
    map.UpdateCpSpaceInfo(CqxBlkSpace::SpaceModify, kBlockId, list % 256, list);
  }
  for (int left = n; left > 0; --left) {
    map.UpdateCpSpaceInfo(CqxBlkSpace::SpaceDelete, kBlockId, 0, (left + 1) / 2);
  }
  for (int lists = 0; lists < n; ++lists) {
    map.UpdateCpSpaceInfo(CqxBlkSpace::SpaceInsert, kBlockId, 255, lists / 2 + 1);
  }
  for (int left = n; left > 0; --left) {
    map.UpdateCpSpaceInfo(CqxBlkSpace::SpaceDelete, kBlockId, 0, 1);
  }
}

void BM_TwoDimUpdateSession(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const CqxTwoDimBlockLayout layout(kBlockId, new CqxEntryLayout, TwoDimBothCs2x2, UnitBit, 0, 255,
                                    12, "Lists", 0);
  CqxCpSpace map(0x10000);
  map.SetAt(kBlockId, new CqxTwoDimBlkSpace(&layout, 0));
  CqxBlkSpace* space = nullptr;
  map.Lookup(kBlockId, space);
  for (auto _ : state) {
    RunSession(map, n);
    benchmark::DoNotOptimize(space->GetSizeInBytes());
  }
  state.SetItemsProcessed(state.iterations() * 5 * n);
  state.SetComplexityN(n);
}
BENCHMARK(BM_TwoDimUpdateSession)->RangeMultiplier(2)->Range(16, 255)->Complexity();

// 255 one-dimensional block spaces, each updated 255 times.
void BM_OneDimUpdates(benchmark::State& state) {
  CqxCpSpace map(0x10000);
  for (uint16_t id = 0; id < 255; ++id) {
    const CqxOneDimBlockLayout layout(id, new CqxEntryLayout, OneDimBothCs1, UnitByte, 1, 40, "b",
                                      0);
    map.SetAt(id, new CqxOneDimBlkSpace(&layout, 0));
  }
  for (auto _ : state) {
    for (uint16_t id = 0; id < 255; ++id) {
      for (int count = 0; count < 255; ++count) {
        map.UpdateCpSpaceInfo(CqxBlkSpace::SpaceModify, id, count, 0);
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 255 * 255);
}
BENCHMARK(BM_OneDimUpdates);

}  // namespace
