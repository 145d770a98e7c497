// Unpacking whole images with FullUnpack (validate 1):
// - the codeplugs bench_pack packs (n blocks of 255 entries of two 16-bit
//   fields), in field values per second, beside a hand-written reader of the
//   same bits from the flat image; the counter "vs_hand_reader" is how many
//   times longer the unpack takes than that reader, timed in the same run;
// - images of 1,024 to 65,528 block types of one one-byte entry each, with a
//   fixed and a variable vector block: the time per block type must stay
//   flat (the complexity report must say O(N)).
// Building the codeplug layout that AppCreateCpLayout hands over is not
// timed: the application builds it, not the unpacker.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_codeplug.h"
#include "qx/blocks/pk_one_dim_block.h"
#include "qx/drivers/mev_pk.h"
#include "qx/drivers/mev_up.h"
#include "qx/format/internal/image_layout.h"
#include "qx/image/block_id.h"
#include "qx/image/layout_options.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/records/config_layout.h"
#include "qx/records/field.h"

namespace {

using qx_bench::kCpROStart;

using qx_bench::BenchUnpacker;

qx::ByteArray PackImage(const CqxPkBlockMap& map, const CqxCpLayout& layout) {
  const CqxMevPkCp packer(&map);
  CqxMevImage image(packer.GetSize(&layout, kCpROStart, CqxCpLayout::UsePackCpDb));
  packer.FillImage(&layout, &image, kCpROStart, nullptr, 0, 0, 0);
  const uint8_t* data = image.GetBytesArray();
  return qx::ByteArray(std::vector<uint8_t>(data, data + image.GetSize()));
}

// Unpacks bytes once with the layout make builds (not timed), adding the
// unpack's time to *seconds; stops the benchmark when the unpack fails.
template <typename Make>
bool UnpackOnce(benchmark::State& state, BenchUnpacker& up, const qx::ByteArray& bytes, Make make,
                double* seconds = nullptr) {
  state.PauseTiming();
  up.next = make();
  state.ResumeTiming();
  int result = 0;
  try {
    const auto start = std::chrono::steady_clock::now();
    result = up.FullUnpack(bytes, 1, kCpROStart, nullptr, 0, 0, 0);
    const std::chrono::duration<double> time = std::chrono::steady_clock::now() - start;
    if (seconds != nullptr) *seconds += time.count();
  } catch (CqxMevException* e) {
    state.SkipWithError(e->GetMessage().c_str());
    e->Delete();
    return false;
  }
  if (result != 1) state.SkipWithError("FullUnpack returned 0");
  return result == 1;
}

// The hand-written reader: the same field values taken straight out of the
// flat image of n blocks of OneDimBothCs1 (description byte, size byte,
// count byte, then entries of 4 bytes and their checksum, then the block's
// checksum), one block after the other after the read-write header.
uint32_t HandRead(const qx::ByteArray& bytes, int n) {
  const uint8_t* data = bytes.data();
  uint32_t offset = qx::kRoPlaceholderSize + qx::RwRegionHeader::Length(4, 2);
  uint32_t sum = 0;
  for (int block = 0; block < n; ++block) {
    const uint32_t count = data[offset + 2];
    offset += 3;
    for (uint32_t e = 0; e < count; ++e) {
      sum += static_cast<uint32_t>(data[offset] << 8 | data[offset + 1]);
      sum += static_cast<uint32_t>(data[offset + 2] << 8 | data[offset + 3]);
      offset += 5;
    }
    offset += 1;
  }
  return sum;
}

void BM_FullUnpack(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const qx_bench::Codeplug cp(n);
  const qx::ByteArray bytes = PackImage(cp.map, *cp.layout);
  BenchUnpacker up;
  double unpackSeconds = 0;
  for (auto _ : state) {
    if (!UnpackOnce(
            state, up, bytes, [n] { return qx_bench::MakeLayout(n); }, &unpackSeconds)) {
      return;
    }
  }
  const int64_t fields = int64_t{n} * qx_bench::kEntries * 2;
  state.counters["fields/s"] = benchmark::Counter(static_cast<double>(fields),
                                                  benchmark::Counter::kIsIterationInvariantRate);

  // The baseline, as many times as the unpack ran.
  const auto start = std::chrono::steady_clock::now();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    benchmark::DoNotOptimize(HandRead(bytes, n));
  }
  const std::chrono::duration<double> handTime = std::chrono::steady_clock::now() - start;
  state.counters["vs_hand_reader"] = unpackSeconds / handTime.count();
  state.SetComplexityN(n);
}
BENCHMARK(BM_FullUnpack)->RangeMultiplier(2)->Range(25, 200)->Complexity(benchmark::oN);

void BM_FullUnpackBlockTypes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int variable = static_cast<int>(state.range(1));
  std::vector<std::unique_ptr<CqxPkStdBlock>> blocks;
  CqxPkBlockMap map;
  for (int i = 0; i < n; ++i) {
    auto* entries = new CqxPkEntryList;
    auto* entry = new CqxPkEntry;
    entry->SetAt(1, new CqxPkField(new CqxNumField(static_cast<uint32_t>(i & 0xFF), 0)));
    entries->AddTail(entry);
    blocks.emplace_back(new CqxPkOneDimBlock(CqxBlockID(static_cast<uint16_t>(i)),
                                             new CqxPkEntryDescription(1), entries,
                                             qx_bench::BlockName(i)));
    map.SetAt(static_cast<uint16_t>(i), blocks.back().get());
  }
  const qx::ByteArray bytes = PackImage(map, *qx_bench::ManyTypesLayout(n, variable));
  BenchUnpacker up;
  for (auto _ : state) {
    if (!UnpackOnce(state, up, bytes,
                    [n, variable] { return qx_bench::ManyTypesLayout(n, variable); })) {
      return;
    }
  }
  state.counters["blocks/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(variable ? "variable vector block" : "fixed vector block");
  state.SetComplexityN(n);
}
BENCHMARK(BM_FullUnpackBlockTypes)
    ->ArgsProduct({{1024, 4096, 16384, 65528}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_FullUnpackBlockTypes)
    ->ArgsProduct({{1024, 4096, 16384, 65528}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
