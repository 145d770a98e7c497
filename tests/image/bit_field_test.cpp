#include "qx/image/bit_field.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The image's bit order, one bit at a time.
bool BitAt(const std::vector<uint8_t>& bytes, uint64_t bit) {
  return ((bytes[bit / 8] >> (7 - bit % 8)) & 1) != 0;
}
void SetBit(std::vector<uint8_t>& bytes, uint64_t bit, bool on) {
  const auto mask = static_cast<uint8_t>(0x80 >> (bit % 8));
  bytes[bit / 8] = static_cast<uint8_t>(on ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask);
}

std::vector<uint8_t> RandomBytes(size_t count, std::mt19937& random) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Every start bit of two bytes and every width: the fields read back what
// was written, most significant bit first, and no other bit changes. The
// buffer ends right after the field, as the callers' buffers may.
TEST(BitFieldTest, WritesAndReadsEveryOffsetAndWidth) {
  std::mt19937 random(7);
  for (uint64_t bit = 0; bit < 16; ++bit) {
    for (uint32_t nbits = 0; nbits <= 32; ++nbits) {
      SCOPED_TRACE(::testing::Message() << "bit " << bit << ", " << nbits << " bits");
      std::vector<uint8_t> bytes = RandomBytes((bit + nbits + 7) / 8 + (nbits == 0), random);
      const std::vector<uint8_t> before = bytes;
      const auto value = static_cast<uint32_t>(random());
      qx::WriteBitField(bytes.data(), bit, nbits, value);
      std::vector<uint8_t> expected = before;
      for (uint32_t i = 0; i < nbits; ++i) {
        SetBit(expected, bit + i, ((value >> (nbits - 1 - i)) & 1) != 0);
      }
      EXPECT_EQ(bytes, expected);
      const uint32_t low = nbits == 32 ? value : value & ((1u << nbits) - 1);
      EXPECT_EQ(qx::ReadBitField(bytes.data(), bit, nbits), low);
    }
  }
}

// Copies of every length to every start bit, with and without a keep mask:
// dst's bit is src's unless keep has a 1 there, and bits outside the range
// stay.
TEST(BitFieldTest, CopiesWithAKeepMask) {
  std::mt19937 random(11);
  for (uint64_t dstBit = 0; dstBit < 10; ++dstBit) {
    for (uint64_t nbits = 0; nbits <= 41; ++nbits) {
      for (const bool withKeep : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "to bit " << dstBit << ", " << nbits << " bits"
                                          << (withKeep ? ", keep" : ""));
        const size_t srcBytes = (nbits + 7) / 8 + 1;
        const std::vector<uint8_t> src = RandomBytes(srcBytes, random);
        const std::vector<uint8_t> keep = RandomBytes(srcBytes, random);
        const std::vector<uint8_t> before = RandomBytes((dstBit + nbits + 7) / 8 + 1, random);
        std::vector<uint8_t> dst = before;
        qx::CopyBitField(dst.data(), dstBit, src.data(), nbits, withKeep ? keep.data() : nullptr);
        std::vector<uint8_t> expected = before;
        for (uint64_t i = 0; i < nbits; ++i) {
          if (!withKeep || !BitAt(keep, i)) SetBit(expected, dstBit + i, BitAt(src, i));
        }
        EXPECT_EQ(dst, expected);
      }
    }
  }
}

}  // namespace
