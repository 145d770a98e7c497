// Feeds arbitrary layout documents to the qx tool's layout reader and packs
// the empty database of every one it accepts: a document may be refused,
// never crash, hang or make the library read or write outside an image.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/quiet_host.h"
#include "qx/drivers/mev_pk.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "tools/qx/documents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx_fuzz::InstallQuietHost();
  try {
    const qx_tool::Codeplug cp = qx_tool::LoadLayoutDocument(
        std::string(reinterpret_cast<const char*>(data), size), "layout.json");
    CqxMevPkCp packer(&cp.map);
    const uint32_t imageSize =
        packer.GetSize(cp.layout.get(), cp.cpROStart, CqxCpLayout::UsePackCpDb);
    if (imageSize > cp.layout->GetMaxPossibleSize()) return 0;
    CqxMevImage image(imageSize);
    packer.FillImage(cp.layout.get(), &image, cp.cpROStart, nullptr, 0, 0, 0);
  } catch (const qx_tool::JsonError&) {
  } catch (CqxMevException* e) {
    e->Delete();
  }
  return 0;
}
