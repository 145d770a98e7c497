// Flips bits of a valid image to check that a reader meets damaged bytes with
// a clear error, never a crash, an out-of-bounds read or a runaway.
#ifndef QX_TESTS_SUPPORT_BIT_FLIP_H_
#define QX_TESTS_SUPPORT_BIT_FLIP_H_

#include <cstddef>
#include <cstdint>

#include "qx/platform/array.h"

namespace qx_test {

// Calls read(damaged) once for every single-bit flip of bytes[from, to), and
// for every pair of flips of the same byte range, one damaged copy at a
// time. Stops at the end of bytes. read returns nothing: it checks what it
// needs to.
template <typename Read>
void ForEachBitFlip(const qx::ByteArray& bytes, size_t from, size_t to, Read read,
                    bool pairs = false) {
  if (to > bytes.size()) to = bytes.size();
  for (size_t bit = from * 8; bit < to * 8; ++bit) {
    qx::ByteArray damaged = bytes;
    damaged[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
    read(damaged);
    if (!pairs) continue;
    for (size_t second = bit + 1; second < to * 8; ++second) {
      qx::ByteArray twice = damaged;
      twice[second / 8] ^= static_cast<uint8_t>(0x80u >> (second % 8));
      read(twice);
    }
  }
}

}  // namespace qx_test

#endif  // QX_TESTS_SUPPORT_BIT_FLIP_H_
