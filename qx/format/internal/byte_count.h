// Internal to the library: not part of the public API (not in qx/qx.h).
//
// The byte-count rules that the layout, block and record code share: how
// many whole bytes a run of bits or units takes in the image, and how a count
// computed in 64 bits is reported in a 32-bit result.
#ifndef QX_FORMAT_INTERNAL_BYTE_COUNT_H_
#define QX_FORMAT_INTERNAL_BYTE_COUNT_H_

#include <cstdint>
#include <limits>

namespace qx {

// Whole bytes that hold bits bits: rounded up. Never wraps, whatever bits is.
constexpr uint64_t BytesForBits(uint64_t bits) { return bits / 8 + (bits % 8 != 0 ? 1 : 0); }

// Whole bytes that hold units units of the given unit (bytes, or bits
// rounded up).
constexpr uint64_t UnitsToBytes(uint64_t units, bool unitIsByte) {
  return unitIsByte ? units : BytesForBits(units);
}

// count as a 32-bit result: a count too large for 32 bits reports the
// largest value rather than wrapping to a small one.
constexpr uint32_t SaturateToU32(uint64_t count) {
  return count > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                      : static_cast<uint32_t>(count);
}

}  // namespace qx

#endif  // QX_FORMAT_INTERNAL_BYTE_COUNT_H_
