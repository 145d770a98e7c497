// Internal to the library: not part of the public API (not in qx/qx.h).
//
// The format layer's image walker as the codec layer runs it: over a
// layout's start address, with its blocks named as the map and the findings
// name them.
#ifndef QX_CODEC_INTERNAL_IMAGE_WALK_H_
#define QX_CODEC_INTERNAL_IMAGE_WALK_H_

#include <cstdint>
#include <string>

#include "qx/codec/bytes.h"
#include "qx/codec/internal/layout_data.h"
#include "qx/format/internal/image_walker.h"

namespace qx {
namespace codec_internal {

// "block 3 Channels", or "block 4 (not in the layout)".
std::string BlockLabel(const LayoutData& layout, uint16_t id);

// Walks image over layout; computeChecksums as WalkParams has it.
// REQUIRES: image.size() <= kMaxCodeplugBytes.
ImageWalk WalkOver(const LayoutData& layout, ByteView image, ReadOnlyForm form,
                   bool computeChecksums = true);

}  // namespace codec_internal
}  // namespace qx

#endif  // QX_CODEC_INTERNAL_IMAGE_WALK_H_
