/*
 * Tests CqxRegionLayout: its address range and size, the order in which it keeps its block
 * layouts, which of them have fixed start addresses, what it refuses to add, and that it deletes
 * the block layouts it accepted.
 */
#include "qx/layout/region_layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qx/layout/block_layout.h"
#include "tests/support/counted_block_layout.h"

namespace {

// A nonzero startAddress makes the block fixed, and its index is then listed in
// GetFixedBlockIndices.
CqxBlockLayout* Block(uint16_t id, uint32_t startAddress = 0) {
  return new CqxOneDimBlockLayout(id, new CqxEntryLayout, OneDimNoCs1, UnitByte, 1, 4, "b",
                                  startAddress);
}

TEST(RegionLayoutTest, AddressRangeAndOptions) {
  const struct {
    uint32_t start, end, size;
  } cases[] = {{0x0100, 0x01FF, 256}, {5, 5, 1}, {0, 0x7FFF, 0x8000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    const CqxRegionLayout region(c.start, c.end, CqxLayoutOptions(1), 1);
    EXPECT_EQ(region.GetStartAddress(), c.start);
    EXPECT_EQ(region.GetEndAddress(), c.end);
    EXPECT_EQ(region.GetMaxPossibleSize(), c.size);
    EXPECT_EQ(region.GetLayoutOption().SaveBlockInFile(), 1);
    EXPECT_EQ(region.IsReadOnly(), 1);
    EXPECT_EQ(region.GetSize(), 0u);
  }
}

TEST(RegionLayoutTest, BlocksKeepTheirOrderAndFixedIndices) {
  CqxRegionLayout region(0x100, 0x1FF, CqxLayoutOptions(0), 0);
  EXPECT_EQ(region.AddBlockLayout(Block(9)), 0);
  EXPECT_EQ(region.AddBlockLayout(Block(4, 0x120)), 1);
  EXPECT_EQ(region.AddBlockLayout(Block(6)), 2);
  EXPECT_EQ(region.AddBlockLayout(Block(2, 0x180)), 3);
  // A null layout is refused with -1 and takes no index.
  EXPECT_EQ(region.AddBlockLayout(nullptr), -1);

  std::vector<uint16_t> ids;
  for (const CqxBlockLayout* block : region) ids.push_back(block->GetAbsoluteBlockID());
  EXPECT_EQ(ids, (std::vector<uint16_t>{9, 4, 6, 2}));
  EXPECT_EQ(region.GetAt(3)->GetAbsoluteBlockID(), 2);
  // Only the blocks given start addresses, at indices 1 and 3.
  EXPECT_EQ(region.GetFixedBlockIndices(), (qx::DWordArray{1, 3}));
  EXPECT_EQ(region.DoesBlockExist(6), 1);
  EXPECT_EQ(region.DoesBlockExist(7), 0);
}

TEST(RegionLayoutTest, PreviousFixedAddressBlockIndexIsAlwaysMinusOne) {
  CqxRegionLayout none(0, 0xFF, CqxLayoutOptions(0), 0);
  none.AddBlockLayout(Block(1));
  CqxRegionLayout fixed(0, 0xFF, CqxLayoutOptions(0), 0);
  fixed.AddBlockLayout(Block(1));
  fixed.AddBlockLayout(Block(2, 0x10));
  fixed.AddBlockLayout(Block(3));
  fixed.AddBlockLayout(Block(4, 0x40));
  // The index list includes out-of-range values, -1 and 100, and the result is still -1.
  for (const int index : {-1, 0, 1, 2, 3, 4, 100}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(none.GetPreviousFixedAddressBlockIndex(index), -1);
    EXPECT_EQ(fixed.GetPreviousFixedAddressBlockIndex(index), -1);
  }
}

TEST(RegionLayoutTest, DestroysItsBlockLayoutsOnce) {
  int destroyed = 0;
  {
    CqxRegionLayout region(0, 0xFF, CqxLayoutOptions(0), 0);
    region.AddBlockLayout(new qx_test::CountedBlockLayout(1, &destroyed));
    region.AddBlockLayout(new qx_test::CountedBlockLayout(2, &destroyed, 0x20));
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(RegionLayoutTest, RefusesALayoutItHoldsAndASecondLayoutOfAnId) {
  // Each refused layout stays with the caller and is destroyed once, by it;
  // the region's list and fixed indices are unchanged.
  int destroyed = 0;
  {
    CqxRegionLayout region(0, 0xFF, CqxLayoutOptions(0), 0);
    auto* first = new qx_test::CountedBlockLayout(7, &destroyed, 0x20);
    ASSERT_EQ(region.AddBlockLayout(first), 0);
    // Adding a layout the region already holds is refused.
    EXPECT_EQ(region.AddBlockLayout(first), -1);
    std::unique_ptr<CqxBlockLayout> sameId(new qx_test::CountedBlockLayout(7, &destroyed, 0x40));
    // A different layout with an id already present is refused too.
    EXPECT_EQ(region.AddBlockLayout(sameId.get()), -1);
    EXPECT_EQ(region.AddBlockLayout(Block(8)), 1);
    EXPECT_EQ(region.GetSize(), 2u);
    // Index 0 is fixed because of the first layout's 0x20, and the refused 0x40 layout adds
    // nothing.
    EXPECT_EQ(region.GetFixedBlockIndices(), (qx::DWordArray{0}));
    // The refused layout is deleted here by its owner; the region later deletes only the first
    // layout, which brings the count to 2.
    sameId.reset();
    EXPECT_EQ(destroyed, 1);
  }
  EXPECT_EQ(destroyed, 2);
}

}  // namespace
