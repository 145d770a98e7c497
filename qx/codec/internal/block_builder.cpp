#include "qx/codec/internal/block_builder.h"

#include <cstdint>
#include <utility>

#include "qx/blocks/pk_entry_description.h"
#include "qx/blocks/pk_one_dim_block.h"
#include "qx/blocks/pk_two_dim_block.h"
#include "qx/image/block_id.h"
#include "qx/layout/entry_desc_layout.h"

namespace qx {
namespace codec_internal {

std::unique_ptr<CqxPkStdBlock> MakeOneDimBlock(const CqxOneDimBlockLayout& layout,
                                               CqxPkEntryListPtr list) {
  if (list == nullptr || list->IsEmpty()) return nullptr;
  // The block takes over the list only once its constructor returns; a
  // throw leaves it here to be destroyed.
  std::unique_ptr<CqxPkStdBlock> packed(new CqxPkOneDimBlock(
      CqxBlockID(layout.GetAbsoluteBlockID()),
      new CqxPkEntryDescription(layout.GetEntryDescLayout()->GetMaxPossibleEntrySize()), list.get(),
      layout.GetBlockName()));
  list.release();
  return packed;
}

std::unique_ptr<CqxPkStdBlock> MakeTwoDimBlock(const CqxTwoDimBlockLayout& layout,
                                               std::vector<CqxPkEntryListPtr> lists) {
  bool anyEntry = false;
  for (const auto& list : lists) anyEntry = anyEntry || (list != nullptr && !list->IsEmpty());
  if (!anyEntry) return nullptr;
  std::unique_ptr<CqxPkEntryListArray> array(new CqxPkEntryListArray);
  for (auto& list : lists) array->Add(list.get());
  // Lists of one length carry the size of a full list in the outer size
  // field; lists with their own counts carry 0 there.
  const uint16_t outer = layout.SameSizeComponentData() ? layout.GetMaxListSizeInBytes() : 0;
  std::unique_ptr<CqxPkEntryDescription> inner(
      new CqxPkEntryDescription(layout.GetInnerEntryDescLayout()->GetMaxPossibleEntrySize()));
  // As for one-dimensional blocks, ownership passes only once the block is
  // built.
  std::unique_ptr<CqxPkStdBlock> packed(
      new CqxPkTwoDimBlock(CqxBlockID(layout.GetAbsoluteBlockID()), array.get(),
                           new CqxPkEntryDescription(outer), inner.get(), layout.GetBlockName()));
  array.release();
  inner.release();
  for (auto& list : lists) list.release();
  return packed;
}

std::unique_ptr<CqxTwoDimBlkSpace> MakeTwoDimSpace(const CqxTwoDimBlockLayout& layout,
                                                   const std::vector<CqxPkEntryListPtr>& lists) {
  auto space = std::make_unique<CqxTwoDimBlkSpace>(&layout, 0);
  for (size_t i = 0; i < lists.size(); ++i) {
    space->SetNumberOfListItems(
        CqxBlkSpace::SpaceAdd, static_cast<uint8_t>(i + 1),
        static_cast<uint8_t>(lists[i] == nullptr ? 0 : lists[i]->GetCount()));
  }
  return space;
}

}  // namespace codec_internal
}  // namespace qx
