// Packing and unpacking through the codec layer beside the library's own
// classes, in one process and one run, on the benchmarks' shared codeplug
// (bench_codeplug.h: 64 one-dimensional blocks of 255 entries of two 16-bit
// fields, with entry and block checksums, 4-byte vectors).
//
//  - pack: the library's classes size an image and fill it from the
//    application's packed database (CqxMevPkCp GetSize and FillImage); the
//    codec layer packs its Codeplug (qx::Pack), which holds the same values.
//  - unpack: the library's classes unpack with validate on (FullUnpack), and
//    the application either reads every value back out of the unpacked
//    blocks ("read") or, as an application that edits and packs again must,
//    copies them into a packed database ("database"); the codec layer
//    unpacks with verify on into a Codeplug (qx::Unpack), which is such a
//    database. The target holds for the rows where both sides do the same
//    work (pack, and unpack into a database); the "read" row shows what the
//    database of packed objects costs on top of reading the image. The
//    codeplug layout that FullUnpack takes over is built untimed, as the
//    application builds it; the codec layer's Layout is built once and
//    shared.
//
// It prints the best time of each and the ratio codec / classes for pack and
// for unpack; the codec layer aims at 1.10 or less. Both ways must give the
// same image, which is checked first.
//
// Then the peer: the image is written to bench-image.bin in the build folder
// and bench/peer_binary_parser.mjs decodes it with the JavaScript package
// binary-parser (bench/package.json; `make bench` installs it), with no
// checksum checked; the codec layer's unpack, which checks them all, is held
// against it in fields a second. Without Node.js or the package the bench
// says so and goes on. It runs on its own (it has its own main):
// `build-bench/bench_codec`.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_codeplug.h"
#include "bench/bench_timing.h"
#include "qx/blocks/up_entry.h"
#include "qx/blocks/up_one_dim_block.h"
#include "qx/codec/codec.h"
#include "qx/drivers/mev_pk.h"
#include "qx/drivers/mev_up.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/layout/cp_layout.h"
#include "qx/records/field.h"

namespace {

using qx_bench::Clock;
using qx_bench::kCpROStart;

constexpr int kBlocks = 64;
constexpr double kTarget = 1.10;

// Keeps a result alive so that the compiler cannot drop the work behind it.
volatile uint64_t g_sink = 0;

// The best time of work, over more runs than the other benchmarks take: the
// ratios here are held against a target.
double Best(const std::function<void()>& work) { return qx_bench::BestOf(work, 5, 0.5); }

// The application side of an unpack with the library's classes (the
// benchmarks' unpacker, which hands over the layout made for it) that reads
// every value of every block it is given.
class ReadingUnpacker : public qx_bench::BenchUnpacker {
 public:
  uint64_t sum = 0;

 protected:
  int CpDbToDb(const CqxBlockID& blockID, int8_t, int8_t, const CqxMevImportInfo*) override {
    const auto* block = dynamic_cast<const CqxUpOneDimBlock*>(GetUnpackedBlock(blockID));
    if (block == nullptr || block->GetUnpackedEntryList() == nullptr) return 0;
    for (const CqxUpEntry* entry : *block->GetUnpackedEntryList()) {
      for (const uint32_t key : {1u, 2u}) {
        CqxUpField* field = nullptr;
        if (!entry->Lookup(key, field) || field->GetData() == nullptr) return 0;
        sum += static_cast<const CqxNumField*>(field->GetData())->GetValue();
      }
    }
    return 1;
  }
};

// The application side of an unpack that keeps what it is given as an
// application does that means to edit and pack it again: every block becomes
// a packed block of its database, the values copied into packed fields.
class DatabaseUnpacker : public ReadingUnpacker {
 public:
  std::vector<std::unique_ptr<CqxPkStdBlock>> database;

 protected:
  int CpDbToDb(const CqxBlockID& blockID, int8_t, int8_t, const CqxMevImportInfo*) override {
    const auto* block = dynamic_cast<const CqxUpOneDimBlock*>(GetUnpackedBlock(blockID));
    if (block == nullptr || block->GetUnpackedEntryList() == nullptr) return 0;
    auto* entries = new CqxPkEntryList;
    for (const CqxUpEntry* entry : *block->GetUnpackedEntryList()) {
      auto* packed = new CqxPkEntry;
      for (const uint32_t key : {1u, 2u}) {
        CqxUpField* field = nullptr;
        if (!entry->Lookup(key, field) || field->GetData() == nullptr) return 0;
        const auto* value = static_cast<const CqxNumField*>(field->GetData());
        packed->SetAt(key, new CqxPkField(new CqxNumField(*value)));
      }
      entries->AddTail(packed);
    }
    database.emplace_back(new CqxPkOneDimBlock(blockID, new CqxPkEntryDescription(4), entries,
                                               block->GetBlockName()));
    return 1;
  }
};

// Where the peer's script and package lie, and where the image goes.
constexpr const char* kPeerScript = QX_SOURCE_DIR "/bench/peer_binary_parser.mjs";
constexpr const char* kPeerPackage = QX_SOURCE_DIR "/bench/node_modules/binary-parser/package.json";
constexpr const char* kImageFile = QX_BENCH_DIR "/bench-image.bin";

bool FileExists(const char* path) { return std::ifstream(path).good(); }

// The peer's fields a second on image, or 0 with the reason printed when it
// cannot run.
double PeerFieldsPerSecond(const qx::Bytes& image, long long fields) {
  if (std::system("command -v node >/dev/null 2>&1") != 0) {
    std::printf("peer: Node.js is not installed; the binary-parser peer is skipped\n");
    return 0;
  }
  if (!FileExists(kPeerPackage)) {
    std::printf("peer: binary-parser is not installed (npm ci in bench/); the peer is skipped\n");
    return 0;
  }
  {
    std::ofstream out(kImageFile, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    if (!out) {
      std::printf("peer: cannot write %s; the peer is skipped\n", kImageFile);
      return 0;
    }
  }
  const std::string command = std::string("node '") + kPeerScript + "' '" + kImageFile + "' " +
                              std::to_string(kCpROStart) + " 5";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  long long peerFields = 0;
  double seconds = 0;
  double rate = 0;
  const int read = std::fscanf(pipe, "fields %lld seconds %lf fields_per_second %lf", &peerFields,
                               &seconds, &rate);
  const int status = pclose(pipe);
  if (read != 3 || status != 0) {
    std::printf("peer: the binary-parser script failed; the peer is skipped\n");
    return 0;
  }
  if (peerFields != fields) {
    std::printf("peer: the binary-parser script decoded %lld fields, not %lld\n", peerFields,
                fields);
    return 0;
  }
  return rate;
}

qx::Bytes PackWithClasses(const qx_bench::Codeplug& cp) {
  const CqxMevPkCp packer(&cp.map);
  CqxMevImage image(packer.GetSize(cp.layout.get(), kCpROStart, CqxCpLayout::UsePackCpDb));
  packer.FillImage(cp.layout.get(), &image, kCpROStart, nullptr, 0, 0, 0);
  const uint8_t* data = image.GetBytesArray();
  return qx::Bytes(data, data + image.GetSize());
}

bool UnpackWithClasses(ReadingUnpacker& up, const qx::ByteArray& bytes) {
  up.next = qx_bench::MakeLayout(kBlocks);
  return up.FullUnpack(bytes, 1, kCpROStart, nullptr, 0, 0, 0) == 1;
}

// One row; target: whether the two sides do the same work, so that the
// ratio is the codec layer's cost and the target applies.
void PrintRow(const char* what, double classes, double codec, bool target = true) {
  const double ratio = codec / classes;
  std::printf("%-17s %12.3f %12.3f %10.3f%s\n", what, classes * 1e3, codec * 1e3, ratio,
              !target           ? "  (the classes keep no database)"
              : ratio > kTarget ? "  NOTE: above the target"
                                : "");
}

int Run() {
  const qx_bench::Codeplug cp(kBlocks);
  const qx::Bytes image = PackWithClasses(cp);
  const qx::ByteArray bytes(image);

  const qx::Layout layout =
      qx::Layout::FromCpLayout(*cp.layout, {{1, "first"}, {2, "second"}}, kCpROStart);
  const qx::Codeplug codeplug = qx::Unpack(layout, image);
  if (qx::Pack(codeplug).image != image) {
    std::printf("the codec layer packs other bytes than the library's classes\n");
    return 1;
  }
  ReadingUnpacker up;
  if (!UnpackWithClasses(up, bytes)) {
    std::printf("FullUnpack returned 0\n");
    return 1;
  }

  const double packClasses = Best([&] { g_sink = g_sink + PackWithClasses(cp).size(); });
  const double packCodec = Best([&] { g_sink = g_sink + qx::Pack(codeplug).image.size(); });
  double unpackClasses = 1e300;
  for (int run = 0; run < 10; ++run) {
    up.next = qx_bench::MakeLayout(kBlocks);  // the application's part: not timed
    const auto start = Clock::now();
    if (up.FullUnpack(bytes, 1, kCpROStart, nullptr, 0, 0, 0) != 1) return 1;
    const std::chrono::duration<double> time = Clock::now() - start;
    unpackClasses = std::min(unpackClasses, time.count());
    g_sink = g_sink + up.sum;
  }
  DatabaseUnpacker db;
  double unpackDatabase = 1e300;
  for (int run = 0; run < 10; ++run) {
    db.next = qx_bench::MakeLayout(kBlocks);  // the application's part: not timed
    const auto start = Clock::now();
    db.database.clear();
    if (db.FullUnpack(bytes, 1, kCpROStart, nullptr, 0, 0, 0) != 1) return 1;
    const std::chrono::duration<double> time = Clock::now() - start;
    unpackDatabase = std::min(unpackDatabase, time.count());
    g_sink = g_sink + db.database.size();
  }
  const double unpackCodec = Best([&] {
    const qx::Codeplug back = qx::Unpack(layout, image);
    g_sink = g_sink + back.entryCount("Block 0");
  });

  std::printf("\n== %d blocks x %d entries x 2 fields, %zu-byte image (ms, best of runs) ==\n",
              kBlocks, qx_bench::kEntries, image.size());
  std::printf("%-17s %12s %12s %10s\n", "", "classes", "codec", "codec/cls");
  PrintRow("pack", packClasses, packCodec);
  PrintRow("unpack, read", unpackClasses, unpackCodec, false);
  PrintRow("unpack, database", unpackDatabase, unpackCodec);
  std::printf("target: codec / classes <= %.2f\n", kTarget);

  const long long fields = 2LL * kBlocks * qx_bench::kEntries;
  const double codecRate = static_cast<double>(fields) / unpackCodec;
  const double peerRate = PeerFieldsPerSecond(image, fields);
  if (peerRate > 0) {
    std::printf("\n== unpack beside the binary-parser peer (Node.js, no checksums checked) ==\n");
    std::printf("%-34s %9.1f M fields/s\n", "qx codec Unpack (verify on)", codecRate / 1e6);
    std::printf("%-34s %9.1f M fields/s\n", "binary-parser 2.3.0", peerRate / 1e6);
    std::printf("%-34s %9.3f\n", "unpack qx codec / binary-parser", codecRate / peerRate);
  }
  return 0;
}

// For a profiler: only the codec layer's unpack, runs times over.
int ProfileUnpack(int runs) {
  const qx_bench::Codeplug cp(kBlocks);
  const qx::Bytes image = PackWithClasses(cp);
  const qx::Layout layout =
      qx::Layout::FromCpLayout(*cp.layout, {{1, "first"}, {2, "second"}}, kCpROStart);
  for (int run = 0; run < runs; ++run) {
    g_sink = g_sink + qx::Unpack(layout, image).entryCount("Block 0");
  }
  return 0;
}

}  // namespace

// With "unpack" (and a number of runs, 100 by default) as its arguments,
// runs only the codec layer's unpack, for a profiler.
int main(int argc, char** argv) {
  try {
    if (argc > 1 && std::strcmp(argv[1], "unpack") == 0) {
      return ProfileUnpack(argc > 2 ? std::atoi(argv[2]) : 100);
    }
    return Run();
  } catch (CqxMevException* e) {
    std::printf("the library's classes failed: %s\n", e->GetMessage().c_str());
    e->Delete();
  } catch (const qx::Error& e) {
    std::printf("the codec layer failed: %s\n", e.what());
  }
  return 1;
}
