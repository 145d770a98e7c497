/*
 * Builds block layouts from their format, unit and sizes. Each layout holds an outer entry
 * description and owns an entry layout. A two-dimensional layout also builds an inner description
 * for its lists. Its outer description then describes one whole list in bytes and the inner one
 * describes one item in the caller's unit. The list size is derived once by a static helper that
 * clamps to the wide size field's capacity, and the instance form derives it again from the inner
 * description.
 */
#include "qx/layout/block_layout.h"

#include <utility>

#include "qx/format/internal/block_framing.h"
#include "qx/format/internal/byte_count.h"

// A null entry layout is replaced by an empty one, so GetEntryLayout never returns null and the
// unique_ptr frees whichever one is held.
CqxBlockLayout::CqxBlockLayout(uint16_t absoluteBlockId, CqxEntryLayout* entryLayout,
                               BlockFmt blockFormat, UnitType unitType,
                               uint16_t maxPossibleEntrySize, std::string name,
                               uint32_t startAddress)
    : m_name(std::move(name)),
      m_startAddress(startAddress),
      m_blockFormat(blockFormat),
      m_absoluteBlockId(absoluteBlockId),
      m_entryDescLayout(blockFormat, unitType, maxPossibleEntrySize),
      m_entryLayout(entryLayout != nullptr ? entryLayout : new CqxEntryLayout) {}

CqxBlockLayout::~CqxBlockLayout() = default;

// The dimension is read from the description built from the format, not from which subclass was
// constructed.
BlockDim CqxBlockLayout::GetBlockDimension() const {
  return m_entryDescLayout.GetDimToFollow() != 0 ? TwoDim : OneDim;
}

CqxOneDimBlockLayout::CqxOneDimBlockLayout(uint16_t absoluteBlockId, CqxEntryLayout* entryLayout,
                                           BlockFmt blockFormat, UnitType unitType, int multiEntry,
                                           uint16_t maxPossibleEntrySize, std::string name,
                                           uint32_t startAddress)
    : CqxBlockLayout(absoluteBlockId, entryLayout, blockFormat, unitType, maxPossibleEntrySize,
                     std::move(name), startAddress),
      m_multiEntry(multiEntry) {}

CqxOneDimBlockLayout::~CqxOneDimBlockLayout() = default;

// The base is given UnitByte and a full list's byte size, while the inner description keeps the
// caller's unit and per-item size. For example, 12-bit items, UnitBit and 10 items give an outer
// size of 120 bits, which is 15 bytes.
CqxTwoDimBlockLayout::CqxTwoDimBlockLayout(uint16_t absoluteBlockId, CqxEntryLayout* entryLayout,
                                           BlockFmt blockFormat, UnitType unitType,
                                           int sameSizeComponentData, uint8_t maxNumberOfListItems,
                                           uint16_t maxPossibleEntrySize, std::string name,
                                           uint32_t startAddress)
    : CqxBlockLayout(absoluteBlockId, entryLayout, blockFormat, UnitByte,
                     GetMaxListSizeInBytes(maxPossibleEntrySize, unitType, maxNumberOfListItems),
                     std::move(name), startAddress),
      m_innerEntryDescLayout(GetBlockFmtInnerFormat(blockFormat), unitType, maxPossibleEntrySize),
      m_sameSizeComponentData(sameSizeComponentData),
      m_maxNumberOfListItems(maxNumberOfListItems) {}

CqxTwoDimBlockLayout::~CqxTwoDimBlockLayout() = default;

uint16_t CqxTwoDimBlockLayout::GetMaxListSizeInBytes() const {
  // The unit is rebuilt from the inner description, so the result repeats what the constructor
  // gave the outer description from the same three inputs.
  const UnitType innerUnit = m_innerEntryDescLayout.IsUnitByte() ? UnitByte : UnitBit;
  return GetMaxListSizeInBytes(m_innerEntryDescLayout.GetMaxPossibleEntrySize(), innerUnit,
                               m_maxNumberOfListItems);
}

uint16_t CqxTwoDimBlockLayout::GetMaxListSizeInBytes(uint16_t entrySize, UnitType unitType,
                                                     uint8_t items) {
  // The items of a list rounded up as a whole, as the block format lays it.
  const uint64_t size = qx::UnitsToBytes(uint64_t{entrySize} * items, unitType != UnitBit);
  // A list that large cannot be described by a size field; saturate rather
  // than wrap to a small or zero maximum.
  constexpr uint32_t kWidest = qx::SizeFieldCapacity(qx::kWideSizeLength);
  // The 64-bit product of a 16-bit size and an 8-bit count cannot overflow. For example, 1000-byte
  // items times 100 give 100,000 bytes, which is reported as the wide field's capacity rather than
  // 100,000 modulo 65,536.
  return static_cast<uint16_t>(size > kWidest ? kWidest : size);
}
