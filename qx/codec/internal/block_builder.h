// Internal to the library: not part of the public API (not in qx/qx.h).
//
// How the codec layer makes a database's packed blocks out of entry lists, whether
// they were read from a data file or out of an image, so that a database
// comes out the same either way: descriptions sized by the layout, lists of
// one length carrying the size of a full list, and a block without data left
// out (the packer refuses to write one).
#ifndef QX_CODEC_INTERNAL_BLOCK_BUILDER_H_
#define QX_CODEC_INTERNAL_BLOCK_BUILDER_H_

#include <memory>
#include <vector>

#include "qx/blocks/pk_entry.h"
#include "qx/blocks/pk_std_block.h"
#include "qx/layout/blk_space.h"
#include "qx/layout/block_layout.h"

namespace qx {
namespace codec_internal {

// The packed block of layout holding list's entries, or null when it holds
// none. Takes over list.
std::unique_ptr<CqxPkStdBlock> MakeOneDimBlock(const CqxOneDimBlockLayout& layout,
                                               CqxPkEntryListPtr list);

// The packed block of layout holding lists, or null when no list holds an
// entry. Takes over lists.
std::unique_ptr<CqxPkStdBlock> MakeTwoDimBlock(const CqxTwoDimBlockLayout& layout,
                                               std::vector<CqxPkEntryListPtr> lists);

// The block's space in the space map for these lists: their item counts.
std::unique_ptr<CqxTwoDimBlkSpace> MakeTwoDimSpace(const CqxTwoDimBlockLayout& layout,
                                                   const std::vector<CqxPkEntryListPtr>& lists);

}  // namespace codec_internal
}  // namespace qx

#endif  // QX_CODEC_INTERNAL_BLOCK_BUILDER_H_
