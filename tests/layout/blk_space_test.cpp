/*
 * Tests the block spaces, which work out how many bytes a block takes from its entry count
 * (one-dimensional) or from the item count of each list (two-dimensional), plus a per-format
 * overhead. A size is recomputed only when a count changes, and a block with nothing in it takes 0
 * bytes. CqxCpSpace maps block IDs to the spaces it owns and sends UpdateCpSpaceInfo calls to the
 * space for an ID. The recording host captures the messages the spaces post when a call is
 * refused.
 */
#include "qx/layout/blk_space.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "qx/layout/block_layout.h"
#include "tests/support/recording_host.h"

namespace {

using Lists = std::vector<uint8_t>;
using Reason = CqxBlkSpace::SpaceUpdateReason;

// One byte description, one size byte, one count byte, total checksum: 4
// bytes of overhead; entries of 11 bytes.
CqxOneDimBlockLayout EntriesLayout(int multiEntry) {
  // Block 5 with 11-byte entries. The multiEntry argument decides whether more than one entry is
  // accepted.
  return CqxOneDimBlockLayout(5, new CqxEntryLayout, OneDimTotalCs1, UnitByte, multiEntry, 11,
                              "Entries", 0);
}

// Lists of their own lengths, items of 4 bytes, a checksum after each list:
// a list of k items takes 4k + 1 (count) + 1 (checksum) bytes.
CqxTwoDimBlockLayout VariableListsLayout() {
  // Block 40, at most 16 items per list. The zero argument means the lists are not a fixed length,
  // so each list also carries its own count byte.
  return CqxTwoDimBlockLayout(40, new CqxEntryLayout, TwoDimIndivCs1x1, UnitByte, 0, 16, 4, "Lists",
                              0);
}

// The expected size for given lists: 4k+2 bytes for a list of k items, plus the overhead. The
// result is 0 when no list has an item, even if empty lists exist.
uint32_t VariableSize(const CqxBlkSpace& space, const Lists& lists) {
  uint32_t sum = 0;
  bool anyItems = false;
  for (const uint8_t k : lists) {
    sum += 4u * k + 2;
    anyItems = anyItems || k != 0;
  }
  return anyItems ? sum + space.GetNonComponentDataSize() : 0;
}

// Brings a fresh variable-list space to the given lists through SpaceAdd.
void Fill(CqxTwoDimBlkSpace& space, const Lists& lists) {
  // List numbers start at 1, so entry i of lists becomes list i+1.
  for (size_t i = 0; i < lists.size(); ++i) {
    space.SetNumberOfListItems(CqxBlkSpace::SpaceAdd, static_cast<uint8_t>(i + 1), lists[i]);
  }
  ASSERT_EQ(space.GetListItemCounts(), lists);
}

TEST(OneDimBlkSpaceTest, SizeIsEntriesTimesEntrySizePlusOverhead) {
  const CqxOneDimBlockLayout layout = EntriesLayout(1);
  CqxOneDimBlkSpace space(&layout, 2);
  EXPECT_EQ(space.GetNonComponentDataSize(), 4u);
  EXPECT_EQ(space.GetMinPossibleComponentDataSize(), 11u);
  EXPECT_EQ(space.GetBlockDimension(), OneDim);
  // Two 11-byte entries plus 4 bytes of overhead make 26.
  EXPECT_EQ(space.GetSizeInBytes(), 26u);  // computed by the constructor

  // Three entries give 33 + 4 = 37; an empty block gives 0, not the overhead alone.
  EXPECT_EQ(space.SetNumOfComponentData(CqxBlkSpace::SpaceModify, 3), 1);
  EXPECT_EQ(space.GetSizeInBytes(), 37u);
  EXPECT_EQ(space.SetNumOfComponentData(CqxBlkSpace::SpaceDelete, 0), 1);
  EXPECT_EQ(space.GetSizeInBytes(), 0u);

  // A new overhead shows only with the next change of counts.
  space.SetNonComponentDataSize(10);
  EXPECT_EQ(space.GetSizeInBytes(), 0u);
  space.SetNumOfComponentData(CqxBlkSpace::SpaceAdd, 1);
  // The next count change picks up the new overhead: 11 + 10 = 21.
  EXPECT_EQ(space.GetSizeInBytes(), 21u);
}

TEST(OneDimBlkSpaceTest, EntriesInBitsAndIndividualChecksums) {
  // 12-bit entries take 2 bytes each, plus a checksum byte.
  const CqxOneDimBlockLayout layout(6, new CqxEntryLayout, OneDimIndivCs2, UnitBit, 1, 12, "b", 0);
  const CqxOneDimBlkSpace space(&layout, 4);
  // A 12-bit entry rounds up to 2 bytes, and its checksum adds one more, for 3.
  EXPECT_EQ(space.GetMinPossibleComponentDataSize(), 3u);
  EXPECT_EQ(space.GetSizeInBytes(), 4 * 3u + space.GetNonComponentDataSize());
}

TEST(OneDimBlkSpaceTest, SingleEntryBlockHoldsAtMostOneEntry) {
  const CqxOneDimBlockLayout layout = EntriesLayout(0);
  CqxOneDimBlkSpace space(&layout, 0);
  // A single-entry block refuses a count of 2 and returns 0, with count and size unchanged.
  EXPECT_EQ(space.SetNumOfComponentData(CqxBlkSpace::SpaceAdd, 2), 0);
  EXPECT_EQ(space.GetNumOfComponentData(), 0);
  EXPECT_EQ(space.GetSizeInBytes(), 0u);
  // Accepted, so the entry is counted.
  EXPECT_EQ(space.SetNumOfComponentData(CqxBlkSpace::SpaceAdd, 1), 1);
  EXPECT_EQ(space.GetNumOfComponentData(), 1);
  // One entry gives 11 + 4 = 15.
  EXPECT_EQ(space.GetSizeInBytes(), 15u);
  // Nor can a single-entry block be emptied this way: the count stays at 1.
  EXPECT_EQ(space.SetNumOfComponentData(CqxBlkSpace::SpaceDelete, 0), 0);
  EXPECT_EQ(space.GetNumOfComponentData(), 1);
}

TEST(TwoDimBlkSpaceTest, ConstructionHoldsNoListsAndNoSize) {
  const CqxTwoDimBlockLayout layout = VariableListsLayout();
  const CqxTwoDimBlkSpace space(&layout, 2);
  EXPECT_EQ(space.GetBlockDimension(), TwoDim);
  // The constructor's count is reported as given, but no lists exist yet, so the size stays 0.
  EXPECT_EQ(space.GetNumOfComponentData(), 2);
  EXPECT_EQ(space.GetSizeInBytes(), 0u);
  EXPECT_TRUE(space.GetListItemCounts().empty());
  // The smallest list is one 4-byte item with its count and checksum bytes: 6.
  EXPECT_EQ(space.GetMinPossibleComponentDataSize(), 6u);  // one item, count, checksum
}

TEST(TwoDimBlkSpaceTest, AddCreatesEmptyListsUpToTheListNumber) {
  const CqxTwoDimBlockLayout layout = VariableListsLayout();
  CqxTwoDimBlkSpace space(&layout, 0);
  space.SetNumberOfListItems(CqxBlkSpace::SpaceAdd, 3, 2);
  // Lists 1 and 2 are created empty to fill the gap, 2 bytes each, and list 3 takes 8 + 2.
  EXPECT_EQ(space.GetListItemCounts(), (Lists{0, 0, 2}));
  EXPECT_EQ(space.GetNumOfComponentData(), 3);
  EXPECT_EQ(space.GetSizeInBytes(), space.GetNonComponentDataSize() + 2 + 2 + 10);
}

TEST(TwoDimBlkSpaceTest, UpdateReasonsOnVariableLists) {
  const struct {
    const char* name;
    Lists before;
    int reason;
    uint8_t listNumber;
    uint8_t items;
    Lists after;
  } cases[] = {
      {"insert in the middle", {1, 3}, CqxBlkSpace::SpaceInsert, 2, 5, {1, 5, 3}},
      {"insert appends one past the end", {1, 3}, CqxBlkSpace::SpaceInsert, 3, 5, {1, 3, 5}},
      {"insert at the front", {1, 3}, CqxBlkSpace::SpaceInsert, 1, 0, {0, 1, 3}},
      {"insert into no lists", {}, CqxBlkSpace::SpaceInsert, 1, 7, {7}},
      {"insert at 0 is refused", {1, 3}, CqxBlkSpace::SpaceInsert, 0, 5, {1, 3}},
      {"insert two past the end is refused", {1, 3}, CqxBlkSpace::SpaceInsert, 4, 5, {1, 3}},
      {"delete the first", {1, 3}, CqxBlkSpace::SpaceDelete, 1, 9, {3}},
      {"delete the last", {1, 3}, CqxBlkSpace::SpaceDelete, 2, 0, {1}},
      {"delete past the end", {1, 3}, CqxBlkSpace::SpaceDelete, 3, 0, {1, 3}},
      {"delete 0", {1, 3}, CqxBlkSpace::SpaceDelete, 0, 0, {1, 3}},
      {"modify", {1, 3}, CqxBlkSpace::SpaceModify, 2, 255, {1, 255}},
      {"modify to empty", {1, 3}, CqxBlkSpace::SpaceModify, 1, 0, {0, 3}},
      {"modify past the end", {1, 3}, CqxBlkSpace::SpaceModify, 3, 4, {1, 3}},
      {"modify 0", {1, 3}, CqxBlkSpace::SpaceModify, 0, 4, {1, 3}},
      {"add a list past the end", {1, 3}, CqxBlkSpace::SpaceAdd, 4, 2, {1, 3, 0, 2}},
      {"add an existing list", {1, 3}, CqxBlkSpace::SpaceAdd, 2, 9, {1, 3}},
      {"init as add", {1, 3}, CqxBlkSpace::SpaceInit, 3, 6, {1, 3, 6}},
      {"init an existing list", {1, 3}, CqxBlkSpace::SpaceInit, 1, 6, {1, 3}},
      {"unknown reason", {1, 3}, 5, 1, 6, {1, 3}},
  };
  const CqxTwoDimBlockLayout layout = VariableListsLayout();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CqxTwoDimBlkSpace space(&layout, 0);
    Fill(space, c.before);
    space.SetNumberOfListItems(static_cast<Reason>(c.reason), c.listNumber, c.items);
    EXPECT_EQ(space.GetListItemCounts(), c.after);
    // The component count is the number of lists, or 0 when every list is empty.
    const bool anyItems = std::accumulate(c.after.begin(), c.after.end(), 0) != 0;
    EXPECT_EQ(space.GetNumOfComponentData(), anyItems ? c.after.size() : 0u);
    EXPECT_EQ(space.GetSizeInBytes(), VariableSize(space, c.after));
  }
}

TEST(TwoDimBlkSpaceTest, EmptyingTheListsGivesSizeZero) {
  const CqxTwoDimBlockLayout layout = VariableListsLayout();
  CqxTwoDimBlkSpace space(&layout, 0);
  Fill(space, {4});
  // Deleting the only list leaves no lists at all.
  space.SetNumberOfListItems(CqxBlkSpace::SpaceDelete, 1, 0);
  EXPECT_TRUE(space.GetListItemCounts().empty());
  EXPECT_EQ(space.GetNumOfComponentData(), 0);
  EXPECT_EQ(space.GetSizeInBytes(), 0u);

  Fill(space, {2, 5});
  space.SetNumberOfListItems(CqxBlkSpace::SpaceModify, 1, 0);
  space.SetNumberOfListItems(CqxBlkSpace::SpaceModify, 2, 0);
  // Lists emptied by modify stay as lists, but the block's size and count still fall to 0.
  EXPECT_EQ(space.GetListItemCounts(), (Lists{0, 0}));
  EXPECT_EQ(space.GetNumOfComponentData(), 0);
  EXPECT_EQ(space.GetSizeInBytes(), 0u);
  // An item again brings every list, empty ones included, back into the size.
  space.SetNumberOfListItems(CqxBlkSpace::SpaceModify, 2, 1);
  // The empty list 1 costs its count and checksum (2), and list 2 with one item costs 6.
  EXPECT_EQ(space.GetSizeInBytes(), space.GetNonComponentDataSize() + 2 + 6);
}

TEST(TwoDimBlkSpaceTest, SameSizeListsCountFullLists) {
  // Three items of 4 bytes per list, a checksum per list, no item counts.
  const CqxTwoDimBlockLayout layout(41, new CqxEntryLayout, TwoDimIndivCs1x1, UnitByte, 1, 3, 4,
                                    "Fixed", 0);
  CqxTwoDimBlkSpace space(&layout, 0);
  EXPECT_EQ(space.GetFixedItemsPerList(), 3);
  EXPECT_EQ(space.GetMinPossibleComponentDataSize(), 13u);
  // Every list is sized as full whatever its item count, so two lists cost 2 × 13.
  space.SetNumberOfListItems(CqxBlkSpace::SpaceAdd, 2, 1);
  EXPECT_EQ(space.GetSizeInBytes(), space.GetNonComponentDataSize() + 2 * 13);
  space.SetNumberOfListItems(CqxBlkSpace::SpaceModify, 2, 0);
  // Emptiness still follows the item counts: with both lists at 0 items the size falls to 0.
  EXPECT_EQ(space.GetSizeInBytes(), 0u);
}

TEST(TwoDimBlkSpaceTest, ItemsCountInTheBlocksUnit) {
  // 5-bit items: a list of 3 takes 2 bytes, plus its own count.
  const CqxTwoDimBlockLayout layout(42, new CqxEntryLayout, TwoDimNoCs1x1, UnitBit, 0, 8, 5, "Bits",
                                    0);
  CqxTwoDimBlkSpace space(&layout, 0);
  // One 5-bit item rounds up to 1 byte, and the list's count byte adds 1.
  EXPECT_EQ(space.GetMinPossibleComponentDataSize(), 2u);  // 1 byte of bits + count
  space.SetNumberOfListItems(CqxBlkSpace::SpaceAdd, 1, 3);
  // Three 5-bit items take 15 bits, which is 2 bytes, plus the count byte: 3.
  EXPECT_EQ(space.GetSizeInBytes(), space.GetNonComponentDataSize() + 3);
}

TEST(TwoDimBlkSpaceTest, NeverHoldsMoreThan255Lists) {
  const CqxTwoDimBlockLayout layout = VariableListsLayout();
  CqxTwoDimBlkSpace space(&layout, 0);
  // Adding list 255 creates 254 empty lists in front of it.
  space.SetNumberOfListItems(CqxBlkSpace::SpaceAdd, 255, 1);
  // Any insert would make a 256th list, so both inserts are refused.
  space.SetNumberOfListItems(CqxBlkSpace::SpaceInsert, 255, 1);
  space.SetNumberOfListItems(CqxBlkSpace::SpaceInsert, 1, 1);
  EXPECT_EQ(space.GetListItemCounts().size(), 255u);
  EXPECT_EQ(space.GetNumOfComponentData(), 255);
  // 254 empty lists at 2 bytes each, plus list 255 with one item at 6.
  EXPECT_EQ(space.GetSizeInBytes(), space.GetNonComponentDataSize() + 254 * 2 + 6);
}

TEST(TwoDimBlkSpaceTest, CountUpdateIsRefusedWithAMessage) {
  qx_test::RecordingHost host;
  const CqxTwoDimBlockLayout layout = VariableListsLayout();
  CqxTwoDimBlkSpace space(&layout, 0);
  Fill(space, {2});
  const uint32_t size = space.GetSizeInBytes();
  // Called through the base class, the one-dimensional count setter is refused on a
  // two-dimensional space.
  CqxBlkSpace& base = space;
  EXPECT_EQ(base.SetNumOfComponentData(CqxBlkSpace::SpaceAdd, 5), 0);
  EXPECT_EQ(host.MessageTexts(),
            std::vector<std::string>{
                "Use SetNumberOfListItems for a two dim block instead of SetNumOfComponentData"});
  // The message goes out with an empty caption.
  EXPECT_EQ(host.messages[0].caption, "");
  EXPECT_EQ(space.GetNumOfComponentData(), 1);
  EXPECT_EQ(space.GetSizeInBytes(), size);
}

// Counts its destructions, to check that the space map owns its spaces.
class CountedBlkSpace : public CqxOneDimBlkSpace {
 public:
  // No layout and no entries: only the destructor matters here.
  explicit CountedBlkSpace(int* destroyed) : CqxOneDimBlkSpace(nullptr, 0), destroyed_(destroyed) {}
  ~CountedBlkSpace() override { ++*destroyed_; }

 private:
  // Counter shared with the test, bumped once for each destruction.
  int* destroyed_;
};

TEST(CpSpaceTest, OwnsItsBlockSpaces) {
  int destroyed = 0;
  {
    CqxCpSpace map(0x8000);
    EXPECT_EQ(map.GetMaxPossibleSize(), 0x8000u);
    auto* first = new CountedBlkSpace(&destroyed);
    // SetAt takes ownership of the space it is given.
    map.SetAt(3, first);
    // Setting the pointer already stored must not destroy it, or the map would keep a dangling
    // pointer.
    map.SetAt(3, first);  // the same space again: kept
    EXPECT_EQ(destroyed, 0);
    map.SetAt(3, new CountedBlkSpace(&destroyed));  // replaces and destroys the first
    EXPECT_EQ(destroyed, 1);
    map.SetAt(4, new CountedBlkSpace(&destroyed));
    map.SetAt(5, new CountedBlkSpace(&destroyed));
    // RemoveKey destroys the space and returns false for a key that is no longer present.
    EXPECT_TRUE(map.RemoveKey(5));
    EXPECT_FALSE(map.RemoveKey(5));
    EXPECT_EQ(destroyed, 2);
    // Setting null removes the entry and destroys its space, so 4 goes and only 3 is left.
    map.SetAt(4, nullptr);  // removes
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(map.GetCount(), 1u);
    // Run only to check it works on spaces that have a null layout.
    map.ShowSpaceInfo();
  }
  // Spaces still in the map are destroyed together with it.
  EXPECT_EQ(destroyed, 4);
}

TEST(CpSpaceTest, UpdateReachesTheBlockSpaceOfTheId) {
  qx_test::RecordingHost host;
  const CqxOneDimBlockLayout single = EntriesLayout(0);
  const CqxTwoDimBlockLayout lists = VariableListsLayout();
  CqxCpSpace map(0x8000);
  map.SetAt(5, new CqxOneDimBlkSpace(&single, 0));
  map.SetAt(40, new CqxTwoDimBlkSpace(&lists, 0));
  CqxBlkSpace* oneDim = nullptr;
  CqxBlkSpace* twoDim = nullptr;
  ASSERT_TRUE(map.Lookup(5, oneDim));
  ASSERT_TRUE(map.Lookup(40, twoDim));

  // The update path stores a count even for a single-entry block.
  map.UpdateCpSpaceInfo(CqxBlkSpace::SpaceModify, 5, 3, 0);
  EXPECT_EQ(oneDim->GetNumOfComponentData(), 3);
  // 3 × 11 + 4 = 37; the single-entry limit of SetNumOfComponentData does not apply on this path.
  EXPECT_EQ(oneDim->GetSizeInBytes(), 37u);

  // count is the items, listNumber the list.
  map.UpdateCpSpaceInfo(CqxBlkSpace::SpaceAdd, 40, 7, 2);
  EXPECT_EQ(static_cast<CqxTwoDimBlkSpace*>(twoDim)->GetListItemCounts(), (Lists{0, 7}));

  // Values that do not fit 8 bits are not cut down to a list or count that
  // does: nothing changes.
  map.UpdateCpSpaceInfo(CqxBlkSpace::SpaceModify, 40, 1, 257);
  map.UpdateCpSpaceInfo(CqxBlkSpace::SpaceModify, 40, 256, 2);
  // -1 counts as out of range too, not as 255 items.
  map.UpdateCpSpaceInfo(CqxBlkSpace::SpaceModify, 40, -1, 2);
  map.UpdateCpSpaceInfo(CqxBlkSpace::SpaceModify, 5, 256, 0);
  EXPECT_EQ(static_cast<CqxTwoDimBlkSpace*>(twoDim)->GetListItemCounts(), (Lists{0, 7}));
  EXPECT_EQ(oneDim->GetNumOfComponentData(), 3);
  // These out-of-range calls are refused without any message.
  EXPECT_TRUE(host.messages.empty());

  // An ID with no space posts a message and adds no space to the map.
  map.UpdateCpSpaceInfo(CqxBlkSpace::SpaceAdd, 17, 1, 1);
  EXPECT_EQ(host.MessageTexts(),
            std::vector<std::string>{"Update SpaceInfo failed for absBlkID 17"});
  EXPECT_EQ(map.GetCount(), 2u);
}

}  // namespace
