// Packing and unpacking end to end: random codeplugs over every block format
// in both units packed by each packer and read back by its unpacker, and
// single-bit damage to a packed image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "qx/blocks/up_one_dim_block.h"
#include "qx/blocks/up_two_dim_block.h"
#include "qx/drivers/mev_up.h"
#include "qx/image/mev_exception.h"
#include "tests/support/bit_flip.h"
#include "tests/support/codeplug_fixtures.h"
#include "tests/support/packed_image.h"
#include "tests/support/random_codeplug.h"
#include "tests/support/recording_host.h"
#include "tests/support/recording_unpacker.h"

namespace {

using qx_test::BlockSpec;
using qx_test::Entry;
using qx_test::Expected;
using qx_test::Describe;
using qx_test::FieldSpec;
using qx_test::Generator;
using qx_test::kCpROStart;
using qx_test::Lists;
using qx_test::MakePackedBlock;
using qx_test::Packer;
using qx_test::PackedDatabase;
using qx_test::PackToBytes;
using qx_test::RandomCodeplug;
using qx_test::RecordingHost;
using Bytes = std::vector<uint8_t>;

// The text form of an unpacked entry's values, in key order.
Entry ReadEntry(const CqxUpEntry& entry, size_t fields) {
  Entry values;
  for (size_t i = 0; i < fields; ++i) {
    const CqxUpField* field = entry[static_cast<uint32_t>(i + 1)];
    const CqxField* data = field != nullptr ? field->GetData() : nullptr;
    if (data == nullptr) {
      values.push_back("missing");
    } else if (data->IsNumber()) {
      values.push_back("n" + std::to_string(static_cast<const CqxNumField*>(data)->GetValue()));
    } else if (data->IsChar()) {
      uint16_t code = 0;
      static_cast<const CqxCharField*>(data)->GetValue(code);
      values.push_back("c" + std::to_string(code));
    } else {
      values.push_back("s" + static_cast<const CqxStrField*>(data)->GetValue());
    }
  }
  return values;
}

Lists ReadLists(const CqxUpStdBlock& block, size_t fields) {
  Lists lists;
  const auto read = [&lists, fields](const CqxUpEntryList* entries) {
    lists.emplace_back();
    if (entries == nullptr) return;
    for (const CqxUpEntry* entry : *entries) lists.back().push_back(ReadEntry(*entry, fields));
  };
  if (const auto* oneDim = dynamic_cast<const CqxUpOneDimBlock*>(&block)) {
    read(oneDim->GetUnpackedEntryList());
  } else if (const auto* twoDim = dynamic_cast<const CqxUpTwoDimBlock*>(&block)) {
    for (uint32_t list = 1; list <= twoDim->GetComponentQuantity(); ++list) {
      read(twoDim->GetUnPackedList(static_cast<uint8_t>(list)));
    }
  }
  return lists;
}

// FullUnpack of bytes by the unpacker of cp's packer, answering with cp's
// layout. Returns the unpacker's result; a throw gives 0.
template <typename Up>
int Unpack(Up& up, const RandomCodeplug& cp, const Bytes& bytes, int validate) {
  up.makeLayout = [&cp] { return cp.Layout().release(); };
  try {
    return up.FullUnpack(qx::ByteArray(bytes), validate, kCpROStart, nullptr, 0, 0, 0);
  } catch (CqxMevException* e) {
    EXPECT_FALSE(e->GetMessage().empty());
    e->Delete();
    return 0;
  }
}

// Every value and both counts of every block come back, and the unpacked
// values packed again give bytes back.
template <typename Up>
void ExpectRoundTrip(const RandomCodeplug& cp, const PackedDatabase& db, const Bytes& bytes) {
  Up up;
  ASSERT_EQ(Unpack(up, cp, bytes, 1), 1);
  std::multiset<uint16_t> expectedIds;
  for (const BlockSpec* b : cp.Written()) expectedIds.insert(b->id);
  const std::vector<uint16_t> transferred = up.TransferredIds();
  EXPECT_EQ(std::multiset<uint16_t>(transferred.begin(), transferred.end()), expectedIds);

  const CqxCpLayout* layout = up.GetCpLayout();
  PackedDatabase again;
  for (const BlockSpec* b : cp.Written()) {
    SCOPED_TRACE(::testing::Message() << "block " << b->id << ", format " << b->format
                                      << (b->unit == UnitBit ? ", bits" : ", bytes"));
    const CqxUpStdBlock* unpacked = up.GetUnpackedBlock(b->id);
    ASSERT_NE(unpacked, nullptr);
    const CqxBlockLayout* blockLayout = layout->GetBlockLayout(b->id);
    CqxPkStdBlock* packed = nullptr;
    ASSERT_TRUE(db.map.Lookup(b->id, packed));
    const Lists values = ReadLists(*unpacked, b->fields.size());
    EXPECT_EQ(values, Expected(*b));
    EXPECT_EQ(unpacked->GetBlockSize(), packed->GetBlockSize(blockLayout));
    // Lists of one length count their fields by the first list's first
    // entry: an empty first list counts none on the packed side.
    const bool firstListEmpty = b->TwoDim() && b->oneLength && b->lists.at(0).empty();
    if (!firstListEmpty) {
      EXPECT_EQ(unpacked->GetNumberOfFields(), packed->GetNumberOfFields(blockLayout));
    }
    const CqxPkStdBlock* repacked = again.Add(MakePackedBlock(*b, *blockLayout, values));
    EXPECT_EQ(repacked->GetBlockSize(blockLayout), unpacked->GetBlockSize());
    EXPECT_EQ(repacked->GetNumberOfFields(blockLayout), unpacked->GetNumberOfFields());
  }
  const auto freshLayout = cp.Layout();
  EXPECT_EQ(PackToBytes(*cp.MakePacker(again.Map()), *freshLayout, kCpROStart), bytes);
}

TEST(RoundTripTest, RandomCodeplugsOfEveryFormatComeBackWhole) {
  RecordingHost host;
  Generator generator(20240611);
  int cases = 0;
  for (int round = 0; round < 3; ++round) {
    for (int32_t format = 0; format < kNumBlockFormats; ++format) {
      for (const UnitType unit : {UnitByte, UnitBit}) {
        for (const Packer packer : {Packer::kWhole, Packer::kPlaceholder, Packer::kExport}) {
          const RandomCodeplug cp = generator.Codeplug(packer, static_cast<BlockFmt>(format), unit);
          SCOPED_TRACE(::testing::Message() << "case " << cases++ << ", packer "
                                            << static_cast<int>(packer) << ", " << Describe(cp));
          PackedDatabase db;
          const auto layout = cp.Layout();
          for (const std::vector<BlockSpec>* region : {&cp.readOnly, &cp.readWrite}) {
            for (const BlockSpec& b : *region) {
              if (b.InDatabase()) {
                db.Add(MakePackedBlock(b, *layout->GetBlockLayout(b.id), b.lists));
              }
            }
          }
          const Bytes bytes = PackToBytes(*cp.MakePacker(db.Map()), *layout, kCpROStart);
          ASSERT_FALSE(bytes.empty());
          if (packer == Packer::kExport) {
            ExpectRoundTrip<qx_test::RecordingUnpacker<CqxMevUpImpData>>(cp, db, bytes);
          } else {
            ExpectRoundTrip<qx_test::RecordingUnpacker<CqxMevUpCp>>(cp, db, bytes);
          }
          if (HasFatalFailure()) return;
        }
      }
    }
  }
  EXPECT_TRUE(host.messages.empty());
}

// Packs cp with a database of its blocks; empty when packing failed.
Bytes PackCodeplug(const RandomCodeplug& cp) {
  PackedDatabase db;
  const auto layout = cp.Layout();
  for (const std::vector<BlockSpec>* region : {&cp.readOnly, &cp.readWrite}) {
    for (const BlockSpec& b : *region) {
      if (b.InDatabase()) db.Add(MakePackedBlock(b, *layout->GetBlockLayout(b.id), b.lists));
    }
  }
  return PackToBytes(*cp.MakePacker(db.Map()), *layout, kCpROStart);
}

// Every single-bit flip of a whole image with a read-only region and the
// read-write checksum: with validate the unpack either fails cleanly (a 0
// result or a CqxMevException*) or gives back exactly the values packed;
// without it no flip crashes or reads outside the image, and every block
// read lies in it (the sanitizer build is the judge of the reads).
TEST(RoundTripTest, SingleBitFlipsFailCleanlyOrChangeNothing) {
  RecordingHost host;
  // The application's texts of the two header record failures.
  host.texts[28554] = "type control block unreadable";
  host.texts[28555] = "vector block unreadable";
  // The first generated codeplug with blocks in both regions and an image
  // of a few hundred bytes.
  Generator generator(7);
  RandomCodeplug cp;
  Bytes bytes;
  for (int tries = 0; tries < 1000; ++tries) {
    cp = generator.Codeplug(Packer::kWhole, TwoDimBothCs1x1, UnitBit);
    if (!cp.config.IsImageRWCs()) continue;
    const auto written = cp.Written();
    const auto readOnly = std::count_if(written.begin(), written.end(), [&cp](const BlockSpec* b) {
      return b >= cp.readOnly.data() && b < cp.readOnly.data() + cp.readOnly.size();
    });
    if (readOnly == 0 || written.size() - readOnly < 2) continue;
    bytes = PackCodeplug(cp);
    if (bytes.size() >= 150 && bytes.size() <= 400) break;
    bytes.clear();
  }
  ASSERT_FALSE(bytes.empty());
  SCOPED_TRACE(Describe(cp));

  std::multiset<uint16_t> ids;
  for (const BlockSpec* b : cp.Written()) ids.insert(b->id);
  int refused = 0;
  int unchanged = 0;
  qx_test::ForEachBitFlip(qx::ByteArray(bytes), 0, bytes.size(), [&](const qx::ByteArray& damaged) {
    const Bytes flipped(damaged.begin(), damaged.end());
    {
      qx_test::RecordingUnpacker<CqxMevUpCp> up;
      if (Unpack(up, cp, flipped, 1) != 1) {
        ++refused;
      } else {
        ++unchanged;
        const std::vector<uint16_t> transferred = up.TransferredIds();
        EXPECT_EQ(std::multiset<uint16_t>(transferred.begin(), transferred.end()), ids);
        for (const BlockSpec* b : cp.Written()) {
          const CqxUpStdBlock* block = up.GetUnpackedBlock(b->id);
          ASSERT_NE(block, nullptr);
          EXPECT_EQ(ReadLists(*block, b->fields.size()), Expected(*b)) << "block " << b->id;
        }
      }
    }
    qx_test::RecordingUnpacker<CqxMevUpCp> up;
    if (Unpack(up, cp, flipped, 0) == 1) {
      for (const BlockSpec* b : cp.Written()) {
        const CqxUpStdBlock* block = up.GetUnpackedBlock(b->id);
        if (block != nullptr) {
          EXPECT_LE(block->GetBlockSize(), flipped.size());
        }
      }
    }
  });
  EXPECT_EQ(refused + unchanged, static_cast<int>(8 * bytes.size()));
  EXPECT_GT(refused, 0);
}

}  // namespace
