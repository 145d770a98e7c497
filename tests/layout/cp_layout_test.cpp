/*
 * Tests CqxCpLayout, the object that takes one read-only and one read-write region layout,
 * registers their blocks by id and owns the regions and the block spaces of its space map. Adding
 * a region copies its blocks into the layout's block map and raises the highest type control bit.
 * A refused region is reported through the RecordingHost and stays with the caller. Pack options
 * are looked up through the region that holds a block. The fixture builds its regions first and
 * adds them afterwards, and the destruction test counts what the layout frees.
 */
#include "qx/layout/cp_layout.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qx/image/block_id.h"
#include "qx/layout/blk_space.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/records/config_layout.h"
#include "tests/support/counted_block_layout.h"
#include "tests/support/exception_matchers.h"
#include "tests/support/recording_host.h"

namespace {

using qx_test::CountedBlockLayout;

// The version string comes back from GetCpLayoutStdVersion, and the last argument comes back as
// IsImageRWCs() == 1.
const CqxConfigLayout kConfig("03.00", 0, 0, 1);

CqxBlockLayout* Block(uint16_t id) {
  // The start address is 0, so the block is not at a fixed address and the region records no fixed
  // index for it.
  return new CqxOneDimBlockLayout(id, new CqxEntryLayout, OneDimNoCs1, UnitByte, 1, 4, "b", 0);
}

// Saves blocks in files: 1 for the read-only region, 0 for the read-write one.
CqxRegionLayout* ReadOnlyRegion(std::vector<uint16_t> ids) {
  // Covers addresses 0 to 0x1FF, so GetReadOnlyRegionMaxSize reports 0x200.
  auto* region = new CqxRegionLayout(0, 0x1FF, CqxLayoutOptions(1), 1);
  for (const uint16_t id : ids) region->AddBlockLayout(Block(id));
  return region;
}

CqxRegionLayout* ReadWriteRegion(std::vector<uint16_t> ids) {
  auto* region = new CqxRegionLayout(0x200, 0x7FFF, CqxLayoutOptions(0), 0);
  for (const uint16_t id : ids) region->AddBlockLayout(Block(id));
  return region;
}

TEST(CpLayoutTest, NewLayoutHoldsItsValuesAndNothingElse) {
  // A negative model index is kept as given, and 0x8000 also sizes the new space map.
  const CqxCpLayout layout(3, -2, 0x8000, kConfig, CpReadWriteAccess);
  EXPECT_EQ(layout.GetVersionIndex(), 3);
  EXPECT_EQ(layout.GetModelIndex(), -2);
  EXPECT_EQ(layout.GetMaxPossibleSize(), 0x8000u);
  EXPECT_EQ(layout.GetAccessRights(), CpReadWriteAccess);
  EXPECT_EQ(layout.GetCpLayoutStdVersion(), "03.00");
  // The layout holds its own config object, not the caller's address.
  ASSERT_NE(layout.GetCpConfigLayout(), &kConfig);  // a copy
  EXPECT_EQ(layout.GetCpConfigLayout()->IsImageRWCs(), 1);
  ASSERT_NE(layout.GetCpSpaceMap(), nullptr);
  EXPECT_EQ(layout.GetCpSpaceMap()->GetMaxPossibleSize(), 0x8000u);
  EXPECT_TRUE(layout.GetCpSpaceMap()->IsEmpty());
  EXPECT_EQ(layout.GetNumberOfBlocks(), 0);
  EXPECT_EQ(layout.GetMaxPossibleTypeCtrlBit(), 0);
  EXPECT_EQ(layout.GetReadOnlyRegionLayout(), nullptr);
  EXPECT_EQ(layout.GetReadWriteRegionLayout(), nullptr);
  EXPECT_EQ(layout.GetReadOnlyRegionMaxSize(), 0u);
  EXPECT_EQ(layout.GetBlockLayout(7), nullptr);
  EXPECT_EQ(layout.IsExist(CqxBlockID(7)), 0);
}

TEST(CpLayoutTest, AccessRightsMayCombineBothBits) {
  // The combined flags are stored unchanged and read back as 3.
  const CqxCpLayout layout(0, 0, 0x8000, kConfig,
                           static_cast<CpAccessRights>(CpReadOnlyAccess | CpReadWriteAccess));
  EXPECT_EQ(layout.GetAccessRights(), 3);
}

class BuiltLayoutTest : public ::testing::Test {
 protected:
  // Built in the documented order: regions filled first, then added.
  BuiltLayoutTest() : layout_(1, 2, 0x8000, kConfig, CpReadWriteAccess) {
    CqxRegionLayout* ro = ReadOnlyRegion({7});
    // Id 30 is added before 12, so the highest type control bit cannot just be the last id added.
    CqxRegionLayout* rw = ReadWriteRegion({30, 12});
    EXPECT_EQ(layout_.AddReadOnlyRegionLayout(ro), 1);
    EXPECT_EQ(layout_.AddReadWriteRegionLayout(rw), 1);
  }

  // Declared before layout_, so the host exists for the whole life of the layout and records any
  // message it reports.
  qx_test::RecordingHost host_;
  CqxCpLayout layout_;
};

TEST_F(BuiltLayoutTest, RegistersTheBlocksOfItsRegions) {
  EXPECT_EQ(layout_.GetNumberOfBlocks(), 3);
  EXPECT_EQ(layout_.GetBlocksLayoutMap()->GetCount(), 3u);
  // The highest registered id, 30, across both regions.
  EXPECT_EQ(layout_.GetMaxPossibleTypeCtrlBit(), 30);
  EXPECT_EQ(layout_.GetReadOnlyRegionMaxSize(), 0x200u);
  EXPECT_EQ(layout_.GetReadWriteRegionLayout()->GetAt(1), layout_.GetBlockLayout(12));
  // A two-part id resolves to the same entry as the absolute id 7.
  EXPECT_EQ(layout_.GetBlockLayout(CqxBlockID(0, 7)), layout_.GetReadOnlyRegionLayout()->GetAt(0));
  EXPECT_EQ(layout_.IsExist(CqxBlockID(3, 6)), 1);  // 30
  EXPECT_EQ(layout_.IsExist(CqxBlockID(13)), 0);
  EXPECT_EQ(layout_.GetBlockLayout(13), nullptr);
  EXPECT_EQ(layout_.IsBlockInReadOnlyRegion(7), 1);
  EXPECT_EQ(layout_.IsBlockInReadOnlyRegion(30), 0);
  EXPECT_TRUE(host_.messages.empty());
}

TEST_F(BuiltLayoutTest, InsertBlockReplacesAndRaisesTheTypeControlBit) {
  const std::unique_ptr<CqxBlockLayout> other(Block(30));
  // Replacing the layout of an id that is already registered leaves the count at 3.
  layout_.InsertBlock(30, other.get());
  EXPECT_EQ(layout_.GetBlockLayout(30), other.get());
  EXPECT_EQ(layout_.GetNumberOfBlocks(), 3);
  EXPECT_EQ(layout_.GetMaxPossibleTypeCtrlBit(), 30);

  const std::unique_ptr<CqxBlockLayout> late(Block(45));
  // A new, higher id raises both the count and the type control bit.
  layout_.InsertBlock(45, late.get());
  EXPECT_EQ(layout_.GetNumberOfBlocks(), 4);
  EXPECT_EQ(layout_.GetMaxPossibleTypeCtrlBit(), 45);
  layout_.InsertBlock(2, late.get());  // a lower id never lowers it
  EXPECT_EQ(layout_.GetMaxPossibleTypeCtrlBit(), 45);
  // A null layout still registers its id: the count rises to 5, yet the lookup returns null.
  layout_.InsertBlock(50, nullptr);
  EXPECT_EQ(layout_.GetBlockLayout(50), nullptr);
  EXPECT_EQ(layout_.GetNumberOfBlocks(), 5);
  // Inserted layouts are not added to a region.
  EXPECT_EQ(layout_.GetReadWriteRegionLayout()->GetSize(), 2u);
}

TEST_F(BuiltLayoutTest, PackOptionsComeFromTheBlocksRegion) {
  // The region holding id 7 was built with CqxLayoutOptions(1).
  EXPECT_EQ(layout_.GetPackOptions(CqxBlockID(7)).SaveBlockInFile(), 1);
  EXPECT_EQ(layout_.GetPackOptions(CqxBlockID(12)).SaveBlockInFile(), 0);
  // An id of no region gets the read-write region's options.
  EXPECT_EQ(layout_.GetPackOptions(CqxBlockID(99)).SaveBlockInFile(), 0);
}

TEST(CpLayoutTest, PackOptionsNeedARegion) {
  CqxCpLayout layout(0, 0, 0x8000, kConfig, CpReadWriteAccess);
  // With no region at all, the lookup throws.
  QX_EXPECT_MEV_THROW(layout.GetPackOptions(CqxBlockID(7)), "No pack option found");
  ASSERT_EQ(layout.AddReadOnlyRegionLayout(ReadOnlyRegion({7})), 1);
  EXPECT_EQ(layout.GetPackOptions(CqxBlockID(7)).SaveBlockInFile(), 1);
  // Id 8 is in no region, and with no read-write region there is nothing to fall back on, so it
  // throws.
  QX_EXPECT_MEV_THROW(layout.GetPackOptions(CqxBlockID(8)), "No pack option found");
}

TEST_F(BuiltLayoutTest, RefusedRegionsStayWithTheCaller) {
  // Each case pairs the add method called with the region's own read-only flag; a mismatch, or a
  // second region of a kind, is refused with its message.
  const struct {
    const char* message;
    bool readOnlyCall;
    int regionReadOnly;
  } cases[] = {
      {"RegionLayout is not read only", true, 0},
      {"Can not have multiple read-only regions", true, 1},
      {"RegionLayout is read only", false, 1},
      {"Can not have multiple read-write regions", false, 0},
  };
  const CqxRegionLayout* ro = layout_.GetReadOnlyRegionLayout();
  const CqxRegionLayout* rw = layout_.GetReadWriteRegionLayout();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    host_.messages.clear();
    int destroyed = 0;
    {
      // A stack region, so its own destructor, not the layout, must delete block 60.
      CqxRegionLayout region(0x100, 0x1FF, CqxLayoutOptions(0), c.regionReadOnly);
      region.AddBlockLayout(new CountedBlockLayout(60, &destroyed));
      const int result = c.readOnlyCall ? layout_.AddReadOnlyRegionLayout(&region)
                                        : layout_.AddReadWriteRegionLayout(&region);
      EXPECT_EQ(result, 0);
      EXPECT_EQ(host_.MessageTexts(), std::vector<std::string>{c.message});
      // Refusal messages carry an empty caption.
      EXPECT_EQ(host_.messages[0].caption, "");
    }
    EXPECT_EQ(destroyed, 1);  // by the caller's region, not by the layout
    // A refused region leaves the earlier regions, the block map and the type control bit exactly
    // as they were.
    EXPECT_EQ(layout_.GetReadOnlyRegionLayout(), ro);
    EXPECT_EQ(layout_.GetReadWriteRegionLayout(), rw);
    EXPECT_EQ(layout_.GetBlockLayout(60), nullptr);
    EXPECT_EQ(layout_.GetNumberOfBlocks(), 3);
    EXPECT_EQ(layout_.GetMaxPossibleTypeCtrlBit(), 30);
  }
}

TEST(CpLayoutTest, RefusedReadOnlyRegionOnAnEmptyLayoutRegistersNothing) {
  qx_test::RecordingHost host;
  CqxCpLayout layout(0, 0, 0x8000, kConfig, CpReadWriteAccess);
  const std::unique_ptr<CqxRegionLayout> region(ReadWriteRegion({7, 30}));
  EXPECT_EQ(layout.AddReadOnlyRegionLayout(region.get()), 0);
  // A null region returns 0 without adding a message: the host holds only the one text.
  EXPECT_EQ(layout.AddReadOnlyRegionLayout(nullptr), 0);
  EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"RegionLayout is not read only"});
  EXPECT_EQ(layout.GetNumberOfBlocks(), 0);
  EXPECT_EQ(layout.GetMaxPossibleTypeCtrlBit(), 0);
  EXPECT_EQ(layout.GetReadOnlyRegionLayout(), nullptr);
}

// Counts its destructions, to check that the layout destroys its regions.
class CountedRegion : public CqxRegionLayout {
 public:
  CountedRegion(int readOnly, int* destroyed)
      : CqxRegionLayout(0, 0xFF, CqxLayoutOptions(0), readOnly), destroyed_(destroyed) {}
  ~CountedRegion() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

// A block space that counts its destructions, used to check that the layout deletes the spaces it
// holds in its space map.
class CountedSpace : public CqxOneDimBlkSpace {
 public:
  explicit CountedSpace(int* destroyed) : CqxOneDimBlkSpace(nullptr, 0), destroyed_(destroyed) {}
  ~CountedSpace() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(CpLayoutTest, DestructionReleasesEverythingOwnedOnce) {
  int blocks = 0;
  int regions = 0;
  int spaces = 0;
  int inserted = 0;
  // Owned by the test and only inserted into the layout, so it is created outside the layout's
  // scope.
  auto* late = new CountedBlockLayout(90, &inserted);
  {
    CqxCpLayout layout(0, 0, 0x8000, kConfig, CpReadWriteAccess);
    auto* ro = new CountedRegion(1, &regions);
    ro->AddBlockLayout(new CountedBlockLayout(1, &blocks));
    auto* rw = new CountedRegion(0, &regions);
    rw->AddBlockLayout(new CountedBlockLayout(2, &blocks));
    rw->AddBlockLayout(new CountedBlockLayout(3, &blocks, 0x40));
    ASSERT_EQ(layout.AddReadOnlyRegionLayout(ro), 1);
    ASSERT_EQ(layout.AddReadWriteRegionLayout(rw), 1);
    // A block added to a region after the region was added, then registered
    // under a second id: destroyed once, by its region.
    const int index = rw->AddBlockLayout(new CountedBlockLayout(4, &blocks));
    // The same layout is registered under ids 4 and 5; a count of 4 rather than 5 shows the
    // aliases are not deleted a second time.
    layout.InsertBlock(4, rw->GetAt(index));
    layout.InsertBlock(5, rw->GetAt(index));
    layout.InsertBlock(90, late);
    // Spaces set in the layout's space map are deleted with the layout, one count each.
    layout.GetCpSpaceMap()->SetAt(2, new CountedSpace(&spaces));
    layout.GetCpSpaceMap()->SetAt(3, new CountedSpace(&spaces));
  }
  // Blocks 1 to 4, each deleted once by its region.
  EXPECT_EQ(blocks, 4);
  EXPECT_EQ(regions, 2);
  EXPECT_EQ(spaces, 2);
  EXPECT_EQ(inserted, 0);  // InsertBlock alone hands over nothing
  delete late;
  EXPECT_EQ(inserted, 1);
}

}  // namespace
