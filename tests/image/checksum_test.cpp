/*
 * Checks the 8-bit checksum against a bitwise definition and against the check value for the nine
 * ASCII digits. It also covers all-zero and all-0xFF data, single-bit flips, the range form's
 * bounds, and sealing strided ranges in place. The whole-array form, the range form and the
 * raw-pointer form must all agree on the same bytes.
 */
#include "qx/image/checksum.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

qx::ByteArray Digits() { return qx::ByteArray{'1', '2', '3', '4', '5', '6', '7', '8', '9'}; }

TEST(ChecksumTest, CatalogueCheckValue) { EXPECT_EQ(jwCalculateChecksum(Digits()), 0xDF); }

// The checksum one bit at a time, straight from its definition.
uint8_t BitwiseChecksum(const uint8_t* bytes, size_t count) {
  uint8_t crc = 0xFF;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      // Before each shift, a set top bit folds in the polynomial 0x2F. The register starts at
      // 0xFF, and the result is complemented at the end.
      crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x2F : (crc << 1));
    }
  }
  return static_cast<uint8_t>(crc ^ 0xFF);
}

// Eight bytes are taken at a time: every length and start around that
// stride, on random data, gives what the definition gives.
TEST(ChecksumTest, EqualsTheBitwiseDefinitionOnRandomData) {
  std::mt19937 random(8);
  std::vector<uint8_t> bytes(300);
  for (int round = 0; round < 20; ++round) {
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    for (size_t first = 0; first < 9; ++first) {
      // Counts step by one up to 40 and then by 37, so short lengths are all tried and longer ones
      // are sampled. The starts 0 to 8 cover every alignment against the eight-byte stride.
      for (size_t count = 0; first + count <= bytes.size(); count += (count < 40 ? 1 : 37)) {
        ASSERT_EQ(qx::Checksum(bytes.data() + first, count),
                  BitwiseChecksum(bytes.data() + first, count))
            << first << "+" << count;
      }
    }
  }
  const qx::ByteArray digits = Digits();
  EXPECT_EQ(qx::Checksum(digits.data(), digits.size()), 0xDF);
}

TEST(ChecksumTest, ErasedRangesDoNotVerifyByAccident) {
  qx::ByteArray zeros, ones;
  zeros.SetSize(16);
  for (int i = 0; i < 16; ++i) ones.Add(0xFF);
  // Because of the 0xFF start and the final complement, sixteen zero bytes do not sum to 0x00, and
  // sixteen 0xFF bytes do not sum to 0xFF.
  EXPECT_NE(jwCalculateChecksum(zeros), 0x00);
  EXPECT_NE(jwCalculateChecksum(ones), 0xFF);
}

TEST(ChecksumTest, EverySingleBitFlipChangesTheChecksum) {
  qx::ByteArray bytes = Digits();
  const uint8_t good = jwCalculateChecksum(bytes);
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      bytes[i] ^= static_cast<uint8_t>(1u << bit);
      EXPECT_NE(jwCalculateChecksum(bytes), good) << i << ":" << bit;
      bytes[i] ^= static_cast<uint8_t>(1u << bit);
    }
  }
}

TEST(ChecksumTest, RangeFormEqualsWholeFormOverTheSameElements) {
  qx::ByteArray longer{0xAA, 0xBB};
  for (uint8_t b : Digits()) longer.Add(b);
  longer.Add(0xCC);
  uint8_t sum = 0;
  // Elements 2 through 10 inclusive are the nine digits, sitting between the 0xAA 0xBB prefix and
  // the 0xCC suffix.
  EXPECT_EQ(jwCalculateChecksum(longer, 2, 10, sum), 1);
  EXPECT_EQ(sum, jwCalculateChecksum(Digits()));
}

TEST(ChecksumTest, RangeFormRefusesRangesOutsideTheArray) {
  const qx::ByteArray bytes = Digits();  // 9 elements
  struct Case {
    int first, last, ok;
  } cases[] = {
      {0, 8, 1},  {0, 9, 0}, {-1, 3, 0},
      {5, 3, 0},  {4, 3, 1},  // empty range: the checksum of no bytes
      {9, 8, 1},              // empty range at the end
      {0, -1, 1},             // empty range at the start
      {10, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << ".." << c.last);
    uint8_t sum = 0x42;
    EXPECT_EQ(jwCalculateChecksum(bytes, c.first, c.last, sum), c.ok);
    // A first one past last is an empty range, whose sum must be the empty array's. A refused
    // range must leave sum at 0x42.
    if (c.ok && c.first == c.last + 1) {
      EXPECT_EQ(sum, jwCalculateChecksum(qx::ByteArray()));
    }
    if (!c.ok) {
      EXPECT_EQ(sum, 0x42);
    }
  }
}

}  // namespace

TEST(ChecksumTest, EachRangeIsSealedAsAloneByItsChecksum) {
  std::mt19937 rng(7);
  for (const size_t length : {1u, 4u, 7u, 8u, 12u, 19u}) {
    // For example, length 7 gives a stride of 7+1+1=9. Each checksum goes right after its range at
    // k*stride+length, and the gap bytes keep their random values.
    const size_t stride = length + 1 + (length % 3);  // a gap after some checksums
    std::vector<uint8_t> bytes(stride * 5);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(rng());
    std::vector<uint8_t> expected = bytes;
    for (size_t k = 0; k < 5; ++k) {
      expected[k * stride + length] = qx::Checksum(expected.data() + k * stride, length);
    }
    qx::ChecksumEachRange(bytes.data(), length, stride, 5);
    EXPECT_EQ(bytes, expected) << "length " << length;
  }
}
