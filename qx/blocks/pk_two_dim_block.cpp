#include "qx/blocks/pk_two_dim_block.h"

#include <string>
#include <utility>

#include "qx/blocks/internal/entry_access.h"
#include "qx/format/internal/block_framing.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/internal/entry_plan.h"
#include "qx/platform/array.h"
#include "qx/platform/format.h"
#include "qx/records/field.h"

namespace {

constexpr size_t kMaxLists = qx::kMaxCount;
constexpr size_t kMaxItemsInList = qx::kMaxCount;

// A null list holds no entries.
size_t NumEntries(const CqxPkEntryList* list) { return list != nullptr ? list->GetCount() : 0; }

// Writes one list slot's items of itemBits bits each from (offset, msb) on,
// stopping at the first item that fails (0); a list of one length then
// skips the room of its missing items up to maxItems. The caller closes
// the slot (rounding and checksum), even after a failure.
int WriteListItems(CqxMevImage& image, uint32_t& offset, uint8_t& msb, const CqxPkEntryList* list,
                   const CqxEntryPlan& plan, const CqxLayoutOptions& options, uint32_t itemBits,
                   uint8_t maxItems, int oneLength, const std::string& blockName,
                   int listPosition) {
  int result = 1;
  if (list != nullptr) {
    CqxValueMisfit misfit;
    int position = 0;
    for (const CqxPkEntry* entry : *list) {
      ++position;
      result = entry != nullptr ? CqxPkEntryAccess::WriteToImage(*entry, image, offset, msb, plan,
                                                                 options, itemBits, &misfit)
                                : 0;
      if (misfit.value != nullptr) {
        CqxThrowValueMisfit(
            blockName,
            "list " + std::to_string(listPosition) + ", item " + std::to_string(position), misfit);
      }
      if (result == 0) break;
      qxUpdateAsPerByteSpread(offset, msb, itemBits);
    }
  }
  // Lists of one length keep room for the max number of items; the room of
  // the missing ones is not written.
  const size_t count = NumEntries(list);
  if (oneLength && count < maxItems) {
    qxUpdateAsPerByteSpread(offset, msb, itemBits * static_cast<uint32_t>(maxItems - count));
  }
  return result;
}

}  // namespace

CqxPkTwoDimBlock::CqxPkTwoDimBlock(const CqxBlockID& blockID, CqxPkEntryListArray* lists,
                                   CqxPkEntryDescription* outerDescription,
                                   CqxPkEntryDescription* innerDescription, std::string blockName)
    : CqxPkStdBlock(blockID, outerDescription, std::move(blockName)) {
  // Checked before the array and the inner description are taken over: on a
  // throw the caller keeps them.
  if (lists != nullptr) {
    if (lists->GetSize() > kMaxLists) {
      CqxMevException::Throw(
          qx::Format(" Block %s, Number of  lists is %d, but it can not be greater than 255",
                     GetBlockName().c_str(), static_cast<int>(lists->GetSize())));
    }
    int position = 1;
    for (const CqxPkEntryList* list : *lists) {
      if (NumEntries(list) > kMaxItemsInList) {
        CqxMevException::Throw(qx::Format(
            " Block %s, Number of items in list %d is %d, but it can not be greater than 255",
            GetBlockName().c_str(), position, static_cast<int>(NumEntries(list))));
      }
      ++position;
    }
  }
  m_innerDescription.reset(innerDescription);
  m_lists.reset(lists != nullptr ? lists : new CqxPkEntryListArray);
}

CqxPkTwoDimBlock::~CqxPkTwoDimBlock() = default;

void CqxPkTwoDimBlock::ListArrayDeleter::operator()(CqxPkEntryListArray* lists) const {
  if (lists == nullptr) return;
  for (CqxPkEntryList* list : *lists) CqxPkEntryListDeleter()(list);
  lists->RemoveAll();
  delete lists;
}

uint8_t CqxPkTwoDimBlock::GetComponentQuantity() const {
  for (const CqxPkEntryList* list : *m_lists) {
    if (NumEntries(list) != 0) return static_cast<uint8_t>(m_lists->GetSize());
  }
  return 0;
}

uint32_t CqxPkTwoDimBlock::GetComponentDataSizeInBits(const CqxLayoutOptions& options,
                                                      const CqxBlockLayout* layout) const {
  const auto* twoDimLayout = dynamic_cast<const CqxTwoDimBlockLayout*>(layout);
  // Without a list there is no data to size.
  if (twoDimLayout == nullptr || m_lists->GetSize() == 0) return 0;
  const uint32_t itemBits = GetNumBitsToWrite(twoDimLayout->GetEntryLayout(),
                                              twoDimLayout->GetInnerEntryDescLayout(), options);
  return itemBits * static_cast<uint32_t>(NumEntries(m_lists->GetAt(0)));
}

int CqxPkTwoDimBlock::WriteToImage(CqxMevImage& image, uint32_t& offset,
                                   const CqxLayoutOptions& options,
                                   const CqxBlockLayout* layout) const {
  const auto* twoDimLayout = dynamic_cast<const CqxTwoDimBlockLayout*>(layout);
  if (twoDimLayout == nullptr || m_innerDescription == nullptr) return 0;
  if (!CanBeWritten(*twoDimLayout, options)) return 0;

  const uint32_t blockStart = offset;
  if (CqxPkStdBlock::WriteToImage(image, offset, options, layout) == 0) return 0;
  const CqxEntryDescLayout* innerDescLayout = twoDimLayout->GetInnerEntryDescLayout();
  if (m_innerDescription->WriteToImage(image, offset, innerDescLayout) == 0) return 0;

  const int oneLength = twoDimLayout->SameSizeComponentData();
  const uint8_t maxItems = twoDimLayout->GetMaxNumberOfListItems();
  const CqxEntryPlan plan(twoDimLayout->GetEntryLayout());
  const uint32_t itemBits = GetNumBitsToWrite(plan.GetEntryLayout(), innerDescLayout, options);
  const CqxEntryDescLayout* outerDescLayout = twoDimLayout->GetEntryDescLayout();
  bool first = true;
  int listPosition = 0;
  for (const CqxPkEntryList* list : *m_lists) {
    const size_t count = NumEntries(list);
    // A list of one length longer than the max would run over whatever
    // follows its room, so it is refused like a list with its own count.
    if (count > maxItems) {
      CqxMevException::Throw(qx::Format(" Num items in the list are greater than the max - %d > %d",
                                        static_cast<int>(count), static_cast<int>(maxItems)));
    }
    if (!oneLength) {
      image.SetAt(offset, static_cast<uint8_t>(count));
      offset += qx::kCountByteLength;
    } else if (first) {
      image.SetAt(offset, maxItems);  // items per list
      offset += qx::kCountByteLength;
    }
    first = false;
    const uint32_t listStart = offset;
    uint8_t msb = 7;
    const int written = WriteListItems(image, offset, msb, list, plan, options, itemBits, maxItems,
                                       oneLength, twoDimLayout->GetBlockName(), ++listPosition);
    if (written != 0) ClearPadding(image, offset, msb);
    AfterWriteComponentData(image, listStart, offset, msb, outerDescLayout->IsIndividualCheckSum());
    if (written == 0) return 0;
  }
  if (outerDescLayout->IsTotalCheckSum()) {
    WriteChecksumToImage(image, blockStart, offset - blockStart, offset);
  }
  return 1;
}

bool CqxPkTwoDimBlock::CanBeWritten(const CqxTwoDimBlockLayout& layout,
                                    const CqxLayoutOptions& options) const {
  // The list count byte holds at most 255 lists: an array that grew past
  // that after construction would be written with a cut count.
  if (m_lists->GetSize() > kMaxLists) return false;
  const int oneLength = layout.SameSizeComponentData();
  // A reader takes the lists as of one length exactly when the outer size
  // field is non-zero: a value that says otherwise would have every list
  // read back from the wrong bytes.
  const CqxPkEntryDescription* outer = GetEntryDescription();
  if (outer == nullptr || (outer->GetSizeFieldValue() != 0) != (oneLength != 0)) return false;
  // A reader refuses items of size 0, and with them the image.
  if (m_innerDescription->GetSizeFieldValue() == 0) return false;
  if (oneLength) {
    // The outer size field of lists of one length stands for one whole
    // list; a list too long for it would be stored as a value the field
    // can hold (the layout's maximum saturates at 65,535), and a reader
    // would step to the wrong place.
    const uint32_t listSize = GetListSize(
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
      GetNumBitsToWrite(entryLayout, layout.GetInnerEntryDescLayout(), options)) {
    return false;
  }
  return !entryLayout->HasOverlappingFields();
}

uint32_t CqxPkTwoDimBlock::GetBlockSize(const CqxBlockLayout* layout) const {
  const auto* twoDimLayout = dynamic_cast<const CqxTwoDimBlockLayout*>(layout);
  if (twoDimLayout == nullptr || m_innerDescription == nullptr) return 0;
  const uint16_t itemSize =
      GetSizingEntrySize(m_innerDescription.get(), twoDimLayout->GetInnerEntryDescLayout());
  if (twoDimLayout->SameSizeComponentData()) {
    return GetTwoDimBlockSizeInBytes(itemSize, twoDimLayout->GetMaxNumberOfListItems(),
                                     static_cast<uint8_t>(m_lists->GetSize()), twoDimLayout);
  }
  qx::ByteArray counts;
  for (const CqxPkEntryList* list : *m_lists) counts.Add(static_cast<uint8_t>(NumEntries(list)));
  return GetTwoDimBlockSizeInBytes(itemSize, counts, twoDimLayout);
}

uint32_t CqxPkTwoDimBlock::GetNumberOfFields(const CqxBlockLayout* layout) const {
  const auto* twoDimLayout = dynamic_cast<const CqxTwoDimBlockLayout*>(layout);
  if (twoDimLayout == nullptr || m_lists->GetSize() == 0) return 0;
  if (twoDimLayout->SameSizeComponentData()) {
    return GetNumFieldsOfFirstEntry(m_lists->GetAt(0)) * twoDimLayout->GetMaxNumberOfListItems() *
           static_cast<uint32_t>(m_lists->GetSize());
  }
  uint32_t total = 0;
  for (const CqxPkEntryList* list : *m_lists) {
    total += GetNumFieldsOfFirstEntry(list) * static_cast<uint32_t>(NumEntries(list));
  }
  return total;
}
