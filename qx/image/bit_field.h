// Bit fields in a plain byte buffer, laid out as the image lays them: linear
// bit p is bit 7 - p % 8 of byte p / 8, and a field of n bits takes linear
// bits p to p + n - 1, most significant bit first. The codec keeps each
// entry's slot as such bits (its first bit at linear bit 0), and the packed
// slot blocks copy them into the image with these helpers.
//
// The caller guarantees that every bit named lies in the buffer: these are
// the inner loops of pack and unpack, and check nothing.
#ifndef QX_IMAGE_BIT_FIELD_H_
#define QX_IMAGE_BIT_FIELD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qx {

// The nbits (0 to 32) bits from linear bit `bit` on, as a number.
uint32_t ReadBitField(const uint8_t* bytes, uint64_t bit, uint32_t nbits);

// Replaces the nbits (0 to 32) bits from linear bit `bit` on by the low
// nbits bits of value, keeping every other bit.
void WriteBitField(uint8_t* bytes, uint64_t bit, uint32_t nbits, uint32_t value);

// Copies nbits bits of src, from its linear bit 0 on, to dst from linear
// bit dstBit on. Where keep (laid out as src, null for none) has a 1, dst's
// bit stays. Bits of dst outside the range never change. dst's bytes may not
// overlap src's or keep's.
void CopyBitField(uint8_t* dst, uint64_t dstBit, const uint8_t* src, uint64_t nbits,
                  const uint8_t* keep);

// Copies count bytes: a slot of a few bytes in a few moves, without a call.
inline void CopySlotBytes(uint8_t* dst, const uint8_t* src, size_t count) {
  switch (count) {
    case 0:
      return;
    case 1:
      std::memcpy(dst, src, 1);
      return;
    case 2:
      std::memcpy(dst, src, 2);
      return;
    case 3:
      std::memcpy(dst, src, 3);
      return;
    case 4:
      std::memcpy(dst, src, 4);
      return;
    case 5:
      std::memcpy(dst, src, 5);
      return;
    case 6:
      std::memcpy(dst, src, 6);
      return;
    case 7:
      std::memcpy(dst, src, 7);
      return;
    case 8:
      std::memcpy(dst, src, 8);
      return;
    case 12:
      std::memcpy(dst, src, 12);
      return;
    case 16:
      std::memcpy(dst, src, 16);
      return;
    default:
      std::memcpy(dst, src, count);
      return;
  }
}

}  // namespace qx

#endif  // QX_IMAGE_BIT_FIELD_H_
