// Block layouts: one block type of the codeplug, with its absolute block id,
// name, format, unit, entry layout and, for a fixed-address block, the
// address at which it must start. A one-dimensional block holds one list of
// entries; a two-dimensional block holds several lists of items (entries of
// the same entry layout).
//
// Ownership: a block layout owns the entry layout handed to its constructor
// and the entry description layout(s) it creates; it belongs to the region
// layout it is added to. Block layouts are never copied, and two block
// layouts never share an entry layout.
#ifndef QX_LAYOUT_BLOCK_LAYOUT_H_
#define QX_LAYOUT_BLOCK_LAYOUT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "qx/layout/block_fmt.h"
#include "qx/layout/entry_desc_layout.h"
#include "qx/layout/entry_layout.h"

class CqxBlockLayout {
 public:
  // Takes ownership of entryLayout (a null one is replaced by an empty
  // entry layout) and creates the entry description layout from
  // (blockFormat, unitType, maxPossibleEntrySize).
  CqxBlockLayout(uint16_t absoluteBlockId, CqxEntryLayout* entryLayout, BlockFmt blockFormat,
                 UnitType unitType, uint16_t maxPossibleEntrySize, std::string name,
                 uint32_t startAddress);
  virtual ~CqxBlockLayout();
  CqxBlockLayout(const CqxBlockLayout&) = delete;
  CqxBlockLayout& operator=(const CqxBlockLayout&) = delete;

  virtual int IsMultiEntry() const = 0;
  // 1 when every component always holds the maximum number of items.
  virtual int SameSizeComponentData() const = 0;

  uint16_t GetAbsoluteBlockID() const { return m_absoluteBlockId; }
  std::string GetBlockName() const { return m_name; }
  BlockFmt GetBlockFormat() const { return m_blockFormat; }
  uint32_t GetStartAddress() const { return m_startAddress; }
  // 1 when the block must start exactly at its start address (non-zero).
  int IsFixedBlock() const { return m_startAddress > 0 ? 1 : 0; }
  // The (outer) entry description layout; never null.
  const CqxEntryDescLayout* GetEntryDescLayout() const { return &m_entryDescLayout; }
  // Never null.
  const CqxEntryLayout* GetEntryLayout() const { return m_entryLayout.get(); }
  // From the description byte's dimension bit alone: formats 0 to 7 give
  // OneDim, 8 to 27 TwoDim, whichever class was constructed.
  BlockDim GetBlockDimension() const;

 private:
  std::string m_name;
  uint32_t m_startAddress;
  BlockFmt m_blockFormat;
  uint16_t m_absoluteBlockId;
  CqxEntryDescLayout m_entryDescLayout;
  std::unique_ptr<CqxEntryLayout> m_entryLayout;
};

// One list of entries.
class CqxOneDimBlockLayout : public CqxBlockLayout {
 public:
  CqxOneDimBlockLayout(uint16_t absoluteBlockId, CqxEntryLayout* entryLayout, BlockFmt blockFormat,
                       UnitType unitType, int multiEntry, uint16_t maxPossibleEntrySize,
                       std::string name, uint32_t startAddress);
  ~CqxOneDimBlockLayout() override;

  // Non-zero when the block may hold more than one entry.
  int IsMultiEntry() const override { return m_multiEntry; }
  int SameSizeComponentData() const override { return 1; }

 private:
  int m_multiEntry;
};

// Several lists of items. The outer description always counts in bytes, and
// its max possible entry size is the size of one full list in bytes; the
// inner description counts in the block's own unit, and its max possible
// entry size is the size of one item. blockFormat must be one of 8 to 27.
class CqxTwoDimBlockLayout : public CqxBlockLayout {
 public:
  CqxTwoDimBlockLayout(uint16_t absoluteBlockId, CqxEntryLayout* entryLayout, BlockFmt blockFormat,
                       UnitType unitType, int sameSizeComponentData, uint8_t maxNumberOfListItems,
                       uint16_t maxPossibleEntrySize, std::string name, uint32_t startAddress);
  ~CqxTwoDimBlockLayout() override;

  int IsMultiEntry() const override { return 1; }
  int SameSizeComponentData() const override { return m_sameSizeComponentData; }

  const CqxEntryDescLayout* GetInnerEntryDescLayout() const { return &m_innerEntryDescLayout; }
  uint8_t GetMaxNumberOfListItems() const { return m_maxNumberOfListItems; }
  // The static form applied to the inner description's max possible entry
  // size and unit and to the max number of list items.
  uint16_t GetMaxListSizeInBytes() const;
  // Bytes of a list of items entries of entrySize units each: the product,
  // rounded up to whole bytes for UnitBit. A list that would exceed 65,535
  // bytes reports 65,535.
  static uint16_t GetMaxListSizeInBytes(uint16_t entrySize, UnitType unitType, uint8_t items);

 private:
  CqxEntryDescLayout m_innerEntryDescLayout;
  int m_sameSizeComponentData;
  uint8_t m_maxNumberOfListItems;
};

#endif  // QX_LAYOUT_BLOCK_LAYOUT_H_
