// Internal to the library: not part of the public API (not in qx/qx.h).
//
// Every block's slots read straight out of an image that its walk finds
// whole (placeholder until the reader lands).
#ifndef QX_CODEC_INTERNAL_SLOT_READER_H_
#define QX_CODEC_INTERNAL_SLOT_READER_H_

#include <vector>

#include "qx/blocks/slot_list.h"
#include "qx/codec/bytes.h"
#include "qx/codec/internal/layout_data.h"

namespace qx {
namespace codec_internal {

bool ReadSlots(const LayoutData& layout, ByteView image, bool import,
               std::vector<std::vector<CqxSlotList>>& slots);

}  // namespace codec_internal
}  // namespace qx

#endif  // QX_CODEC_INTERNAL_SLOT_READER_H_
