// The space map: how many bytes each block of a database will take in the
// image, kept up to date while the user edits, without packing.
//
// A block space knows a block's fixed overhead (description, size fields,
// counts, total checksum: the non-component data) and how many entries
// (one-dimensional block) or lists and list items (two-dimensional block) it
// holds, and from that its size in bytes. The sizes follow the block image
// format; the per-entry and per-list sizes come from CqxStdBlock's size rules.
//
// Ownership: CqxCpSpace owns the block spaces stored in it and destroys them
// with itself; a codeplug layout owns its space map. A block space does not
// keep the block layout it was built from.
#ifndef QX_LAYOUT_BLK_SPACE_H_
#define QX_LAYOUT_BLK_SPACE_H_

#include <cstdint>
#include <vector>

#include "qx/layout/block_fmt.h"
#include "qx/platform/map.h"

class CqxOneDimBlockLayout;
class CqxTwoDimBlockLayout;

// The space of one block type. Abstract.
class CqxBlkSpace {
 public:
  // The kind of change reported; only two-dimensional block spaces look at it.
  enum SpaceUpdateReason : int32_t {
    SpaceInit = 0,
    SpaceAdd = 1,
    SpaceInsert = 2,
    SpaceDelete = 3,
    SpaceModify = 4,
  };

 private:
  // Recomputes the size in bytes from the counts.
  virtual void CalculateSize() = 0;

 public:
  virtual ~CqxBlkSpace();
  CqxBlkSpace(const CqxBlkSpace&) = delete;
  CqxBlkSpace& operator=(const CqxBlkSpace&) = delete;

  virtual BlockDim GetBlockDimension() const = 0;
  // The smallest amount by which the block can grow, in bytes.
  virtual uint32_t GetMinPossibleComponentDataSize() const = 0;
  // Stores number as the number of entries (or lists), recomputes the size and
  // returns 1. The reason is not looked at.
  virtual int SetNumOfComponentData(SpaceUpdateReason reason, uint8_t number);

  // The block's current size in the image; 0 for an empty block.
  uint32_t GetSizeInBytes() const { return m_sizeInBytes; }
  uint32_t GetNonComponentDataSize() const { return m_nonComponentDataSize; }
  // Does not recompute the size; the next change of counts does.
  void SetNonComponentDataSize(uint32_t size) { m_nonComponentDataSize = size; }
  // Entries of a one-dimensional block, lists of a two-dimensional one.
  uint8_t GetNumOfComponentData() const { return m_numOfComponentData; }

 protected:
  // The size in bytes starts at 0.
  CqxBlkSpace(uint32_t nonComponentDataSize, uint8_t numOfComponentData);

  void SetSizeInBytes(uint32_t size) { m_sizeInBytes = size; }
  void StoreNumOfComponentData(uint8_t number) { m_numOfComponentData = number; }

 private:
  uint32_t m_sizeInBytes;
  uint32_t m_nonComponentDataSize;
  uint8_t m_numOfComponentData;
};

// A one-dimensional block: one list of entries of one size.
class CqxOneDimBlkSpace : public CqxBlkSpace {
 public:
  // Takes the overhead, the size of one entry and multi entry from layout,
  // stores numberOfEntries and computes the size at once. A null layout gives
  // an overhead and entry size of 0 and a single-entry block.
  CqxOneDimBlkSpace(const CqxOneDimBlockLayout* layout, uint8_t numberOfEntries);
  ~CqxOneDimBlkSpace() override;

  BlockDim GetBlockDimension() const override { return OneDim; }
  // The size in bytes of one entry with its individual checksum.
  uint32_t GetMinPossibleComponentDataSize() const override {
    return m_minPossibleComponentDataSize;
  }
  // A multi-entry block applies the base rule. A single-entry block holds at
  // most one entry: number 1 is stored (size recomputed) and gives 1; any
  // other number changes nothing and gives 0.
  int SetNumOfComponentData(SpaceUpdateReason reason, uint8_t number) override;

  int IsMultiEntry() const { return m_multiEntry; }

 private:
  // 0 without entries, else entries x entry size + overhead.
  void CalculateSize() override;

  int m_multiEntry;
  uint32_t m_minPossibleComponentDataSize;
};

// A two-dimensional block: lists of items, all of one length (fixed items per
// list) or each of its own length with its own item count.
class CqxTwoDimBlkSpace : public CqxBlkSpace {
 public:
  // Takes the overhead and the list framing from layout and stores
  // numberOfLists, but holds no lists yet: the size stays 0 and the number
  // stays numberOfLists until the first SetNumberOfListItems. A null layout
  // gives sizes of 0.
  CqxTwoDimBlkSpace(const CqxTwoDimBlockLayout* layout, uint8_t numberOfLists);
  ~CqxTwoDimBlkSpace() override;

  BlockDim GetBlockDimension() const override { return TwoDim; }
  // One full list when all lists are of one length, else a list of one item.
  uint32_t GetMinPossibleComponentDataSize() const override {
    return m_minPossibleComponentDataSize;
  }
  // Counts of a two-dimensional block change list by list: shows a message
  // box pointing to SetNumberOfListItems, changes nothing and returns 0.
  int SetNumOfComponentData(SpaceUpdateReason reason, uint8_t number) override;

  // Applies one change to the lists (listNumber counts from 1):
  //   SpaceInit, SpaceAdd  when listNumber exceeds the number of lists, empty
  //                        lists are appended up to listNumber and the last
  //                        gets items; otherwise nothing
  //   SpaceInsert          a list of items is inserted before listNumber, or
  //                        appended when listNumber is one past the last
  //   SpaceDelete          list listNumber is removed; items is ignored
  //   SpaceModify          list listNumber gets items
  // A list number outside the reason's range (0, past the end, or an insert
  // into 255 lists) and any other reason leave the lists as they are. Then,
  // after every call, the number of lists is recounted (0 when no list has
  // items) and the size recomputed. Time: linear in the lists moved or
  // appended; the size is kept as a running total.
  void SetNumberOfListItems(SpaceUpdateReason reason, uint8_t listNumber, uint8_t items);

  // Items of each list, in list order.
  const std::vector<uint8_t>& GetListItemCounts() const { return m_listItemCounts; }
  // Items of every list when all lists are of one length, else 0.
  uint8_t GetFixedItemsPerList() const { return m_fixedItemsPerList; }

 private:
  void CalculateSize() override;
  // The bytes a list of items takes in the image when lists carry their own
  // item counts.
  uint32_t ListSlotSize(uint8_t items) const;
  // Keep the running totals in step with one list entering or leaving.
  void CountIn(uint8_t items);
  void CountOut(uint8_t items);

  uint8_t m_fixedItemsPerList;
  uint16_t m_itemSize;
  std::vector<uint8_t> m_listItemCounts;
  int m_itemsInBytes;
  int m_listCheckSum;
  uint32_t m_minPossibleComponentDataSize;
  // Over every list in m_listItemCounts: the sum of ListSlotSize, and how many
  // lists hold at least one item.
  uint64_t m_listsTotalSize;
  uint32_t m_listsWithItems;
};

// The space map: the block space of each block type, keyed by absolute block
// id. It owns the block spaces stored in it (see qx::OwningMap).
class CqxCpSpace : public qx::OwningMap<uint32_t, CqxBlkSpace> {
 public:
  explicit CqxCpSpace(uint32_t maxPossibleSize);
  ~CqxCpSpace() override;

  uint32_t GetMaxPossibleSize() const { return m_maxPossibleSize; }

  // Reports one change of counts of the block absBlkID. A block that is not
  // in the map shows "Update SpaceInfo failed for absBlkID %d" and changes
  // nothing. A one-dimensional block stores count as its number of entries
  // (base rule, whatever its multi entry); a two-dimensional one applies
  // SetNumberOfListItems(reason, listNumber, count). Counts and list numbers
  // are 8-bit: a value outside 0..255 changes nothing.
  void UpdateCpSpaceInfo(CqxBlkSpace::SpaceUpdateReason reason, uint16_t absBlkID, int count,
                         int listNumber);
  // Walks the map; it has no visible effect.
  void ShowSpaceInfo() const;

 private:
  uint32_t m_maxPossibleSize;
};

#endif  // QX_LAYOUT_BLK_SPACE_H_
