// Stand-in until the codec is built: packing as the tool did it so far.
#include "tools/qx/image_codec.h"

#include <memory>

#include "qx/qx.h"
#include "tools/qx/tool_error.h"

namespace qx_tool {

std::string PackImage(const Codeplug& cp, const PackOptions& options, PackReport* report) {
  CqxPkBlockMap& map = const_cast<CqxPkBlockMap&>(cp.map);
  std::unique_ptr<CqxMevPk> packer;
  switch (options.packer) {
    case PackerKind::Full: packer.reset(new CqxMevPk(&map)); break;
    case PackerKind::Cp: packer.reset(new CqxMevPkCp(&map)); break;
    case PackerKind::Exp: packer.reset(new CqxMevPkExp(&map)); break;
  }
  try {
    const uint32_t size = packer->GetSize(cp.layout.get(), cp.cpROStart, CqxCpLayout::UsePackCpDb);
    if (size > cp.layout->GetMaxPossibleSize()) {
      throw ToolError("the image needs " + std::to_string(size) + " bytes, more than the codeplug's " +
                      std::to_string(cp.layout->GetMaxPossibleSize()));
    }
    CqxMevImage image(size);
    packer->FillImage(cp.layout.get(), &image, cp.cpROStart, options.blockFilesDir, 0, 0, 0);
    if (report != nullptr) report->imageSize = image.GetSize();
    return std::string(reinterpret_cast<const char*>(image.GetBytesArray()), image.GetSize());
  } catch (CqxMevException* e) {
    const std::string message = e->GetMessage();
    e->Delete();
    throw ToolError("packing failed: " + message);
  }
}

void UnpackImage(const std::string&, Codeplug&, const UnpackOptions&) {
  throw ToolError("unpacking is not built yet");
}

std::string VerifyImage(const std::string&, const Codeplug&) {
  throw ToolError("verifying is not built yet");
}

}  // namespace qx_tool
