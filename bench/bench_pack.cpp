// Packing a whole image of n one-dimensional blocks of 255 four-byte entries
// each (about 1 KB a block, bench_codeplug.h): sizing and filling the image
// should both cost time linear in the number of blocks.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_codeplug.h"
#include "qx/drivers/mev_pk.h"
#include "qx/image/mev_image.h"
#include "qx/layout/cp_layout.h"

namespace {

using qx_bench::Codeplug;
using qx_bench::kCpROStart;

void BM_FillImage(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Codeplug cp(n);
  const CqxMevPkCp packer(&cp.map);
  const uint32_t size = packer.GetSize(cp.layout.get(), kCpROStart, CqxCpLayout::UsePackCpDb);
  CqxMevImage image(size);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        packer.FillImage(cp.layout.get(), &image, kCpROStart, nullptr, 0, 0, 0));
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
    benchmark::DoNotOptimize(packer.GetSize(cp.layout.get(), kCpROStart, CqxCpLayout::UsePackCpDb));
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_GetSize)->RangeMultiplier(2)->Range(25, 200)->Complexity(benchmark::oN);

}  // namespace
