// Internal to the library: not part of the public API (not in qx/qx.h).
//
// The image layout now lives in the format layer; this name stays only for
// the tool's sources that still include it, until they move to the new path.
#ifndef QX_IMAGE_IMAGE_LAYOUT_H_
#define QX_IMAGE_IMAGE_LAYOUT_H_

#include "qx/format/internal/image_layout.h"

#endif  // QX_IMAGE_IMAGE_LAYOUT_H_
