/*
 * Turns the application's layout settings into the two-byte configuration word and into the
 * smallest allowed read-write region size. The constructor stores the flags as given, and each
 * later call treats any non-zero flag as set. Fill packs the flags and the version number into the
 * word's high byte. RwRegionMinimumSize adds the header length, which depends on the vector size
 * and record length, to the block minimums. Version text and version number map through static
 * helpers that know only one version.
 */
#include "qx/records/config_layout.h"

#include <utility>

#include "qx/format/internal/header_records.h"
#include "qx/format/internal/image_layout.h"

namespace {

// The only version of the codeplug layout standard that the record can name.
constexpr char kStdVersion0[] = "03.00";

}  // namespace

CqxConfigLayout::CqxConfigLayout() : m_fourByteVectors(0), m_variableVectorBlk(0), m_imageRWCs(0) {}

CqxConfigLayout::CqxConfigLayout(std::string cpLayoutStdVersion, int fourByteVectors,
                                 int variableVectorBlk, int imageRWCs)
    : m_cpLayoutStdVersion(std::move(cpLayoutStdVersion)),
      m_fourByteVectors(fourByteVectors),
      m_variableVectorBlk(variableVectorBlk),
      m_imageRWCs(imageRWCs) {}

std::string CqxConfigLayout::GetCpLayoutStdVersion(uint8_t versionNum) {
  // Only number 0 has a text; any other number yields "", which callers treat as an unknown
  // version.
  return versionNum == 0 ? std::string(kStdVersion0) : std::string();
}

// Every text maps to 0, even one that is not "03.00"; CqxCpConfigInfo::CanStoreStdVersion catches
// those by mapping the number back to text.
uint8_t CqxConfigLayout::GetVersionNum(std::string /*version*/) { return 0; }

uint8_t CqxConfigLayout::GetConfigInfoLength(std::string /*version*/) {
  return qx::kConfigInfoLength;
}

uint8_t CqxConfigLayout::GetVectorSizeInBytes() const {
  return m_fourByteVectors ? qx::kLongVectorSize : qx::kShortVectorSize;
}

void CqxConfigLayout::Fill(uint16_t& configWord) const {
  // Any non-zero flag sets its bit, because the flags are stored unreduced.
  uint8_t byte0 = m_fourByteVectors ? qx::kConfigFourByteVectorsBit : 0;
  if (m_variableVectorBlk) byte0 |= qx::kConfigVariableVectorBlkBit;
  if (m_imageRWCs) byte0 |= qx::kConfigImageRwCsBit;
  byte0 |= static_cast<uint8_t>((GetVersionNum(m_cpLayoutStdVersion) & qx::kConfigVersionMask)
                                << qx::kConfigVersionShift);
  // Byte 0 goes into the high half, so the word read big-endian puts it first and the low byte
  // stays zero.
  configWord = static_cast<uint16_t>(byte0 << 8);
}

uint32_t CqxConfigLayout::RwRegionMinimumSize() const {
  // The checksum byte counts only when the flag is non-zero.
  return qx::RwRegionHeader::Length(GetVectorSizeInBytes(),
                                    GetConfigInfoLength(m_cpLayoutStdVersion)) +
         qx::kTypeCtrlMinSize + qx::kVectorBlockMinSize +
         (m_imageRWCs ? qx::kRwChecksumLength : 0u);
}

int CqxConfigLayout::IsRwRegionSizeAtLeastMinRequired(uint32_t size) const {
  return size >= RwRegionMinimumSize() ? 1 : 0;
}
