// Unpack (with verify) and Inspect through the codec layer of the
// benchmarks' shared codeplug (bench_codeplug.h: 64 one-dimensional blocks
// of 255 entries of two 16-bit fields, with entry and block checksums).
// The same program is built natively (`make bench`) and as WebAssembly
// (`make bench-web`), which runs it in headless Chromium beside the native
// build and prints the ratio of the two.
//
// It prints one JSON line: the image's size and the best time of each in
// milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "bench/bench_codeplug.h"
#include "qx/codec/codec.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace {

constexpr int kBlocks = 64;

volatile uint64_t g_sink = 0;

// Seconds from some fixed point. In the browser the standard clocks may
// tick in whole milliseconds; the page's performance clock is finer.
double Now() {
#ifdef __EMSCRIPTEN__
  return emscripten_get_now() / 1e3;
#else
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

// The best time in seconds of at least 5 runs of work, and on until a
// second has passed in all: the machine may be shared.
double Best(const std::function<void()>& work) {
  double best = 1e300;
  double total = 0;
  for (int run = 0; run < 5 || total < 1.0; ++run) {
    const double start = Now();
    work();
    const double time = Now() - start;
    best = std::min(best, time);
    total += time;
  }
  return best;
}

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

  const double unpack =
      Best([&] { g_sink = g_sink + qx::Unpack(layout, image).entryCount("Block 0"); });
  const double inspect = Best([&] { g_sink = g_sink + qx::Inspect(layout, image).parts.size(); });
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
