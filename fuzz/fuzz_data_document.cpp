// Feeds arbitrary data documents over the bundled example's layout to the
// qx tool's data reader. A document may be refused, never crash or hang;
// one that loads is written and loaded again, and must then write the same
// text (the writer's output is what the reader reads back, value for value
// and bit for bit), and its database is packed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/quiet_host.h"
#include "tests/support/example_codeplug.h"
#include "tools/qx/documents.h"
#include "tools/qx/image_codec.h"
#include "tools/qx/tool_error.h"

namespace {

qx_tool::Codeplug& Layout() {
  static qx_tool::Codeplug* cp = new qx_tool::Codeplug(qx_test::LoadExampleLayout());
  return *cp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx_fuzz::InstallQuietHost();
  qx_tool::Codeplug& cp = Layout();
  try {
    qx_tool::LoadDataDocument(std::string(reinterpret_cast<const char*>(data), size), "data.json",
                              cp);
  } catch (const qx_tool::JsonError&) {
    return 0;
  }
  const std::string written = qx_tool::WriteDataDocument(cp, qx_test::kExampleLayoutFile);
  try {
    qx_tool::LoadDataDocument(written, "written.json", cp);
  } catch (const qx_tool::JsonError& e) {
    std::fprintf(stderr, "the written document does not load: %s\n%s", e.what(), written.c_str());
    std::abort();
  }
  if (qx_tool::WriteDataDocument(cp, qx_test::kExampleLayoutFile) != written) {
    std::fprintf(stderr, "the written document reads back differently:\n%s", written.c_str());
    std::abort();
  }
  try {
    qx_tool::PackImage(cp, qx_tool::PackOptions(), nullptr);
  } catch (const qx_tool::ToolError&) {  // a database the packer cannot write
  }
  return 0;
}
