// Maps, dumps and verifies arbitrary images over the bundled example's
// layout, as `qx dump --layout` and `qx verify` do: an image may be damaged
// in any way, and the walk, the reading of every entry and field, and every
// finding must still come without reading outside it, crashing or hanging.
// The map's promises are checked too: parts ascend without overlapping and
// lie in the image, and so does every entry and field of a block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx_fuzz::InstallQuietHost();
  const qx::ByteView image(data, size);
  const qx::ImageMap map = qx::Inspect(Layout(), image);
  qx::HexDump(image, &map);
  uint64_t end = 0;
  for (const qx::ImagePart& part : map.parts) {
    Check(part.offset >= end && part.length > 0 && uint64_t{part.offset} + part.length <= size);
    end = uint64_t{part.offset} + part.length;
    for (const qx::InspectedSlot& slot : part.slots) {
      Check(slot.offset >= part.offset && slot.offset < end);
      for (const qx::InspectedField& field : slot.fields) {
        Check(field.offset >= part.offset && field.offset < end);
      }
    }
  }
  for (const bool import : {false, true}) {
    const std::vector<qx::Finding> findings = qx::Verify(Layout(), image, import);
    for (const qx::Finding& finding : findings) Check(!finding.message.empty());
  }
  return 0;
}
