// Unpack (with verify) and Inspect through the codec layer of the
// benchmarks' shared codeplug (bench_codeplug.h: 64 one-dimensional blocks
// of 255 entries of two 16-bit fields, with entry and block checksums).
// The same program is built natively (`make bench`) and as WebAssembly
// (`make bench-web`), which runs it in headless Chromium beside the native
// build and prints the ratio of the two.
//
// It prints one JSON line: the image's size and the best time of each in
// milliseconds.
#include <cstdint>
#include <cstdio>

#include "bench/bench_codeplug.h"
#include "bench/bench_timing.h"
#include "qx/codec/codec.h"

namespace {

constexpr int kBlocks = 64;

volatile uint64_t g_sink = 0;

int Run() {
  const qx_bench::Codeplug classes(kBlocks);
  const qx::Layout layout = qx::Layout::FromCpLayout(*classes.layout, {{1, "first"}, {2, "second"}},
                                                     qx_bench::kCpROStart);
  qx::Codeplug cp(layout);
  for (int b = 0; b < kBlocks; ++b) {
    const std::string name = qx_bench::BlockName(b);
    for (int e = 0; e < qx_bench::kEntries; ++e) {
      const qx::SlotRef slot = qx::SlotRef::Entry(name, cp.addEntry(name));
      cp.setNumber(slot, "first", static_cast<uint32_t>(e));
      cp.setNumber(slot, "second", static_cast<uint32_t>(b));
    }
  }
  const qx::Bytes image = qx::Pack(cp).image;

  const double unpack = qx_bench::BestOf(
      [&] { g_sink = g_sink + qx::Unpack(layout, image).entryCount("Block 0"); }, 5, 0.5);
  const double inspect =
      qx_bench::BestOf([&] { g_sink = g_sink + qx::Inspect(layout, image).parts.size(); }, 5, 0.5);
  std::printf(
      "{\"bench\": \"web\", \"blocks\": %d, \"imageBytes\": %zu, \"unpackMs\": %.3f, "
      "\"inspectMs\": %.3f}\n",
      kBlocks, image.size(), unpack * 1e3, inspect * 1e3);
  return 0;
}

}  // namespace

int main() {
  try {
    return Run();
  } catch (const qx::Error& e) {
    std::printf("the codec layer failed: %s\n", e.what());
  }
  return 1;
}
