// Internal to the library: not part of the public API (not in qx/qx.h).
//
// The layout of a whole codeplug image, shared by the packer that writes it
// and the unpacker that finds its parts again, so that no offset is computed
// in two places:
//
//   read-only region, one of three forms:
//     full:        0: S (2 bytes)  2: blocks ...  S-1: checksum of bytes 0..S-2
//     placeholder: 0: 3 (2 bytes)  2: checksum of bytes 0..1
//     none:        nothing
//   read-write region at R (the end of the read-only region: S, 3 or 0):
//     R:        configuration-information record (2 bytes)
//     R+2:      N, the region size from R to the end of the vector block (V bytes)
//     R+2+V:    address of the type control block (V bytes)
//     R+2+2V:   address of the vector block (V bytes)
//     R+2+3V:   blocks ..., then the type control block and the vector block
//     R+N:      checksum of bytes R..R+N-1, when the configuration asks for it
//
// V is the vector size (2 or 4). Every address is cpROStart + an image offset.
#ifndef QX_IMAGE_IMAGE_LAYOUT_H_
#define QX_IMAGE_IMAGE_LAYOUT_H_

#include <cstdint>

#include "qx/image/mev_image.h"

namespace qx {

// Offset and bytes of the region size at the start of a read-only region
// (and of the placeholder): S, which is also where the read-write region
// starts.
constexpr uint32_t kRoRegionSizeOffset = 0;
constexpr uint32_t kRoRegionSizeLength = 2;
// Bytes a read-only region adds to its blocks: its size and its checksum.
constexpr uint32_t kRoRegionOverhead = 3;
// Size of the placeholder written in place of a missing read-only region.
constexpr uint32_t kRoPlaceholderSize = 3;
// Bytes of the read-write checksum, when present.
constexpr uint32_t kRwChecksumLength = 1;

// The checksum byte of a read-only region (real or placeholder) of size S:
// the region's last byte, covering bytes 0..S-2. REQUIRES: roSize >= 2.
constexpr uint32_t RoChecksumOffset(uint32_t roSize) { return roSize - 1; }
// The last byte the read-only checksum covers. REQUIRES: roSize >= 2.
constexpr uint32_t RoChecksumLastCovered(uint32_t roSize) { return roSize - 2; }

// Reads the read-only region size S stored at the image's start; false when
// the image is too short to hold it.
inline bool ReadRoRegionSize(const CqxMevImage& image, uint32_t& roSize) {
  return image.GetBytes(kRoRegionSizeOffset, roSize, static_cast<uint8_t>(kRoRegionSizeLength)) != 0;
}

// The header at the start of the read-write region.
class RwRegionHeader {
 public:
  // start: R, the image offset of the region; vectorSize: V;
  // configInfoLength: the length of the configuration-information record.
  RwRegionHeader(uint32_t start, uint32_t vectorSize, uint32_t configInfoLength)
      : start_(start), vectorSize_(vectorSize), configInfoLength_(configInfoLength) {}

  // Bytes of the record and the three address slots.
  static uint32_t Length(uint32_t vectorSize, uint32_t configInfoLength) {
    return configInfoLength + 3 * vectorSize;
  }

  uint32_t ConfigInfoOffset() const { return start_; }
  uint32_t RegionSizeSlot() const { return start_ + configInfoLength_; }
  uint32_t TypeControlBlockSlot() const { return RegionSizeSlot() + vectorSize_; }
  uint32_t VectorBlockSlot() const { return TypeControlBlockSlot() + vectorSize_; }
  uint32_t FirstBlockOffset() const { return VectorBlockSlot() + vectorSize_; }
  // The read-write checksum of a region of regionSize (N) bytes: the byte
  // after them, covering R..R+N-1. 64 bits, so an N read from an image
  // cannot wrap the offset back into it.
  uint64_t ChecksumOffset(uint32_t regionSize) const { return uint64_t{start_} + regionSize; }

 private:
  uint32_t start_;
  uint32_t vectorSize_;
  uint32_t configInfoLength_;
};

}  // namespace qx

#endif  // QX_IMAGE_IMAGE_LAYOUT_H_
