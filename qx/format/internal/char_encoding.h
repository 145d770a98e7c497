// Internal to the library: not part of the public API (not in qx/qx.h).
//
// How characters are stored in fields: a 4-bit character holds its code
// minus the code of "0", so it is one of the 16 characters from "0" to "?".
// 8- and 16-bit characters hold their code as it is.
#ifndef QX_FORMAT_INTERNAL_CHAR_ENCODING_H_
#define QX_FORMAT_INTERNAL_CHAR_ENCODING_H_

#include <cstdint>

namespace qx {

// The code a stored 4-bit value of 0 stands for.
constexpr uint32_t kFourBitCharBase = '0';
// The characters a 4-bit character can be, in the order of their values.
constexpr const char kFourBitChars[] = "0123456789:;<=>?";

constexpr bool IsFourBitChar(uint32_t code) {
  return code >= kFourBitCharBase && code < kFourBitCharBase + 16;
}

}  // namespace qx

#endif  // QX_FORMAT_INTERNAL_CHAR_ENCODING_H_
