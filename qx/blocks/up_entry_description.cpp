/*
 * Reads an entry description's size field with the layout's size length. Only with validation does
 * it then compare the image's description byte with the layout, one property at a time, throwing
 * at the first mismatch.
 */
#include "qx/blocks/up_entry_description.h"

#include "qx/blocks/up_std_block.h"
#include "qx/format/internal/block_framing.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/layout/entry_desc_layout.h"
#include "qx/platform/format.h"

CqxUpEntryDescription::CqxUpEntryDescription(const CqxMevImage& image, uint32_t offset,
                                             const CqxEntryDescLayout* descLayout, int validate)
    : m_descLayout(descLayout) {
  uint8_t descByte = 0;
  // If the byte cannot be read, descByte stays 0.
  image.GetByte(offset, descByte);
  // The layout's size length, not the image's: a damaged byte read without
  // validation cannot move the size field.
  uint16_t sizeFieldValue = 0;
  // The size field starts right after the one description byte.
  image.GetBytes(offset + qx::kDescByteLength, sizeFieldValue, descLayout->GetSizeLength());
  SetSizeFieldValue(sizeFieldValue);
  // Without validation the description byte is never checked against the layout.
  if (validate == 0) return;

  const uint8_t imageSizeLength = CqxEntryDescLayout::GetSizeLength(descByte);
  const uint8_t layoutSizeLength = descLayout->GetSizeLength();
  // Only the two known length codes are compared; any other code the byte yields passes this check
  // and the next one.
  if (imageSizeLength == qx::kWideSizeLength && layoutSizeLength != qx::kWideSizeLength) {
    CqxMevException::Throw("Entry Desc size is not 2");
  }
  if (imageSizeLength == qx::kNarrowSizeLength && layoutSizeLength != qx::kNarrowSizeLength) {
    CqxMevException::Throw("Entry Desc size is not 1");
  }
  // The checksum layout is held in the bits above kDescCsShift, so shifting it down isolates it
  // for the comparison.
  if ((descByte >> qx::kDescCsShift) != static_cast<uint8_t>(descLayout->GetCs())) {
    CqxMevException::Throw("csLayout in image does not match with one in layout");
  }
  // The dimension is taken again from the image's dimension bit through GetBlockDim and mapped to
  // 1 for two-dimensional and 0 otherwise, to match GetDimToFollow.
  const uint8_t imageDimToFollow = CqxUpStdBlock::GetBlockDim(image, offset) == TwoDim ? 1 : 0;
  if (imageDimToFollow != descLayout->GetDimToFollow()) {
    CqxMevException::Throw("Dimension in image does not match with one in layout");
  }
  // A set bit-unit bit means the unit is bits, so the layout must then report IsUnitByte as 0.
  if (((descByte & qx::kDescBitUnitBit) != 0 ? 0 : 1) != descLayout->IsUnitByte()) {
    CqxMevException::Throw("Unit in image does not match with one in layout");
  }
  // Any set reserved bit throws, and the message shows the whole byte in hex.
  if ((descByte & qx::kDescReservedBits) != 0) {
    CqxMevException::Throw(qx::Format("Reserved bits of the entry description 0x%02x are set",
                                      static_cast<unsigned>(descByte)));
  }
}

CqxUpEntryDescription::~CqxUpEntryDescription() = default;
