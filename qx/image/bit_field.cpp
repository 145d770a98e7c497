#include "qx/image/bit_field.h"

#include <cstring>

namespace qx {

namespace {

// The bytes a field of nbits bits (1 to 32) from bit offset `shift` (0 to 7)
// of its first byte touches: 1 to 5.
inline uint32_t TouchedBytes(uint32_t shift, uint32_t nbits) { return (shift + nbits + 7) / 8; }

// dst's bytes where keep has a 1, src's elsewhere: a loop the compiler
// runs many bytes at a time, as the three never overlap.
void MergeBytes(uint8_t* __restrict dst, const uint8_t* __restrict src,
                const uint8_t* __restrict keep, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    dst[i] = static_cast<uint8_t>((dst[i] & keep[i]) | (src[i] & ~keep[i]));
  }
}

}  // namespace

uint32_t ReadBitField(const uint8_t* bytes, uint64_t bit, uint32_t nbits) {
  if (nbits == 0) return 0;
  const uint8_t* at = bytes + bit / 8;
  const auto shift = static_cast<uint32_t>(bit % 8);
  const uint32_t count = TouchedBytes(shift, nbits);
  uint64_t window = 0;
  for (uint32_t i = 0; i < count; ++i) window = window << 8 | at[i];
  const uint32_t low = 8 * count - shift - nbits;
  return static_cast<uint32_t>((window >> low) & ((uint64_t{1} << nbits) - 1));
}

void WriteBitField(uint8_t* bytes, uint64_t bit, uint32_t nbits, uint32_t value) {
  if (nbits == 0) return;
  uint8_t* at = bytes + bit / 8;
  const auto shift = static_cast<uint32_t>(bit % 8);
  const uint32_t count = TouchedBytes(shift, nbits);
  uint64_t window = 0;
  for (uint32_t i = 0; i < count; ++i) window = window << 8 | at[i];
  const uint32_t low = 8 * count - shift - nbits;
  const uint64_t mask = ((uint64_t{1} << nbits) - 1) << low;
  window = (window & ~mask) | ((uint64_t{value} << low) & mask);
  for (uint32_t i = count; i-- > 0;) {
    at[i] = static_cast<uint8_t>(window);
    window >>= 8;
  }
}

void CopyBitField(uint8_t* dst, uint64_t dstBit, const uint8_t* src, uint64_t nbits,
                  const uint8_t* keep) {
  const auto shift = static_cast<uint32_t>(dstBit % 8);
  uint8_t* out = dst + dstBit / 8;
  const uint64_t whole = nbits / 8;
  if (shift == 0 && keep == nullptr) {
    // The slots of one-dimensional blocks start on bytes.
    if (whole != 0) std::memcpy(out, src, static_cast<size_t>(whole));
  } else if (shift == 0) {
    MergeBytes(out, src, keep, static_cast<size_t>(whole));
  } else {
    for (uint64_t i = 0; i < whole; ++i) {
      const uint8_t k = keep == nullptr ? 0 : keep[i];
      const uint32_t old = ReadBitField(dst, dstBit + 8 * i, 8);
      WriteBitField(dst, dstBit + 8 * i, 8, static_cast<uint32_t>((old & k) | (src[i] & ~k)));
    }
  }
  const auto rest = static_cast<uint32_t>(nbits % 8);
  if (rest == 0) return;
  // The last bits: the top `rest` bits of src's last byte.
  const uint64_t at = dstBit + 8 * whole;
  const uint32_t from = static_cast<uint32_t>(src[whole]) >> (8 - rest);
  const uint32_t k = keep == nullptr ? 0 : static_cast<uint32_t>(keep[whole]) >> (8 - rest);
  const uint32_t old = ReadBitField(dst, at, rest);
  WriteBitField(dst, at, rest, (old & k) | (from & ~k));
}

}  // namespace qx
