/*
 * Keeps each block's projected image size in step with its counts. A one-dimensional space
 * multiplies its entry count by one entry's size. A two-dimensional space keeps the item count of
 * every list and a running byte total over them. CqxCpSpace finds the space for a reported change
 * by absolute block id, and checks the values against 8-bit ranges before narrowing them. Every
 * change of counts ends in CalculateSize, so GetSizeInBytes matches the counts after each call;
 * SetNonComponentDataSize waits for the next such change.
 */
#include "qx/layout/blk_space.h"

#include <cstdint>
#include <limits>
#include <memory>

#include "qx/blocks/std_block.h"
#include "qx/format/internal/block_framing.h"
#include "qx/format/internal/byte_count.h"
#include "qx/layout/block_layout.h"
#include "qx/platform/format.h"
#include "qx/platform/host.h"

namespace {

// Bound on the number of lists a SpaceInsert may grow to; the other reasons do not consult it.
constexpr size_t kMaxLists = qx::kMaxCount;

}  // namespace

// ---------------------------------------------------------------------------
// CqxBlkSpace

CqxBlkSpace::CqxBlkSpace(uint32_t nonComponentDataSize, uint8_t numOfComponentData)
    : m_sizeInBytes(0),
      m_nonComponentDataSize(nonComponentDataSize),
      m_numOfComponentData(numOfComponentData) {}

CqxBlkSpace::~CqxBlkSpace() = default;

// This is the rule that multi-entry one-dimensional spaces fall through to, and UpdateCpSpaceInfo
// calls it directly. The virtual CalculateSize then turns the stored count into bytes for
// whichever subclass this object is.
int CqxBlkSpace::SetNumOfComponentData(SpaceUpdateReason /*reason*/, uint8_t number) {
  m_numOfComponentData = number;
  CalculateSize();
  return 1;
}

// ---------------------------------------------------------------------------
// CqxOneDimBlkSpace

CqxOneDimBlkSpace::CqxOneDimBlkSpace(const CqxOneDimBlockLayout* layout, uint8_t numberOfEntries)
    : CqxBlkSpace(CqxStdBlock::GetOneDimNonComponentDataSize(layout), numberOfEntries),
      m_multiEntry(layout != nullptr ? layout->IsMultiEntry() : 0),
      m_minPossibleComponentDataSize(
          layout != nullptr ? CqxStdBlock::GetOneDimComponentDataSize(
                                  layout->GetEntryDescLayout()->GetMaxPossibleEntrySize(), layout)
                            : 0) {
  // Needed here because the base constructor cannot reach this override; without it, a block built
  // with entries would report a size of 0 until its first change of counts.
  CalculateSize();
}

CqxOneDimBlkSpace::~CqxOneDimBlkSpace() = default;

int CqxOneDimBlkSpace::SetNumOfComponentData(SpaceUpdateReason reason, uint8_t number) {
  // A multi-entry block accepts any 8-bit count, while a single-entry one accepts only 1: a
  // request for 0 or 2 returns 0 and keeps the old count.
  if (m_multiEntry) return CqxBlkSpace::SetNumOfComponentData(reason, number);
  if (number != 1) return 0;
  // Stored, so that a single-entry block created empty takes the entry it
  // reports as accepted.
  return CqxBlkSpace::SetNumOfComponentData(reason, number);
}

void CqxOneDimBlkSpace::CalculateSize() {
  const uint8_t entries = GetNumOfComponentData();
  // An empty block takes no bytes at all, not even its overhead.
  if (entries == 0) {
    SetSizeInBytes(0);
    return;
  }
  // The product is formed in 64 bits before it is narrowed to 32. For example, 3 entries of 10
  // bytes with a 6-byte overhead give 36.
  SetSizeInBytes(qx::SaturateToU32(uint64_t{entries} * m_minPossibleComponentDataSize +
                                   GetNonComponentDataSize()));
}

// ---------------------------------------------------------------------------
// CqxTwoDimBlkSpace

CqxTwoDimBlkSpace::CqxTwoDimBlkSpace(const CqxTwoDimBlockLayout* layout, uint8_t numberOfLists)
    : CqxBlkSpace(CqxStdBlock::GetTwoDimNonComponentDataSize(layout), numberOfLists),
      m_fixedItemsPerList(0),
      m_itemSize(0),
      m_itemsInBytes(1),
      m_listCheckSum(0),
      m_minPossibleComponentDataSize(0),
      m_listsTotalSize(0),
      m_listsWithItems(0) {
  // With no layout the fields keep their zero defaults, with bytes as the unit, and no fixed list
  // length is set.
  if (layout == nullptr) return;
  const uint8_t maxItems = layout->GetMaxNumberOfListItems();
  const int sameSize = layout->SameSizeComponentData();
  // A value of 0 selects the variable-length branch of CalculateSize; a same-size layout whose
  // maximum is 0 items also lands there.
  m_fixedItemsPerList = sameSize ? maxItems : 0;
  m_itemSize = layout->GetInnerEntryDescLayout()->GetMaxPossibleEntrySize();
  m_itemsInBytes = layout->GetInnerEntryDescLayout()->IsUnitByte();
  m_listCheckSum = layout->GetEntryDescLayout()->IsIndividualCheckSum();
  // The smallest growth: one more full list when lists are of one length,
  // else one more list of a single item with its own count.
  m_minPossibleComponentDataSize =
      sameSize ? CqxStdBlock::GetTwoDimComponentDataSize(m_itemSize, maxItems, m_listCheckSum,
                                                         maxItems != 0, m_itemsInBytes)
               : CqxStdBlock::GetTwoDimComponentDataSize(m_itemSize, 1, m_listCheckSum, 0,
                                                         m_itemsInBytes);
}

CqxTwoDimBlkSpace::~CqxTwoDimBlkSpace() = default;

int CqxTwoDimBlkSpace::SetNumOfComponentData(SpaceUpdateReason /*reason*/, uint8_t /*number*/) {
  qx::MessageBox("Use SetNumberOfListItems for a two dim block instead of SetNumOfComponentData");
  return 0;
}

// The fourth argument is 0 here, as in the constructor's growth size for variable-length lists.
// The full-list size in CalculateSize passes 1 instead.
uint32_t CqxTwoDimBlkSpace::ListSlotSize(uint8_t items) const {
  return CqxStdBlock::GetTwoDimComponentDataSize(m_itemSize, items, m_listCheckSum, 0,
                                                 m_itemsInBytes);
}

// Every list that enters the vector must pass through here, so that m_listsTotalSize stays the sum
// of ListSlotSize over all lists.
void CqxTwoDimBlkSpace::CountIn(uint8_t items) {
  m_listsTotalSize += ListSlotSize(items);
  if (items != 0) ++m_listsWithItems;
}

// This must get the same count that CountIn got for the list, or the running totals drift.
void CqxTwoDimBlkSpace::CountOut(uint8_t items) {
  m_listsTotalSize -= ListSlotSize(items);
  if (items != 0) --m_listsWithItems;
}

void CqxTwoDimBlkSpace::SetNumberOfListItems(SpaceUpdateReason reason, uint8_t listNumber,
                                             uint8_t items) {
  std::vector<uint8_t>& lists = m_listItemCounts;
  const size_t count = lists.size();
  switch (reason) {
    case SpaceInit:
    case SpaceAdd:
      if (listNumber > count) {
        lists.resize(listNumber, 0);
        // Lists that are skipped over enter as empty. For example, with 2 lists and listNumber 5,
        // lists 3 and 4 are added with 0 items, then list 5 gets items and is counted.
        for (size_t i = count; i + 1 < lists.size(); ++i) CountIn(0);
        lists.back() = items;
        CountIn(items);
      }
      break;
    case SpaceInsert:
      // A listNumber of count + 1 appends the list. The kMaxLists bound keeps inserts from growing
      // the vector past it.
      if (listNumber >= 1 && listNumber <= count + 1 && count < kMaxLists) {
        lists.insert(lists.begin() + (listNumber - 1), items);
        CountIn(items);
      }
      break;
    case SpaceDelete:
      if (listNumber >= 1 && listNumber <= count) {
        // The old count is read before the erase (and before the overwrite under SpaceModify), so
        // the totals subtract exactly what CountIn added.
        CountOut(lists[listNumber - 1]);
        lists.erase(lists.begin() + (listNumber - 1));
      }
      break;
    case SpaceModify:
      if (listNumber >= 1 && listNumber <= count) {
        CountOut(lists[listNumber - 1]);
        lists[listNumber - 1] = items;
        CountIn(items);
      }
      break;
  }
  // The lists never exceed 255, so the count fits its 8 bits.
  StoreNumOfComponentData(m_listsWithItems != 0 ? static_cast<uint8_t>(lists.size()) : 0);
  CalculateSize();
}

void CqxTwoDimBlkSpace::CalculateSize() {
  // With a fixed list length, every list is sized as a full list, whatever item count is stored
  // for it. For example, 3 lists of 10 bytes plus a 4-byte overhead give 34.
  if (m_fixedItemsPerList != 0) {
    const uint8_t lists = GetNumOfComponentData();
    if (lists == 0) {
      SetSizeInBytes(0);
      return;
    }
    const uint32_t fullList = CqxStdBlock::GetTwoDimComponentDataSize(
        m_itemSize, m_fixedItemsPerList, m_listCheckSum, 1, m_itemsInBytes);
    SetSizeInBytes(qx::SaturateToU32(uint64_t{lists} * fullList + GetNonComponentDataSize()));
    return;
  }
  // Lists of their own lengths: every list counts, empty ones included, as
  // soon as one list holds an item.
  SetSizeInBytes(
      m_listsWithItems != 0 ? qx::SaturateToU32(m_listsTotalSize + GetNonComponentDataSize()) : 0);
}

// ---------------------------------------------------------------------------
// CqxCpSpace

CqxCpSpace::CqxCpSpace(uint32_t maxPossibleSize) : m_maxPossibleSize(maxPossibleSize) {}

CqxCpSpace::~CqxCpSpace() = default;

void CqxCpSpace::UpdateCpSpaceInfo(CqxBlkSpace::SpaceUpdateReason reason, uint16_t absBlkID,
                                   int count, int listNumber) {
  CqxBlkSpace* blkSpace = nullptr;
  // A missing key and a stored null pointer both end in the message, with no change.
  if (!Lookup(absBlkID, blkSpace) || blkSpace == nullptr) {
    qx::MessageBox(qx::Format("Update SpaceInfo failed for absBlkID %d", absBlkID));
    return;
  }
  constexpr int kMaxCount = std::numeric_limits<uint8_t>::max();
  // The values arrive as int and are checked before any 8-bit narrowing, since 256 would otherwise
  // wrap to 0.
  if (count < 0 || count > kMaxCount) return;
  const uint8_t count8 = static_cast<uint8_t>(count);
  // A dimension other than OneDim or TwoDim matches no case and changes nothing.
  switch (blkSpace->GetBlockDimension()) {
    case OneDim:
      // The update path stores the count as it is, single-entry or not.
      blkSpace->CqxBlkSpace::SetNumOfComponentData(reason, count8);
      break;
    case TwoDim: {
      // The cast checks the actual type as well as the reported dimension. A space that reports
      // TwoDim but is not a CqxTwoDimBlkSpace is ignored, as is a list number outside 0..255.
      auto* twoDim = dynamic_cast<CqxTwoDimBlkSpace*>(blkSpace);
      if (twoDim == nullptr || listNumber < 0 || listNumber > kMaxCount) return;
      twoDim->SetNumberOfListItems(reason, static_cast<uint8_t>(listNumber), count8);
      break;
    }
  }
}

void CqxCpSpace::ShowSpaceInfo() const {
  // Kept for the applications that call it while debugging; it reports
  // nothing.
  for (const auto& entry : *this) static_cast<void>(entry);
}
