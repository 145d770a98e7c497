/*
 * Tests the vector block record through its static size and limit helpers, its writer and its
 * reading constructor, alongside the configuration record and the type control block it depends
 * on. The fixture registers the host texts so thrown exceptions carry known messages. WriteHeader
 * writes the three records in sequence, each call advancing one shared offset. ReadHeader reads
 * them back in the same order, because the vector block needs both the configuration and the type
 * control block. Read builds a vector block from raw bytes alone, and the cases then check
 * read-back values, writer refusals, read failures, sync checks against type control bits, copying
 * and bit-flip robustness.
 */
#include "qx/records/vector_block.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "qx/image/block_id.h"
#include "qx/image/checksum.h"
#include "qx/image/mev_image.h"
#include "qx/image/string_resources.h"
#include "qx/records/config_layout.h"
#include "qx/records/cp_config_info.h"
#include "qx/records/type_control_block.h"
#include "tests/support/exception_matchers.h"
#include "tests/support/recording_host.h"

namespace {

constexpr char kUnreadable[] = "The vector block cannot be read";
constexpr char kTypeCtrlUnreadable[] = "The type control block cannot be read";
// Compared verbatim; unlike the two texts above it is not registered in host.texts.
constexpr char kOutOfSync[] = "Unable to unpack. (Vector block and Type Control Block not in sync)";
// Written vectors hold addresses from this base; reading subtracts it, so 0x1040 reads back as
// 0x40.
constexpr uint32_t kCpROStart = 0x1000;

CqxVectorData Vectors(uint8_t vectorSize, std::initializer_list<uint32_t> vectors) {
  CqxVectorData data(vectorSize);
  for (const uint32_t v : vectors) data.Add(v);
  return data;
}

// Bytes followed by their checksum.
std::vector<uint8_t> WithChecksum(std::vector<uint8_t> bytes) {
  bytes.push_back(qx::Checksum(bytes.data(), bytes.size()));
  return bytes;
}

// The mapped blocks are null: the type control block is written here only from which ids are
// present.
CqxPkBlockMap Blocks(std::initializer_list<uint16_t> ids) {
  CqxPkBlockMap map;
  for (const uint16_t id : ids) map.SetAt(id, nullptr);
  return map;
}

// The record, type control block and vector block that the packer writes
// one after the other, read back as the unpacker does.
struct Header {
  std::unique_ptr<CqxCpConfigInfo> info;
  std::unique_ptr<CqxTypeControlBlock> typeCtrl;
  std::unique_ptr<CqxVectorBlock> vectors;
};

class VectorBlockTest : public ::testing::Test {
 protected:
  // The host hands these texts back for the two string ids, so messages thrown on bad reads can be
  // matched against the constants.
  VectorBlockTest() {
    host.texts[qx::kTextVectorBlockUnreadable] = kUnreadable;
    host.texts[qx::kTextTypeControlBlockUnreadable] = kTypeCtrlUnreadable;
  }

  // Writes the three records at offset 0 of image: returns the offsets of the
  // type control block and the vector block, or fails the test.
  void WriteHeader(CqxMevImage& image, const CqxConfigLayout& layout, const CqxPkBlockMap& blocks,
                   const CqxVectorData& data, uint32_t& typeCtrlAt, uint32_t& vectorsAt) {
    // The three writers share this offset, each advancing it past its own record. The final check
    // only holds when the caller sized the image exactly.
    uint32_t offset = 0;
    ASSERT_EQ(CqxCpConfigInfo::WriteToImage(image, offset, &layout), 1);
    typeCtrlAt = offset;
    ASSERT_EQ(CqxTypeControlBlock::WriteToImage(image, offset, blocks, &layout), 1);
    vectorsAt = offset;
    ASSERT_EQ(CqxVectorBlock::WriteToImage(image, offset, &data, &layout), 1);
    ASSERT_EQ(offset, image.GetSize());
  }

  // The Header's unique_ptrs keep each record at a fixed address when the Header is returned. This
  // matters because the type control block and the vector block hold raw pointers to the records
  // built before them.
  static Header ReadHeader(const CqxMevImage& image, uint32_t typeCtrlAt, uint32_t vectorsAt,
                           int validate) {
    Header h;
    h.info = std::make_unique<CqxCpConfigInfo>(image, 0);
    h.typeCtrl = std::make_unique<CqxTypeControlBlock>(image, typeCtrlAt, h.info.get(), validate);
    h.vectors = std::make_unique<CqxVectorBlock>(image, vectorsAt, h.info.get(), validate,
                                                 kCpROStart, h.typeCtrl.get());
    return h;
  }

  // A vector block read from bytes alone, with a type control block of ids.
  std::unique_ptr<CqxVectorBlock> Read(const std::vector<uint8_t>& bytes, uint16_t configWord,
                                       int validate, std::initializer_list<uint16_t> ids = {}) {
    // The type control block is written with a 4-byte fixed layout and read back with config word
    // 0x0100, the matching configuration.
    const CqxConfigLayout layout("03.00", 1, 0, 0);
    // Large enough for any id list the tests pass.
    CqxMevImage typeCtrlImage(8200);
    uint32_t offset = 0;
    EXPECT_EQ(CqxTypeControlBlock::WriteToImage(typeCtrlImage, offset, Blocks(ids), &layout), 1);
    const CqxCpConfigInfo fourByte(uint16_t{0x0100});
    const CqxTypeControlBlock typeCtrl(typeCtrlImage, 0, &fourByte, 1);
    const CqxCpConfigInfo info(configWord);
    const CqxMevImage image{qx::ByteArray(bytes)};
    return std::make_unique<CqxVectorBlock>(image, 0, &info, validate, kCpROStart, &typeCtrl);
  }

  static std::vector<uint32_t> AllVectors(const CqxVectorBlock& block) {
    std::vector<uint32_t> out;
    uint32_t v = 0;
    // Stops at the first index GetVector rejects, so the result has one entry per slot, and null
    // slots read back as 0.
    for (uint16_t i = 0; block.GetVector(i, v); ++i) out.push_back(v);
    return out;
  }

  qx_test::RecordingHost host;
};

TEST(VectorBlockStaticTest, SizesAndLimits) {
  struct Limit {
    uint16_t count;
    uint8_t vectorSize;
    int ok;
  } limits[] = {{1600, 2, 1}, {1601, 2, 0}, {65528, 4, 1}, {65529, 4, 0}, {1, 3, 0}, {0, 4, 1}};
  for (const Limit& l : limits) {
    SCOPED_TRACE(::testing::Message() << l.count << " x " << int{l.vectorSize});
    EXPECT_EQ(CqxVectorBlock::VerifyNumVectors(l.count, l.vectorSize), l.ok);
  }
  EXPECT_EQ(CqxVectorBlock::GetMinimumSizeOfVectorBlock(), 3);
  // Two count bytes, plus 3 vectors of 2 bytes, plus one checksum byte: 2 + 6 + 1 = 9.
  EXPECT_EQ(CqxVectorBlock::GetBlockSize(uint8_t{2}, 3u), 9u);
  EXPECT_EQ(CqxVectorBlock::GetBlockSize(uint8_t{4}, 0u), 3u);
  // A count whose size would overflow 32 bits gives 0xFFFFFFFF instead of wrapping.
  EXPECT_EQ(CqxVectorBlock::GetBlockSize(uint8_t{4}, 0xFFFFFFFFu), 0xFFFFFFFFu);
  const CqxVectorData data = Vectors(4, {1, 2});
  // Two 4-byte vectors: 2 + 8 + 1 = 11; with no data only the count and checksum remain, 3.
  EXPECT_EQ(CqxVectorBlock::GetBlockSize(&data), 11u);
  EXPECT_EQ(CqxVectorBlock::GetBlockSize(nullptr), 3u);

  uint32_t v = 0;
  EXPECT_EQ(data.GetVector(1, v), 1);
  EXPECT_EQ(v, 2u);
  EXPECT_EQ(data.GetVector(2, v), 0);
}

// The worked examples: blocks 0 and 2 at image offsets 0x40 and 0x90, with
// cpROStart 0x1000 and 2-byte vectors.
TEST_F(VectorBlockTest, WorkedExamplesRoundTrip) {
  struct Case {
    const char* what;
    CqxConfigLayout layout;
    CqxVectorData data;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> readBack;
  } cases[] = {
      {"variable",
       {"03.00", 0, 1, 0},
       Vectors(2, {0x1040, 0x1090}),
       WithChecksum({0x00, 0x02, 0x10, 0x40, 0x10, 0x90}),
       {0x40, 0x90}},
      {"fixed",
       {"03.00", 0, 0, 0},
       Vectors(2, {0x1040, 0, 0x1090}),
       WithChecksum({0x00, 0x03, 0x10, 0x40, 0x00, 0x00, 0x10, 0x90}),
       {0x40, 0x90, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The configuration record takes 2 bytes and the type control block 4; for "variable" the
    // total is 2 + 4 + 7 = 13.
    const uint32_t size = 2 + 4 + static_cast<uint32_t>(c.bytes.size());
    CqxMevImage image(size);
    uint32_t typeCtrlAt = 0, vectorsAt = 0;
    WriteHeader(image, c.layout, Blocks({0, 2}), c.data, typeCtrlAt, vectorsAt);
    qx::ByteArray written;
    ASSERT_TRUE(image.GetBytes(vectorsAt, static_cast<uint32_t>(c.bytes.size()), written));
    EXPECT_EQ(written.vector(), c.bytes);

    // Both validation modes must read well-formed bytes the same way.
    for (const int validate : {1, 0}) {
      SCOPED_TRACE(validate);
      const Header h = ReadHeader(image, typeCtrlAt, vectorsAt, validate);
      // The record read back must match the layout that was written.
      EXPECT_EQ(h.info->VerifyAndSet(&c.layout), 1);
      EXPECT_EQ(h.vectors->GetNumberOfVectors(), c.readBack.size());
      EXPECT_EQ(h.vectors->GetNumberOfNonNullVectors(), 2);
      EXPECT_EQ(h.vectors->GetBlockSize(), c.bytes.size());
      EXPECT_EQ(AllVectors(*h.vectors), c.readBack);
      // Each present block's set order picks its own offset.
      uint16_t order = 0;
      uint32_t offset = 0;
      // Block 2's set order picks the slot holding 0x1090: index 1 in the variable block, where
      // slots are packed, and index 2 in the fixed one, where slot 1 is the null vector.
      ASSERT_EQ(h.typeCtrl->GetSetOrder(CqxBlockID(uint16_t{2}), order), 1);
      ASSERT_EQ(h.vectors->GetVector(order, offset), 1);
      EXPECT_EQ(offset, 0x90u);
    }
  }
}

TEST_F(VectorBlockTest, FourByteVectorsAndEmptyBlock) {
  struct Case {
    const char* what;
    CqxConfigLayout layout;
    CqxVectorData data;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> readBack;
  } cases[] = {
      {"one 4-byte vector",
       {"03.00", 1, 1, 0},
       Vectors(4, {0x1040}),
       WithChecksum({0x00, 0x01, 0x00, 0x00, 0x10, 0x40}),
       {0x40}},
      {"empty, 2-byte", {"03.00", 0, 1, 0}, Vectors(2, {}), WithChecksum({0x00, 0x00}), {}},
      {"empty, 4-byte", {"03.00", 1, 0, 0}, Vectors(4, {}), WithChecksum({0x00, 0x00}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One spare byte in front, with the write starting at offset 1, shows the writer honours a
    // nonzero offset.
    CqxMevImage image(static_cast<uint32_t>(c.bytes.size()) + 1);
    uint32_t offset = 1;
    ASSERT_EQ(CqxVectorBlock::WriteToImage(image, offset, &c.data, &c.layout), 1);
    EXPECT_EQ(offset, image.GetSize());
    qx::ByteArray written;
    ASSERT_TRUE(image.GetBytes(1, static_cast<uint32_t>(c.bytes.size()), written));
    EXPECT_EQ(written.vector(), c.bytes);
    uint16_t word = 0;
    // Turns the layout into the configuration word Read expects, such as 0x0200 for a variable
    // 2-byte block.
    c.layout.Fill(word);
    for (const int validate : {1, 0}) {
      EXPECT_EQ(AllVectors(*Read(c.bytes, word, validate)), c.readBack);
    }
  }
}

TEST_F(VectorBlockTest, WriterRefusals) {
  const CqxConfigLayout two("03.00", 0, 1, 0);
  const CqxConfigLayout four("03.00", 1, 1, 0);
  CqxVectorData tooMany(2);
  // 1601 2-byte vectors exceed the limit checked by VerifyNumVectors.
  tooMany.SetSize(1601);
  CqxVectorData justEnough(2);
  justEnough.SetSize(1600);
  const CqxVectorData pair = Vectors(2, {0x1040, 0x1090});
  const CqxVectorData fourBytePair = Vectors(4, {0x1040, 0x1090});
  const CqxVectorData wide = Vectors(2, {0x1040, 0x10000});
  const CqxVectorData oddSize = Vectors(3, {1});

  struct Case {
    const char* what;
    const CqxVectorData* data;
    const CqxConfigLayout* layout;
    uint32_t imageSize;
    int ok;
  } cases[] = {
      {"control case", &pair, &two, 7, 1},
      {"1600 vectors", &justEnough, &two, 3203, 1},
      {"1601 vectors", &tooMany, &two, 4000, 0},
      {"no data", nullptr, &two, 7, 0},
      {"no layout", &pair, nullptr, 7, 0},
      {"image one byte short", &pair, &two, 6, 0},
      {"data 4-byte, layout 2-byte", &fourBytePair, &two, 20, 0},
      {"data 2-byte, layout 4-byte", &pair, &four, 20, 0},
      {"vector wider than 2 bytes", &wide, &two, 20, 0},
      {"3-byte vectors", &oddSize, &two, 20, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CqxMevImage image(c.imageSize);
    uint32_t offset = 0;
    EXPECT_EQ(CqxVectorBlock::WriteToImage(image, offset, c.data, c.layout), c.ok);
    // A successful write ends exactly at the image end because each image is sized to the block: 2
    // + 2·2 + 1 = 7 for "control case".
    EXPECT_EQ(offset, c.ok ? c.imageSize : 0u);
    if (!c.ok) {
      qx::ByteArray bytes;
      ASSERT_TRUE(image.GetBytes(0, c.imageSize, bytes));
      // A refused write must leave the image untouched, so every refusal is checked before any
      // byte goes out.
      EXPECT_EQ(bytes.vector(), std::vector<uint8_t>(c.imageSize, 0)) << "nothing written";
    }
  }
}

TEST_F(VectorBlockTest, ReadFailures) {
  std::vector<uint8_t> badChecksum = WithChecksum({0x00, 0x02, 0x10, 0x40, 0x10, 0x90});
  // Flipping the checksum's top bit leaves the structure intact: only validation can catch it.
  badChecksum.back() ^= 0x80;
  std::vector<uint8_t> noChecksumByte = WithChecksum({0x00, 0x02, 0x10, 0x40, 0x10, 0x90});
  noChecksumByte.pop_back();
  // A count of 2000 vectors, each 0x1000 + its slot.
  std::vector<uint8_t> count2000{0x07, 0xD0};
  // Each vector is 0x1000 + i, so slot i reads back as i once cpROStart is subtracted.
  for (uint32_t i = 0; i < 2000; ++i) {
    count2000.push_back(static_cast<uint8_t>((0x1000 + i) >> 8));
    count2000.push_back(static_cast<uint8_t>(0x1000 + i));
  }
  count2000 = WithChecksum(count2000);
  // The count promises far more vectors than the bytes hold.
  const std::vector<uint8_t> hugeCount{0xFF, 0xFF, 0x10, 0x40};

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint16_t configWord;
    bool readsWithValidate, readsWithoutValidate;
  } cases[] = {
      {"control case", WithChecksum({0x00, 0x02, 0x10, 0x40, 0x10, 0x90}), 0x0200, true, true},
      {"count cut short", {0x00}, 0x0200, false, false},
      {"checksum altered", badChecksum, 0x0200, false, true},
      {"checksum byte missing", noChecksumByte, 0x0200, false, true},
      {"vector beyond the end", {0x00, 0x02, 0x10, 0x40, 0x10}, 0x0200, false, false},
      {"count 2000, 2-byte vectors", count2000, 0x0200, false, true},
      {"count 65535, few bytes", hugeCount, 0x0200, false, false},
      {"count 65535, few bytes, 4-byte", hugeCount, 0x0300, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int validate : {1, 0}) {
      SCOPED_TRACE(validate);
      // Without validation, checksum mismatches and the 1600-vector limit are not checked.
      // Structural damage, such as missing count or vector bytes, fails either way.
      const bool reads = validate ? c.readsWithValidate : c.readsWithoutValidate;
      if (reads) {
        EXPECT_NO_THROW(Read(c.bytes, c.configWord, validate));
      } else {
        // Clearing host.loaded lets the next check show that exactly one text, the unreadable
        // message, was loaded per failure.
        host.loaded.clear();
        QX_EXPECT_MEV_THROW(Read(c.bytes, c.configWord, validate), kUnreadable);
        EXPECT_EQ(host.loaded, std::vector<uint32_t>{qx::kTextVectorBlockUnreadable});
      }
    }
  }
  // Read without validation, the 2000-vector block is accepted in full: every slot is non-null,
  // and the last one maps back to 1999.
  const auto block = Read(count2000, 0x0200, 0);
  EXPECT_EQ(block->GetNumberOfNonNullVectors(), 2000);
  uint32_t v = 0;
  ASSERT_EQ(block->GetVector(1999, v), 1);
  EXPECT_EQ(v, 1999u);

  // Neither the configuration nor, for a fixed block, the type control block
  // may be missing.
  const CqxMevImage image{qx::ByteArray(WithChecksum({0x00, 0x00}))};
  // Config word 0x0000 describes a fixed 2-byte block, which needs a type control block to compare
  // with.
  const CqxCpConfigInfo fixed(uint16_t{0x0000});
  QX_EXPECT_MEV_THROW(CqxVectorBlock(image, 0, nullptr, 1, kCpROStart, nullptr), kUnreadable);
  QX_EXPECT_MEV_THROW(CqxVectorBlock(image, 0, &fixed, 1, kCpROStart, nullptr), kUnreadable);
  // These failures throw without showing the host any message, unlike the out-of-sync cases below.
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(VectorBlockTest, FixedBlockOutOfSyncWithTypeControlBlock) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::initializer_list<uint16_t> ids;
    const char* message;
  } cases[] = {
      {"slot null, bit set",
       WithChecksum({0x00, 0x03, 0x10, 0x40, 0x00, 0x00, 0x10, 0x90}),
       {0, 1, 2},
       "Type control block bit for Vector #1 is 1 but vector is 0"},
      {"slot set, bit clear",
       WithChecksum({0x00, 0x03, 0x10, 0x40, 0x10, 0x90, 0x00, 0x00}),
       {0},
       "Type control block bit for Vector #1 is 0 but vector is 90"},
      // A present block type beyond the last slot would have no address.
      {"bit beyond the last slot",
       WithChecksum({0x00, 0x02, 0x10, 0x40, 0x10, 0x90}),
       {0, 1, 5},
       "Type control block bit for Vector #5 is 1 but vector is 0"},
      {"bits but no slots",
       WithChecksum({0x00, 0x00}),
       {3},
       "Type control block bit for Vector #3 is 1 but vector is 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int validate : {1, 0}) {
      // Each out-of-sync read shows exactly one message with an empty caption before throwing,
      // whatever the validate flag.
      host.messages.clear();
      QX_EXPECT_MEV_THROW(Read(c.bytes, 0x0000, validate, c.ids), kOutOfSync);
      ASSERT_EQ(host.messages.size(), 1u);
      // The value in the message is in hex with cpROStart removed: slot 1's 0x1090 is reported as
      // 90. A set bit past the last slot is reported as vector 0.
      EXPECT_EQ(host.messages[0].text, c.message);
      EXPECT_EQ(host.messages[0].caption, "");
    }
  }
}

TEST_F(VectorBlockTest, VariableBlockIsNotComparedWithTypeControlBlock) {
  // Id 7 is set in the type control block, yet a variable block raises no sync message.
  const auto block = Read(WithChecksum({0x00, 0x02, 0x10, 0x40, 0x10, 0x90}), 0x0200, 1, {7});
  EXPECT_EQ(AllVectors(*block), (std::vector<uint32_t>{0x40, 0x90}));
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(VectorBlockTest, CopiesKeepTheirOwnVectors) {
  const auto fixed =
      Read(WithChecksum({0x00, 0x03, 0x10, 0x40, 0x00, 0x00, 0x10, 0x90}), 0x0000, 1, {0, 2});
  auto variable = Read(WithChecksum({0x00, 0x01, 0x10, 0x20}), 0x0200, 1);
  *variable = *fixed;
  const CqxVectorBlock copy(*fixed);
  for (const CqxVectorBlock* block : {static_cast<const CqxVectorBlock*>(variable.get()), &copy}) {
    EXPECT_EQ(block->GetNumberOfVectors(), 3);
    EXPECT_EQ(block->GetNumberOfNonNullVectors(), 2);
    EXPECT_EQ(AllVectors(*block), (std::vector<uint32_t>{0x40, 0x90, 0}));
  }
  *variable = *Read(WithChecksum({0x00, 0x01, 0x10, 0x20}), 0x0200, 1);
  EXPECT_EQ(AllVectors(*variable), std::vector<uint32_t>{0x20});
  EXPECT_EQ(AllVectors(copy), (std::vector<uint32_t>{0x40, 0x90, 0}));
}

// Flipping any one or two bits of a written header (record, type control
// block, vector block) and reading it again must end in a read or a
// CqxMevException, never a crash or a runaway; with validate on, every single
// flip inside the checksummed bytes after a size or count field is caught.
TEST_F(VectorBlockTest, FlippedBitsGiveCleanErrors) {
  const CqxConfigLayout layout("03.00", 0, 0, 0);
  const CqxVectorData data = Vectors(2, {0x1040, 0, 0x1090, 0x10A0});
  // 2 record bytes, 4 type control bytes, and 11 vector block bytes (2 count + 4·2 + 1 checksum),
  // with a fixed block of four slots.
  CqxMevImage written(2 + 4 + 11);
  uint32_t typeCtrlAt = 0, vectorsAt = 0;
  WriteHeader(written, layout, Blocks({0, 2, 3}), data, typeCtrlAt, vectorsAt);
  qx::ByteArray original;
  ASSERT_TRUE(written.GetBytes(0, written.GetSize(), original));
  // 17 bytes give 136 bits; the loops below try every single flip and every pair of flips.
  const uint32_t bits = 8 * written.GetSize();

  // Any CqxMevException whose message is not one of the three known texts fails the test; the
  // exception is deleted either way.
  auto readsCleanly = [&](const qx::ByteArray& bytes, int validate) {
    const CqxMevImage image(bytes);
    try {
      const Header h = ReadHeader(image, typeCtrlAt, vectorsAt, validate);
      AllVectors(*h.vectors);
      return true;
    } catch (CqxMevException* e) {
      const std::string message = e->GetMessage();
      EXPECT_TRUE(message == kUnreadable || message == kTypeCtrlUnreadable || message == kOutOfSync)
          << message;
      e->Delete();
      return false;
    }
  };
  // The two configuration bytes, and the first two bytes of each of the other records, hold sizes
  // or counts. A flip there can change how many bytes are checksummed, so it need not be caught.
  auto sizeOrCount = [&](uint32_t bit) {
    const uint32_t byte = bit / 8;
    return byte < 2 || byte == typeCtrlAt || byte == typeCtrlAt + 1 || byte == vectorsAt ||
           byte == vectorsAt + 1;
  };
  for (uint32_t first = 0; first < bits; ++first) {
    for (uint32_t second = first; second < bits; ++second) {
      qx::ByteArray bytes = original;
      // Bit 0 is the top bit of byte 0, counting from 0x80 down within each byte.
      bytes[first / 8] ^= static_cast<uint8_t>(0x80u >> (first % 8));
      if (second != first) bytes[second / 8] ^= static_cast<uint8_t>(0x80u >> (second % 8));
      // Without validation only a clean outcome is required, either a read or a known exception.
      readsCleanly(bytes, 0);
      const bool read = readsCleanly(bytes, 1);
      // With validation, a single flip anywhere else lies inside checksummed bytes whose extent is
      // unchanged, so the read must fail.
      if (second == first && !sizeOrCount(first)) {
        EXPECT_FALSE(read) << "bit " << first;
      }
    }
  }
}

}  // namespace
