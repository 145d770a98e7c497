// Internal to the library: not part of the public API (not in qx/qx.h).
//
// Bytes as hex text and back, as the codec layer's documents, tables and
// reports write uncovered bits: two lower-case digits a byte, first byte
// first ("0a1f" in a data document or a table, "0a 1f" in a report).
#ifndef QX_CODEC_INTERNAL_HEX_TEXT_H_
#define QX_CODEC_INTERNAL_HEX_TEXT_H_

#include <cstdint>
#include <string>

namespace qx {
namespace codec_internal {

// bytes (any range of bytes) as hex, separator between bytes when not 0.
template <typename Bytes>
std::string HexText(const Bytes& bytes, char separator = 0) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const uint8_t byte : bytes) {
    if (separator != 0 && !hex.empty()) hex.push_back(separator);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

// The value of a hex digit (either case); -1 for any other character.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace codec_internal
}  // namespace qx

#endif  // QX_CODEC_INTERNAL_HEX_TEXT_H_
