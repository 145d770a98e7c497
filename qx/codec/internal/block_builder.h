// Internal to the library: not part of the public API (not in qx/qx.h).
//
// How the codec layer hands a codeplug's slot lists to the library's
// packers: packed slot blocks with descriptions sized by the layout, lists
// of one length carrying the size of a full list.
#ifndef QX_CODEC_INTERNAL_BLOCK_BUILDER_H_
#define QX_CODEC_INTERNAL_BLOCK_BUILDER_H_

#include <memory>
#include <vector>

#include "qx/blocks/pk_std_block.h"
#include "qx/blocks/slot_list.h"
#include "qx/layout/block_layout.h"

namespace qx {
namespace codec_internal {

// The packed slot block of layout over entries (which it refers to, and
// which must outlive it), whose entries hold fieldsPerEntry values each.
std::unique_ptr<CqxPkStdBlock> MakeSlotOneDimBlock(const CqxOneDimBlockLayout& layout,
                                                   const CqxSlotList& entries,
                                                   uint32_t fieldsPerEntry);

// The packed slot block of layout over lists (referred to, as above).
std::unique_ptr<CqxPkStdBlock> MakeSlotTwoDimBlock(const CqxTwoDimBlockLayout& layout,
                                                   const std::vector<CqxSlotList>& lists,
                                                   uint32_t fieldsPerEntry);

}  // namespace codec_internal
}  // namespace qx

#endif  // QX_CODEC_INTERNAL_BLOCK_BUILDER_H_
