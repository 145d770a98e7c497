#include "qx/records/config_layout.h"

#include <utility>

#include "qx/records/type_control_block.h"
#include "qx/records/vector_block.h"

namespace {

// The only version of the codeplug layout standard that the record can name.
constexpr char kStdVersion0[] = "03.00";

// Bits of byte 0 of the record.
constexpr uint8_t kFourByteVectorsBit = 0x01;
constexpr uint8_t kVariableVectorBlkBit = 0x02;
constexpr uint8_t kImageRWCsBit = 0x04;

}  // namespace

CqxConfigLayout::CqxConfigLayout() : m_fourByteVectors(0), m_variableVectorBlk(0), m_imageRWCs(0) {}

CqxConfigLayout::CqxConfigLayout(std::string cpLayoutStdVersion, int fourByteVectors,
                                 int variableVectorBlk, int imageRWCs)
    : m_cpLayoutStdVersion(std::move(cpLayoutStdVersion)),
      m_fourByteVectors(fourByteVectors),
      m_variableVectorBlk(variableVectorBlk),
      m_imageRWCs(imageRWCs) {}

std::string CqxConfigLayout::GetCpLayoutStdVersion(uint8_t versionNum) {
  return versionNum == 0 ? std::string(kStdVersion0) : std::string();
}

uint8_t CqxConfigLayout::GetVersionNum(std::string /*version*/) { return 0; }

uint8_t CqxConfigLayout::GetConfigInfoLength(std::string /*version*/) { return 2; }

void CqxConfigLayout::Fill(uint16_t& configWord) const {
  uint8_t byte0 = m_fourByteVectors ? kFourByteVectorsBit : 0;
  if (m_variableVectorBlk) byte0 |= kVariableVectorBlkBit;
  if (m_imageRWCs) byte0 |= kImageRWCsBit;
  byte0 |= static_cast<uint8_t>((GetVersionNum(m_cpLayoutStdVersion) & 0x0F) << 4);
  configWord = static_cast<uint16_t>(byte0 << 8);
}

uint32_t CqxConfigLayout::RwRegionMinimumSize() const {
  const uint32_t addressSlots = 3u * GetVectorSizeInBytes();
  return GetConfigInfoLength(m_cpLayoutStdVersion) + addressSlots +
         CqxTypeControlBlock::GetMinimumSizeOfTypeCtrlBlock() +
         static_cast<uint32_t>(CqxVectorBlock::GetMinimumSizeOfVectorBlock()) +
         (m_imageRWCs ? 1u : 0u);
}

int CqxConfigLayout::IsRwRegionSizeAtLeastMinRequired(uint32_t size) const {
  return size >= RwRegionMinimumSize() ? 1 : 0;
}
