// Internal to the library: not part of the public API (not in qx/qx.h).
//
// How a block frames its entries in the image: the entry-description byte,
// the size field after it, the count bytes and the checksum bytes. The
// block formats (qx/layout/block_fmt.h) choose among these; the packed and
// unpacked blocks and the space map size and read them by these rules.
//
// The entry-description byte (bit 7 most significant):
//   bit 7    total checksum present
//   bit 6    individual checksum present (after each entry, or each list)
//   bits 5-3 reserved, 0
//   bit 2    dimension to follow: two-dimensional, an inner description follows
//   bit 1    unit: 0 bytes, 1 bits
//   bit 0    size length: 0 a one-byte size field follows, 1 a two-byte one
#ifndef QX_FORMAT_INTERNAL_BLOCK_FRAMING_H_
#define QX_FORMAT_INTERNAL_BLOCK_FRAMING_H_

#include <cstdint>

#include "qx/format/internal/image_layout.h"

namespace qx {

// Bits of the entry-description byte.
constexpr uint8_t kDescTotalCsBit = 0x80;
constexpr uint8_t kDescIndividualCsBit = 0x40;
// Bits 7-6 together: the checksum layout (CheckSumLayout).
constexpr unsigned kDescCsShift = 6;
constexpr uint8_t kDescCsMask = 0x03;
constexpr uint8_t kDescDimToFollowBit = 0x04;
constexpr uint8_t kDescBitUnitBit = 0x02;
constexpr uint8_t kDescTwoByteSizeBit = 0x01;
// Bits 5-3: reserved, always written 0; a reader refuses an image with any set.
constexpr uint8_t kDescReservedBits = 0x38;

// Bytes of the description byte itself.
constexpr uint32_t kDescByteLength = 1;
// The two widths of the size field after a description byte.
constexpr uint8_t kNarrowSizeLength = 1;
constexpr uint8_t kWideSizeLength = 2;

// Bytes of the size field that follows description byte descByte.
constexpr uint8_t SizeFieldLength(uint8_t descByte) {
  return (descByte & kDescTwoByteSizeBit) != 0 ? kWideSizeLength : kNarrowSizeLength;
}
// Bytes of the whole description: the byte and its size field.
constexpr uint8_t DescriptionLength(uint8_t descByte) {
  return static_cast<uint8_t>(kDescByteLength + SizeFieldLength(descByte));
}
// The largest value a size field of sizeLength bytes holds (1 or 2).
constexpr uint32_t SizeFieldCapacity(uint8_t sizeLength) {
  return sizeLength == kNarrowSizeLength ? 0xFFu : 0xFFFFu;
}

// Bytes of a count: entries, lists, items per list, items of a list.
constexpr uint32_t kCountByteLength = 1;
// The largest count a count byte holds.
constexpr uint32_t kMaxCount = 0xFF;

}  // namespace qx

#endif  // QX_FORMAT_INTERNAL_BLOCK_FRAMING_H_
