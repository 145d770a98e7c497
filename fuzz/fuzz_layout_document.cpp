// Feeds arbitrary layout documents to the qx tool's layout reader and packs
// the empty database of every one it accepts: a document may be refused,
// never crash, hang or make the library read or write outside an image.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/quiet_host.h"
#include "tools/qx/documents.h"
#include "tools/qx/image_codec.h"
#include "tools/qx/tool_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx_fuzz::InstallQuietHost();
  try {
    const qx_tool::Codeplug cp = qx_tool::LoadLayoutDocument(
        std::string(reinterpret_cast<const char*>(data), size), "layout.json");
    qx_tool::PackImage(cp, qx_tool::PackOptions(), nullptr);
  } catch (const qx_tool::JsonError&) {
  } catch (const qx_tool::ToolError&) {  // a database the packer cannot write
  }
  return 0;
}
