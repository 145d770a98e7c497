/*
 * Base of the unpacked blocks. The constructor refuses a null layout, checks that the description
 * and count byte lie in the image, reads the entry description (adding the block name to any
 * failure) and then reads the count byte. FillEntryList places each entry, whole-byte slots in
 * one-dimensional blocks and bit after bit in lists, then checks checksums and padding as
 * validation asks and reads each entry through CqxUpEntryAccess. The checksum helpers return 0
 * instead of throwing, and each caller picks its own message.
 */
#include "qx/blocks/up_std_block.h"

#include <memory>
#include <string>

#include "qx/blocks/internal/entry_access.h"
#include "qx/format/internal/block_framing.h"
#include "qx/format/internal/byte_count.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/entry_desc_layout.h"
#include "qx/layout/internal/entry_plan.h"
#include "qx/platform/format.h"
#include "qx/records/field.h"

CqxUpStdBlock::CqxUpStdBlock(const CqxBlockID& blockID, const CqxMevImage& image, uint32_t offset,
                             const CqxBlockLayout* blockLayout, int validate)
    : CqxStdBlock(blockID), m_componentQuantity(0), m_blockLayout(blockLayout) {
  // The layout is checked before anything uses it; GetBlockName falls back to the block id here.
  if (blockLayout == nullptr) {
    CqxMevException::Throw(
        qx::Format("No block layout for block %s. Can not unpack\n", GetBlockName().c_str()));
  }
  const CqxEntryDescLayout* descLayout = blockLayout->GetEntryDescLayout();
  // The sum is widened to 64 bits so that a large description length cannot wrap.
  CheckExtent(image, offset, uint64_t{descLayout->GetLength()} + qx::kCountByteLength);
  try {
    m_entryDescription =
        std::make_unique<CqxUpEntryDescription>(image, offset, descLayout, validate);
  } catch (CqxMevException* e) {
    // The message is copied before Delete frees the exception it lives in.
    const std::string reason = e->GetMessage();
    e->Delete();
    CqxMevException::Throw(qx::Format("Block %s. %s", GetBlockName().c_str(), reason.c_str()));
  }
  // The count byte comes directly after the description.
  image.GetByte(offset + descLayout->GetLength(), m_componentQuantity);
}

CqxUpStdBlock::~CqxUpStdBlock() = default;

std::string CqxUpStdBlock::GetBlockName() const {
  if (m_blockLayout == nullptr) return std::to_string(GetBlockID().GetAbsoluteBitNum());
  return m_blockLayout->GetBlockName();
}

BlockDim CqxUpStdBlock::GetBlockDim(const CqxMevImage& image, uint32_t offset) {
  uint8_t descByte = 0;
  image.GetByte(offset, descByte);
  return (descByte & qx::kDescDimToFollowBit) != 0 ? TwoDim : OneDim;
}

void CqxUpStdBlock::ThrowPastImageEnd(const std::string& blockName, uint16_t absoluteBlockId,
                                      uint32_t offset) {
  CqxMevException::Throw(
      qx::Format("Block %s ( absolute blkID %d ) reaches past the end of the image at offset %u",
                 blockName.c_str(), static_cast<int>(absoluteBlockId), offset));
}

void CqxUpStdBlock::CheckExtent(const CqxMevImage& image, uint32_t offset, uint64_t extent) const {
  // The addition is done in 64 bits; in 32 bits, an offset of 0xFFFFFFF0 plus an extent of 0x20
  // would wrap to a small value and pass.
  if (uint64_t{offset} + extent > image.GetSize()) {
    ThrowPastImageEnd(GetBlockName(), GetBlockID().GetAbsoluteBitNum(), offset);
  }
}

int CqxUpStdBlock::FillEntryList(const CqxMevImage& image, uint32_t firstByte, uint8_t firstMsb,
                                 const CqxUpEntryDescription* entryDescription, uint8_t count,
                                 CqxUpEntryList& list, int validate) const {
  const uint16_t size = entryDescription->GetSizeFieldValue();
  if (size == 0) {
    CqxMevException::Throw(qx::Format("Variable size entry not supported. Can not unpack block %s",
                                      GetBlockName().c_str()));
  }
  const CqxEntryDescLayout* descLayout = entryDescription->GetEntryDescLayout();
  const bool unitIsByte = descLayout->IsUnitByte() != 0;
  const bool individual = descLayout->IsIndividualCheckSum() != 0;
  // The entry's size field, rounded up to whole bytes.
  const uint32_t entryBytes = static_cast<uint32_t>(qx::UnitsToBytes(size, unitIsByte));
  // The entries of a one-dimensional block take whole-byte slots, each with
  // its checksum after it, as the packer places them; the items of a list
  // lie bit after bit.
  const bool slotted = GetBlockDimension() == OneDim;
  const uint32_t slotBytes = entryBytes + (individual ? qx::kChecksumLength : 0);
  const uint32_t unitBits = unitIsByte ? 8 : 1;
  // An entry's slot: its units, without the bits that round an entry of a
  // one-dimensional block up to whole bytes (they belong to no entry).
  const uint32_t slotBits = uint32_t{size} * unitBits;
  const CqxEntryPlan plan(m_blockLayout->GetEntryLayout());
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t byte = firstByte;
    uint8_t msb = firstMsb;
    bool checked = false;
    if (slotted) {
      // Entry i starts i whole slots after the first one, at the same msb.
      byte += i * slotBytes;
      checked = individual;
    } else {
      // Item i starts i × size × unitBits bits after the first one.
      qxUpdateAsPerByteSpread(byte, msb, uint32_t{size} * unitBits * i);
      // Byte-unit items skip one checksum byte for each item before them; bit-unit items get no
      // checksum check at all.
      if (individual && unitIsByte) {
        byte += i;
        checked = true;
      }
    }
    // The checksum covers the entry's whole bytes and lies in the byte just after them.
    if (checked && validate != 0 && ValidataIndividualEntryCheckSum(image, byte, entryBytes) == 0) {
      CqxMevException::Throw(qx::Format("Checksum failed for entry number %d in block %s",
                                        static_cast<int>(i), GetBlockName().c_str()));
    }
    if (slotted && validate != 0) CheckPadding(image, byte, msb, slotBits);
    // The entry stays owned here until AddTail has stored its pointer in the list.
    std::unique_ptr<CqxUpEntry> entry(CqxUpEntryAccess::Read(image, byte, msb, plan));
    entry->SetSlotBits(slotBits);
    list.AddTail(entry.get());
    entry.release();
  }
  // It always returns 1; every failure is thrown.
  return 1;
}

void CqxUpStdBlock::CheckPadding(const CqxMevImage& image, uint32_t byte, uint8_t msb,
                                 uint32_t bits) const {
  // Moves to the end of the entry's bits. An msb of 7 means a byte boundary, so there is no
  // padding.
  qxUpdateAsPerByteSpread(byte, msb, bits);
  if (msb == 7) return;
  uint8_t padding = 0;
  // The msb + 1 bits from msb down to bit 0 finish the current byte; they are the padding.
  image.GetBytes(byte, msb, uint32_t{msb} + 1, padding);
  if (padding != 0) {
    CqxMevException::Throw(qx::Format("Block %s. Padding bits after an entry are set at offset %u",
                                      GetBlockName().c_str(), byte));
  }
}

int CqxUpStdBlock::ValidataTotalBlockCheckSum(const CqxMevImage& image, uint32_t blockStart,
                                              uint32_t blockSize) const {
  // The checksum byte is part of the size: a block of no bytes has none.
  if (blockSize == 0) return 0;
  // The last byte of the block is its checksum, so it covers the blockSize - 1 bytes in front of
  // it.
  return ValidataIndividualEntryCheckSum(image, blockStart, blockSize - 1);
}

int CqxUpStdBlock::ValidataIndividualEntryCheckSum(const CqxMevImage& image, uint32_t entryStart,
                                                   uint32_t entrySize) const {
  // Checksummed in place: no copy of the bytes for every entry.
  uint8_t computed = 0;
  // A range that cannot be checksummed counts as a failed check.
  if (image.GetChecksum(entryStart, entrySize, computed) == 0) return 0;
  uint8_t checksum = 0;
  if (image.GetByte(entryStart + entrySize, checksum) == 0) return 0;
  return computed == checksum ? 1 : 0;
}
