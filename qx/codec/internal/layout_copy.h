// Internal to the library: not part of the public API (not in qx/qx.h).
//
// A deep copy of a codeplug layout: regions, blocks and field layouts, with
// an empty space map. For what must own or change a layout of its own (an
// unpacker, which destroys the layout it is handed; a space map being
// filled) while the original stays shared and untouched.
#ifndef QX_CODEC_INTERNAL_LAYOUT_COPY_H_
#define QX_CODEC_INTERNAL_LAYOUT_COPY_H_

#include <memory>

#include "qx/layout/cp_layout.h"

namespace qx {
namespace codec_internal {

std::unique_ptr<CqxCpLayout> CopyLayout(const CqxCpLayout& layout);

}  // namespace codec_internal
}  // namespace qx

#endif  // QX_CODEC_INTERNAL_LAYOUT_COPY_H_
