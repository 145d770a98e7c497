#include "qx/blocks/pk_entry_description.h"

#include "qx/image/mev_image.h"
#include "qx/layout/entry_desc_layout.h"

namespace {

constexpr uint16_t kMaxOneByteSize = 0xFF;

}  // namespace

CqxPkEntryDescription::CqxPkEntryDescription(uint16_t sizeFieldValue) {
  SetSizeFieldValue(sizeFieldValue);
}

CqxPkEntryDescription::~CqxPkEntryDescription() = default;

int CqxPkEntryDescription::WriteToImage(CqxMevImage& image, uint32_t& offset,
                                        const CqxEntryDescLayout* descLayout) const {
  if (descLayout == nullptr) return 0;
  const uint16_t value = GetSizeFieldValue();
  if (value > descLayout->GetMaxPossibleEntrySize()) return 0;

  uint8_t descByte = 0;
  descLayout->FillByte(descByte);
  image.SetAt(offset, descByte);
  offset += 1;

  const uint8_t sizeLength = descLayout->GetSizeLength();
  if (sizeLength == 1 && value > kMaxOneByteSize) return 0;
  image.SetAt(offset, value, sizeLength);
  offset += sizeLength;
  return 1;
}
