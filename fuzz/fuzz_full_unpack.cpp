// Feeds arbitrary bytes to FullUnpack, as an application does with an image
// read from a radio or a file: either unpacker, validate on or off, a plain
// unpack or an import, over a fixed layout of one- and two-dimensional
// blocks of several formats (fuzz/full_unpack_codeplug.h tells the input).
// The bytes may be refused; they must never crash, hang, leak or read
// outside the image, and every block the unpacker holds must lie in it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/full_unpack_codeplug.h"
#include "fuzz/quiet_host.h"
#include "qx/blocks/up_std_block.h"
#include "qx/drivers/mev_up.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/region_layout.h"

namespace {

[[noreturn]] void Fault(const char* what, uint16_t id) {
  std::fprintf(stderr, "full unpack: %s (block %u)\n", what, static_cast<unsigned>(id));
  std::abort();
}

// After a successful unpack: every block of the layout that the unpacker
// holds was handed over and lies in the image.
template <typename Base>
void CheckUnpacked(const qx_fuzz::FuzzUnpacker<Base>& up) {
  const CqxCpLayout* layout = up.GetCpLayout();
  if (layout == nullptr) Fault("unpacked without a layout", 0);
  const uint32_t imageSize = up.GetUnpackImage().GetSize();
  uint32_t held = 0;
  for (const CqxRegionLayout* region :
       {layout->GetReadOnlyRegionLayout(), layout->GetReadWriteRegionLayout()}) {
    if (region == nullptr) continue;
    for (const CqxBlockLayout* blockLayout : *region) {
      const CqxUpStdBlock* block = up.GetUnpackedBlock(blockLayout->GetAbsoluteBlockID());
      if (block == nullptr) continue;
      ++held;
      if (block->GetBlockSize() > imageSize) {
        Fault("a block larger than the image", blockLayout->GetAbsoluteBlockID());
      }
    }
  }
  if (held != up.blocksTaken.size()) Fault("blocks held and blocks handed over differ", 0);
}

template <typename Base>
void Run(uint8_t choice, const qx::ByteArray& bytes) {
  qx_fuzz::FuzzUnpacker<Base> up(choice);
  if (qx_fuzz::UnpackAs(choice, bytes, up) == 1) CheckUnpacked(up);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx_fuzz::InstallQuietHost();
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  qx::ByteArray bytes;
  bytes.SetSize(size - 1);
  for (size_t i = 1; i < size; ++i) bytes[i - 1] = data[i];
  if ((choice & qx_fuzz::kImportDataUnpacker) != 0) {
    Run<CqxMevUpImpData>(choice, bytes);
  } else {
    Run<CqxMevUpCp>(choice, bytes);
  }
  return 0;
}
