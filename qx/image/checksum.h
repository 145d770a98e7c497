// The checksum byte stored after every checksummed range of an image (region,
// header record, block, entry and list checksums).
//
// Algorithm: CRC-8 with polynomial 0x2F, initial value 0xFF, no reflection and
// final XOR 0xFF ("123456789" gives 0xDF). It catches every single-bit error
// and every burst up to 8 bits, and an erased range (all 0x00 or all 0xFF)
// does not verify by accident.
#ifndef QX_IMAGE_CHECKSUM_H_
#define QX_IMAGE_CHECKSUM_H_

#include <cstddef>
#include <cstdint>

#include "qx/platform/array.h"

// The checksum of every element of bytes.
uint8_t jwCalculateChecksum(const qx::ByteArray& bytes);

// The checksum of elements first to last inclusive. Returns 1 and sets
// checksum on success; returns 0 (checksum untouched) when the range does not
// lie in the array: first negative, last at or past the end, or
// first > last + 1. first == last + 1 is the empty range.
int jwCalculateChecksum(const qx::ByteArray& bytes, int first, int last, uint8_t& checksum);

namespace qx {

// The same checksum over count bytes in place, for callers that already hold
// the bytes contiguously (the image checksums its ranges without copying).
uint8_t Checksum(const uint8_t* bytes, size_t count);

// For count ranges of length bytes, one every stride bytes from bytes on
// (stride > length): stores each range's checksum in the byte right after
// it. How entries of one length with a checksum after each are sealed in
// one call.
void ChecksumEachRange(uint8_t* bytes, size_t length, size_t stride, size_t count);

}  // namespace qx

#endif  // QX_IMAGE_CHECKSUM_H_
