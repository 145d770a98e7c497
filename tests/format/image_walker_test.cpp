// The lenient image walker over the golden image: every part where the
// format puts it, checksums computed and compared, and damage reported
// where it lies rather than read past.
#include "qx/format/internal/image_walker.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/example_codeplug.h"

namespace {

constexpr uint32_t kCpROStart = 0x1000;

qx::ImageWalk Walk(const std::string& bytes, qx::ReadOnlyForm form = qx::ReadOnlyForm::Detect) {
  qx::WalkParams params;
  params.cpROStart = kCpROStart;
  params.readOnly = form;
  return qx::WalkImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), params);
}

class ImageWalkerTest : public ::testing::Test {
 protected:
  const std::string golden_ = qx_test::ReadExampleFile("handheld.bin");
};

TEST_F(ImageWalkerTest, FindsEveryPartOfTheGoldenImage) {
  for (const auto form : {qx::ReadOnlyForm::Detect, qx::ReadOnlyForm::Present}) {
    const qx::ImageWalk w = Walk(golden_, form);
    EXPECT_EQ(w.stopped, "");
    EXPECT_EQ(w.stoppedAt, -1);
    EXPECT_TRUE(w.notes.empty());
    EXPECT_TRUE(w.readOnly);
    EXPECT_EQ(w.roSize, 32u);
    EXPECT_EQ(w.roChecksum.offset, 0x1fu);
    EXPECT_EQ(w.roChecksum.Ok(), 1);
    EXPECT_EQ(w.rwStart, 0x20u);
    EXPECT_EQ(w.vectorSize, 2u);
    EXPECT_FALSE(w.fixedVectorBlock);
    EXPECT_EQ(w.regionSize, 190u);
    EXPECT_EQ(w.rwChecksumByte.offset, 0xdeu);
    EXPECT_EQ(w.rwChecksumByte.Ok(), 1);
    EXPECT_EQ(w.typeControlBlockOffset, 0xc7u);
    EXPECT_EQ(w.typeControlBlockSize, 6u);
    EXPECT_EQ(w.presentIds, (std::vector<uint16_t>{1, 2, 3, 5, 9, 12, 20}));
    EXPECT_EQ(w.typeControlBlockChecksum.Ok(), 1);
    EXPECT_EQ(w.vectorBlockOffset, 0xcdu);
    EXPECT_EQ(w.vectorCount, 7u);
    EXPECT_EQ(w.vectorBlockChecksum.Ok(), 1);
    // id, offset, size, entries or lists, own checksums (per slot, total).
    struct Want {
      uint16_t id;
      uint32_t offset;
      uint64_t size;
      uint32_t count;
      size_t slotChecksums;
      bool total;
    };
    const Want wants[] = {{1, 0x02, 16, 1, 0, true},  {2, 0x28, 10, 1, 1, true},
                          {3, 0x32, 42, 3, 3, false}, {5, 0x5c, 16, 3, 0, false},
                          {9, 0x6c, 14, 3, 3, false}, {12, 0x7a, 15, 2, 0, true},
                          {20, 0xc0, 7, 1, 0, false}};
    ASSERT_EQ(w.blocks.size(), std::size(wants));
    for (size_t i = 0; i < w.blocks.size(); ++i) {
      const qx::WalkedBlock& b = w.blocks[i];
      SCOPED_TRACE(b.id);
      EXPECT_EQ(b.id, wants[i].id);
      EXPECT_EQ(b.offset, wants[i].offset);
      EXPECT_EQ(b.size, wants[i].size);
      EXPECT_EQ(b.Length(), wants[i].size);
      EXPECT_EQ(b.count, wants[i].count);
      EXPECT_EQ(b.slotChecksums.size(), wants[i].slotChecksums);
      EXPECT_EQ(b.hasTotal, wants[i].total);
      EXPECT_EQ(b.ChecksumsOk(), wants[i].slotChecksums != 0 || wants[i].total ? 1 : -1);
    }
  }
}

// Where each entry's and item's bits lie, as the block readers take them:
// entries one stride apart (their bytes and checksum), lists each on a byte
// of its own after its count, lists of one length with every item they keep
// room for.
TEST_F(ImageWalkerTest, GivesWhereEntriesAndItemsLie) {
  const qx::ImageWalk w = Walk(golden_, qx::ReadOnlyForm::Present);
  ASSERT_EQ(w.stopped, "");
  auto block = [&w](uint16_t id) {
    for (const qx::WalkedBlock& b : w.blocks) {
      if (b.id == id) return b;
    }
    ADD_FAILURE() << "no block " << id;
    return qx::WalkedBlock();
  };
  // id, first entry, stride, entry bits.
  struct OneDim {
    uint16_t id;
    uint64_t first;
    uint32_t stride;
    uint32_t bits;
  };
  const OneDim oneDims[] = {{1, 0x05, 12, 96},   // total checksum only
                            {2, 0x2b, 6, 40},    // each entry checksummed
                            {3, 0x35, 13, 96},   // each entry checksummed
                            {5, 0x60, 4, 28},    // 28-bit entries in 4 bytes, 2-byte size
                            {20, 0xc3, 4, 32}};  // fixed address
  for (const OneDim& want : oneDims) {
    SCOPED_TRACE(want.id);
    const qx::WalkedBlock b = block(want.id);
    EXPECT_FALSE(b.twoDim);
    EXPECT_EQ(b.firstEntry, want.first);
    EXPECT_EQ(b.entryStride, want.stride);
    EXPECT_EQ(b.entryBits, want.bits);
    EXPECT_TRUE(b.lists.empty());
  }
  using Lists = std::vector<std::pair<uint64_t, uint32_t>>;
  auto lists = [](const qx::WalkedBlock& b) {
    Lists out;
    for (const qx::WalkedBlock::List& list : b.lists) out.emplace_back(list.firstByte, list.items);
    return out;
  };
  // Zones: own counts, 5-bit items, a checksum after each list (the empty
  // one's straight after its count).
  const qx::WalkedBlock zones = block(9);
  EXPECT_EQ(zones.itemBits, 5u);
  EXPECT_EQ(lists(zones), (Lists{{0x72, 3}, {0x76, 0}, {0x78, 1}}));
  // ScanLists: lists of one length, 4 one-byte items each.
  const qx::WalkedBlock scanLists = block(12);
  EXPECT_EQ(scanLists.itemBits, 8u);
  EXPECT_EQ(scanLists.itemsPerList, 4);
  EXPECT_EQ(lists(scanLists), (Lists{{0x80, 4}, {0x84, 4}}));
}

// A block that cannot be sized (here one without lists) gives no data
// positions.
TEST_F(ImageWalkerTest, GivesNoDataPositionsWithoutASize) {
  std::string bad = golden_;
  bad[0x6e] = '\x00';  // Zones' list count
  const qx::ImageWalk w = Walk(bad, qx::ReadOnlyForm::Present);
  for (const qx::WalkedBlock& b : w.blocks) {
    if (b.id != 9) continue;
    EXPECT_EQ(b.size, 0u);
    EXPECT_TRUE(b.lists.empty());
    EXPECT_EQ(b.itemBits, 0u);
  }
}

// A read-only region that is expected is reported with its failing
// checksum; a detected one is given up with a note.
TEST_F(ImageWalkerTest, ReadOnlyChecksumDamage) {
  std::string bad = golden_;
  bad[0x05] ^= 1;  // inside Identity
  const qx::ImageWalk present = Walk(bad, qx::ReadOnlyForm::Present);
  EXPECT_EQ(present.roChecksum.Ok(), 0);
  ASSERT_FALSE(present.blocks.empty());
  EXPECT_EQ(present.blocks[0].total.Ok(), 0);
  EXPECT_EQ(present.blocks[1].ChecksumsOk(), 1);
  const qx::ImageWalk detect = Walk(bad);
  EXPECT_FALSE(detect.readOnly);
  ASSERT_EQ(detect.notes.size(), 1u);
  EXPECT_NE(detect.notes[0].find("no read-only region"), std::string::npos);
}

// A description byte damaged in the image: read by its own bits the block
// cannot be sized; read by the layout's description, as the block readers
// read it, it keeps its size.
TEST_F(ImageWalkerTest, BlocksAreSizedByTheLayoutsDescriptionWhenGiven) {
  std::string bad = golden_;
  bad[0x32] = '\x41';  // Channels: a two-byte size field now
  qx::WalkParams params;
  params.cpROStart = kCpROStart;
  const auto* bytes = reinterpret_cast<const uint8_t*>(bad.data());
  auto channels = [](const qx::ImageWalk& w) {
    for (const qx::WalkedBlock& b : w.blocks) {
      if (b.id == 3) return b;
    }
    return qx::WalkedBlock();
  };
  const qx::WalkedBlock byImage = channels(qx::WalkImage(bytes, bad.size(), params));
  EXPECT_EQ(byImage.descByte, 0x41);
  EXPECT_EQ(byImage.size, 0u);       // size field 0x0c03, count 0
  EXPECT_EQ(byImage.Length(), 42u);  // up to the next block
  params.layoutDescription = [](uint16_t id, uint8_t& outer, uint8_t&) {
    outer = 0x40;
    return id == 3;
  };
  const qx::WalkedBlock byLayout = channels(qx::WalkImage(bytes, bad.size(), params));
  EXPECT_EQ(byLayout.descByte, 0x41);
  EXPECT_EQ(byLayout.size, 42u);
  EXPECT_EQ(byLayout.slotChecksums.size(), 3u);
}

// Cut at every length and each byte set to a few values: the walk stays in
// the image, and a cut one says where it stopped or what it missed.
TEST_F(ImageWalkerTest, DamagedImagesStayInBounds) {
  auto sane = [](const qx::ImageWalk& w, size_t size) {
    for (const qx::WalkedBlock& b : w.blocks) {
      ASSERT_LT(b.offset, size);
      ASSERT_LE(uint64_t{b.offset} + b.Length(), size);
    }
    if (w.stoppedAt >= 0) {
      EXPECT_LE(static_cast<uint64_t>(w.stoppedAt), size);
    }
  };
  for (const auto form :
       {qx::ReadOnlyForm::Detect, qx::ReadOnlyForm::Present, qx::ReadOnlyForm::None}) {
    for (size_t n = 0; n < golden_.size(); ++n) {
      SCOPED_TRACE(n);
      const qx::ImageWalk w = Walk(golden_.substr(0, n), form);
      sane(w, n);
      if (form != qx::ReadOnlyForm::None) {
        EXPECT_TRUE(!w.stopped.empty() || !w.notes.empty());
      }
    }
    for (size_t i = 0; i < golden_.size(); ++i) {
      for (const char value : {'\x00', '\x01', '\x7f', '\xff'}) {
        std::string bad = golden_;
        bad[i] = value;
        sane(Walk(bad, form), bad.size());
      }
    }
  }
}

}  // namespace
