// Maps and dumps arbitrary images over the bundled example's layout, as
// `qx dump --layout` does: an image may be damaged in any way, and the walk
// must still end without reading outside it, crashing or hanging.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/quiet_host.h"
#include "tests/support/example_codeplug.h"
#include "tools/qx/image_map.h"

namespace {

// The layout every image is read against.
const qx_tool::Codeplug& Layout() {
  static const qx_tool::Codeplug cp = qx_test::LoadExampleLayout();
  return cp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx_fuzz::InstallQuietHost();
  const std::string image(reinterpret_cast<const char*>(data), size);
  const qx_tool::ImageMap map = qx_tool::MapImage(image, Layout());
  std::ostringstream out;
  qx_tool::WriteHexDump(out, image, &map);
  return 0;
}
