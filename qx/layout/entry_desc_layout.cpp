/*
 * Builds an entry description's byte once, from its block format's framing row and its unit, then
 * answers every query by testing or shifting bits of that stored byte.
 */
#include "qx/layout/entry_desc_layout.h"

#include "qx/format/internal/block_framing.h"

namespace {

uint8_t DescriptionByte(BlockFmt blockFormat, UnitType unitType) {
  // A format with no row leaves 0 here, so with UnitBit the byte holds only the bit-unit flag.
  uint8_t byte = 0;
  if (const BlockFmtInfo* info = GetBlockFmtInfo(blockFormat)) {
    byte = static_cast<uint8_t>(static_cast<unsigned>(info->checkSumLayout) << qx::kDescCsShift);
    if (info->dimension == TwoDim) byte |= qx::kDescDimToFollowBit;
    if (info->sizeLength == qx::kWideSizeLength) byte |= qx::kDescTwoByteSizeBit;
  }
  if (unitType == UnitBit) byte |= qx::kDescBitUnitBit;
  return byte;
}

}  // namespace

CqxEntryDescLayout::CqxEntryDescLayout(BlockFmt blockFormat, UnitType unitType,
                                       uint16_t maxPossibleEntrySize)
    : m_descByte(DescriptionByte(blockFormat, unitType)),
      m_blockFormat(blockFormat),
      m_unitType(unitType),
      m_maxPossibleEntrySize(maxPossibleEntrySize) {}

int CqxEntryDescLayout::IsUnitByte() const {
  // Byte unit is the default: this gives 1 whenever the bit-unit flag is clear.
  return (m_descByte & qx::kDescBitUnitBit) == 0 ? 1 : 0;
}

// The static forms decode any description byte, such as one read from an image, not only this
// layout's.
uint8_t CqxEntryDescLayout::GetSizeLength(uint8_t byte) { return qx::SizeFieldLength(byte); }

uint8_t CqxEntryDescLayout::GetLength(uint8_t byte) { return qx::DescriptionLength(byte); }

CheckSumLayout CqxEntryDescLayout::GetCs() const {
  // Reads back the field that DescriptionByte shifted the checksum layout into.
  return static_cast<CheckSumLayout>((m_descByte >> qx::kDescCsShift) & qx::kDescCsMask);
}

int CqxEntryDescLayout::IsTotalCheckSum() const {
  return (m_descByte & qx::kDescTotalCsBit) != 0 ? 1 : 0;
}

int CqxEntryDescLayout::IsIndividualCheckSum() const {
  return (m_descByte & qx::kDescIndividualCsBit) != 0 ? 1 : 0;
}

uint8_t CqxEntryDescLayout::GetDimToFollow() const {
  return (m_descByte & qx::kDescDimToFollowBit) != 0 ? 1 : 0;
}
