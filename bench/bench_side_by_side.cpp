// Packing and unpacking beside a hand-written loop, in one process and one
// run, so that the ratios between them hold on whatever machine runs it.
//
// The codeplug: 64 one-dimensional blocks of 255 entries of 8 numeric fields
// of 12 bits each (12-byte entries), with entry and block checksums, and the
// same without checksums. Each runs through
//  - FillImage (the packer), against a hand-written loop that writes the
//    same bits and checksums from a flat array of values;
//  - FullUnpack with validate on, then every value read back through the
//    unpacked blocks as an application reads them, against a hand-written
//    loop that checks the same checksums and reads the same bits into a
//    flat array.
// It prints fields per second and the ratio qx / hand for each, and the heap
// bytes per field that the packed database and the unpacked blocks hold.
//
// Beside them, the codec layer on the same codeplug: a qx::Layout made once
// from the same library layout and a qx::Codeplug holding the same values.
// qx::Pack (the cp packer, as FillImage) must give the classes' image byte
// for byte; qx::Unpack with verify on reads that image back. It prints both
// in fields per second with the ratio codec / hand, the heap bytes per field
// that an unpacked Codeplug holds, and the codec layer's targets, each row
// marked "ok" or "not met": unpack codec / hand >= 0.5 (with checksums),
// pack codec / hand >= 0.5 with checksums and >= 0.33 without, and at most
// 8 bytes per field held by the codeplug.
//
// Then it times building the layout and the packed database, GetSize,
// FillImage and FullUnpack for 1,024, 8,192 and 65,528 block types of one
// one-byte entry each, with a fixed and with a variable vector block, and
// prints t(65528) / t(8192) for each (8 is linear).
//
// Every time is the best of several runs. The program runs on its own (it
// has its own main): `build-bench/bench_side_by_side`; with `fields` it runs
// the 64 x 255 x 8 codeplug alone and skips the block types, which take a
// while. With `pack`, `unpack`, `codec-pack` or `codec-unpack` it runs only
// that, many times over, for a profiler.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_codeplug.h"
#include "bench/bench_timing.h"
#include "qx/blocks/pk_one_dim_block.h"
#include "qx/blocks/up_entry.h"
#include "qx/blocks/up_one_dim_block.h"
#include "qx/codec/codec.h"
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
#include "qx/platform/internal/slab.h"
#include "qx/records/config_layout.h"
#include "qx/records/field.h"

namespace {

using qx_bench::BestOf;
using qx_bench::Clock;
using qx_bench::kCpROStart;
using qx_bench::ManyTypesDb;
using qx_bench::PackedDb;

constexpr int kBlocks = 64;
constexpr int kEntries = 255;
constexpr int kFields = 8;
constexpr uint32_t kFieldBits = 12;
constexpr uint32_t kEntryBytes = kFields * kFieldBits / 8;
constexpr int64_t kTotalFields = int64_t{kBlocks} * kEntries * kFields;

// Keeps a result alive so that the compiler cannot drop the work behind it.
volatile uint64_t g_sink = 0;

// The heap in use, less what the library's small-object slabs hold free for
// reuse (objects freed by an earlier run), so that a difference counts the
// objects made in between.
size_t HeapInUse() { return mallinfo2().uordblks - qx::SlabIdleBytes(); }

// The value of field f of entry e of block b, fitting 12 bits.
uint32_t ValueOf(int b, int e, int f) {
  return static_cast<uint32_t>(b * 131 + e * 7 + f * 511) & 0xFFF;
}

// Runs one FullUnpack with validate on; false (with the reason printed) when
// it fails.
bool Unpack(qx_bench::BenchUnpacker& up, const qx::ByteArray& bytes,
            std::unique_ptr<CqxCpLayout> layout) {
  up.next = std::move(layout);
  try {
    if (up.FullUnpack(bytes, 1, kCpROStart, nullptr, 0, 0, 0) == 1) return true;
    std::printf("FullUnpack returned 0\n");
  } catch (CqxMevException* e) {
    std::printf("FullUnpack failed: %s\n", e->GetMessage().c_str());
    e->Delete();
  }
  return false;
}

// ------------------------------------------------ the 64 x 255 x 8 codeplug

CqxEntryLayout* TwelveBitLayout() {
  auto* layout = new CqxEntryLayout;
  for (uint32_t f = 0; f < kFields; ++f) {
    const uint32_t bit = f * kFieldBits;
    layout->SetAt(f + 1,
                  new CqxNumFieldLayout(bit / 8, kFieldBits, static_cast<uint8_t>(7 - bit % 8)));
  }
  return layout;
}

std::unique_ptr<CqxCpLayout> FieldsLayout(BlockFmt format) {
  auto layout = std::make_unique<CqxCpLayout>(0, 0, 0x1000000, CqxConfigLayout("03.00", 1, 1, 1),
                                              CpReadWriteAccess);
  auto* region = new CqxRegionLayout(kCpROStart + 3, 0xFFFFFF, CqxLayoutOptions(0), 0);
  for (int i = 0; i < kBlocks; ++i) {
    region->AddBlockLayout(new CqxOneDimBlockLayout(static_cast<uint16_t>(i), TwelveBitLayout(),
                                                    format, UnitByte, 1, kEntryBytes,
                                                    qx_bench::BlockName(i), 0));
  }
  layout->AddReadWriteRegionLayout(region);
  return layout;
}

std::unique_ptr<PackedDb> MakeFieldsDb() {
  auto db = std::make_unique<PackedDb>();
  for (int b = 0; b < kBlocks; ++b) {
    auto* entries = new CqxPkEntryList;
    for (int e = 0; e < kEntries; ++e) {
      auto* entry = new CqxPkEntry;
      for (int f = 0; f < kFields; ++f) {
        entry->SetAt(
            static_cast<uint32_t>(f + 1),
            new CqxPkField(new CqxNumField(ValueOf(b, e, f), static_cast<uint32_t>(f + 1))));
      }
      entries->AddTail(entry);
    }
    const auto id = static_cast<uint16_t>(b);
    db->blocks.emplace_back(new CqxPkOneDimBlock(
        CqxBlockID(id), new CqxPkEntryDescription(kEntryBytes), entries, qx_bench::BlockName(b)));
    db->map.SetAt(id, db->blocks.back().get());
  }
  return db;
}

// The hand-written CRC-8 (polynomial 0x2F, initial 0xFF, final XOR 0xFF),
// byte at a time from a table, as a hand-written packer would have it.
struct HandCrc {
  std::array<uint8_t, 256> table{};
  HandCrc() {
    for (int i = 0; i < 256; ++i) {
      uint8_t crc = static_cast<uint8_t>(i);
      for (int bit = 0; bit < 8; ++bit) {
        crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x2F : (crc << 1));
      }
      table[static_cast<size_t>(i)] = crc;
    }
  }
  uint8_t operator()(const uint8_t* bytes, size_t count) const {
    uint8_t crc = 0xFF;
    for (size_t i = 0; i < count; ++i) crc = table[crc ^ bytes[i]];
    return static_cast<uint8_t>(crc ^ 0xFF);
  }
};

// The blocks as the packer lays them out one after the other: description
// byte, size byte, count byte, entries (each with its checksum when
// checksums are on), then the block's checksum when they are on.
uint32_t HandBlockBytes(bool checksums) {
  return 3 + kEntries * (kEntryBytes + (checksums ? 1 : 0)) + (checksums ? 1 : 0);
}

// Writes the blocks' bytes from the flat array of values into out.
void HandWrite(const std::vector<uint16_t>& values, bool checksums, uint8_t descByte,
               const HandCrc& crc, uint8_t* out) {
  const uint16_t* value = values.data();
  for (int b = 0; b < kBlocks; ++b) {
    uint8_t* block = out;
    out[0] = descByte;
    out[1] = kEntryBytes;
    out[2] = kEntries;
    out += 3;
    for (int e = 0; e < kEntries; ++e) {
      // Two 12-bit fields go into three bytes.
      for (int f = 0; f < kFields; f += 2, value += 2, out += 3) {
        out[0] = static_cast<uint8_t>(value[0] >> 4);
        out[1] = static_cast<uint8_t>(value[0] << 4 | value[1] >> 8);
        out[2] = static_cast<uint8_t>(value[1]);
      }
      if (checksums) {
        *out = crc(out - kEntryBytes, kEntryBytes);
        ++out;
      }
    }
    if (checksums) {
      *out = crc(block, static_cast<size_t>(out - block));
      ++out;
    }
  }
}

// Checks the checksums of the blocks at in and reads every value into the
// flat array; false when a checksum fails.
bool HandRead(const uint8_t* in, bool checksums, const HandCrc& crc,
              std::vector<uint16_t>& values) {
  uint16_t* value = values.data();
  for (int b = 0; b < kBlocks; ++b) {
    const uint8_t* block = in;
    const uint32_t count = in[2];
    in += 3;
    for (uint32_t e = 0; e < count; ++e) {
      if (checksums && crc(in, kEntryBytes) != in[kEntryBytes]) return false;
      for (int f = 0; f < kFields; f += 2, value += 2, in += 3) {
        value[0] = static_cast<uint16_t>(in[0] << 4 | in[1] >> 4);
        value[1] = static_cast<uint16_t>((in[1] & 0x0F) << 8 | in[2]);
      }
      if (checksums) ++in;
    }
    if (checksums) {
      if (crc(block, static_cast<size_t>(in - block)) != *in) return false;
      ++in;
    }
  }
  return true;
}

// Reads every value of the unpacked blocks back as an application does:
// each block by id, each entry, each field by key.
uint64_t ReadBack(const qx_bench::BenchUnpacker& up, int64_t& count) {
  uint64_t sum = 0;
  count = 0;
  for (int b = 0; b < kBlocks; ++b) {
    const auto* block =
        dynamic_cast<const CqxUpOneDimBlock*>(up.GetUnpackedBlock(static_cast<uint16_t>(b)));
    if (block == nullptr) continue;
    for (const CqxUpEntry* entry : *block->GetUnpackedEntryList()) {
      for (uint32_t key = 1; key <= kFields; ++key) {
        CqxUpField* field = nullptr;
        if (!entry->Lookup(key, field) || field == nullptr) continue;
        const CqxField* data = field->GetData();
        if (data != nullptr && data->IsNumber()) {
          sum += static_cast<const CqxNumField*>(data)->GetValue();
          ++count;
        }
      }
    }
  }
  return sum;
}

double Rate(double seconds) { return static_cast<double>(kTotalFields) / seconds / 1e6; }

// ------------------------------------------------------- the codec layer

// The codec layer's targets on this codeplug. Unpack's is set with checksums
// (the hand-written reader checks them too); without, it has none.
constexpr double kCodecUnpackTarget = 0.5;
constexpr double kCodecPackTarget = 0.5;
constexpr double kCodecPackTargetNoCs = 1.0 / 3.0;
constexpr double kCodecBytesPerFieldTarget = 8.0;

// The codec layer's names of the fields: key k is "f<k>".
std::string FieldName(int key) { return "f" + std::to_string(key); }

qx::Layout CodecLayout(const CqxCpLayout& layout) {
  std::map<uint32_t, std::string> names;
  for (int f = 1; f <= kFields; ++f) names[static_cast<uint32_t>(f)] = FieldName(f);
  return qx::Layout::FromCpLayout(layout, names, kCpROStart);
}

// A codeplug holding ValueOf in every field of every entry of every block.
qx::Codeplug CodecCodeplug(const qx::Layout& layout) {
  qx::Codeplug codeplug(layout);
  std::vector<std::string> fields;
  for (int f = 1; f <= kFields; ++f) fields.push_back(FieldName(f));
  for (int b = 0; b < kBlocks; ++b) {
    const std::string block = qx_bench::BlockName(b);
    for (int e = 0; e < kEntries; ++e) {
      const qx::SlotRef slot = qx::SlotRef::Entry(block, codeplug.addEntry(block));
      for (int f = 0; f < kFields; ++f)
        codeplug.setNumber(slot, fields[static_cast<size_t>(f)], ValueOf(b, e, f));
    }
  }
  return codeplug;
}

// Whether a spread of values (first and last block, entry and field, and
// some between) reads back as ValueOf.
bool CodecValuesRight(const qx::Codeplug& codeplug) {
  for (const int b : {0, 17, kBlocks - 1}) {
    for (const int e : {0, 100, kEntries - 1}) {
      for (const int f : {0, 3, kFields - 1}) {
        const qx::SlotRef slot = qx::SlotRef::Entry(qx_bench::BlockName(b), e);
        if (codeplug.entryCount(slot.block) != static_cast<size_t>(kEntries) ||
            codeplug.getNumber(slot, FieldName(f + 1)) != ValueOf(b, e, f)) {
          return false;
        }
      }
    }
  }
  return true;
}

const char* Verdict(bool met) { return met ? "ok" : "not met"; }

// The codec layer's rows are held against targets, so they take more runs
// than the others: a run slowed by the shared machine counts less.
double CodecBestOf(const std::function<void()>& work) { return BestOf(work, 5, 0.5); }

struct CodecRows {
  bool ran = false;
  double packTime = 0;
  double unpackTime = 0;
  double bytesPerField = 0;
};

// Times the codec layer's pack of the codeplug and unpack (verify on) of the
// classes' image, and measures the heap an unpacked codeplug holds.
CodecRows RunCodec(const CqxCpLayout& cpLayout, const uint8_t* classesImage, size_t imageSize) {
  CodecRows rows;
  try {
    const qx::Layout layout = CodecLayout(cpLayout);
    const qx::Codeplug codeplug = CodecCodeplug(layout);
    const qx::ByteView image(classesImage, imageSize);

    qx::PackOptions options;
    options.packer = qx::Packer::Cp;  // as FillImage of CqxMevPkCp
    const qx::Bytes packed = qx::Pack(codeplug, options).image;
    if (packed.size() != imageSize || std::memcmp(packed.data(), classesImage, imageSize) != 0) {
      std::printf("NOTE: the codec layer packs other bytes than FillImage\n");
    }
    rows.packTime =
        CodecBestOf([&] { g_sink = g_sink + qx::Pack(codeplug, options).image.size(); });

    qx::UnpackOptions verify;
    verify.verify = true;
    if (!CodecValuesRight(qx::Unpack(layout, image, verify))) {
      std::printf("NOTE: the codec layer's unpacked values differ from the packed ones\n");
    }
    rows.unpackTime = CodecBestOf(
        [&] { g_sink = g_sink + qx::Unpack(layout, image, verify).entryCount("Block 0"); });

    // One unpack has run already, so whatever the layout makes on first use
    // is not counted; only the codeplug held.
    std::optional<qx::Codeplug> held;
    const size_t heapBefore = HeapInUse();
    held.emplace(qx::Unpack(layout, image, verify));
    rows.bytesPerField =
        static_cast<double>(HeapInUse() - heapBefore) / static_cast<double>(kTotalFields);
    g_sink = g_sink + held->entryCount("Block 0");
    rows.ran = true;
  } catch (const qx::Error& e) {
    std::printf("NOTE: the codec layer failed: %s\n", e.what());
  }
  return rows;
}

void RunFields(bool checksums) {
  const BlockFmt format = checksums ? OneDimBothCs1 : OneDimNoCs1;
  std::printf("\n== %d blocks x %d entries x %d fields of %u bits, %s ==\n", kBlocks, kEntries,
              kFields, kFieldBits, checksums ? "entry and block checksums" : "no checksums");

  const std::unique_ptr<CqxCpLayout> layout = FieldsLayout(format);
  const size_t heapBeforeDb = HeapInUse();
  const std::unique_ptr<PackedDb> db = MakeFieldsDb();
  const double dbBytesPerField =
      static_cast<double>(HeapInUse() - heapBeforeDb) / static_cast<double>(kTotalFields);

  // Pack.
  const CqxMevPkCp packer(&db->map);
  const uint32_t size = packer.GetSize(layout.get(), kCpROStart, CqxCpLayout::UsePackCpDb);
  CqxMevImage image(size);
  int packed = 0;
  const double packTime = BestOf(
      [&] { packed = packer.FillImage(layout.get(), &image, kCpROStart, nullptr, 0, 0, 0); });
  if (packed != 1) std::printf("FillImage returned %d\n", packed);
  const uint8_t* data = image.GetBytesArray();
  const qx::ByteArray bytes(std::vector<uint8_t>(data, data + image.GetSize()));

  // The hand-written writer, from and into flat arrays.
  const HandCrc crc;
  std::vector<uint16_t> values(static_cast<size_t>(kTotalFields));
  for (int b = 0, i = 0; b < kBlocks; ++b) {
    for (int e = 0; e < kEntries; ++e) {
      for (int f = 0; f < kFields; ++f)
        values[static_cast<size_t>(i++)] = static_cast<uint16_t>(ValueOf(b, e, f));
    }
  }
  const uint32_t blocksStart = qx::kRoPlaceholderSize + qx::RwRegionHeader::Length(4, 2);
  const uint32_t blocksLength = kBlocks * HandBlockBytes(checksums);
  std::vector<uint8_t> hand(blocksLength);
  const uint8_t descByte = data[blocksStart];
  const double handWriteTime = BestOf([&] {
    HandWrite(values, checksums, descByte, crc, hand.data());
    g_sink = g_sink + hand[hand.size() / 2];
  });
  const bool same = blocksStart + blocksLength <= image.GetSize() &&
                    std::memcmp(hand.data(), data + blocksStart, blocksLength) == 0;
  if (!same) std::printf("NOTE: the hand-written bytes differ from the packed image\n");

  // Unpack and read back.
  qx_bench::BenchUnpacker up;
  uint64_t sum = 0;
  int64_t read = 0;
  bool unpacked = true;
  const size_t heapBeforeUnpack = [&] {
    up.next = FieldsLayout(format);
    return HeapInUse();
  }();
  if (!Unpack(up, bytes, std::move(up.next))) return;
  // The unpacker's copy of the image is not part of the unpacked blocks.
  const double upBytesPerField =
      (static_cast<double>(HeapInUse() - heapBeforeUnpack) - static_cast<double>(bytes.size())) /
      static_cast<double>(kTotalFields);
  const double unpackTime = BestOf([&] {
    // Building the layout is the application's work, not the unpacker's:
    // this times it too, so it is timed alone below and taken off.
    unpacked = unpacked && Unpack(up, bytes, FieldsLayout(format));
    sum += ReadBack(up, read);
  });
  const double layoutTime = BestOf([&] { g_sink = g_sink + (FieldsLayout(format) != nullptr); });
  const double unpackOnly = std::max(unpackTime - layoutTime, 1e-9);
  if (!unpacked || read != kTotalFields) {
    std::printf("NOTE: unpack read %lld of %lld values\n", static_cast<long long>(read),
                static_cast<long long>(kTotalFields));
  }

  std::vector<uint16_t> readValues(values.size());
  bool readOk = true;
  const double handReadTime = BestOf([&] {
    readOk = readOk && HandRead(data + blocksStart, checksums, crc, readValues);
    g_sink = g_sink + readValues[readValues.size() / 2];
  });
  if (!readOk || readValues != values) std::printf("NOTE: the hand-written reader disagrees\n");
  g_sink = g_sink + sum;

  const CodecRows codec = RunCodec(*layout, data, image.GetSize());
  const double packRatio = handWriteTime / codec.packTime;
  const double unpackRatio = handReadTime / codec.unpackTime;
  const double packTarget = checksums ? kCodecPackTarget : kCodecPackTargetNoCs;

  std::printf("%-34s %9.1f M fields/s\n", "qx FillImage", Rate(packTime));
  std::printf("%-34s %9.1f M fields/s\n", "hand-written write", Rate(handWriteTime));
  std::printf("%-34s %9.3f (1/%.1f)\n", "pack qx / hand", handWriteTime / packTime,
              packTime / handWriteTime);
  if (codec.ran) {
    std::printf("%-34s %9.1f M fields/s\n", "codec Pack", Rate(codec.packTime));
    std::printf("%-34s %9.3f (1/%.1f)  %s\n", "pack codec / hand", packRatio, 1 / packRatio,
                Verdict(packRatio >= packTarget));
  }
  std::printf("%-34s %9.1f M fields/s\n", "qx FullUnpack + read back", Rate(unpackOnly));
  std::printf("%-34s %9.1f M fields/s\n", "hand-written read", Rate(handReadTime));
  std::printf("%-34s %9.3f (1/%.1f)\n", "unpack qx / hand", handReadTime / unpackOnly,
              unpackOnly / handReadTime);
  if (codec.ran) {
    std::printf("%-34s %9.1f M fields/s\n", "codec Unpack (verify on)", Rate(codec.unpackTime));
    std::printf("%-34s %9.3f (1/%.1f)  %s\n", "unpack codec / hand", unpackRatio, 1 / unpackRatio,
                checksums ? Verdict(unpackRatio >= kCodecUnpackTarget) : "(no target)");
  }
  std::printf("%-34s %9.1f bytes\n", "packed database per field", dbBytesPerField);
  std::printf("%-34s %9.1f bytes\n", "unpacked blocks per field", upBytesPerField);
  if (!codec.ran) return;
  std::printf("%-34s %9.1f bytes  %s\n", "codec codeplug per field", codec.bytesPerField,
              Verdict(codec.bytesPerField <= kCodecBytesPerFieldTarget));
  if (checksums) {
    std::printf("target: unpack codec/hand >= %.2f, pack >= %.2f, codeplug <= %.0f B/field\n",
                kCodecUnpackTarget, packTarget, kCodecBytesPerFieldTarget);
  } else {
    std::printf(
        "target: pack codec/hand >= %.2f, codeplug <= %.0f B/field (unpack's is set "
        "with checksums)\n",
        packTarget, kCodecBytesPerFieldTarget);
  }
}

// ------------------------------------------------------ many block types

struct TypeTimes {
  double layout = 0;
  double database = 0;
  double getSize = 0;
  double fillImage = 0;
  double fullUnpack = 0;
};

TypeTimes TimeTypes(int n, int variable) {
  TypeTimes t;
  const int runs = n > 10000 ? 2 : 3;
  const double least = n > 10000 ? 0 : 0.2;
  t.layout = BestOf([&] { g_sink = g_sink + (qx_bench::ManyTypesLayout(n, variable) != nullptr); },
                    runs, least);
  t.database = BestOf([&] { g_sink = g_sink + ManyTypesDb(n)->blocks.size(); }, runs, least);
  const std::unique_ptr<CqxCpLayout> layout = qx_bench::ManyTypesLayout(n, variable);
  const std::unique_ptr<PackedDb> db = ManyTypesDb(n);
  const CqxMevPkCp packer(&db->map);
  uint32_t size = 0;
  t.getSize =
      BestOf([&] { size = packer.GetSize(layout.get(), kCpROStart, CqxCpLayout::UsePackCpDb); },
             runs, least);
  CqxMevImage image(size);
  t.fillImage = BestOf(
      [&] {
        g_sink = g_sink + packer.FillImage(layout.get(), &image, kCpROStart, nullptr, 0, 0, 0);
      },
      runs, least);
  const uint8_t* data = image.GetBytesArray();
  const qx::ByteArray bytes(std::vector<uint8_t>(data, data + image.GetSize()));
  qx_bench::BenchUnpacker up;
  // The layout each unpack takes over is built before its clock starts.
  double best = 1e300;
  for (int run = 0; run < runs; ++run) {
    auto next = qx_bench::ManyTypesLayout(n, variable);
    const auto start = Clock::now();
    if (!Unpack(up, bytes, std::move(next))) break;
    const std::chrono::duration<double> time = Clock::now() - start;
    best = std::min(best, time.count());
  }
  t.fullUnpack = best;
  return t;
}

void RunBlockTypes() {
  const int counts[] = {1024, 8192, 65528};
  for (int variable = 0; variable <= 1; ++variable) {
    std::printf("\n== block types, %s vector block (ms) ==\n", variable ? "variable" : "fixed");
    std::printf("%8s %10s %10s %10s %10s %10s\n", "types", "layout", "database", "GetSize",
                "FillImage", "FullUnpack");
    TypeTimes times[3];
    for (int i = 0; i < 3; ++i) {
      times[i] = TimeTypes(counts[i], variable);
      const TypeTimes& t = times[i];
      std::printf("%8d %10.3f %10.3f %10.3f %10.3f %10.3f\n", counts[i], t.layout * 1e3,
                  t.database * 1e3, t.getSize * 1e3, t.fillImage * 1e3, t.fullUnpack * 1e3);
    }
    const TypeTimes& a = times[1];
    const TypeTimes& b = times[2];
    std::printf("%8s %10.2f %10.2f %10.2f %10.2f %10.2f\n", "t(65528)/t(8192)", b.layout / a.layout,
                b.database / a.database, b.getSize / a.getSize, b.fillImage / a.fillImage,
                b.fullUnpack / a.fullUnpack);
  }
}

// For a profiler: only FillImage, or only FullUnpack and the read back, of
// the codeplug with checksums, many times over.
void Profile(bool unpack) {
  const std::unique_ptr<CqxCpLayout> layout = FieldsLayout(OneDimBothCs1);
  const std::unique_ptr<PackedDb> db = MakeFieldsDb();
  const CqxMevPkCp packer(&db->map);
  CqxMevImage image(packer.GetSize(layout.get(), kCpROStart, CqxCpLayout::UsePackCpDb));
  for (int run = 0; run < (unpack ? 1 : 400); ++run) {
    g_sink = g_sink + packer.FillImage(layout.get(), &image, kCpROStart, nullptr, 0, 0, 0);
  }
  if (!unpack) return;
  const uint8_t* data = image.GetBytesArray();
  const qx::ByteArray bytes(std::vector<uint8_t>(data, data + image.GetSize()));
  qx_bench::BenchUnpacker up;
  int64_t read = 0;
  for (int run = 0; run < 60; ++run) {
    if (!Unpack(up, bytes, FieldsLayout(OneDimBothCs1))) return;
    g_sink = g_sink + ReadBack(up, read);
  }
}

// For a profiler: only the codec layer's Pack, or only its Unpack with
// verify on, of the codeplug with checksums, many times over.
void ProfileCodec(bool unpack) {
  const std::unique_ptr<CqxCpLayout> cpLayout = FieldsLayout(OneDimBothCs1);
  const qx::Layout layout = CodecLayout(*cpLayout);
  const qx::Codeplug codeplug = CodecCodeplug(layout);
  const qx::Bytes image = qx::Pack(codeplug).image;
  for (int run = 0; run < (unpack ? 60 : 400); ++run) {
    g_sink = g_sink + (unpack ? qx::Unpack(layout, image).entryCount("Block 0")
                              : qx::Pack(codeplug).image.size());
  }
}

}  // namespace

// With "fields" as its argument, runs only the 64 x 255 x 8 codeplug; with
// "pack", "unpack", "codec-pack" or "codec-unpack", only that for a profiler.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "codec-pack" || mode == "codec-unpack") {
      ProfileCodec(mode == "codec-unpack");
      return 0;
    }
  } catch (const qx::Error& e) {
    std::printf("the codec layer failed: %s\n", e.what());
    return 1;
  }
  if (mode == "pack" || mode == "unpack") {
    Profile(mode == "unpack");
    return 0;
  }
  if (!mode.empty() && mode != "fields") {
    std::printf("usage: %s [fields | pack | unpack | codec-pack | codec-unpack]\n", argv[0]);
    return 2;
  }
  RunFields(true);
  RunFields(false);
  if (mode.empty()) RunBlockTypes();
  return 0;
}
