// Maps and dumps arbitrary images over the bundled example's layout, as
// `qx dump --layout` does: an image may be damaged in any way, and the walk
// must still end without reading outside it, crashing or hanging.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/quiet_host.h"
#include "qx/codec/codec.h"
#include "tests/support/example_codeplug.h"

namespace {

// The layout every image is read against.
const qx::Layout& Layout() {
  static const qx::Layout layout = qx_test::LoadExampleLayout();
  return layout;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx_fuzz::InstallQuietHost();
  const qx::ByteView image(data, size);
  const qx::ImageMap map = qx::Inspect(Layout(), image);
  qx::HexDump(image, &map);
  return 0;
}
