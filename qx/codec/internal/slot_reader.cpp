#include "qx/codec/internal/slot_reader.h"

namespace qx {
namespace codec_internal {

bool ReadSlots(const LayoutData&, ByteView, bool, std::vector<std::vector<CqxSlotList>>&) {
  return false;
}

}  // namespace codec_internal
}  // namespace qx
