/*
 * Computes block byte sizes from the format row of a layout and a few counts. Each block total is
 * the non-component size (header plus optional total checksum) plus the sum of per-entry or
 * per-list component sizes. Every function taking a layout returns 0 for a null one. Block totals
 * are also 0 when there is nothing to pack. None of these functions touches an image or any
 * block's state.
 */
#include "qx/blocks/std_block.h"

#include <cstdint>

#include "qx/format/internal/block_framing.h"
#include "qx/format/internal/byte_count.h"
#include "qx/layout/block_layout.h"

namespace {

constexpr uint32_t kCountByte = qx::kCountByteLength;
constexpr uint32_t kDescByte = qx::kDescByteLength;
constexpr uint32_t kCheckSumByte = qx::kChecksumLength;  // a total, entry or list checksum

uint32_t TotalCheckSumBytes(const BlockFmtInfo& info) {
  // Only the total variants add a byte here; individual checksums are counted with each component.
  return (info.checkSumLayout == CsTotal || info.checkSumLayout == CsIndividualAndTotal)
             ? kCheckSumByte
             : 0;
}

// The row of the layout's format when it has dimension dim, else nullptr.
const BlockFmtInfo* RowOfDimension(const CqxBlockLayout* layout, BlockDim dim) {
  if (layout == nullptr) return nullptr;
  const BlockFmtInfo* info = GetBlockFmtInfo(layout->GetBlockFormat());
  // A format of the other dimension yields nullptr, so the size comes out 0 rather than framed as
  // the wrong dimension.
  return info != nullptr && info->dimension == dim ? info : nullptr;
}

}  // namespace

CqxStdBlock::CqxStdBlock(const CqxBlockID& blockID) : m_blockID(blockID) {}

CqxStdBlock::~CqxStdBlock() = default;

uint32_t CqxStdBlock::GetOneDimNonComponentDataSize(const CqxOneDimBlockLayout* layout) {
  const BlockFmtInfo* info = RowOfDimension(layout, OneDim);
  if (info == nullptr) return 0;
  // Example: size length 2 with a total checksum gives 1 + 2 + 1 + 1 = 5 bytes.
  return kDescByte + info->sizeLength + kCountByte + TotalCheckSumBytes(*info);
}

uint32_t CqxStdBlock::GetTwoDimNonComponentDataSize(const CqxTwoDimBlockLayout* layout) {
  const BlockFmtInfo* info = RowOfDimension(layout, TwoDim);
  if (info == nullptr) return 0;
  // Example: Lo 1, Li 1, items per list counted, no total checksum: 1 + 1 + 1 + 1 + 1 + 1 = 6
  // bytes.
  return kDescByte + info->sizeLength + kCountByte + kDescByte + info->innerSizeLength +
         (info->itemsPerListCounted ? kCountByte : 0) + TotalCheckSumBytes(*info);
}

uint32_t CqxStdBlock::GetOneDimComponentDataSize(uint16_t entrySize,
                                                 const CqxOneDimBlockLayout* layout) {
  if (layout == nullptr) return 0;
  const CqxEntryDescLayout* desc = layout->GetEntryDescLayout();
  // entrySize is in the description's unit and becomes whole bytes: 12 bits take 2 bytes.
  const uint32_t entryBytes =
      static_cast<uint32_t>(qx::UnitsToBytes(entrySize, desc->IsUnitByte() != 0));
  return entryBytes + (desc->IsIndividualCheckSum() ? kCheckSumByte : 0);
}

uint32_t CqxStdBlock::GetOneDimBlockSizeInBytes(uint16_t entrySize, uint8_t entryCount,
                                                const CqxOneDimBlockLayout* layout) {
  if (entryCount == 0) return 0;
  return GetOneDimNonComponentDataSize(layout) +
         entryCount * GetOneDimComponentDataSize(entrySize, layout);
}

uint32_t CqxStdBlock::GetListSize(uint16_t itemSize, uint8_t itemCount, int unitIsByte) {
  // The product is formed in 64 bits, so 65535 x 255 cannot wrap. The items round up together, not
  // one by one: 3 items of 3 bits are 9 bits, so 2 bytes, not 3.
  return static_cast<uint32_t>(qx::UnitsToBytes(uint64_t{itemSize} * itemCount, unitIsByte != 0));
}

uint32_t CqxStdBlock::GetTwoDimComponentDataSize(uint16_t itemSize, uint8_t itemCount,
                                                 int individualCheckSum, int sameSizeComponentData,
                                                 int unitIsByte) {
  return GetListSize(itemSize, itemCount, unitIsByte) + (individualCheckSum ? kCheckSumByte : 0) +
         (sameSizeComponentData ? 0 : kCountByte);
}

uint32_t CqxStdBlock::GetTwoDimBlockSizeInBytes(uint16_t itemSize, uint8_t itemCount,
                                                uint8_t listCount,
                                                const CqxTwoDimBlockLayout* layout) {
  // An itemCount of 0 gives 0 however many lists there are.
  if (itemCount == 0 || layout == nullptr) return 0;
  const uint32_t listSize = GetTwoDimComponentDataSize(
      itemSize, itemCount, layout->GetEntryDescLayout()->IsIndividualCheckSum(),
      layout->SameSizeComponentData(), layout->GetInnerEntryDescLayout()->IsUnitByte());
  return GetTwoDimNonComponentDataSize(layout) + listCount * listSize;
}

uint32_t CqxStdBlock::GetTwoDimBlockSizeInBytes(uint16_t itemSize, const qx::ByteArray& itemCounts,
                                                const CqxTwoDimBlockLayout* layout) {
  if (layout == nullptr) return 0;
  const int individual = layout->GetEntryDescLayout()->IsIndividualCheckSum();
  const int sameSize = layout->SameSizeComponentData();
  const int unitIsByte = layout->GetInnerEntryDescLayout()->IsUnitByte();
  bool anyItems = false;
  // Summed in 64 bits and saturated, so many long lists cannot wrap the total.
  uint64_t total = GetTwoDimNonComponentDataSize(layout);
  for (const uint8_t count : itemCounts) {
    anyItems = anyItems || count != 0;
    // Empty lists still add their count and checksum bytes, but when every list is empty the block
    // is 0.
    total += GetTwoDimComponentDataSize(itemSize, count, individual, sameSize, unitIsByte);
  }
  if (!anyItems) return 0;
  return qx::SaturateToU32(total);
}

CqxEntryDescription::~CqxEntryDescription() = default;
