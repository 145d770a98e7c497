/*
 * Connects the two-dimensional object block to the shared framing (CqxPkFraming). Each query wraps
 * the owned list array in a short-lived ObjectLists view, and the framing counts, sizes and writes
 * through it. The constructor checks the counts before it takes ownership, and it swaps a null
 * array for an empty one. Write depends on the plan and item bits that Begin stores, so a write
 * must call Begin first.
 */
#include "qx/blocks/pk_two_dim_block.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "qx/blocks/internal/entry_access.h"
#include "qx/blocks/internal/pk_framing.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/internal/entry_plan.h"

namespace {

// A null list holds no entries.
size_t NumEntries(const CqxPkEntryList* list) { return list != nullptr ? list->GetCount() : 0; }

// The block's lists as the framing counts and writes them (a null array
// holds no lists): each item's fields through the entry layout compiled
// once per write.
class ObjectLists {
 public:
  // Options and layout default to null for views that only count. Write dereferences both, so only
  // a view built with them may write.
  explicit ObjectLists(const CqxPkEntryListArray* lists, const CqxLayoutOptions* options = nullptr,
                       const CqxBlockLayout* layout = nullptr)
      : m_lists(lists), m_options(options), m_layout(layout) {}

  size_t ListCount() const { return m_lists != nullptr ? m_lists->GetSize() : 0; }
  // A null list counts as empty through NumEntries; list must be below ListCount, since the array
  // is indexed without a check.
  size_t ItemCount(size_t list) const { return NumEntries(m_lists->GetAt(list)); }
  uint32_t FieldsPerItem(size_t list) const {
    // An item's field count is taken from its list's first entry.
    return CqxPkFraming::FieldsOfFirstEntry(m_lists->GetAt(list));
  }
  bool Begin(const CqxEntryLayout& entryLayout, uint32_t itemBits) {
    // Compiles the entry layout once per write into a plan that serves every item; emplace
    // replaces the plan of any earlier write. It never fails.
    m_plan.emplace(&entryLayout);
    m_itemBits = itemBits;
    return true;
  }
  int Write(CqxMevImage& image, uint32_t byte, uint8_t msb, size_t list, size_t item) const {
    // The item is reached by index from the list's begin; item must be below ItemCount(list). A
    // null entry makes the write return 0.
    const CqxPkEntry* entry = m_lists->GetAt(list)->begin()[static_cast<std::ptrdiff_t>(item)];
    if (entry == nullptr) return 0;
    CqxValueMisfit misfit;
    const int result = CqxPkEntryAccess::WriteToImage(*entry, image, byte, msb, *m_plan, *m_options,
                                                      m_itemBits, &misfit);
    // A value that did not fit its field is thrown with the block name and 1-based positions: list
    // 0, item 2 reads "list 1, item 3".
    if (misfit.value != nullptr) {
      CqxThrowValueMisfit(m_layout->GetBlockName(),
                          "list " + std::to_string(list + 1) + ", item " + std::to_string(item + 1),
                          misfit);
    }
    return result;
  }

 private:
  const CqxPkEntryListArray* m_lists;
  const CqxLayoutOptions* m_options;
  const CqxBlockLayout* m_layout;
  std::optional<CqxEntryPlan> m_plan;
  uint32_t m_itemBits = 0;
};

}  // namespace

CqxPkTwoDimBlock::CqxPkTwoDimBlock(const CqxBlockID& blockID, CqxPkEntryListArray* lists,
                                   CqxPkEntryDescription* outerDescription,
                                   CqxPkEntryDescription* innerDescription, std::string blockName)
    : CqxPkStdBlock(blockID, outerDescription, std::move(blockName)) {
  // Checked before the array and the inner description are taken over: on a
  // throw the caller keeps them.
  CqxPkFraming::CheckListCounts(GetBlockName(), ObjectLists(lists));
  m_innerDescription.reset(innerDescription);
  // A null array becomes an empty one, so GetPackEntryListArray never returns null and views count
  // 0 lists.
  m_lists.reset(lists != nullptr ? lists : new CqxPkEntryListArray);
}

CqxPkTwoDimBlock::~CqxPkTwoDimBlock() = default;

void CqxPkTwoDimBlock::ListArrayDeleter::operator()(CqxPkEntryListArray* lists) const {
  if (lists == nullptr) return;
  // Each list is destroyed with its entries through CqxPkEntryListDeleter. RemoveAll then empties
  // the array, which owns nothing, before it is deleted.
  for (CqxPkEntryList* list : *lists) CqxPkEntryListDeleter()(list);
  lists->RemoveAll();
  delete lists;
}

uint8_t CqxPkTwoDimBlock::GetComponentQuantity() const {
  // A new view on each call keeps no state between queries, so each answer reflects the lists as
  // they are now.
  return CqxPkFraming::TwoDimQuantity(ObjectLists(m_lists.get()));
}

uint32_t CqxPkTwoDimBlock::GetComponentDataSizeInBits(const CqxLayoutOptions& options,
                                                      const CqxBlockLayout* layout) const {
  return CqxPkFraming::TwoDimDataBits(*this, ObjectLists(m_lists.get()), options, layout);
}

int CqxPkTwoDimBlock::WriteToImage(CqxMevImage& image, uint32_t& offset,
                                   const CqxLayoutOptions& options,
                                   const CqxBlockLayout* layout) const {
  // This view carries options and layout, which Write needs for the plan and for naming the block
  // in a misfit.
  ObjectLists lists(m_lists.get(), &options, layout);
  return CqxPkFraming::WriteTwoDim(*this, m_innerDescription.get(), lists, image, offset, options,
                                   layout);
}

uint32_t CqxPkTwoDimBlock::GetBlockSize(const CqxBlockLayout* layout) const {
  // Items are sized by the inner description, not the outer one.
  return CqxPkFraming::TwoDimBlockSize(m_innerDescription.get(), ObjectLists(m_lists.get()),
                                       layout);
}

uint32_t CqxPkTwoDimBlock::GetNumberOfFields(const CqxBlockLayout* layout) const {
  return CqxPkFraming::TwoDimNumberOfFields(ObjectLists(m_lists.get()), layout);
}
