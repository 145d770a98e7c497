// How the entries of a block, or the items of the lists of a two-dimensional
// block, are framed: block format, unit of sizes, largest entry size, and the
// entry-description byte that heads them in the image.
//
// The entry-description byte says which checksums the block has, whether an
// inner description follows (two-dimensional), the unit of sizes and the
// width of the size field after it; its bits are the image format's
// (qx/format/internal/block_framing.h). It depends only on block format and
// unit, never on the entry size. Block layouts create and own their entry
// description layouts.
#ifndef QX_LAYOUT_ENTRY_DESC_LAYOUT_H_
#define QX_LAYOUT_ENTRY_DESC_LAYOUT_H_

#include <cstdint>

#include "qx/layout/block_fmt.h"

class CqxEntryDescLayout {
 public:
  // The byte comes from the block format's row (0x00 for a format outside
  // 0..27), with bit 1 set when unitType is UnitBit.
  CqxEntryDescLayout(BlockFmt blockFormat, UnitType unitType, uint16_t maxPossibleEntrySize);
  CqxEntryDescLayout(const CqxEntryDescLayout&) = default;
  CqxEntryDescLayout& operator=(const CqxEntryDescLayout&) = default;
  ~CqxEntryDescLayout() = default;

  void FillByte(uint8_t& byte) const { byte = m_descByte; }
  int IsUnitByte() const;
  // Bytes of the size field that follows the description byte: 1 or 2.
  uint8_t GetSizeLength() const { return GetSizeLength(m_descByte); }
  static uint8_t GetSizeLength(uint8_t byte);
  // Bytes of the whole description in the image (byte and size field): 2 or 3.
  uint8_t GetLength() const { return GetLength(m_descByte); }
  static uint8_t GetLength(uint8_t byte);
  CheckSumLayout GetCs() const;
  int IsTotalCheckSum() const;
  int IsIndividualCheckSum() const;
  // 1 for the outer description of a two-dimensional block, else 0.
  uint8_t GetDimToFollow() const;
  // The size of one entry, in the unit of the description.
  uint16_t GetMaxPossibleEntrySize() const { return m_maxPossibleEntrySize; }
  // As given to the constructor.
  BlockFmt GetBlockFormat() const { return m_blockFormat; }
  UnitType GetUnitType() const { return m_unitType; }

 private:
  uint8_t m_descByte;
  BlockFmt m_blockFormat;
  UnitType m_unitType;
  uint16_t m_maxPossibleEntrySize;
};

#endif  // QX_LAYOUT_ENTRY_DESC_LAYOUT_H_
