// How the work of one phase grows with the number of block types, counted
// in instructions rather than timed, so that the count is the same on a busy
// machine as on an idle one.
//
//   bench_scaling PHASE BLOCKS [fixed|variable]
//
// builds what the phase needs for BLOCKS block types of one one-byte entry
// each (bench_codeplug.h's ManyTypesLayout and ManyTypesDb), with a fixed or
// a variable vector block, and runs the phase once with callgrind's
// instrumentation on around it and off everywhere else. The phases:
//   layout    building the codeplug layout and destroying it
//   database  building the packed database and destroying it
//   size      CqxMevPkCp::GetSize
//   pack      CqxMevPkCp::FillImage, after the GetSize that sizes its image
//   unpack    CqxMevUpCp::FullUnpack of that image, validate on
// and the same through the codec layer, on a Layout over that codeplug
// layout and the Codeplug unpacked from that image:
//   codec-layout    qx::Layout::FromCpLayout
//   codec-layout-doc  qx::Layout::FromDocument of its layout document
//   codec-read      qx::Codeplug::FromDocument of its data document
//   codec-write     qx::Codeplug::ToDocument
//   codec-size      qx::Size
//   codec-pack      qx::Pack
//   codec-unpack    qx::Unpack, verify on
// Run under `valgrind --tool=callgrind --instr-atstart=no`, the counts of the
// run are those of the phase alone; bench/scaling.sh (`make bench-scaling`)
// does that for 8,192 and 65,528 blocks and prints the ratios. Outside
// valgrind it prints the phase's wall time. Without arguments it prints how
// it is used and does nothing, so that `make bench` passes over it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_codeplug.h"
#include "qx/codec/codec.h"
#include "qx/drivers/mev_pk.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QX_HAVE_CALLGRIND 1
#endif
#endif

#ifndef QX_HAVE_CALLGRIND
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define RUNNING_ON_VALGRIND 0
#endif

namespace {

using qx_bench::kCpROStart;

volatile uint64_t g_sink = 0;

// Counts (and times) work alone.
template <typename Work>
void Measure(const char* phase, int n, Work&& work) {
  CALLGRIND_ZERO_STATS;
  CALLGRIND_START_INSTRUMENTATION;
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> time = std::chrono::steady_clock::now() - start;
  CALLGRIND_STOP_INSTRUMENTATION;
  if (!RUNNING_ON_VALGRIND) std::printf("%s %d: %.3f ms\n", phase, n, time.count() * 1e3);
}

const std::map<uint32_t, std::string> kFieldNames = {{1, "value"}};

// The codec layer's phases.
int RunCodec(const std::string& phase, int n, int variable) {
  const std::unique_ptr<CqxCpLayout> cpLayout = qx_bench::ManyTypesLayout(n, variable);
  if (phase == "codec-layout") {
    Measure("codec-layout", n, [&] {
      g_sink =
          g_sink + qx::Layout::FromCpLayout(*cpLayout, kFieldNames, kCpROStart).blocks().size();
    });
    return 0;
  }
  const qx::Layout layout = qx::Layout::FromCpLayout(*cpLayout, kFieldNames, kCpROStart);
  if (phase == "codec-layout-doc") {
    const std::string text = layout.ToDocument();
    Measure("codec-layout-doc", n,
            [&] { g_sink = g_sink + qx::Layout::FromDocument(text, "layout").blocks().size(); });
    return 0;
  }
  const std::unique_ptr<qx_bench::PackedDb> db = qx_bench::ManyTypesDb(n);
  const CqxMevPkCp packer(&db->map);
  CqxMevImage image(packer.GetSize(cpLayout.get(), kCpROStart, CqxCpLayout::UsePackCpDb));
  if (packer.FillImage(cpLayout.get(), &image, kCpROStart, nullptr, 0, 0, 0) != 1) return 1;
  const uint8_t* data = image.GetBytesArray();
  const qx::Bytes bytes(data, data + image.GetSize());
  if (phase == "codec-unpack") {
    Measure("codec-unpack", n,
            [&] { g_sink = g_sink + qx::Unpack(layout, bytes).entryCount("Block 0"); });
    return 0;
  }
  qx::UnpackOptions unverified;
  unverified.verify = false;
  const qx::Codeplug codeplug = qx::Unpack(layout, bytes, unverified);
  if (phase == "codec-read") {
    const std::string text = codeplug.ToDocument();
    Measure("codec-read", n, [&] {
      g_sink = g_sink + qx::Codeplug::FromDocument(layout, text, "data").entryCount("Block 0");
    });
    return 0;
  }
  if (phase == "codec-write") {
    Measure("codec-write", n, [&] { g_sink = g_sink + codeplug.ToDocument().size(); });
    return 0;
  }
  if (phase == "codec-size") {
    Measure("codec-size", n, [&] { g_sink = g_sink + qx::Size(codeplug).imageSize; });
    return 0;
  }
  if (phase == "codec-pack") {
    Measure("codec-pack", n, [&] { g_sink = g_sink + qx::Pack(codeplug).image.size(); });
    return 0;
  }
  std::fprintf(stderr, "unknown phase %s\n", phase.c_str());
  return 2;
}

int Run(const std::string& phase, int n, int variable) {
  if (phase.compare(0, 6, "codec-") == 0) return RunCodec(phase, n, variable);
  if (phase == "layout") {
    Measure("layout", n,
            [&] { g_sink = g_sink + (qx_bench::ManyTypesLayout(n, variable) != nullptr); });
    return 0;
  }
  if (phase == "database") {
    Measure("database", n, [&] { g_sink = g_sink + qx_bench::ManyTypesDb(n)->blocks.size(); });
    return 0;
  }
  const std::unique_ptr<CqxCpLayout> layout = qx_bench::ManyTypesLayout(n, variable);
  const std::unique_ptr<qx_bench::PackedDb> db = qx_bench::ManyTypesDb(n);
  const CqxMevPkCp packer(&db->map);
  if (phase == "size") {
    Measure("size", n, [&] {
      g_sink = g_sink + packer.GetSize(layout.get(), kCpROStart, CqxCpLayout::UsePackCpDb);
    });
    return 0;
  }
  CqxMevImage image(packer.GetSize(layout.get(), kCpROStart, CqxCpLayout::UsePackCpDb));
  int packed = 0;
  if (phase == "pack") {
    Measure("pack", n,
            [&] { packed = packer.FillImage(layout.get(), &image, kCpROStart, nullptr, 0, 0, 0); });
    return packed == 1 ? 0 : 1;
  }
  if (phase != "unpack") {
    std::fprintf(stderr, "unknown phase %s\n", phase.c_str());
    return 2;
  }
  packed = packer.FillImage(layout.get(), &image, kCpROStart, nullptr, 0, 0, 0);
  if (packed != 1) return 1;
  const uint8_t* data = image.GetBytesArray();
  const qx::ByteArray bytes(std::vector<uint8_t>(data, data + image.GetSize()));
  qx_bench::BenchUnpacker up;  // takes over the layout built here
  up.next = qx_bench::ManyTypesLayout(n, variable);
  int unpacked = 0;
  Measure("unpack", n, [&] { unpacked = up.FullUnpack(bytes, 1, kCpROStart, nullptr, 0, 0, 0); });
  return unpacked == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::printf(
        "usage: %s PHASE BLOCKS [fixed|variable]\n"
        "PHASE: layout, database, size, pack, unpack, codec-layout, codec-layout-doc,\n"
        "codec-read, codec-write, codec-size, codec-pack or codec-unpack\n"
        "(bench/scaling.sh runs it under callgrind)\n",
        argv[0]);
    return 0;
  }
  const int n = std::atoi(argv[2]);
  if (n < 1 || n > 65528) {
    std::fprintf(stderr, "BLOCKS is 1 to 65528\n");
    return 2;
  }
  const int variable = argc > 3 && std::strcmp(argv[3], "variable") == 0;
  try {
    return Run(argv[1], n, variable);
  } catch (CqxMevException* e) {
    std::fprintf(stderr, "%s\n", e->GetMessage().c_str());
    e->Delete();
  } catch (const qx::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  return 1;
}
