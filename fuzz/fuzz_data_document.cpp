// Feeds arbitrary data documents over the bundled example's layout to the
// codec layer's data reader. A document may be refused, never crash or hang;
// one that loads is written and loaded again, and must then write the same
// text (the writer's output is what the reader reads back, value for value
// and bit for bit), and its database is packed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/quiet_host.h"
#include "qx/codec/codec.h"
#include "tests/support/example_codeplug.h"

namespace {

const qx::Layout& Layout() {
  static const qx::Layout layout = qx_test::LoadExampleLayout();
  return layout;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx_fuzz::InstallQuietHost();
  std::optional<qx::Codeplug> cp;
  try {
    cp = qx::Codeplug::FromDocument(
        Layout(), std::string(reinterpret_cast<const char*>(data), size), "data.json");
  } catch (const qx::Error&) {
    return 0;
  }
  const std::string written = cp->ToDocument(qx_test::kExampleLayoutFile);
  try {
    cp = qx::Codeplug::FromDocument(Layout(), written, "written.json");
  } catch (const qx::Error& e) {
    std::fprintf(stderr, "the written document does not load: %s\n%s", e.what(), written.c_str());
    std::abort();
  }
  if (cp->ToDocument(qx_test::kExampleLayoutFile) != written) {
    std::fprintf(stderr, "the written document reads back differently:\n%s", written.c_str());
    std::abort();
  }
  try {
    qx::Pack(*cp);
  } catch (const qx::Error&) {  // a database the packer cannot write
  }
  return 0;
}
