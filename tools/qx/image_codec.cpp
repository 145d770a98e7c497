// Stand-in until the codec is built.
#include "tools/qx/image_codec.h"

#include "tools/qx/tool_error.h"

namespace qx_tool {

std::string PackImage(const Codeplug&, const PackOptions&, PackReport*) {
  throw ToolError("packing is not built yet");
}

void UnpackImage(const std::string&, Codeplug&, const UnpackOptions&) {
  throw ToolError("unpacking is not built yet");
}

std::string VerifyImage(const std::string&, const Codeplug&) {
  throw ToolError("verifying is not built yet");
}

}  // namespace qx_tool
