// Internal to the library: not part of the public API (not in qx/qx.h).
//
// How the codec layer's own sources reach the data behind Layout and
// Codeplug, which the public headers keep opaque.
#ifndef QX_CODEC_INTERNAL_ACCESS_H_
#define QX_CODEC_INTERNAL_ACCESS_H_

#include <memory>
#include <utility>

#include "qx/codec/codeplug.h"
#include "qx/codec/layout.h"

namespace qx {
namespace codec_internal {

struct Access {
  static const LayoutData& Of(const Layout& layout) { return *layout.data_; }
  static const std::shared_ptr<const LayoutData>& Shared(const Layout& layout) {
    return layout.data_;
  }
  static Layout Make(std::shared_ptr<const LayoutData> data) { return Layout(std::move(data)); }
  static CodeplugData& Of(Codeplug& codeplug) { return *codeplug.data_; }
  static const CodeplugData& Of(const Codeplug& codeplug) { return *codeplug.data_; }
};

}  // namespace codec_internal
}  // namespace qx

#endif  // QX_CODEC_INTERNAL_ACCESS_H_
