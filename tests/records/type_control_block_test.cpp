/*
 * Tests the type control block, a framed bit set of block ids: two size bytes, most significant
 * first, then control bytes in which bit id % 8 of byte id / 8 marks an id, then a checksum byte
 * over all that precedes it. WriteToImage builds the block from a CqxPkBlockMap's ids at an offset
 * it then advances. The constructor reads it back, throwing a CqxMevException with the host's
 * unreadable text when it cannot. Walk and GetSetOrder check enumeration and rank of the set ids,
 * and the limits on control bits depend on the configuration's vector size.
 */
#include "qx/records/type_control_block.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

#include "qx/image/block_id.h"
#include "qx/image/checksum.h"
#include "qx/image/mev_image.h"
#include "qx/image/string_resources.h"
#include "qx/records/config_layout.h"
#include "qx/records/cp_config_info.h"
#include "tests/support/exception_matchers.h"
#include "tests/support/recording_host.h"

namespace {

// Installed as the host's text for the unreadable-block id; every expected exception must carry
// it.
constexpr char kUnreadable[] = "The type control block cannot be read";

// Only the map's keys matter here; every value is null.
CqxPkBlockMap Blocks(std::initializer_list<uint16_t> ids) {
  CqxPkBlockMap map;
  for (const uint16_t id : ids) map.SetAt(id, nullptr);
  return map;
}

// A block as stored: size, control bytes, checksum of what precedes it.
std::vector<uint8_t> Framed(const std::vector<uint8_t>& control) {
  // The stored size counts the two size bytes and the checksum as well as the control bytes.
  const size_t size = control.size() + 3;
  std::vector<uint8_t> bytes;
  bytes.reserve(size);
  bytes.push_back(static_cast<uint8_t>(size >> 8));
  bytes.push_back(static_cast<uint8_t>(size));
  for (const uint8_t b : control) bytes.push_back(b);
  bytes.push_back(qx::Checksum(bytes.data(), bytes.size()));
  return bytes;
}

// Control bytes with exactly the bits of these ids set.
std::vector<uint8_t> ControlBytes(size_t count, std::initializer_list<uint32_t> ids) {
  std::vector<uint8_t> control(count, 0);
  // at() throws if an id needs more than count bytes, so the case tables cannot set a bit outside
  // the block. Bits go least significant first: ids 0, 3 and 9 give 0x09, 0x02.
  for (const uint32_t id : ids) control.at(id / 8) |= static_cast<uint8_t>(1u << (id % 8));
  return control;
}

std::vector<uint16_t> Walk(const CqxTypeControlBlock& block) {
  std::vector<uint16_t> ids;
  // The preset 0xEEEE shows that the first lookup sets found even when it finds nothing.
  uint16_t found = 0xEEEE;
  // Each call returns nonzero while it finds another set bit, and each search starts after the
  // last id found.
  for (int more = block.GetFirstBitEqualsOne(found); more;
       more = block.GetNextBitEqualsOne(found, found)) {
    ids.push_back(found);
  }
  EXPECT_EQ(found, 0) << "a walk that ends leaves found 0";
  return ids;
}

class TypeControlBlockTest : public ::testing::Test {
 protected:
  TypeControlBlockTest() { host.texts[qx::kTextTypeControlBlockUnreadable] = kUnreadable; }

  // Reads the block at offset 0 of an image made from bytes, with the given validate flag and
  // configuration.
  std::unique_ptr<CqxTypeControlBlock> Read(const std::vector<uint8_t>& bytes, int validate,
                                            const CqxCpConfigInfo* info) {
    const CqxMevImage image{qx::ByteArray(bytes)};
    return std::make_unique<CqxTypeControlBlock>(image, 0, info, validate);
  }

  qx_test::RecordingHost host;
  // The two configurations differ in vector size, which sets how many control bits a block may
  // have.
  const CqxCpConfigInfo twoByteVectors{uint16_t{0x0000}};
  const CqxCpConfigInfo fourByteVectors{uint16_t{0x0100}};
};

TEST(TypeControlBlockStaticTest, SizesAndLimits) {
  // GetBlockSize(n) is 3 + n / 8 + 1 bytes: 1999 gives 3 + 249 + 1 = 253, and 0 still gets one
  // control byte.
  const std::pair<uint16_t, uint16_t> sizes[] = {{0, 4},  {7, 4},      {8, 5},       {15, 5},
                                                 {16, 6}, {1999, 253}, {65535, 8195}};
  for (const auto& s : sizes) EXPECT_EQ(CqxTypeControlBlock::GetBlockSize(s.first), s.second);
  // Three bytes is a block with no control bytes: just size and checksum.
  EXPECT_EQ(CqxTypeControlBlock::GetMinimumSizeOfTypeCtrlBlock(), 3u);

  struct Limit {
    uint16_t bits;
    uint8_t vectorSize;
    int ok;
  } limits[] = {{2000, 2, 1}, {2001, 2, 0}, {65528, 4, 1}, {65529, 4, 0},
                {8, 3, 0},    {0, 2, 1},    {0, 0, 0}};
  for (const Limit& l : limits) {
    SCOPED_TRACE(::testing::Message() << l.bits << " bits, " << int{l.vectorSize} << "-byte");
    EXPECT_EQ(CqxTypeControlBlock::VerifyNumberOfTypeCtrlBits(l.bits, l.vectorSize), l.ok);
  }
}

TEST_F(TypeControlBlockTest, WorkedExampleRoundTrips) {
  const CqxConfigLayout layout("03.00", 0, 0, 0);
  CqxMevImage image(12);
  uint32_t offset = 3;
  // The ids go in unsorted; the written bytes are 0x09, 0x02 all the same, and offset moves on by
  // the block's 5 bytes.
  ASSERT_EQ(CqxTypeControlBlock::WriteToImage(image, offset, Blocks({9, 0, 3}), &layout), 1);
  EXPECT_EQ(offset, 8u);
  qx::ByteArray written;
  ASSERT_TRUE(image.GetBytes(3, 5, written));
  EXPECT_EQ(written.vector(), Framed({0x09, 0x02}));

  for (const int validate : {1, 0}) {
    SCOPED_TRACE(validate);
    // Both validate settings must read a well-formed block the same way.
    const CqxTypeControlBlock block(image, 3, &twoByteVectors, validate);
    EXPECT_EQ(block.GetBlockSize(), 5);
    EXPECT_EQ(block.vector(), (std::vector<uint8_t>{0x09, 0x02}));
    EXPECT_EQ(Walk(block), (std::vector<uint16_t>{0, 3, 9}));
    // A set id's order is the number of set ids below it.
    const std::pair<uint16_t, uint16_t> orders[] = {{0, 0}, {3, 1}, {9, 2}};
    for (const auto& o : orders) {
      uint16_t order = 0xEEEE;
      EXPECT_EQ(block.GetSetOrder(CqxBlockID(o.first), order), 1);
      EXPECT_EQ(order, o.second);
    }
    uint16_t order = 0;
    // Absent ids include 16, just past the last control byte, and 65535, far past it.
    for (const uint16_t absent : {1, 4, 8, 10, 16, 65535})
      EXPECT_EQ(block.GetSetOrder(CqxBlockID(absent), order), 0) << absent;
  }
}

TEST_F(TypeControlBlockTest, WriterBuildsControlBytesAfresh) {
  const CqxConfigLayout layout("03.00", 0, 0, 0);
  // Starting from 0xFF bytes shows the control bytes are written whole rather than merged: ids 1
  // and 14 give exactly 0x02 and 0x40, and byte 6 after the block keeps 0xFF.
  CqxMevImage image(qx::ByteArray(std::vector<uint8_t>(8, 0xFF)));
  uint32_t offset = 1;
  ASSERT_EQ(CqxTypeControlBlock::WriteToImage(image, offset, Blocks({1, 14}), &layout), 1);
  qx::ByteArray written;
  ASSERT_TRUE(image.GetBytes(1, 5, written));
  EXPECT_EQ(written.vector(), Framed({0x02, 0x40}));
  uint8_t after = 0;
  ASSERT_TRUE(image.GetByte(6, after));
  EXPECT_EQ(after, 0xFF);
}

TEST_F(TypeControlBlockTest, EmptyMapWritesOneControlByte) {
  const CqxConfigLayout layout("03.00", 1, 1, 0);
  CqxMevImage image(4);
  uint32_t offset = 0;
  // An empty map still yields one zero control byte, the 4 bytes GetBlockSize(0) gives.
  ASSERT_EQ(CqxTypeControlBlock::WriteToImage(image, offset, CqxPkBlockMap(), &layout), 1);
  EXPECT_EQ(offset, 4u);
  qx::ByteArray written;
  ASSERT_TRUE(image.GetBytes(0, 4, written));
  EXPECT_EQ(written.vector(), Framed({0x00}));
  const CqxTypeControlBlock block(image, 0, &fourByteVectors, 1);
  EXPECT_TRUE(Walk(block).empty());
}

TEST_F(TypeControlBlockTest, WriterRefusals) {
  CqxPkBlockMap tooManyForTwoBytes;
  // Ids 0 to 2000: the highest needs 251 control bytes, 2008 bits.
  for (uint16_t id = 0; id <= 2000; ++id) tooManyForTwoBytes.SetAt(id, nullptr);
  CqxPkBlockMap everyId;
  // Every id up to 65535 needs 8192 control bytes, 65536 bits, beyond the 65528 limit.
  for (uint32_t id = 0; id <= 65535; ++id) everyId.SetAt(static_cast<uint16_t>(id), nullptr);
  const CqxConfigLayout two("03.00", 0, 0, 0);
  const CqxConfigLayout four("03.00", 1, 0, 0);

  struct Case {
    const char* what;
    CqxPkBlockMap blocks;
    const CqxConfigLayout* layout;
    uint32_t imageSize;
    int ok;
  } cases[] = {
      {"control case", Blocks({0, 3, 9}), &two, 5, 1},
      {"no layout", Blocks({0}), nullptr, 100, 0},
      {"image one byte short", Blocks({0, 3, 9}), &two, 4, 0},
      {"2001 blocks, 2-byte vectors", tooManyForTwoBytes, &two, 300, 0},
      {"2001 blocks, 4-byte vectors", tooManyForTwoBytes, &four, 300, 1},
      // The reader limits control bits: id 1999 needs 2000, id 2000 needs 2008.
      {"id 1999, 2-byte vectors", Blocks({5, 1999}), &two, 300, 1},
      {"id 2000, 2-byte vectors", Blocks({5, 2000}), &two, 300, 0},
      {"id 65527, 4-byte vectors", Blocks({65527}), &four, 9000, 1},
      {"id 65528, 4-byte vectors", Blocks({65528}), &four, 9000, 0},
      {"all 65536 ids", everyId, &four, 9000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CqxMevImage image(c.imageSize);
    uint32_t offset = 0;
    EXPECT_EQ(CqxTypeControlBlock::WriteToImage(image, offset, c.blocks, c.layout), c.ok);
    // A refused write must leave both offset and image untouched.
    if (!c.ok) {
      EXPECT_EQ(offset, 0u);
      qx::ByteArray bytes;
      ASSERT_TRUE(image.GetBytes(0, c.imageSize, bytes));
      EXPECT_EQ(bytes.vector(), std::vector<uint8_t>(c.imageSize, 0)) << "nothing written";
    } else {
      const CqxTypeControlBlock block(image, 0,
                                      c.layout == &two ? &twoByteVectors : &fourByteVectors, 1);
      // Every id in the map reads back as a set bit.
      EXPECT_EQ(Walk(block).size(), c.blocks.GetCount());
    }
  }
}

TEST_F(TypeControlBlockTest, ReadFailures) {
  std::vector<uint8_t> badChecksum = Framed({0x09, 0x02});
  // Flipping one checksum bit is caught only when validating.
  badChecksum.back() ^= 0x01;
  std::vector<uint8_t> noChecksumByte = Framed({0x09, 0x02});
  noChecksumByte.pop_back();
  std::vector<uint8_t> missingControlByte = Framed({0x09, 0x02});
  // Keeps the size bytes and the first control byte, so the size claims bytes the image lacks.
  missingControlByte.resize(3);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const CqxCpConfigInfo* info;
    bool readsWithValidate, readsWithoutValidate;
  } cases[] = {
      {"control case", Framed({0x09, 0x02}), &twoByteVectors, true, true},
      {"no control bytes", Framed({}), &twoByteVectors, true, true},
      {"size field cut short", {0x00}, &twoByteVectors, false, false},
      {"size 0", {0x00, 0x00, 0x00}, &twoByteVectors, false, false},
      {"size 2", {0x00, 0x02, 0x00}, &twoByteVectors, false, false},
      {"checksum altered", badChecksum, &twoByteVectors, false, true},
      {"checksum byte missing", noChecksumByte, &twoByteVectors, false, true},
      {"control byte beyond the end", missingControlByte, &twoByteVectors, false, false},
      {"250 control bytes, 2-byte vectors", Framed(ControlBytes(250, {1999})), &twoByteVectors,
       true, true},
      {"251 control bytes, 2-byte vectors", Framed(ControlBytes(251, {3})), &twoByteVectors, false,
       true},
      {"251 control bytes, 4-byte vectors", Framed(ControlBytes(251, {3})), &fourByteVectors, true,
       true},
      {"8191 control bytes, 4-byte vectors", Framed(ControlBytes(8191, {0})), &fourByteVectors,
       true, true},
      // 8 x 8192 does not fit the 16-bit count of control bits.
      {"8192 control bytes, 4-byte vectors", Framed(ControlBytes(8192, {0})), &fourByteVectors,
       false, true},
      {"no configuration information", Framed({0x01}), nullptr, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int validate : {1, 0}) {
      SCOPED_TRACE(validate);
      const bool reads = validate ? c.readsWithValidate : c.readsWithoutValidate;
      if (reads) {
        EXPECT_NO_THROW(Read(c.bytes, validate, c.info));
      } else {
        // Each failure must load exactly the unreadable text, once.
        host.loaded.clear();
        QX_EXPECT_MEV_THROW(Read(c.bytes, validate, c.info), kUnreadable);
        EXPECT_EQ(host.loaded, std::vector<uint32_t>{qx::kTextTypeControlBlockUnreadable});
      }
    }
  }
}

TEST_F(TypeControlBlockTest, BlockWithoutControlBytesHasNoSetBit) {
  const auto block = Read(Framed({}), 1, &twoByteVectors);
  EXPECT_EQ(block->GetBlockSize(), 3);
  EXPECT_EQ(block->GetSize(), 0u);
  uint16_t found = 0xEEEE;
  EXPECT_EQ(block->GetFirstBitEqualsOne(found), 0);
  EXPECT_EQ(found, 0);
  uint16_t order = 0;
  EXPECT_EQ(block->GetSetOrder(CqxBlockID(uint16_t{0}), order), 0);
}

TEST_F(TypeControlBlockTest, WalkCrossesBytesAndLongGaps) {
  const auto block = Read(Framed(ControlBytes(257, {5, 2050})), 1, &fourByteVectors);
  EXPECT_EQ(Walk(*block), (std::vector<uint16_t>{5, 2050}));

  const auto adjacent = Read(Framed(ControlBytes(2, {7, 8})), 1, &twoByteVectors);
  uint16_t found = 0;
  ASSERT_EQ(adjacent->GetNextBitEqualsOne(7, found), 1);
  EXPECT_EQ(found, 8);
  EXPECT_EQ(adjacent->GetNextBitEqualsOne(8, found), 0);
  EXPECT_EQ(found, 0);
}

// Bits past id 65535 name no block: the walk must end instead of wrapping
// back to low ids.
TEST_F(TypeControlBlockTest, BitsBeyondLastBlockIdAreNeverFound) {
  // 8210 control bytes hold bits up to 65679; with validation off and no configuration the size
  // limits do not reject it, so the ids past 65535 reach the walk.
  const auto block = Read(Framed(ControlBytes(8210, {0, 65535, 65536, 65600})), 0, nullptr);
  EXPECT_EQ(Walk(*block), (std::vector<uint16_t>{0, 65535}));
  uint16_t order = 0;
  // 65535's order is 1, since only id 0 lies below it.
  ASSERT_EQ(block->GetSetOrder(CqxBlockID(uint16_t{65535}), order), 1);
  EXPECT_EQ(order, 1);
  uint16_t found = 0;
  EXPECT_EQ(block->GetNextBitEqualsOne(65535, found), 0);
}

TEST_F(TypeControlBlockTest, SetOrderCountsSetBitsBelow) {
  std::mt19937 random(7);
  std::vector<uint8_t> control(300);
  // ANDing two random bytes sets about a quarter of the bits.
  for (uint8_t& byte : control) byte = static_cast<uint8_t>(random() & random());
  const auto block = Read(Framed(control), 1, &fourByteVectors);
  uint16_t below = 0;
  // The loop runs 16 ids past the control bytes to check that those read as absent.
  for (uint32_t id = 0; id < control.size() * 8 + 16; ++id) {
    const bool set = id / 8 < control.size() && ((control[id / 8] >> (id % 8)) & 1u);
    uint16_t order = 0xEEEE;
    const int result = block->GetSetOrder(CqxBlockID(static_cast<uint16_t>(id)), order);
    ASSERT_EQ(result, set ? 1 : 0) << id;
    if (set) {
      // below counts the set ids seen so far, which is the rank GetSetOrder must give.
      ASSERT_EQ(order, below++) << id;
    }
  }
}

// Flipping any one or two bits of a written block and reading it again must
// end in a read or a CqxMevException, never a crash; with validate on, every
// flip inside the control bytes or the checksum is caught.
TEST_F(TypeControlBlockTest, FlippedBitsGiveCleanErrors) {
  const CqxConfigLayout layout("03.00", 0, 0, 0);
  CqxMevImage written(8);
  uint32_t offset = 0;
  ASSERT_EQ(CqxTypeControlBlock::WriteToImage(written, offset, Blocks({0, 3, 9, 23}), &layout), 1);
  qx::ByteArray original;
  ASSERT_TRUE(written.GetBytes(0, written.GetSize(), original));
  // offset now holds the block's length, so bits covers every written bit.
  const uint32_t bits = 8 * offset;

  auto readsCleanly = [&](const qx::ByteArray& bytes, int validate) {
    const CqxMevImage image(bytes);
    try {
      const CqxTypeControlBlock block(image, 0, &twoByteVectors, validate);
      Walk(block);
      return true;
    } catch (CqxMevException* e) {
      EXPECT_EQ(e->GetMessage(), kUnreadable);
      // The exception is thrown as a pointer and released with Delete after its message is
      // checked.
      e->Delete();
      return false;
    }
  };
  for (uint32_t first = 0; first < bits; ++first) {
    for (uint32_t second = first; second < bits; ++second) {
      qx::ByteArray bytes = original;
      bytes[first / 8] ^= static_cast<uint8_t>(0x80u >> (first % 8));
      if (second != first) bytes[second / 8] ^= static_cast<uint8_t>(0x80u >> (second % 8));
      // Without validation any outcome is accepted as long as it is a read or the expected
      // exception.
      readsCleanly(bytes, 0);
      const bool read = readsCleanly(bytes, 1);
      // Bits from 16 on are the control bytes and checksum; a flip in the size bytes is not
      // required to fail.
      if (second == first && first >= 16) {
        EXPECT_FALSE(read) << "bit " << first;
      }
    }
  }
}

}  // namespace
