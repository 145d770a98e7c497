/*
 * Decodes byte 0 of a configuration record, taken from a word or from an image, into vector size,
 * vector block kind, checksum flag and version number. It also checks that record against a
 * CqxConfigLayout. InitFromFirstByte sets the layout pointer to null, so every freshly decoded
 * record starts unverified; VerifyAndSet stores the pointer only when every field agrees.
 * WriteToImage goes the other way, packing a layout's word through Fill after checking that the
 * whole record fits in the image.
 */
#include "qx/records/cp_config_info.h"

#include "qx/format/internal/image_layout.h"
#include "qx/image/mev_image.h"
#include "qx/records/config_layout.h"

// Only the high byte carries data; the low byte of the record is not read.
CqxCpConfigInfo::CqxCpConfigInfo(uint16_t configWord) { InitFromFirstByte(configWord >> 8); }

CqxCpConfigInfo::CqxCpConfigInfo(const CqxMevImage& image, uint32_t offset) {
  uint8_t byte0 = 0;
  image.GetByte(offset, byte0);
  InitFromFirstByte(byte0);
}

void CqxCpConfigInfo::InitFromFirstByte(uint8_t byte0) {
  m_vectorSize = qx::VectorSizeOfConfigByte(byte0);
  m_fixedVectorBlk = (byte0 & qx::kConfigVariableVectorBlkBit) ? 0 : 1;
  m_imageRWCs = (byte0 & qx::kConfigImageRwCsBit) ? 1 : 0;
  // The version number is whatever lies above the shift, with no mask applied.
  m_versionNum = static_cast<uint8_t>(byte0 >> qx::kConfigVersionShift);
  m_configLayout = nullptr;
}

int CqxCpConfigInfo::VerifyAndSet(const CqxConfigLayout* configLayout) {
  if (configLayout == nullptr) return 0;
  if (configLayout->GetVectorSizeInBytes() != m_vectorSize) return 0;
  if (configLayout->IsFixedVectorBlk() != m_fixedVectorBlk) return 0;
  // A layout may state its checksum flag as any non-zero value; the image
  // holds one bit, so the two are compared as truth values.
  if ((configLayout->IsImageRWCs() != 0 ? 1 : 0) != m_imageRWCs) return 0;
  // An unknown version number decodes to the empty text, which must not
  // match a layout that happens to state no version.
  const std::string version = CqxConfigLayout::GetCpLayoutStdVersion(m_versionNum);
  if (version.empty()) return 0;
  if (version != configLayout->GetCpLayoutStdVersion()) return 0;
  // The pointer is stored only after every check passes, so a failed check leaves the record
  // unchanged.
  m_configLayout = configLayout;
  return 1;
}

uint8_t CqxCpConfigInfo::GetConfigInfoLength() const {
  return CqxConfigLayout::GetConfigInfoLength(GetCpStdVersion());
}

std::string CqxCpConfigInfo::GetCpStdVersion() const {
  return CqxConfigLayout::GetCpLayoutStdVersion(m_versionNum);
}

int CqxCpConfigInfo::CanStoreStdVersion(const std::string& version) {
  // GetVersionNum returns 0 for every text, so only the text that number 0 maps back to compares
  // equal.
  const std::string named =
      CqxConfigLayout::GetCpLayoutStdVersion(CqxConfigLayout::GetVersionNum(version));
  return !named.empty() && named == version ? 1 : 0;
}

int CqxCpConfigInfo::WriteToImage(CqxMevImage& image, uint32_t& offset,
                                  const CqxConfigLayout* configLayout) {
  if (configLayout == nullptr) return 0;
  const uint8_t length =
      CqxConfigLayout::GetConfigInfoLength(configLayout->GetCpLayoutStdVersion());
  // The sum is widened to 64 bits, so an offset near 2^32 cannot wrap: offset 0xFFFFFFFF plus 2
  // stays above any 32-bit image size and is refused.
  if (static_cast<uint64_t>(offset) + length > image.GetSize()) return 0;
  uint16_t configWord = 0;
  configLayout->Fill(configWord);
  image.SetAt(offset, configWord, static_cast<uint8_t>(sizeof configWord));
  // Advances by the record length, so the caller's next record starts right after this one.
  offset += length;
  return 1;
}
