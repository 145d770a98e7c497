// Internal to the library: not part of the public API (not in qx/qx.h).
//
// The fast way from an image to a codeplug's slot lists (qx/blocks/
// slot_list.h): one walk over the image, each entry's or item's bits copied
// straight into its slot, no object per field value.
//
// The reader is strict by design. It takes only an image framed exactly as
// the codec's packers write one over the layout, and answers false at the
// first thing it cannot vouch for; the caller then runs the library's full
// unpacker, which accepts or refuses the image and says why. A false answer
// is never an error of its own.
#ifndef QX_CODEC_INTERNAL_SLOT_READER_H_
#define QX_CODEC_INTERNAL_SLOT_READER_H_

#include <vector>

#include "qx/codec/bytes.h"
#include "qx/codec/internal/codeplug_data.h"
#include "qx/codec/internal/layout_data.h"

namespace qx {
namespace codec_internal {

// Reads every block's slots out of image, an image with a read-only region
// (or its placeholder), or without one when import is set.
//
// On true, slots holds layout.blocks.size() entries, by block index
// (layout.blockById): a one-dimensional block exactly one list (count 0
// when the image lacks the block), a two-dimensional block one list per
// list in the image, empty lists included (none when the image lacks the
// block). Each slot takes (slotBits + 7) / 8 bytes of its list, holds the
// block's slotBits bits from the image, and its last byte's bits past them
// are 0.
//
// False, with slots cleared, when anything is not as a packer writes it:
// the walk stops or notes anything; a checksum byte lies outside the image;
// the configuration record is not the layout's; a block id the layout
// lacks, in the other region than the layout's, or whose dimension,
// description bytes, entry, list or item size differ from the layout's; a
// block without data; more entries, lists or items than the layout allows;
// padding bits set after an entry or a list; any slot not wholly inside the
// image. Checksums are located, not computed: the caller packs the slots
// back and compares the whole image, which checks every one of them.
//
// Linear in the image's size; never throws but std::bad_alloc.
bool ReadSlots(const LayoutData& layout, ByteView image, bool import,
               std::vector<BlockSlots>& slots);

}  // namespace codec_internal
}  // namespace qx

#endif  // QX_CODEC_INTERNAL_SLOT_READER_H_
