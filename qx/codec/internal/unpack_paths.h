// Internal to the library: not part of the public API (not in qx/qx.h).
//
// The two ways qx::Unpack reads an image, apart, so that tests and the
// fuzz targets can hold one against the other: the first must never take
// an image the second refuses, nor read it otherwise.
#ifndef QX_CODEC_INTERNAL_UNPACK_PATHS_H_
#define QX_CODEC_INTERNAL_UNPACK_PATHS_H_

#include <memory>

#include "qx/codec/bytes.h"
#include "qx/codec/codeplug.h"
#include "qx/codec/layout.h"
#include "qx/codec/operations.h"

namespace qx {
namespace codec_internal {

// A verified unpack of an image that is whole, straight from its bytes:
// every entry's slot copied out, each holding what its fields read and
// write back, and the whole packing back to the image byte for byte. Null
// when anything is otherwise (the image may still unpack, or not).
std::unique_ptr<Codeplug> UnpackWholeImage(const Layout& layout, ByteView image, bool import);

// The unpack by the library's unpacker, with its checks and messages; with
// verification, the result packs back to the image.
Codeplug UnpackByLibrary(const Layout& layout, ByteView image, const UnpackOptions& options);

}  // namespace codec_internal
}  // namespace qx

#endif  // QX_CODEC_INTERNAL_UNPACK_PATHS_H_
