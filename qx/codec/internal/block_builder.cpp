#include "qx/codec/internal/block_builder.h"

#include <cstdint>
#include <utility>

#include "qx/blocks/pk_entry_description.h"
#include "qx/blocks/pk_slot_block.h"
#include "qx/image/block_id.h"
#include "qx/layout/entry_desc_layout.h"

namespace qx {
namespace codec_internal {

std::unique_ptr<CqxPkStdBlock> MakeSlotOneDimBlock(const CqxOneDimBlockLayout& layout,
                                                   const CqxSlotList& entries,
                                                   uint32_t fieldsPerEntry) {
  return std::make_unique<CqxPkSlotOneDimBlock>(
      CqxBlockID(layout.GetAbsoluteBlockID()),
      new CqxPkEntryDescription(layout.GetEntryDescLayout()->GetMaxPossibleEntrySize()), &entries,
      fieldsPerEntry, layout.GetBlockName());
}

std::unique_ptr<CqxPkStdBlock> MakeSlotTwoDimBlock(const CqxTwoDimBlockLayout& layout,
                                                   const std::vector<CqxSlotList>& lists,
                                                   uint32_t fieldsPerEntry) {
  // Lists of one length carry the size of a full list in the outer size
  // field; lists with their own counts carry 0 there.
  const uint16_t outer = layout.SameSizeComponentData() ? layout.GetMaxListSizeInBytes() : 0;
  std::unique_ptr<CqxPkEntryDescription> inner(
      new CqxPkEntryDescription(layout.GetInnerEntryDescLayout()->GetMaxPossibleEntrySize()));
  // The block takes over the inner description only once it is built.
  std::unique_ptr<CqxPkStdBlock> packed(
      new CqxPkSlotTwoDimBlock(CqxBlockID(layout.GetAbsoluteBlockID()), &lists,
                               new CqxPkEntryDescription(outer), inner.get(), fieldsPerEntry,
                               layout.GetBlockName()));
  inner.release();
  return packed;
}

}  // namespace codec_internal
}  // namespace qx
