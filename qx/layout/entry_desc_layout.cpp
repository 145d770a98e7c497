#include "qx/layout/entry_desc_layout.h"

namespace {

constexpr uint8_t kTotalCsFlag = 0x80;
constexpr uint8_t kIndividualCsFlag = 0x40;
constexpr unsigned kCheckSumShift = 6;
constexpr uint8_t kDimToFollowFlag = 0x04;
constexpr uint8_t kBitUnitFlag = 0x02;
constexpr uint8_t kTwoByteSizeFlag = 0x01;

uint8_t DescriptionByte(BlockFmt blockFormat, UnitType unitType) {
  uint8_t byte = 0;
  if (const BlockFmtInfo* info = GetBlockFmtInfo(blockFormat)) {
    byte = static_cast<uint8_t>(static_cast<unsigned>(info->checkSumLayout) << kCheckSumShift);
    if (info->dimension == TwoDim) byte |= kDimToFollowFlag;
    if (info->sizeLength == 2) byte |= kTwoByteSizeFlag;
  }
  if (unitType == UnitBit) byte |= kBitUnitFlag;
  return byte;
}

}  // namespace

CqxEntryDescLayout::CqxEntryDescLayout(BlockFmt blockFormat, UnitType unitType,
                                       uint16_t maxPossibleEntrySize)
    : m_descByte(DescriptionByte(blockFormat, unitType)),
      m_blockFormat(blockFormat),
      m_unitType(unitType),
      m_maxPossibleEntrySize(maxPossibleEntrySize) {}

int CqxEntryDescLayout::IsUnitByte() const { return (m_descByte & kBitUnitFlag) == 0 ? 1 : 0; }

uint8_t CqxEntryDescLayout::GetSizeLength(uint8_t byte) {
  return (byte & kTwoByteSizeFlag) != 0 ? 2 : 1;
}

uint8_t CqxEntryDescLayout::GetLength(uint8_t byte) {
  return static_cast<uint8_t>(GetSizeLength(byte) + 1);
}

CheckSumLayout CqxEntryDescLayout::GetCs() const {
  return static_cast<CheckSumLayout>((m_descByte >> kCheckSumShift) & 3u);
}

int CqxEntryDescLayout::IsTotalCheckSum() const { return (m_descByte & kTotalCsFlag) != 0 ? 1 : 0; }

int CqxEntryDescLayout::IsIndividualCheckSum() const {
  return (m_descByte & kIndividualCsFlag) != 0 ? 1 : 0;
}

uint8_t CqxEntryDescLayout::GetDimToFollow() const {
  return (m_descByte & kDimToFollowFlag) != 0 ? 1 : 0;
}
