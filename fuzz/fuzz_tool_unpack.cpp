// Feeds arbitrary images to the qx tool's unpack, as a user does with an
// image read from a radio: the first byte chooses verification (bit 0) and
// an image without a read-only region (bit 1), the rest is the image,
// unpacked over the bundled example's layout. The image may be refused; it
// must never crash, hang, leak or read outside the image. An image accepted
// with verification must pack again, and the packed image must unpack to the
// same database (packing it gives the same image).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/quiet_host.h"
#include "tests/support/example_codeplug.h"
#include "tools/qx/image_codec.h"
#include "tools/qx/tool_error.h"

namespace {

// The bundled example's layout document, read once.
const std::string& LayoutText() {
  static const std::string text = qx_test::ReadExampleFile(qx_test::kExampleLayoutFile);
  return text;
}

[[noreturn]] void Fault(const char* what, const std::string& why) {
  std::fprintf(stderr, "tool unpack: %s: %s\n", what, why.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx_fuzz::InstallQuietHost();
  if (size == 0) return 0;
  qx_tool::UnpackOptions options;
  options.verify = (data[0] & 0x01) != 0;
  options.import = (data[0] & 0x02) != 0;
  const std::string image(reinterpret_cast<const char*>(data) + 1, size - 1);
  qx_tool::Codeplug cp = qx_test::LoadExampleLayout(LayoutText());
  try {
    qx_tool::UnpackImage(image, cp, options);
  } catch (const qx_tool::ToolError&) {
    return 0;
  }
  if (!options.verify) return 0;
  qx_tool::PackOptions pack;
  pack.packer = options.import ? qx_tool::PackerKind::Exp : qx_tool::PackerKind::Cp;
  std::string packed;
  try {
    packed = qx_tool::PackImage(cp, pack, nullptr);
  } catch (const qx_tool::ToolError& e) {
    Fault("a verified image does not pack again", e.what());
  }
  qx_tool::Codeplug again = qx_test::LoadExampleLayout(LayoutText());
  try {
    qx_tool::UnpackImage(packed, again, options);
    if (qx_tool::PackImage(again, pack, nullptr) != packed) {
      Fault("the packed image unpacks to another database", "");
    }
  } catch (const qx_tool::ToolError& e) {
    Fault("the packed image does not unpack", e.what());
  }
  return 0;
}
