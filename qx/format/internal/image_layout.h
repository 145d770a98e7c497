// Internal to the library: not part of the public API (not in qx/qx.h).
//
// The layout of a whole codeplug image, shared by the packer that writes it
// and the unpacker that finds its parts again, so that no offset or limit is
// written in two places:
//
//   read-only region, one of three forms:
//     full:        0: S (2 bytes)  2: blocks ...  S-1: checksum of bytes 0..S-2
//                  (3 <= S <= 65535: the size field and the checksum at least,
//                  and no more than the size field holds)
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
// V is the vector size (2 or 4), chosen by bit 0 of the record's first byte.
// Every address is cpROStart + an image offset, stored in V bytes
// big-endian. Every checksum of the image is one byte.
#ifndef QX_FORMAT_INTERNAL_IMAGE_LAYOUT_H_
#define QX_FORMAT_INTERNAL_IMAGE_LAYOUT_H_

#include <cstdint>
#include <limits>

#include "qx/image/mev_image.h"

namespace qx {

// Bytes of every checksum in the image: regions, records, blocks, entries.
constexpr uint32_t kChecksumLength = 1;

// ---------------------------------------------------------------------------
// Read-only region

// Offset and bytes of the region size at the start of a read-only region
// (and of the placeholder): S, which is also where the read-write region
// starts.
constexpr uint32_t kRoRegionSizeOffset = 0;
constexpr uint32_t kRoRegionSizeLength = 2;
// Bytes a read-only region adds to its blocks: its size and its checksum.
constexpr uint32_t kRoRegionOverhead = kRoRegionSizeLength + kChecksumLength;
// The sizes a read-only region may have: room for its size field and its
// checksum, and no more than the two-byte size field holds.
constexpr uint32_t kRoRegionMinSize = kRoRegionOverhead;
constexpr uint32_t kRoRegionMaxSize = 0xFFFF;
// Size of the placeholder written in place of a missing read-only region.
constexpr uint32_t kRoPlaceholderSize = kRoRegionOverhead;

// True when a read-only region of size bytes can be written.
constexpr bool RoRegionSizeFits(uint64_t size) {
  return size >= kRoRegionMinSize && size <= kRoRegionMaxSize;
}

// The checksum byte of a read-only region (real or placeholder) of size S:
// the region's last byte, covering bytes 0..S-2. REQUIRES: roSize >= 2.
constexpr uint32_t RoChecksumOffset(uint32_t roSize) { return roSize - kChecksumLength; }
// The last byte the read-only checksum covers. REQUIRES: roSize >= 2.
constexpr uint32_t RoChecksumLastCovered(uint32_t roSize) { return roSize - 2; }

// Reads the read-only region size S stored at the image's start; false when
// the image is too short to hold it.
inline bool ReadRoRegionSize(const CqxMevImage& image, uint32_t& roSize) {
  return image.GetBytes(kRoRegionSizeOffset, roSize, static_cast<uint8_t>(kRoRegionSizeLength)) !=
         0;
}

// ---------------------------------------------------------------------------
// Configuration-information record: the read-write region's first bytes

// Bytes of the record (the only version of the standard has two).
constexpr uint8_t kConfigInfoLength = 2;
// Bits of the record's first byte; the second byte is 0.
constexpr uint8_t kConfigFourByteVectorsBit = 0x01;    // else 2-byte vectors
constexpr uint8_t kConfigVariableVectorBlkBit = 0x02;  // else a fixed vector block
constexpr uint8_t kConfigImageRwCsBit = 0x04;          // the read-write region has a checksum
// Bit 3 of the first byte, and the whole second byte: reserved, always
// written 0; a reader refuses an image with any set.
constexpr uint8_t kConfigReservedBits = 0x08;
// Bits 7-4: the version number of the layout standard.
constexpr unsigned kConfigVersionShift = 4;
constexpr uint8_t kConfigVersionMask = 0x0F;

// ---------------------------------------------------------------------------
// Vectors: addresses and sizes in the read-write header and the vector block

constexpr uint8_t kShortVectorSize = 2;
constexpr uint8_t kLongVectorSize = 4;

// The vector size that the record's first byte chooses.
constexpr uint8_t VectorSizeOfConfigByte(uint8_t byte0) {
  return (byte0 & kConfigFourByteVectorsBit) != 0 ? kLongVectorSize : kShortVectorSize;
}

// True when value can be stored in a vector of vectorSize bytes (1 to 4; 4
// or more holds any 32-bit value). An address or size that does not fit
// would be stored cut short: a wrong address in the image.
constexpr bool VectorFits(uint64_t value, uint32_t vectorSize) {
  return vectorSize >= 4 ? value <= std::numeric_limits<uint32_t>::max()
                         : value < (uint64_t{1} << (8 * vectorSize));
}

// The highest address a vector of vectorSize bytes holds (1 to 4).
constexpr uint64_t MaxVectorValue(uint32_t vectorSize) {
  return vectorSize >= 4 ? uint64_t{std::numeric_limits<uint32_t>::max()}
                         : (uint64_t{1} << (8 * vectorSize)) - 1;
}

// ---------------------------------------------------------------------------
// Read-write region header

// Bytes of the read-write checksum, when present.
constexpr uint32_t kRwChecksumLength = kChecksumLength;

// The header at the start of the read-write region.
class RwRegionHeader {
 public:
  // start: R, the image offset of the region; vectorSize: V;
  // configInfoLength: the length of the configuration-information record.
  constexpr RwRegionHeader(uint32_t start, uint32_t vectorSize, uint32_t configInfoLength)
      : start_(start), vectorSize_(vectorSize), configInfoLength_(configInfoLength) {}

  // Bytes of the record and the three address slots.
  static constexpr uint32_t Length(uint32_t vectorSize, uint32_t configInfoLength) {
    return configInfoLength + 3 * vectorSize;
  }

  constexpr uint32_t ConfigInfoOffset() const { return start_; }
  constexpr uint32_t RegionSizeSlot() const { return start_ + configInfoLength_; }
  constexpr uint32_t TypeControlBlockSlot() const { return RegionSizeSlot() + vectorSize_; }
  constexpr uint32_t VectorBlockSlot() const { return TypeControlBlockSlot() + vectorSize_; }
  constexpr uint32_t FirstBlockOffset() const { return VectorBlockSlot() + vectorSize_; }
  // The read-write checksum of a region of regionSize (N) bytes: the byte
  // after them, covering R..R+N-1. 64 bits, so an N read from an image
  // cannot wrap the offset back into it.
  constexpr uint64_t ChecksumOffset(uint32_t regionSize) const {
    return uint64_t{start_} + regionSize;
  }

 private:
  uint32_t start_;
  uint32_t vectorSize_;
  uint32_t configInfoLength_;
};

}  // namespace qx

#endif  // QX_FORMAT_INTERNAL_IMAGE_LAYOUT_H_
