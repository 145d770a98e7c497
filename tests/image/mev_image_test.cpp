/*
 * Tests CqxMevImage, a byte buffer that is read and written as big-endian values of 1 to 4 bytes
 * and as bit fields. A bit field is named by a byte offset, the number of its top bit in that byte
 * (7 is the most significant) and a width, and it runs on into the following bytes. ReferenceRead
 * restates the bit-field rule one bit at a time, and the randomized test checks every read width
 * against it. The other tests fix the edges: failing reads checked here leave their output as it
 * was, the checksum read zeroes it instead, writes that would cross the end write nothing, and
 * offset-plus-count sums that wrap in 32 bits are refused.
 */
#include "qx/image/mev_image.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "qx/image/checksum.h"

namespace {

// Wraps a literal byte list so a test can build an image from it in one expression.
qx::ByteArray Bytes(std::vector<uint8_t> v) { return qx::ByteArray(std::move(v)); }

// Reads a field one bit at a time, as the byte-order rules define it; false
// when a bit lies past the end.
bool ReferenceRead(const std::vector<uint8_t>& bytes, uint32_t offset, uint32_t msb, uint32_t nbits,
                   uint64_t& value) {
  // The value is zeroed first, so a refused read reports 0; callers only use it when the result is
  // true.
  value = 0;
  // An offset at or past the end fails even for a zero-bit field, which matches the image's own
  // rule for zero-bit reads.
  if (offset >= bytes.size()) return false;
  // Counts bits from the top of byte 0. For offset 0 and msb 3 the field starts at stream bit 4,
  // which is bit 3 of byte 0.
  uint64_t position = 8ull * offset + 7 - msb;
  // Walks toward less significant bits and carries on into bit 7 of the next byte. Example: {0xAD,
  // 0xC0} with msb 3 and 6 bits reads 1,1,0,1 then 1,1, which is 0x37.
  for (uint32_t i = 0; i < nbits; ++i, ++position) {
    const uint64_t byte = position / 8;
    if (byte >= bytes.size()) return false;
    const unsigned bit = 7 - static_cast<unsigned>(position % 8);
    // The value is held in 64 bits, so a 32-bit field never overflows while it is being built.
    value = (value << 1) | ((bytes[byte] >> bit) & 1u);
  }
  return true;
}

// ExtractBits takes nbits bits of a 32-bit value, from bit msb downward. Positions below bit 0 or
// above bit 31 contribute zeros, and a zero width gives 0.
TEST(ExtractBitsTest, TakesTheFieldBelowMsb) {
  struct Case {
    uint32_t value, msb, nbits, expected;
  } cases[] = {
      {0xAD, 3, 4, 0xD},          {0xAD, 7, 8, 0xAD},        {0xAD, 7, 2, 0x2},
      {0xAD, 5, 0, 0},            {0xFFFFFFFF, 31, 32, 0xFFFFFFFF},
      {0x80000000, 31, 1, 1},     {0x12345678, 15, 16, 0x5678},
      {0x1, 0, 1, 1},             {0xF, 1, 4, 0xC},  // bits below bit 0 read as 0
      {0xFF, 40, 8, 0},           // bits above bit 31 read as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.value << " msb " << c.msb << " n " << c.nbits);
    // Example: 0xF with msb 1 and width 4 takes bits 1, 0, -1 and -2, which are 1,1,0,0, giving
    // 0xC.
    EXPECT_EQ(ExtractBits(c.value, c.msb, c.nbits), c.expected);
  }
}

TEST(MevImageTest, NewImageIsZeroFilled) {
  CqxMevImage image(17);
  ASSERT_EQ(image.GetSize(), 17u);
  for (uint32_t i = 0; i < 17; ++i) {
    uint8_t b = 0xEE;
    // A new image of a given size reads as zeros at every offset below that size.
    ASSERT_TRUE(image.GetByte(i, b));
    EXPECT_EQ(b, 0);
  }
  uint8_t b = 0x5A;
  // One past the end fails, and the sentinel shows the output byte is left unchanged.
  EXPECT_FALSE(image.GetByte(17, b));
  EXPECT_EQ(b, 0x5A);
}

TEST(MevImageTest, EmptyArrayGivesEmptyImageWithoutBuffer) {
  CqxMevImage image{qx::ByteArray()};
  EXPECT_EQ(image.GetSize(), 0u);
  // A zero-size image has no buffer at all, so callers must not dereference GetBytesArray without
  // checking the size.
  EXPECT_EQ(image.GetBytesArray(), nullptr);
  uint8_t b = 0;
  EXPECT_FALSE(image.GetByte(0, b));
  // A write to an empty image is refused by the bounds check rather than reaching a null buffer.
  image.SetAt(0, uint8_t{1});  // writes nothing, no crash
  EXPECT_EQ(image.GetSize(), 0u);
}

TEST(MevImageTest, BigEndianReads) {
  qx::ByteArray bytes;
  bytes.SetSize(12);
  bytes[10] = 0x12;
  bytes[11] = 0x34;
  CqxMevImage image(bytes);
  uint16_t v16 = 0;
  // GetBytes(offset, value, count) reads count bytes as a big-endian number: 0x12 then 0x34 gives
  // 0x1234.
  EXPECT_TRUE(image.GetBytes(10, v16, 2));
  EXPECT_EQ(v16, 0x1234);
  // With count 1 only the first byte is read, so the result is 0x12, not the low byte 0x34.
  EXPECT_TRUE(image.GetBytes(10, v16, 1));
  EXPECT_EQ(v16, 0x12);
  v16 = 0x7777;
  // A count wider than the output type is refused, and the output keeps its old value.
  EXPECT_FALSE(image.GetBytes(10, v16, 3));
  EXPECT_EQ(v16, 0x7777);
  uint32_t v32 = 0;
  EXPECT_TRUE(image.GetBytes(8, v32, 4));
  // Bytes 8 to 11 are 00 00 12 34, so the four-byte read gives 0x1234.
  EXPECT_EQ(v32, 0x00001234u);
  // Offset 9 plus 4 bytes reaches byte 12 of a 12-byte image, one past the end.
  EXPECT_FALSE(image.GetBytes(9, v32, 4));
  EXPECT_FALSE(image.GetBytes(8, v32, 5));
}

TEST(MevImageTest, WorkedBitFieldValue) {
  CqxMevImage image(Bytes({0xAD, 0xC0}));
  uint32_t v32 = 0;
  uint16_t v16 = 0;
  uint8_t v8 = 0;
  // The same six-bit field, traced in ReferenceRead to 0x37, must come out equal for 32-, 16- and
  // 8-bit outputs.
  EXPECT_TRUE(image.GetBytes(0, 3, 6, v32));
  EXPECT_EQ(v32, 0x37u);
  EXPECT_TRUE(image.GetBytes(0, 3, 6, v16));
  EXPECT_EQ(v16, 0x37);
  EXPECT_TRUE(image.GetBytes(0, 3, 6, v8));
  EXPECT_EQ(v8, 0x37);
}

TEST(MevImageTest, NarrowReadsRefuseWideFieldsAndKeepTheirOutput) {
  CqxMevImage image(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  uint16_t v16 = 0xABCD;
  // A 16-bit output refuses 17 bits even though the bytes exist, and keeps 0xABCD.
  EXPECT_FALSE(image.GetBytes(0, 7, 17, v16));
  EXPECT_EQ(v16, 0xABCD);
  uint8_t v8 = 0xAB;
  EXPECT_FALSE(image.GetBytes(0, 7, 9, v8));
  EXPECT_EQ(v8, 0xAB);
  // Bit 0 of the last byte is inside the image, but the second bit would be in byte 5.
  EXPECT_FALSE(image.GetBytes(4, 0, 2, v8));  // runs past the end
  EXPECT_EQ(v8, 0xAB);
  uint32_t v32 = 0;
  EXPECT_FALSE(image.GetBytes(0, 7, 33, v32));
  // Only msb values 0 to 7 are accepted.
  EXPECT_FALSE(image.GetBytes(0, 8, 1, v32));  // msb names no bit of a byte
}

TEST(MevImageTest, ZeroBitReadNeedsAByteInside) {
  CqxMevImage image(Bytes({0xFF, 0xFF}));
  uint32_t v = 7;
  // A zero-width field at an offset inside the image succeeds and gives 0.
  EXPECT_TRUE(image.GetBytes(1, 4, 0, v));
  EXPECT_EQ(v, 0u);
  // Offset 2 equals the size, so even an empty field is refused; the byte-count read below follows
  // the same rule.
  EXPECT_FALSE(image.GetBytes(2, 4, 0, v));
  uint16_t v16 = 7;
  EXPECT_TRUE(image.GetBytes(1, v16, 0));
  EXPECT_EQ(v16, 0);
  EXPECT_FALSE(image.GetBytes(2, v16, 0));
}

// Every msb and width against the bit-by-bit reference, at the start, in the
// middle and up against the end of an image of random bytes.
TEST(MevImageTest, BitFieldReadsMatchReferenceEverywhere) {
  // A fixed seed keeps the random bytes, and so any failure, the same on every run.
  std::mt19937 rng(12345);
  std::vector<uint8_t> raw(16);
  for (auto& b : raw) b = static_cast<uint8_t>(rng());
  const CqxMevImage image{qx::ByteArray(raw)};
  // Offsets 11 to 16 sit near the end, where longer widths begin to run out of bytes; offset 16
  // equals the size, so everything is refused there.
  for (uint32_t offset : {0u, 6u, 11u, 12u, 13u, 14u, 15u, 16u}) {
    for (uint32_t msb = 0; msb <= 7; ++msb) {
      for (uint32_t nbits = 0; nbits <= 32; ++nbits) {
        SCOPED_TRACE(::testing::Message() << "offset " << offset << " msb " << msb << " nbits " << nbits);
        uint64_t expected = 0;
        const bool fits = ReferenceRead(raw, offset, msb, nbits, expected);
        uint32_t v32 = 0;
        // The bit-field read returns an int; 1 means the whole field fit.
        ASSERT_EQ(image.GetBytes(offset, static_cast<uint8_t>(msb), nbits, v32), fits ? 1 : 0);
        if (fits) {
          EXPECT_EQ(v32, expected);
        }
        // 0x5555 and 0x55 are sentinels: a refused narrow read must leave them in place.
        uint16_t v16 = 0x5555;
        const int ok16 = image.GetBytes(offset, static_cast<uint8_t>(msb), nbits, v16);
        // A narrow read succeeds only when the field fits in the image and in the output's width.
        EXPECT_EQ(ok16, fits && nbits <= 16 ? 1 : 0);
        EXPECT_EQ(v16, ok16 ? static_cast<uint16_t>(expected) : 0x5555);
        uint8_t v8 = 0x55;
        const int ok8 = image.GetBytes(offset, static_cast<uint8_t>(msb), nbits, v8);
        EXPECT_EQ(ok8, fits && nbits <= 8 ? 1 : 0);
        EXPECT_EQ(v8, ok8 ? static_cast<uint8_t>(expected) : 0x55);
      }
    }
  }
}

TEST(MevImageTest, LastBitOfTheImageIsReadableAndOneMoreIsNot) {
  CqxMevImage image(Bytes({0x00, 0x01}));
  uint32_t v = 0;
  // From bit 7 of byte 0, sixteen bits cover the whole image and end on its last bit, so 0x0001
  // reads as 1.
  EXPECT_TRUE(image.GetBytes(0, 7, 16, v));
  EXPECT_EQ(v, 1u);
  EXPECT_TRUE(image.GetBytes(1, 0, 1, v));
  EXPECT_EQ(v, 1u);
  // Starting one bit lower (msb 6) would need a seventeenth bit, past the end.
  EXPECT_FALSE(image.GetBytes(0, 6, 16, v));
}

// SetAt(offset, value, count) writes the low count bytes of value, most significant first. A count
// of 0, or one wider than the value's type, writes nothing.
TEST(MevImageTest, MultiByteWrites) {
  struct Case {
    uint32_t value;
    uint8_t count;
    std::vector<uint8_t> expected;
  } cases[] = {
      {0x00ABCDEF, 3, {0xAB, 0xCD, 0xEF, 0x00, 0x00}},
      {0x00ABCDEF, 5, {0x00, 0x00, 0x00, 0x00, 0x00}},
      {0x00ABCDEF, 0, {0x00, 0x00, 0x00, 0x00, 0x00}},
      {0x12345678, 4, {0x12, 0x34, 0x56, 0x78, 0x00}},
      {0x12345678, 2, {0x56, 0x78, 0x00, 0x00, 0x00}},
      {0x12345678, 1, {0x78, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.count));
    // Each case gets a fresh zeroed image, so untouched bytes stay 0.
    CqxMevImage image(5);
    image.SetAt(0, c.value, c.count);
    EXPECT_EQ(std::vector<uint8_t>(image.GetBytesArray(), image.GetBytesArray() + 5), c.expected);
  }
  CqxMevImage image(3);
  // Writing one byte of 0x1234 stores its low byte, 0x34, at offset 0.
  image.SetAt(0, uint16_t{0x1234}, 1);
  image.SetAt(1, uint16_t{0x1234}, 2);
  EXPECT_EQ(std::vector<uint8_t>(image.GetBytesArray(), image.GetBytesArray() + 3),
            (std::vector<uint8_t>{0x34, 0x12, 0x34}));
  image.SetAt(0, uint16_t{0xFFFF}, 3);  // not a 16-bit count
  // Byte 0 still holds 0x34 from the earlier write, which shows the refused write touched nothing.
  EXPECT_EQ(image.GetBytesArray()[0], 0x34);
}

// A write whose bytes do not all lie inside the image writes nothing at all.
TEST(MevImageTest, WritesPastTheEndWriteNothing) {
  CqxMevImage image(4);
  image.SetAt(4, uint8_t{0xFF});
  image.SetAt(3, uint16_t{0xFFFF}, 2);
  image.SetAt(2, uint32_t{0xFFFFFFFF}, 3);
  // 0xFFFFFFFF + 4 wraps to 3 in 32 bits and would pass a plain end check; it must still be
  // refused.
  image.SetAt(0xFFFFFFFFu, uint32_t{0xFFFFFFFF}, 4);  // offset + count wraps
  image.SetAt(0xFFFFFFFFu, uint16_t{0xFFFF}, 2);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(image.GetBytesArray()[i], 0) << i;
  // A write that fits exactly succeeds, which shows the zeros above come from refusals and not
  // from an image that cannot be written.
  image.SetAt(0, uint32_t{0xA1B2C3D4}, 4);
  EXPECT_EQ(image.GetBytesArray()[3], 0xD4);
}

// Bytes handed out for writing in place lie wholly inside the image.
TEST(MevImageTest, BytesToWriteLieInside) {
  CqxMevImage image(4);
  // GetBytesToWrite hands back a pointer into the buffer only when offset and count lie wholly
  // inside the image.
  EXPECT_EQ(image.GetBytesToWrite(0, 4), image.GetBytesArray());
  EXPECT_EQ(image.GetBytesToWrite(3, 1), image.GetBytesArray() + 3);
  EXPECT_EQ(image.GetBytesToWrite(3, 2), nullptr);
  EXPECT_EQ(image.GetBytesToWrite(4, 1), nullptr);
  // A count of 0 yields null rather than a pointer to no bytes.
  EXPECT_EQ(image.GetBytesToWrite(0, 0), nullptr);
  // Both arguments at their maximum must not wrap into an accepted range.
  EXPECT_EQ(image.GetBytesToWrite(0xFFFFFFFFu, 0xFFFFFFFFull), nullptr);
  EXPECT_EQ(CqxMevImage(0).GetBytesToWrite(0, 1), nullptr);
}

TEST(MevImageTest, ByteArrayRead) {
  CqxMevImage image(Bytes({1, 2, 3, 4}));
  qx::ByteArray out{9, 9, 9, 9, 9, 9};
  // The output array is resized to the count read: six bytes become three.
  EXPECT_TRUE(image.GetBytes(1, 3, out));
  EXPECT_EQ(out, (qx::ByteArray{2, 3, 4}));
  // On failure the output keeps both its contents and its size.
  EXPECT_FALSE(image.GetBytes(2, 3, out));
  EXPECT_EQ(out, (qx::ByteArray{2, 3, 4}));
  EXPECT_FALSE(image.GetBytes(0xFFFFFFFFu, 2, out));
  // Unlike the zero-bit read, a zero-count array read at offset == size succeeds and empties the
  // output.
  EXPECT_TRUE(image.GetBytes(4, 0, out));
  EXPECT_EQ(out.GetSize(), 0u);
}

TEST(MevImageTest, ChecksumOfARange) {
  CqxMevImage image(Bytes({'x', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
  uint8_t sum = 0;
  EXPECT_TRUE(image.GetChecksum(1, 9, sum));
  // The expected value is whatever jwCalculateChecksum gives for the same nine bytes, so the range
  // form and the array form must agree.
  EXPECT_EQ(sum, 0xDF);
  EXPECT_EQ(sum, jwCalculateChecksum(qx::ByteArray{'1', '2', '3', '4', '5', '6', '7', '8', '9'}));
  sum = 0x77;
  EXPECT_FALSE(image.GetChecksum(1, 10, sum));
  // Unlike the other reads, a refused checksum sets the output to 0 instead of keeping it.
  EXPECT_EQ(sum, 0);
  EXPECT_FALSE(image.GetChecksum(0xFFFFFFFFu, 2, sum));
}

TEST(MevImageTest, ResizeKeepsTheBytesBelowTheSmallerSize) {
  CqxMevImage image(Bytes({1, 2, 3, 4}));
  // Shrinking cuts the readable range down to the new size.
  image.SetSize(2);
  EXPECT_EQ(image.GetSize(), 2u);
  uint8_t b = 0;
  EXPECT_FALSE(image.GetByte(2, b));
  // Setting the same size again must not lose the kept bytes.
  image.SetSize(2);
  image.SetSize(8);
  EXPECT_EQ(image.GetSize(), 8u);
  // After growing, the bytes kept from before still hold their values.
  EXPECT_TRUE(image.GetByte(1, b));
  EXPECT_EQ(b, 2);
  EXPECT_TRUE(image.GetByte(7, b));
  image.SetSize(3);
  // Shrinking to 3 and growing to 4 still keeps byte 0.
  image.SetSize(4);
  EXPECT_TRUE(image.GetByte(0, b));
  EXPECT_EQ(b, 1);
}

}  // namespace

namespace {

// A bit-field write that needs a byte past the end writes nothing at all;
// one that fits replaces exactly its bits, also in the last bytes, where
// the window is narrower than 8 bytes.
TEST(MevImageTest, BitFieldWritesAreWholeOrNothing) {
  // The image is all ones, so any bit a write clears shows up in the bytes checked afterwards.
  CqxMevImage image(Bytes({0xFF, 0xFF, 0xFF}));
  // From bit 3 of byte 1, 13 bits would need a bit of byte 3, which does not exist.
  EXPECT_EQ(image.SetBits(1, 3, 13, 0), 0);
  // Like zero-bit reads, a zero-bit write at offset == size is refused.
  EXPECT_EQ(image.SetBits(3, 7, 0, 0), 0);
  EXPECT_EQ(image.SetBits(0, 7, 33, 0), 0);
  EXPECT_EQ(image.SetBits(0, 8, 1, 0), 0);
  EXPECT_EQ(std::vector<uint8_t>(image.GetBytesArray(), image.GetBytesArray() + 3),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
  // Twelve bits from bit 3 of byte 1 cover its low nibble and all of byte 2. 0x5A5 puts 0x5 into
  // that nibble, giving 0xF5, and 0xA5 into byte 2.
  EXPECT_EQ(image.SetBits(1, 3, 12, 0x5A5), 1);
  // A zero-width write at the last byte succeeds and changes no bit.
  EXPECT_EQ(image.SetBits(2, 7, 0, 0), 1);
  EXPECT_EQ(std::vector<uint8_t>(image.GetBytesArray(), image.GetBytesArray() + 3),
            (std::vector<uint8_t>{0xFF, 0xF5, 0xA5}));
}

}  // namespace
