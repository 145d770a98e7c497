#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qx/blocks/pk_std_block.h"
#include "qx/layout/blk_space.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/records/config_layout.h"
#include "tests/support/codeplug_fixtures.h"
#include "tests/support/exception_matchers.h"

namespace {

using qx_test::PackedDatabase;

constexpr uint32_t kCpROStart = 0x1000;
// 2-byte vectors, variable vector block, read-write checksum: a header of 8
// bytes, and one block of id 1 adds a type control block of 4 bytes and a
// vector block of 5.
const CqxConfigLayout kVariable("03.00", 0, 1, 1);

// A block space of a given size and smallest growth.
class SizedSpace : public CqxBlkSpace {
 public:
  SizedSpace(uint32_t size, uint32_t growth) : CqxBlkSpace(0, 1), growth_(growth) {
    SetSizeInBytes(size);
  }
  BlockDim GetBlockDimension() const override { return OneDim; }
  uint32_t GetMinPossibleComponentDataSize() const override { return growth_; }

 private:
  void CalculateSize() override {}
  uint32_t growth_;
};

// A packed block of a given size.
class SizedBlock : public CqxPkStdBlock {
 public:
  SizedBlock(uint16_t id, uint32_t size)
      : CqxPkStdBlock(CqxBlockID(id), new CqxPkEntryDescription(0), "sized"), size_(size) {}
  BlockDim GetBlockDimension() const override { return OneDim; }
  uint8_t GetComponentQuantity() const override { return 1; }
  uint32_t GetComponentDataSizeInBits(const CqxLayoutOptions&,
                                      const CqxBlockLayout*) const override {
    return 0;
  }
  uint32_t GetBlockSize(const CqxBlockLayout*) const override { return size_; }
  uint32_t GetNumberOfFields(const CqxBlockLayout*) const override { return 0; }

 private:
  uint32_t size_;
};

// One block of a region: its size, whether it can grow and by how much (0:
// single entry), and its fixed start address (0: none).
struct BlockSpec {
  uint32_t size;
  uint32_t growth;
  uint32_t fixedAt;
};

// The protected walks, opened for the test.
class Probe : public CqxCpLayout {
 public:
  explicit Probe(const CqxConfigLayout& config, CpAccessRights rights = CpReadWriteAccess)
      : CqxCpLayout(0, 0, 0x100000, config, rights) {}
  using CqxCpLayout::BlocksSpaceOccupiedInRegion;
  using CqxCpLayout::IsFragmentFree;
};

// Empty regions of size bytes: read-only from cpROStart, read-write from
// 0x2000 (the walks take their start address from elsewhere).
CqxRegionLayout* ReadOnly(uint32_t size = 0x200) {
  return new CqxRegionLayout(kCpROStart, kCpROStart + size - 1, CqxLayoutOptions(0), 1);
}
CqxRegionLayout* ReadWrite(uint32_t size = 0x1000) {
  return new CqxRegionLayout(0x2000, 0x2000 + size - 1, CqxLayoutOptions(0), 0);
}

// Fills region with blocks of ids first, first + 1, ..., named B<id>,
// records each block's size and growth in the space map and a packed block
// of that size in db, and returns region. A block gets no block space when
// withSpace is false.
CqxRegionLayout* SizedRegion(CqxCpLayout& layout, PackedDatabase& db, CqxRegionLayout* region,
                             uint16_t first, const std::vector<BlockSpec>& blocks,
                             bool withSpace = true) {
  uint16_t id = first;
  for (const BlockSpec& b : blocks) {
    region->AddBlockLayout(
        qx_test::ByteBlockLayout(id, "B" + std::to_string(id), b.fixedAt, b.growth > 0 ? 1 : 0));
    if (withSpace) layout.GetCpSpaceMap()->SetAt(id, new SizedSpace(b.size, b.growth));
    db.Add(new SizedBlock(id, b.size));
    ++id;
  }
  return region;
}

TEST(SpaceOccupancyTest, BlocksFollowOneAnotherAndFixedBlocksLeaveGaps) {
  const struct {
    const char* name;
    std::vector<BlockSpec> blocks;
    uint32_t occupied, end;
  } cases[] = {
      {"no fixed block", {{10, 0, 0}, {20, 0, 0}, {5, 0, 0}}, 35, 35},
      {"gap and no block that could grow", {{10, 0, 0}, {20, 0, 0}, {5, 0, 140}}, 45, 45},
      {"an earlier block grows into the gap", {{10, 4, 0}, {20, 0, 0}, {5, 0, 140}}, 35, 45},
      {"its growth equals the gap", {{10, 0, 0}, {20, 10, 0}, {5, 0, 140}}, 35, 45},
      {"its growth exceeds the gap", {{10, 11, 0}, {20, 0, 0}, {5, 0, 140}}, 45, 45},
      {"the fixed block's own growth does not count",
       {{10, 0, 0}, {20, 0, 0}, {5, 1, 140}},
       45,
       45},
      {"fixed exactly at the next byte", {{10, 0, 0}, {20, 0, 0}, {5, 0, 130}}, 35, 35},
      {"a first block fixed beyond the start always counts its gap", {{5, 1, 110}}, 15, 15},
      // Gap 10 before the first block counts; the second gap of 5 is free
      // for the block of growth 3 that follows the first fixed block.
      {"two fixed blocks", {{10, 0, 110}, {20, 3, 0}, {5, 0, 145}}, 45, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Probe layout(kVariable);
    PackedDatabase db;
    layout.AddReadWriteRegionLayout(SizedRegion(layout, db, ReadWrite(), 1, c.blocks));
    for (const auto source :
         {CqxCpLayout::UseSpaceMap, CqxCpLayout::UsePackCpDb, CqxCpLayout::UseBothAndCompare}) {
      SCOPED_TRACE(::testing::Message() << "source " << source);
      uint32_t end = 0;
      EXPECT_EQ(layout.BlocksSpaceOccupiedInRegion(layout.GetReadWriteRegionLayout(), 100, end,
                                                   source, db.Map()),
                c.occupied);
      EXPECT_EQ(end, c.end);
    }
  }
}

TEST(SpaceOccupancyTest, FragmentsAreFreeOnlyForEarlierBlocksInTheSpaceMap) {
  Probe layout(kVariable);
  PackedDatabase db;
  CqxRegionLayout* region =
      SizedRegion(layout, db, ReadWrite(), 1, {{10, 4, 0}, {20, 0, 0}, {5, 0, 140}});
  layout.AddReadWriteRegionLayout(region);
  EXPECT_EQ(layout.IsFragmentFree(10, 0, region), 0);  // nothing before the first block
  EXPECT_EQ(layout.IsFragmentFree(10, 2, region), 1);
  EXPECT_EQ(layout.IsFragmentFree(4, 2, region), 1);
  EXPECT_EQ(layout.IsFragmentFree(3, 2, region), 0);
  EXPECT_EQ(layout.IsFragmentFree(10, 1, region), 1);

  // Without block spaces nothing can grow, whatever the sizes come from.
  Probe bare(kVariable);
  PackedDatabase bareDb;
  bare.AddReadWriteRegionLayout(
      SizedRegion(bare, bareDb, ReadWrite(), 1, {{10, 4, 0}, {20, 0, 0}, {5, 0, 140}}, false));
  EXPECT_EQ(bare.IsFragmentFree(10, 2, bare.GetReadWriteRegionLayout()), 0);
  uint32_t end = 0;
  EXPECT_EQ(bare.BlocksSpaceOccupiedInRegion(bare.GetReadWriteRegionLayout(), 100, end,
                                             CqxCpLayout::UsePackCpDb, bareDb.Map()),
            45u);
  EXPECT_EQ(end, 45u);
}

TEST(SpaceOccupancyTest, Failures) {
  Probe layout(kVariable);
  PackedDatabase db;
  layout.AddReadWriteRegionLayout(
      SizedRegion(layout, db, ReadWrite(), 1, {{10, 0, 0}, {20, 0, 0}, {5, 0, 120}}));
  uint32_t end = 0;
  QX_EXPECT_MEV_THROW(
      layout.BlocksSpaceOccupiedInRegion(layout.GetReadWriteRegionLayout(), 100, end,
                                         CqxCpLayout::UseSpaceMap, nullptr),
      "Start of fixed Block B3 has been occupied by \t\t\t\t\t\t\t  previous block");
  // An address below the region's start counts as occupied as well.
  Probe low(kVariable);
  PackedDatabase lowDb;
  low.AddReadWriteRegionLayout(SizedRegion(low, lowDb, ReadWrite(), 1, {{5, 0, 50}}));
  QX_EXPECT_MEV_THROW(
      low.BlocksSpaceOccupiedInRegion(low.GetReadWriteRegionLayout(), 100, end,
                                      CqxCpLayout::UseSpaceMap, nullptr),
      "Start of fixed Block B1 has been occupied by \t\t\t\t\t\t\t  previous block");

  // The space map and the packed database disagree.
  Probe mismatch(kVariable);
  PackedDatabase packed;
  mismatch.AddReadWriteRegionLayout(
      SizedRegion(mismatch, packed, ReadWrite(), 1, {{10, 0, 0}, {20, 0, 0}}));
  mismatch.GetCpSpaceMap()->SetAt(2, new SizedSpace(18, 0));
  QX_EXPECT_MEV_THROW(
      mismatch.OccupiedRWRegion(kCpROStart, 0, end, CqxCpLayout::UseBothAndCompare, packed.Map()),
      "The size of blk B2, space map 18, packCpDb 20");
  // A block missing from the packed database has size 0 there.
  PackedDatabase partial;
  partial.Add(new SizedBlock(1, 10));
  mismatch.GetCpSpaceMap()->SetAt(2, new SizedSpace(20, 0));
  QX_EXPECT_MEV_THROW(
      mismatch.OccupiedRWRegion(kCpROStart, 0, end, CqxCpLayout::UseBothAndCompare, partial.Map()),
      "The size of blk B2, space map 20, packCpDb 0");
}

TEST(SpaceOccupancyTest, UnknownSourceGivesEveryBlockSizeZero) {
  Probe layout(kVariable);
  PackedDatabase db;
  layout.AddReadWriteRegionLayout(
      SizedRegion(layout, db, ReadWrite(), 1, {{10, 0, 0}, {20, 0, 0}, {5, 0, 140}}));
  uint32_t end = 0;
  // Only the gap before the fixed block: 140 - 100.
  EXPECT_EQ(
      layout.BlocksSpaceOccupiedInRegion(layout.GetReadWriteRegionLayout(), 100, end,
                                         static_cast<CqxCpLayout::SpaceUsingInfo>(7), db.Map()),
      40u);
  EXPECT_EQ(end, 40u);
}

TEST(SpaceOccupancyTest, Regions) {
  // Read-only region: blocks from cpROStart + 2, plus size and checksum.
  Probe layout(CqxConfigLayout("03.00", 1, 0, 0));
  EXPECT_EQ(layout.OccupiedRORegion(kCpROStart, CqxCpLayout::UseSpaceMap, nullptr), 3u);
  PackedDatabase db;
  // Read-only: 10 bytes, then a gap of 4 before a block fixed at
  // cpROStart + 16. Read-write, from cpROStart + 0x20 + 14: a block of 10
  // that can grow by 6, then a gap of 6 before a block (id 6) fixed 16
  // bytes on.
  layout.AddReadOnlyRegionLayout(
      SizedRegion(layout, db, ReadOnly(), 1, {{10, 0, 0}, {5, 0, kCpROStart + 16}}));
  layout.AddReadWriteRegionLayout(
      SizedRegion(layout, db, ReadWrite(), 5, {{10, 6, 0}, {5, 0, kCpROStart + 0x20 + 14 + 16}}));
  EXPECT_EQ(layout.OccupiedRORegion(kCpROStart, CqxCpLayout::UsePackCpDb, db.Map()), 22u);

  // Header 14 (4-byte vectors), blocks 15 and a free gap of 6, type control
  // block of id 6: 4, fixed vector block of 7 vectors: 31, no checksum.
  uint32_t end = 0;
  EXPECT_EQ(layout.OccupiedRWRegion(kCpROStart, 0x20, end, CqxCpLayout::UsePackCpDb, db.Map()),
            14u + 15 + 4 + 31);
  EXPECT_EQ(end, 14u + 21 + 4 + 31);
  // The read-write region starts after the read-only size that is passed:
  // 4 bytes later the gap is only 2, too small for the growth of 6.
  EXPECT_EQ(layout.OccupiedRWRegion(kCpROStart, 0x24, end, CqxCpLayout::UsePackCpDb, db.Map()),
            14u + 15 + 2 + 4 + 31);
  EXPECT_EQ(end, 14u + 17 + 4 + 31);
}

TEST(SpaceOccupancyTest, ImageSizeIsTheWholeReadOnlyRegionAndTheReadWriteExtent) {
  // A read-only region of 512 bytes and a read-write extent of 300: header 8,
  // a block of 282, type control block 4, vector block 5, checksum 1.
  Probe layout(kVariable);
  PackedDatabase db;
  layout.AddReadOnlyRegionLayout(ReadOnly(512));
  layout.AddReadWriteRegionLayout(SizedRegion(layout, db, ReadWrite(), 1, {{282, 0, 0}}));
  for (const auto source :
       {CqxCpLayout::UseSpaceMap, CqxCpLayout::UsePackCpDb, CqxCpLayout::UseBothAndCompare}) {
    EXPECT_EQ(layout.GetSizeForImage(kCpROStart, db.Map(), source), 812u);
  }
  uint32_t end = 0;
  EXPECT_EQ(layout.OccupiedRWRegion(kCpROStart, 512, end, CqxCpLayout::UseSpaceMap, nullptr), 300u);
  EXPECT_EQ(end, 300u);
}

TEST(SpaceOccupancyTest, ImageSizesAreExactUpTo32BitsAndZeroBeyond) {
  // cpROStart 0, no read-only region; the read-write blocks start at 8. A
  // block of 16 bytes fixed at address A ends at A + 16; type control block
  // 4, vector block 5 and checksum 1 follow: the image takes A + 26 bytes.
  const struct {
    const char* name;
    uint32_t fixedAt;
    uint32_t size;
  } cases[] = {
      {"control", 0x1000, 0x1000 + 26},
      {"exactly 0xFFFFFFFF bytes", 0xFFFFFFFF - 26, 0xFFFFFFFF},
      {"one byte more than 32 bits hold", 0xFFFFFFFF - 25, 0},
      {"a block fixed at 0xFFFFFFF0", 0xFFFFFFF0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Probe layout(kVariable);
    PackedDatabase db;
    layout.AddReadWriteRegionLayout(SizedRegion(layout, db, ReadWrite(), 1, {{16, 0, c.fixedAt}}));
    EXPECT_EQ(layout.GetSizeForImage(0, db.Map(), CqxCpLayout::UsePackCpDb), c.size);
  }

  // Regions whose end lies before their start, and a read-only region over
  // every address (2^32 bytes), have no image size.
  const struct {
    const char* name;
    uint32_t readOnlyStart, readOnlyEnd, readWriteStart, readWriteEnd;
  } regions[] = {
      {"read-only region reversed", 0x2000, 0x1000, 0x3000, 0x4000},
      {"read-write region reversed", 0x1000, 0x1FFF, 0x4000, 0x3000},
      {"read-only region over every address", 0, 0xFFFFFFFF, 0x3000, 0x4000},
  };
  for (const auto& r : regions) {
    SCOPED_TRACE(r.name);
    Probe layout(kVariable);
    layout.AddReadOnlyRegionLayout(
        new CqxRegionLayout(r.readOnlyStart, r.readOnlyEnd, CqxLayoutOptions(0), 1));
    layout.AddReadWriteRegionLayout(
        new CqxRegionLayout(r.readWriteStart, r.readWriteEnd, CqxLayoutOptions(0), 0));
    EXPECT_EQ(layout.GetSizeForImage(0, nullptr, CqxCpLayout::UseSpaceMap), 0u);
  }
}

TEST(SpaceOccupancyTest, PercentageFree) {
  const struct {
    const char* name;
    int rights;
    uint32_t readOnlyBlock;  // 0: no read-only region
    uint32_t readWriteSize;  // 0: no read-write region
    double expected;
  } cases[] = {
      // Read-write: header 8 + 232 + type control block 4 + vector block 5
      // + checksum 1 = 250 of 1000.
      {"read-write only", CpReadWriteAccess, 0, 1000, 75.0},
      // Read-only: 97 + 3 of 500; read-write: 250 + 2 for the second vector.
      {"read-only only", CpReadOnlyAccess, 97, 1000, 80.0},
      {"both", CpReadOnlyAccess | CpReadWriteAccess, 97, 1000, (1500.0 - 352.0) * 100.0 / 1500.0},
      {"overfull", CpReadWriteAccess, 0, 100, -150.0},
      {"read-write counted but absent", CpReadWriteAccess, 97, 0, 0.0},
      {"nothing counted", 0, 97, 1000, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Probe layout(kVariable, static_cast<CpAccessRights>(c.rights));
    PackedDatabase db;
    if (c.readOnlyBlock != 0) {
      layout.AddReadOnlyRegionLayout(
          SizedRegion(layout, db, ReadOnly(500), 0, {{c.readOnlyBlock, 0, 0}}));
    }
    if (c.readWriteSize != 0) {
      layout.AddReadWriteRegionLayout(
          SizedRegion(layout, db, ReadWrite(c.readWriteSize), 1, {{232, 0, 0}}));
    }
    EXPECT_DOUBLE_EQ(layout.GetPercentageFreeCpSpace(kCpROStart), c.expected);
  }
}

}  // namespace
