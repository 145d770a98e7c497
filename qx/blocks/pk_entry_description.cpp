/*
 * Writes an entry description into the image: the layout's description byte, then the size field
 * carrying the value set at construction.
 */
#include "qx/blocks/pk_entry_description.h"

#include "qx/format/internal/block_framing.h"
#include "qx/image/mev_image.h"
#include "qx/layout/entry_desc_layout.h"

CqxPkEntryDescription::CqxPkEntryDescription(uint16_t sizeFieldValue) {
  SetSizeFieldValue(sizeFieldValue);
}

CqxPkEntryDescription::~CqxPkEntryDescription() = default;

int CqxPkEntryDescription::WriteToImage(CqxMevImage& image, uint32_t& offset,
                                        const CqxEntryDescLayout* descLayout) const {
  if (descLayout == nullptr) return 0;
  const uint16_t value = GetSizeFieldValue();
  // Checked before anything is written, so this failure leaves offset unchanged.
  if (value > descLayout->GetMaxPossibleEntrySize()) return 0;

  uint8_t descByte = 0;
  descLayout->FillByte(descByte);
  image.SetAt(offset, descByte);
  offset += qx::kDescByteLength;

  const uint8_t sizeLength = descLayout->GetSizeLength();
  if (value > GetSizeFieldCapacity(descLayout)) return 0;
  // Writes value across sizeLength bytes, e.g. 300 in a two-byte field as 0x01 0x2C.
  image.SetAt(offset, value, sizeLength);
  offset += sizeLength;
  return 1;
}

uint32_t CqxPkEntryDescription::GetSizeFieldCapacity(const CqxEntryDescLayout* descLayout) {
  if (descLayout == nullptr) return 0;
  return qx::SizeFieldCapacity(descLayout->GetSizeLength());
}
