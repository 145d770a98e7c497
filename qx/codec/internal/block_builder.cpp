#include "qx/codec/internal/block_builder.h"

#include <cstdint>
#include <string>
#include <utility>

#include "qx/blocks/pk_entry_description.h"
#include "qx/blocks/pk_slot_block.h"
#include "qx/image/block_id.h"
#include "qx/layout/entry_desc_layout.h"

namespace qx {
namespace codec_internal {

// The descriptions are held until the block takes them: the block's memory
// is allocated before the arguments of its constructor are evaluated, and
// nothing else in those arguments can throw.
std::unique_ptr<CqxPkStdBlock> MakeSlotOneDimBlock(const CqxOneDimBlockLayout& layout,
                                                   const CqxSlotList& entries,
                                                   uint32_t fieldsPerEntry) {
  const CqxBlockID id(layout.GetAbsoluteBlockID());
  std::string name = layout.GetBlockName();
  std::unique_ptr<CqxPkEntryDescription> description(
      new CqxPkEntryDescription(layout.GetEntryDescLayout()->GetMaxPossibleEntrySize()));
  return std::unique_ptr<CqxPkStdBlock>(new CqxPkSlotOneDimBlock(
      id, description.release(), &entries, fieldsPerEntry, std::move(name)));
}

std::unique_ptr<CqxPkStdBlock> MakeSlotTwoDimBlock(const CqxTwoDimBlockLayout& layout,
                                                   const std::vector<CqxSlotList>& lists,
                                                   uint32_t fieldsPerEntry) {
  const CqxBlockID id(layout.GetAbsoluteBlockID());
  std::string name = layout.GetBlockName();
  // Lists of one length carry the size of a full list in the outer size
  // field; lists with their own counts carry 0 there.
  const uint16_t outerSize = layout.SameSizeComponentData() ? layout.GetMaxListSizeInBytes() : 0;
  std::unique_ptr<CqxPkEntryDescription> outer(new CqxPkEntryDescription(outerSize));
  std::unique_ptr<CqxPkEntryDescription> inner(
      new CqxPkEntryDescription(layout.GetInnerEntryDescLayout()->GetMaxPossibleEntrySize()));
  // The block owns the outer description from its start and the inner one
  // once it is built: a throw while building it leaves the inner one here.
  std::unique_ptr<CqxPkStdBlock> packed(new CqxPkSlotTwoDimBlock(
      id, &lists, outer.release(), inner.get(), fieldsPerEntry, std::move(name)));
  inner.release();
  return packed;
}

}  // namespace codec_internal
}  // namespace qx
