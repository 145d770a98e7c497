// Internal to the library: not part of the public API (not in qx/qx.h).
//
// The size rules of the two records at the end of the read-write region,
// which the packer, the unpacker and the layouts all apply:
//
//   type control block, S bytes:
//     0      2      S, big-endian (at least 3)
//     2      S - 3  control bytes, one bit per absolute block id
//     S - 1  1      checksum of the S - 1 bytes before it
//   vector block, N vectors of V bytes:
//     0          2      N, big-endian (2 bytes whatever V is)
//     2          V x N  the vectors
//     2 + V x N  1      checksum of the bytes before it
//
// How many control bits and vectors an image may have depends on the vector
// size V: 2000 bits and 1600 vectors with 2-byte vectors, 65528 of each with
// 4-byte ones; no other vector size allows any.
#ifndef QX_FORMAT_INTERNAL_HEADER_RECORDS_H_
#define QX_FORMAT_INTERNAL_HEADER_RECORDS_H_

#include <cstdint>

#include "qx/format/internal/byte_count.h"
#include "qx/format/internal/image_layout.h"

namespace qx {

// ---------------------------------------------------------------------------
// Type control block

// Bytes of the size field at the block's start.
constexpr uint32_t kTypeCtrlSizeLength = 2;
// Size field and checksum byte around the control bytes.
constexpr uint32_t kTypeCtrlFramingBytes = kTypeCtrlSizeLength + kChecksumLength;
// A block without control bytes.
constexpr uint32_t kTypeCtrlMinSize = kTypeCtrlFramingBytes;
// Control bytes that 16-bit absolute block ids can address; bits of later
// bytes name no block type.
constexpr uint32_t kAddressableCtrlBytes = 8192;

// The most control bits allowed with vectorSize-byte vectors; 0 for a vector
// size other than 2 and 4.
constexpr uint32_t MaxTypeCtrlBits(uint32_t vectorSize) {
  return vectorSize == kShortVectorSize ? 2000 : vectorSize == kLongVectorSize ? 65528 : 0;
}

// True when numBits control bits are allowed with vectorSize-byte vectors.
constexpr bool TypeCtrlBitsAllowed(uint64_t numBits, uint32_t vectorSize) {
  return MaxTypeCtrlBits(vectorSize) != 0 && numBits <= MaxTypeCtrlBits(vectorSize);
}

// Control bytes of a block whose highest present absolute block id is
// highestId: one bit for every id from 0 up to it.
constexpr uint32_t TypeCtrlBytesFor(uint32_t highestId) {
  return static_cast<uint32_t>(BytesForBits(uint64_t{highestId} + 1));
}

// The size S of that block.
constexpr uint32_t TypeCtrlBlockSize(uint32_t highestId) {
  return TypeCtrlBytesFor(highestId) + kTypeCtrlFramingBytes;
}

// ---------------------------------------------------------------------------
// Vector block

// Bytes of the vector count at the block's start.
constexpr uint32_t kVectorCountLength = 2;
// Count field and checksum byte around the vectors.
constexpr uint32_t kVectorBlockFramingBytes = kVectorCountLength + kChecksumLength;
// A block without vectors.
constexpr uint32_t kVectorBlockMinSize = kVectorBlockFramingBytes;

// The most vectors allowed of vectorSize bytes; 0 for a vector size other
// than 2 and 4.
constexpr uint32_t MaxVectors(uint32_t vectorSize) {
  return vectorSize == kShortVectorSize ? 1600 : vectorSize == kLongVectorSize ? 65528 : 0;
}

// True when numVectors vectors of vectorSize bytes are allowed.
constexpr bool VectorCountAllowed(uint64_t numVectors, uint32_t vectorSize) {
  return MaxVectors(vectorSize) != 0 && numVectors <= MaxVectors(vectorSize);
}

// Bytes of a vector block of numVectors vectors of vectorSize bytes; 64
// bits, so no count read from an image wraps it.
constexpr uint64_t VectorBlockSize(uint32_t vectorSize, uint64_t numVectors) {
  return uint64_t{vectorSize} * numVectors + kVectorBlockFramingBytes;
}

// ---------------------------------------------------------------------------
// Both

// The highest absolute block id that an image with vectorSize-byte vectors
// can hold: its type control bit must be allowed, and with a fixed vector
// block (one slot per id up to the highest) so must its vector. -1 when no
// block can be held (a vector size other than 2 and 4).
constexpr int32_t MaxBlockId(uint32_t vectorSize, bool fixedVectorBlock) {
  // Control bits come in whole bytes.
  const int64_t byControlBits = int64_t{MaxTypeCtrlBits(vectorSize) / 8 * 8} - 1;
  const int64_t byVectors = int64_t{MaxVectors(vectorSize)} - 1;
  const int64_t highest = fixedVectorBlock && byVectors < byControlBits ? byVectors : byControlBits;
  return static_cast<int32_t>(highest < 0 ? -1 : highest > 0xFFFF ? 0xFFFF : highest);
}

}  // namespace qx

#endif  // QX_FORMAT_INTERNAL_HEADER_RECORDS_H_
