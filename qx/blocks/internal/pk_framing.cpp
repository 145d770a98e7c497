#include "qx/blocks/internal/pk_framing.h"

#include "qx/image/mev_exception.h"
#include "qx/layout/block_fmt.h"
#include "qx/platform/format.h"

void CqxPkFraming::CheckEntryCount(const std::string& blockName, size_t count) {
  if (count <= qx::kMaxCount) return;
  CqxMevException::Throw(qx::Format(
      " Block %s, Number of entries in the block is %d, but it can not be greater than 255",
      blockName.c_str(), static_cast<int>(count)));
}

void CqxPkFraming::ThrowListCount(const std::string& blockName, size_t count) {
  CqxMevException::Throw(
      qx::Format(" Block %s, Number of  lists is %d, but it can not be greater than 255",
                 blockName.c_str(), static_cast<int>(count)));
}

void CqxPkFraming::ThrowItemCount(const std::string& blockName, size_t list, size_t count) {
  CqxMevException::Throw(
      qx::Format(" Block %s, Number of items in list %d is %d, but it can not be greater than 255",
                 blockName.c_str(), static_cast<int>(list), static_cast<int>(count)));
}

void CqxPkFraming::ThrowItemsPastMax(size_t count, uint8_t maxItems) {
  CqxMevException::Throw(qx::Format(" Num items in the list are greater than the max - %d > %d",
                                    static_cast<int>(count), static_cast<int>(maxItems)));
}

uint32_t CqxPkFraming::OneDimDataBits(const CqxPkStdBlock& block, const CqxLayoutOptions& options,
                                      const CqxBlockLayout* layout) {
  if (layout == nullptr) return 0;
  return block.GetNumBitsToWrite(layout->GetEntryLayout(), layout->GetEntryDescLayout(), options);
}

uint32_t CqxPkFraming::OneDimBlockSize(const CqxPkStdBlock& block, size_t count,
                                       const CqxBlockLayout* layout) {
  const auto* oneDimLayout = dynamic_cast<const CqxOneDimBlockLayout*>(layout);
  const CqxPkEntryDescription* description = block.GetEntryDescription();
  if (oneDimLayout == nullptr || description == nullptr) return 0;
  return CqxStdBlock::GetOneDimBlockSizeInBytes(
      CqxPkStdBlock::GetSizingEntrySize(description, oneDimLayout->GetEntryDescLayout()),
      static_cast<uint8_t>(count), oneDimLayout);
}

bool CqxPkFraming::CanWriteTwoDim(const CqxPkStdBlock& block, const CqxPkEntryDescription& inner,
                                  size_t listCount, const CqxTwoDimBlockLayout& layout,
                                  const CqxLayoutOptions& options) {
  // The list count byte holds at most 255 lists: an array that grew past
  // that after construction would be written with a cut count.
  if (listCount > qx::kMaxCount) return false;
  const int oneLength = layout.SameSizeComponentData();
  // A reader takes the lists as of one length exactly when the outer size
  // field is non-zero: a value that says otherwise would have every list
  // read back from the wrong bytes.
  const CqxPkEntryDescription* outer = block.GetEntryDescription();
  if (outer == nullptr || (outer->GetSizeFieldValue() != 0) != (oneLength != 0)) return false;
  // A reader refuses items of size 0, and with them the image.
  if (inner.GetSizeFieldValue() == 0) return false;
  if (oneLength) {
    // The outer size field of lists of one length stands for one whole
    // list; a list too long for it would be stored as a value the field
    // can hold (the layout's maximum saturates at 65,535), and a reader
    // would step to the wrong place.
    const uint32_t listSize = CqxStdBlock::GetListSize(
        layout.GetInnerEntryDescLayout()->GetMaxPossibleEntrySize(),
        layout.GetMaxNumberOfListItems(), layout.GetInnerEntryDescLayout()->IsUnitByte());
    if (listSize > CqxPkEntryDescription::GetSizeFieldCapacity(layout.GetEntryDescLayout())) {
      return false;
    }
    // Lists of one length carry the items-per-list byte; a format that
    // leaves it out of the block's size would have the block sized one
    // byte short of what it writes.
    const BlockFmtInfo* info = GetBlockFmtInfo(layout.GetBlockFormat());
    if (info == nullptr || !info->itemsPerListCounted) return false;
  }
  // Fields that share a bit would write over each other, and a field past
  // the item over the next item or the list's checksum.
  const CqxEntryLayout* entryLayout = layout.GetEntryLayout();
  if (entryLayout->GetExtentInBits() >
      block.GetNumBitsToWrite(entryLayout, layout.GetInnerEntryDescLayout(), options)) {
    return false;
  }
  return !entryLayout->HasOverlappingFields();
}
