/*
 * Implements the header write and the helpers that size and close the components of every packed
 * block. WriteToImage puts down the description and the count byte; subclasses then add their
 * components after it. GetNumBitsToWrite and GetSizingEntrySize give the spacing and size of one
 * entry. AfterWriteComponentData, ClearPadding and WriteChecksumToImage finish each component, and
 * those taking offset by reference move it in place.
 */
#include "qx/blocks/pk_std_block.h"

#include <algorithm>
#include <utility>

#include "qx/format/internal/block_framing.h"
#include "qx/image/layout_options.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/entry_desc_layout.h"
#include "qx/layout/entry_layout.h"

CqxPkStdBlock::CqxPkStdBlock(const CqxBlockID& blockID, CqxPkEntryDescription* entryDescription,
                             std::string blockName)
    : CqxStdBlock(blockID), m_name(std::move(blockName)), m_entryDescription(entryDescription) {}

CqxPkStdBlock::~CqxPkStdBlock() = default;

int CqxPkStdBlock::WriteToImage(CqxMevImage& image, uint32_t& offset, const CqxLayoutOptions&,
                                const CqxBlockLayout* layout) const {
  // A null layout or description writes nothing and returns 0, with offset unchanged.
  if (layout == nullptr || m_entryDescription == nullptr) return 0;
  // When the description cannot be written, the count byte is skipped and 0 is returned.
  if (m_entryDescription->WriteToImage(image, offset, layout->GetEntryDescLayout()) == 0) return 0;
  // The count goes in the one byte after the size field; GetComponentQuantity is a uint8_t, so it
  // always fits.
  image.SetAt(offset, GetComponentQuantity());
  offset += qx::kCountByteLength;
  return 1;
}

uint32_t CqxPkStdBlock::GetNumBitsToWrite(const CqxEntryLayout* entryLayout,
                                          const CqxEntryDescLayout* descLayout,
                                          const CqxLayoutOptions& options) const {
  // A compact layout spaces an entry by the bits its fields cover; without an entry layout it
  // falls back to the max possible entry size.
  if (options.IsCompactLayout() && entryLayout != nullptr) {
    return entryLayout->GetTotalFieldsSizeInBits();
  }
  if (descLayout == nullptr) return 0;
  const uint32_t size = descLayout->GetMaxPossibleEntrySize();
  // Example: a max size of 3 gives 24 bits in byte unit and 3 bits otherwise.
  return descLayout->IsUnitByte() ? size * 8 : size;
}

void CqxPkStdBlock::AfterWriteComponentData(CqxMevImage& image, uint32_t componentStart,
                                            uint32_t& offset, uint8_t& msb,
                                            int individualCheckSum) const {
  // msb 7 means the next bit starts a fresh byte. Any other msb means the last byte is partly
  // used, so offset steps past it: data ending with msb 4 in byte 10 moves offset to 11.
  if (msb != 7) {
    offset += 1;
    msb = 7;
  }
  if (individualCheckSum != 0) {
    // The checksum covers offset - componentStart bytes, padding included, and lands at the new
    // offset.
    WriteChecksumToImage(image, componentStart, offset - componentStart, offset);
  }
}

void CqxPkStdBlock::ClearPadding(CqxMevImage& image, uint32_t offset, uint8_t msb) {
  // Writes msb + 1 zero bits from msb on, the rest of the byte: msb 2 clears bits 2, 1 and 0.
  if (msb != 7) image.SetBits(offset, msb, uint32_t{msb} + 1, 0);
}

void CqxPkStdBlock::WriteChecksumToImage(CqxMevImage& image, uint32_t start, uint32_t length,
                                         uint32_t& offset) const {
  uint8_t checksum = 0;
  image.GetChecksum(start, length, checksum);
  image.SetAt(offset, checksum);
  offset += qx::kChecksumLength;
}

uint16_t CqxPkStdBlock::GetSizingEntrySize(const CqxPkEntryDescription* description,
                                           const CqxEntryDescLayout* descLayout) {
  if (description == nullptr || descLayout == nullptr) return 0;
  // Example: size field 4 and max possible size 6 give 6.
  return std::max(description->GetSizeFieldValue(), descLayout->GetMaxPossibleEntrySize());
}

uint32_t CqxPkStdBlock::GetNumFieldsOfFirstEntry(const CqxPkEntryList* list) {
  // The first entry's count stands for the fields of every entry.
  if (list == nullptr || list->IsEmpty() || list->GetHead() == nullptr) return 0;
  return static_cast<uint32_t>(list->GetHead()->GetCount());
}
