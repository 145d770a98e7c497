/*
 * Tests how number, character and string fields are written to and read back from a byte image,
 * and the bit-position helpers beneath them. A position is a byte and an msb, msb 7 being the most
 * significant bit, so its linear bit is 8 × byte + 7 − msb. A field starts at its entry's position
 * moved on by the layout's byte offset and msb. Property tests write over 0x00 and 0xFF images and
 * compare every byte with ReferenceWrite, so any stray bit shows. RecordingHost supplies texts by
 * id and records the ids loaded and the messages shown.
 */
#include "qx/records/field.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "qx/image/layout_options.h"
#include "qx/image/mev_image.h"
#include "tests/support/recording_host.h"

namespace {

using CharType = CqxCharFieldLayout::CharType;

// One options value goes to every fit and write call below; no test here varies it.
const CqxLayoutOptions kOptions(0);

// Copies the whole image so each comparison covers every byte, not only the field's.
std::vector<uint8_t> ImageBytes(const CqxMevImage& image) {
  return std::vector<uint8_t>(image.GetBytesArray(), image.GetBytesArray() + image.GetSize());
}

// Writes the low n bits of value at linear bit p, one bit at a time, as the
// byte-order rules define a bit field.
void ReferenceWrite(std::vector<uint8_t>& bytes, uint64_t p, uint32_t n, uint32_t value) {
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t bit = p + i;
    // Bit 0 of a byte is its most significant, so linear bit 13 is byte 1 with shift 2, mask 0x04.
    const unsigned shift = 7 - static_cast<unsigned>(bit % 8);
    const uint8_t mask = static_cast<uint8_t>(1u << shift);
    // Field bit i takes value bit n − 1 − i, so the value goes in most significant bit first and
    // bits above the low n are ignored; n = 0 writes nothing.
    if ((value >> (n - 1 - i)) & 1u) {
      bytes[bit / 8] |= mask;
    } else {
      bytes[bit / 8] &= static_cast<uint8_t>(~mask);
    }
  }
}

// The n >= 32 branch avoids shifting 1u by 32, which is undefined; for n = 12 the mask is 0xFFF.
uint32_t LowBits(uint32_t value, uint32_t n) { return n >= 32 ? value : value & ((1u << n) - 1u); }

TEST(UpdateAsPerByteSpreadTest, AdvancesByTheLinearRule) {
  // Each case gives a start, a bit count and the expected end. Byte 5, msb 7 is bit 40; 12 bits on
  // is bit 52, which is byte 6, msb 3. Byte 9, msb 4 is bit 75; adding 0xFFFFFFFF gives
  // 4294967370, which is byte 536870921, msb 5, so the sum must be carried past 32 bits.
  struct Case {
    uint32_t byte;
    uint8_t msb;
    uint32_t bits;
    uint32_t expectByte;
    uint8_t expectMsb;
  } cases[] = {
      {5, 7, 12, 6, 3},
      {5, 3, 4, 6, 7},
      {5, 3, 3, 5, 0},
      {5, 3, 13, 7, 6},  // the four cases
      {5, 7, 0, 5, 7},
      {5, 0, 1, 6, 7},
      {0, 7, 8, 1, 7},
      {9, 4, 0xFFFFFFFF, 536870921, 5},
      // Past the last byte an image can hold: parked on 0xFFFFFFFF, never wrapped.
      {0xFFFFFFF0, 7, 0xFFFFFFFF, 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.byte << "/" << int{c.msb} << " + " << c.bits);
    uint32_t byte = c.byte;
    uint8_t msb = c.msb;
    qxUpdateAsPerByteSpread(byte, msb, c.bits);
    EXPECT_EQ(byte, c.expectByte);
    EXPECT_EQ(msb, c.expectMsb);
  }
  // Every small step from every msb agrees with p = 8 x byte + 7 - msb.
  for (uint8_t msb0 = 0; msb0 <= 7; ++msb0) {
    for (uint32_t n = 0; n < 40; ++n) {
      uint32_t byte = 3;
      uint8_t msb = msb0;
      qxUpdateAsPerByteSpread(byte, msb, n);
      // p is the linear bit the step should land on, so byte and msb must come back as p / 8 and 7
      // − p % 8.
      const uint32_t p = 8 * 3 + 7 - msb0 + n;
      EXPECT_EQ(byte, p / 8);
      EXPECT_EQ(msb, 7 - p % 8);
    }
  }
}

TEST(NumBitsToHoldTest, CountsUpToTheHighestSetBit) {
  // Zero counts as needing one bit, so a one-bit field can hold it; otherwise the count is the
  // highest set bit's position plus one, e.g. 256 needs 9.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 1},           {1, 1}, {2, 2}, {3, 2}, {8, 4}, {255, 8}, {256, 9}, {0x80000000u, 32},
      {0xFFFFFFFFu, 32}};
  for (const auto& c : cases) EXPECT_EQ(NumBitsToHold(c.first), c.second) << c.first;
}

TEST(SetBitsInImageTest, RefusesWhatItCannotWrite) {
  CqxMevImage image(4);
  const CqxNumField field(0, 0);
  // More than 32 bits is refused before anything is written.
  EXPECT_EQ(field.SetBitsInImage(image, 0, 7, 0xFFFFFFFF, 33), 0);
  // An msb above 7 is refused.
  EXPECT_EQ(field.SetBitsInImage(image, 0, 8, 1, 1), 0);
  EXPECT_EQ(field.SetBitsInImage(image, 4, 7, 1, 0), 0);  // first byte past the end
  EXPECT_EQ(ImageBytes(image), std::vector<uint8_t>(4, 0));

  // 32 bits from byte 0, msb 7 land most significant byte first.
  EXPECT_EQ(field.SetBitsInImage(image, 0, 7, 0x12345678, 32), 1);
  EXPECT_EQ(ImageBytes(image), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(field.SetBitsInImage(image, 2, 3, 0, 0), 1);  // zero bits: nothing changes
  EXPECT_EQ(ImageBytes(image), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));

  // A field that runs past the end fails; the image never grows.
  EXPECT_EQ(field.SetBitsInImage(image, 3, 3, 0xFFF, 12), 0);
  EXPECT_EQ(image.GetSize(), 4u);
}

// Every msb and width at every offset up against the end of an image of
// random bytes, against the bit-by-bit reference: a field that fits is
// written whole (through the image's bit window), one that runs past the
// end writes its bytes that lie in the image and fails.
TEST(SetBitsInImageTest, MatchesTheReferenceUpToTheImageEnd) {
  std::mt19937 rng(77);
  constexpr uint32_t kSize = 12;
  for (uint32_t offset = 0; offset <= kSize; ++offset) {
    for (uint8_t msb = 0; msb <= 7; ++msb) {
      for (uint32_t width = 0; width <= 32; ++width) {
        SCOPED_TRACE(::testing::Message() << offset << "/" << int{msb} << "/" << width);
        std::vector<uint8_t> raw(kSize);
        for (auto& b : raw) b = static_cast<uint8_t>(rng());
        CqxMevImage image{qx::ByteArray(raw)};
        const uint32_t value = static_cast<uint32_t>(rng());
        // first is the field's linear start bit; fits also needs the start byte inside the image,
        // so even a zero-width field at offset kSize must fail.
        const uint64_t first = 8ull * offset + 7 - msb;
        const bool fits = offset < kSize && first + width <= 8ull * kSize;
        std::vector<uint8_t> expected = raw;
        // The reference writes into a buffer with room to spare and is then cut back, so expected
        // keeps only the changes that fall inside the image, which is what a partial write must
        // leave.
        expected.resize(kSize + 8);
        // At offset kSize nothing is expected to change, matching the refusal of a start byte past
        // the end.
        if (offset < kSize) ReferenceWrite(expected, first, width, value);
        expected.resize(kSize);
        const CqxNumField field(0, 0);
        EXPECT_EQ(field.SetBitsInImage(image, offset, msb, value, width), fits ? 1 : 0);
        EXPECT_EQ(ImageBytes(image), expected);
      }
    }
  }
}

// Random values of every width at random positions, over both backgrounds:
// the value's low bits read back, and no bit outside the field changes.
TEST(FieldPropertyTest, NumberFieldsWriteExactlyTheirBits) {
  std::mt19937 rng(20240601);
  for (const uint8_t background : {uint8_t{0x00}, uint8_t{0xFF}}) {
    for (uint32_t width = 0; width <= 32; ++width) {
      for (int round = 0; round < 40; ++round) {
        const uint32_t entryByte = rng() % 4, byteOffset = rng() % 5;
        const uint8_t entryMsb = rng() % 8, msbStart = rng() % 8;
        const uint32_t value = static_cast<uint32_t>(rng());
        SCOPED_TRACE(::testing::Message()
                     << "bg " << int{background} << " width " << width << " entry " << entryByte
                     << "/" << int{entryMsb} << " field " << byteOffset << "/" << int{msbStart});
        CqxMevImage image(qx::ByteArray(std::vector<uint8_t>(16, background)));
        // Layout arguments are byte offset, bit length and msb, as the worked example further down
        // bears out.
        const CqxNumFieldLayout layout(byteOffset, width, msbStart);
        ASSERT_EQ(CqxNumField(value, 1).WriteToImage(image, entryByte, entryMsb, &layout, kOptions),
                  1);

        std::vector<uint8_t> expected(16, background);
        // The field's start is the entry's linear bit plus 8 × byteOffset + 7 − msbStart, the same
        // sum the worked example traces.
        const uint64_t p = 8ull * entryByte + 7 - entryMsb + 8ull * byteOffset + 7 - msbStart;
        ReferenceWrite(expected, p, width, value);
        ASSERT_EQ(ImageBytes(image), expected);
        // Reading back yields only the low width bits, so width 0 reads 0.
        EXPECT_EQ(CqxNumField(image, entryByte, entryMsb, &layout, 1).GetValue(),
                  LowBits(value, width));
      }
    }
  }
}

TEST(FieldPropertyTest, CharacterFieldsWriteExactlyTheirBits) {
  std::mt19937 rng(7);
  for (const uint8_t background : {uint8_t{0x00}, uint8_t{0xFF}}) {
    for (const CharType type : {CqxCharFieldLayout::FourBitChar, CqxCharFieldLayout::EightBitChar,
                                CqxCharFieldLayout::SixteenBitChar}) {
      for (int round = 0; round < 60; ++round) {
        const uint32_t entryByte = rng() % 4, byteOffset = rng() % 5;
        const uint8_t entryMsb = rng() % 8, msbStart = rng() % 8;
        // The enum's value doubles as the character width in bits: 4, 8 or 16.
        const uint32_t bits = static_cast<uint32_t>(type);
        const uint16_t stored = static_cast<uint16_t>(LowBits(static_cast<uint32_t>(rng()), bits));
        // A 4-bit character holds its code less '0', so stored 7 is written for the value '7'; the
        // other widths store the value itself.
        const uint16_t value =
            type == CqxCharFieldLayout::FourBitChar ? static_cast<uint16_t>(stored + '0') : stored;
        SCOPED_TRACE(::testing::Message()
                     << "bg " << int{background} << " type " << bits << " value " << value);
        CqxMevImage image(qx::ByteArray(std::vector<uint8_t>(16, background)));
        const CqxCharFieldLayout layout(byteOffset, msbStart, type);
        const CqxCharField field(value, 1);
        EXPECT_EQ(field.CanValueFitAsPerLayout(&layout, kOptions), 1);
        ASSERT_EQ(field.WriteToImage(image, entryByte, entryMsb, &layout, kOptions), 1);

        std::vector<uint8_t> expected(16, background);
        const uint64_t p = 8ull * entryByte + 7 - entryMsb + 8ull * byteOffset + 7 - msbStart;
        // The reference writes the stored code, not the character value.
        ReferenceWrite(expected, p, bits, stored);
        ASSERT_EQ(ImageBytes(image), expected);
        uint16_t read = 0;
        CqxCharField(image, entryByte, entryMsb, &layout, 1).GetValue(read);
        EXPECT_EQ(read, value);
      }
    }
  }
}

TEST(FieldPropertyTest, StringFieldsWriteExactlyTheirCharacters) {
  std::mt19937 rng(99);
  for (const uint8_t background : {uint8_t{0x00}, uint8_t{0xFF}}) {
    for (const CharType type :
         {CqxCharFieldLayout::FourBitChar, CqxCharFieldLayout::EightBitChar}) {
      for (int round = 0; round < 60; ++round) {
        const uint32_t bits = static_cast<uint32_t>(type);
        // With byteOffset below 3, even four 8-bit characters from the latest possible entry start
        // end well inside the 16-byte image.
        const uint32_t entryByte = rng() % 4, byteOffset = rng() % 3, maxChars = rng() % 5;
        const uint8_t entryMsb = rng() % 8, msbStart = rng() % 8;
        // length runs from 0 to maxChars, so some texts are shorter than the field.
        const uint32_t length = maxChars == 0 ? 0 : rng() % (maxChars + 1);
        std::string text;
        std::vector<uint32_t> stored;
        for (uint32_t i = 0; i < length; ++i) {
          const uint32_t code =
              type == CqxCharFieldLayout::FourBitChar ? rng() % 16 : 1 + rng() % 255;
          stored.push_back(code);
          text.push_back(
              static_cast<char>(type == CqxCharFieldLayout::FourBitChar ? code + '0' : code));
        }
        SCOPED_TRACE(::testing::Message() << "bg " << int{background} << " type " << bits << " max "
                                          << maxChars << " text " << text);
        CqxMevImage image(qx::ByteArray(std::vector<uint8_t>(16, background)));
        const CqxStrFieldLayout layout(byteOffset, msbStart, type, maxChars);
        const CqxStrField field(text.c_str(), 1);
        ASSERT_EQ(field.WriteToImage(image, entryByte, entryMsb, &layout, kOptions), 1);

        std::vector<uint8_t> expected(16, background);
        uint64_t p = 8ull * entryByte + 7 - entryMsb + 8ull * byteOffset + 7 - msbStart;
        // Characters follow each other without gaps, bits apart, from the field's start.
        for (const uint32_t code : stored) {
          ReferenceWrite(expected, p, bits, code);
          p += bits;
        }
        ASSERT_EQ(ImageBytes(image), expected);

        // Unwritten positions keep the background: over 0xFF they read as
        // characters of all ones, over zeros as "0" (4-bit) or the text's end.
        std::string expectedText = text;
        const char unwritten = type == CqxCharFieldLayout::FourBitChar
                                   ? static_cast<char>('0' + (background & 0xF))
                                   : static_cast<char>(background);
        // maxChars − length is never negative, since length is at most maxChars.
        if (unwritten != 0) expectedText.append(maxChars - length, unwritten);
        const CqxStrField read(image, entryByte, entryMsb, &layout, 1);
        EXPECT_EQ(read.GetValue(), expectedText);
        EXPECT_EQ(read.GetMaxPossibleNumOfChars(), maxChars);
      }
    }
  }
}

// An entry at byte 10, msb 7 and a 12-bit number at byte offset 1, msb 2:
// the field starts at byte 11, msb 2.
TEST(NumFieldTest, WorkedExampleInBothDirections) {
  const CqxNumFieldLayout layout(1, 12, 2);
  const struct {
    uint8_t background;
    std::vector<uint8_t> bytes11to13;
  } cases[] = {{0xFF, {0xFD, 0x5E, 0x7F}}, {0x00, {0x05, 0x5E, 0x00}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.background});
    CqxMevImage image(qx::ByteArray(std::vector<uint8_t>(16, c.background)));
    const CqxNumField field(0xABC, 5);
    EXPECT_EQ(field.GetFieldStartByte(10, 7, &layout), 11u);
    // GetFieldStartMsb takes the msb before the byte, the reverse of GetFieldStartByte.
    EXPECT_EQ(field.GetFieldStartMsb(7, 10, &layout), 2);
    ASSERT_EQ(field.WriteToImage(image, 10, 7, &layout, kOptions), 1);
    std::vector<uint8_t> expected(16, c.background);
    std::copy(c.bytes11to13.begin(), c.bytes11to13.end(), expected.begin() + 11);
    EXPECT_EQ(ImageBytes(image), expected);

    EXPECT_EQ(CqxNumField(image, 10, 7, &layout, 5).GetValue(), 0xABCu);
    uint32_t raw = 0;
    // Reading the same 12 bits straight from the image checks the placement without the field's
    // own reader.
    ASSERT_TRUE(image.GetBytes(11, 2, 12, raw));
    EXPECT_EQ(raw, 0xABCu);
  }
}

TEST(NumFieldTest, EntryStartingMidByteShiftsTheField) {
  // Entry at byte 20, msb 3; field at offset 0, msb 2 (5 bits in): byte 21, msb 6.
  const CqxNumFieldLayout layout(0, 4, 2);
  const CqxNumField field(0xF, 0);
  EXPECT_EQ(field.GetFieldStartByte(20, 3, &layout), 21u);
  EXPECT_EQ(field.GetFieldStartMsb(3, 20, &layout), 6);
  CqxMevImage image(24);
  ASSERT_EQ(field.WriteToImage(image, 20, 3, &layout, kOptions), 1);
  // Bits 1 to 4 of byte 21 set give 0111 1000.
  EXPECT_EQ(ImageBytes(image)[21], 0x78);
  EXPECT_EQ(CqxNumField(image, 20, 3, &layout, 0).GetValue(), 0xFu);

  // A 4-bit field at byte 20, msb 1 straddles two bytes.
  CqxMevImage straddle(24);
  const CqxNumFieldLayout at20(0, 4, 1);
  // Entry bit 160 plus 7 − 1 = 6 is bit 166: two bits end byte 20 (0x03) and two start byte 21
  // (0xC0).
  ASSERT_EQ(field.WriteToImage(straddle, 20, 7, &at20, kOptions), 1);
  EXPECT_EQ(ImageBytes(straddle)[20], 0x03);
  EXPECT_EQ(ImageBytes(straddle)[21], 0xC0);
}

TEST(NumFieldTest, FitComparesBitsNeededWithTheLength) {
  qx_test::RecordingHost host;
  const CqxNumFieldLayout three(0, 3, 7), one(0, 1, 7);
  // 8 needs 4 bits, one more than the layout's 3; 7 needs exactly 3.
  EXPECT_EQ(CqxNumField(8, 0).CanValueFitAsPerLayout(&three, kOptions), 0);
  EXPECT_EQ(CqxNumField(7, 0).CanValueFitAsPerLayout(&three, kOptions), 1);
  EXPECT_EQ(CqxNumField(0, 0).CanValueFitAsPerLayout(&one, kOptions), 1);
  // A number that does not fit shows no message.
  EXPECT_TRUE(host.messages.empty());
}

TEST(NumFieldTest, FieldPastTheImageEndFailsAndReadsZero) {
  CqxMevImage image(qx::ByteArray({0xAA, 0xBB}));
  const CqxNumFieldLayout layout(1, 16, 7);
  // The field needs bytes 1 and 2 of a two-byte image.
  EXPECT_EQ(CqxNumField(0x1234, 0).WriteToImage(image, 0, 7, &layout, kOptions), 0);
  // The byte inside the image is written before the next one is found missing.
  EXPECT_EQ(ImageBytes(image), (std::vector<uint8_t>{0xAA, 0x12}));
  EXPECT_EQ(CqxNumField(image, 0, 7, &layout, 0).GetValue(), 0u);
  // A layout so far out that its bit offset wraps in 32 bits still lies
  // outside the image, not back at the entry's start.
  const CqxNumFieldLayout far(0x20000000, 8, 7);
  EXPECT_EQ(CqxNumField(0x55, 0).WriteToImage(image, 0, 7, &far, kOptions), 0);
  EXPECT_EQ(ImageBytes(image), (std::vector<uint8_t>{0xAA, 0x12}));
}

// host.loaded lists the text ids asked for, in order; an id with no text gives an empty name.
TEST(FieldTest, NamesAreTheApplicationsTextsByNumber) {
  qx_test::RecordingHost host;
  host.texts[4711] = "Channel name";
  EXPECT_EQ(CqxNumField(1, 4711).GetFieldName(), "Channel name");
  EXPECT_EQ(CqxStrField("x", 4712).GetFieldName(), "");
  EXPECT_EQ(host.loaded, (std::vector<uint32_t>{4711, 4712}));

  const CqxStrField text("abc", 4711);
  EXPECT_EQ(text.IsString(), 1);
  EXPECT_EQ(text.IsChar(), 0);
  EXPECT_EQ(text.IsNumber(), 0);
  // A string built from a value reports its own length as the most characters.
  EXPECT_EQ(text.GetMaxPossibleNumOfChars(), 3u);
  // The copy keeps both the text and the name.
  const CqxStrField copy(text);
  EXPECT_EQ(copy.GetValue(), "abc");
  EXPECT_EQ(copy.GetFieldName(), "Channel name");
  EXPECT_EQ(CqxCharField(uint16_t{'a'}, 0).IsChar(), 1);
  EXPECT_EQ(CqxNumField(1, 0).IsNumber(), 1);
}

TEST(CharFieldTest, FourBitDigitsStoreTheirValue) {
  qx_test::RecordingHost host;
  const CqxCharFieldLayout layout(2, 5, CqxCharFieldLayout::FourBitChar);
  CqxMevImage image(4);
  const CqxCharField seven(uint16_t{'7'}, 0);
  ASSERT_EQ(seven.WriteToImage(image, 0, 7, &layout, kOptions), 1);
  EXPECT_EQ(ImageBytes(image)[2], 0x1C);  // 0111 at bits 5..2
  uint16_t read = 0;
  CqxCharField(image, 0, 7, &layout, 0).GetValue(read);
  EXPECT_EQ(read, '7');
  // A character below "0" wraps to 16 bits and does not fit 4.
  EXPECT_EQ(CqxCharField(uint16_t{'/'}, 0).CanValueFitAsPerLayout(&layout, kOptions), 0);
  // '9' + 6 is '0' + 15, the largest 4-bit code.
  EXPECT_EQ(CqxCharField(uint16_t{'9' + 6}, 0).CanValueFitAsPerLayout(&layout, kOptions), 1);
  EXPECT_TRUE(host.messages.empty());
}

TEST(CharFieldTest, BitsPastTheImageEndReadAsZero) {
  CqxMevImage image(qx::ByteArray({0xFF}));
  const CqxCharFieldLayout layout(1, 7, CqxCharFieldLayout::FourBitChar);
  uint16_t read = 0xEEEE;
  CqxCharField(image, 0, 7, &layout, 0).GetValue(read);
  // The result is 0 rather than '0', and it replaces the preset 0xEEEE.
  EXPECT_EQ(read, 0);
}

class StrFieldTest : public ::testing::Test {
 protected:
  qx_test::RecordingHost host;
  // Three 4-bit characters from byte 0, msb 7: 12 bits, the figure the messages quote.
  const CqxStrFieldLayout digits3{0, 7, CqxCharFieldLayout::FourBitChar, 3};
};

TEST_F(StrFieldTest, TooLongTextShowsTheLengthMessage) {
  // One message names the text, its length and the field's bit count, and its caption is empty.
  EXPECT_EQ(CqxStrField("1234", 0).CanValueFitAsPerLayout(&digits3, kOptions), 0);
  EXPECT_EQ(
      host.MessageTexts(),
      std::vector<std::string>{"Str 1234 (with charLength = 4) can not be stored in 12 bits"});
  EXPECT_EQ(host.messages[0].caption, "");
}

TEST_F(StrFieldTest, WideCharacterShowsBothMessages) {
  EXPECT_EQ(CqxStrField("1A", 0).CanValueFitAsPerLayout(&digits3, kOptions), 0);
  // "A" - "0" = 17 needs 5 bits; the message shows the adjusted code.
  EXPECT_EQ(host.MessageTexts(), (std::vector<std::string>{
                                     "Str 1A has char \x11 that can not be stored in 4 bits",
                                     "Str 1A (with charLength = 4) can not be stored in 12 bits"}));
}

TEST_F(StrFieldTest, FittingTextIsSilent) {
  EXPECT_EQ(CqxStrField("12", 0).CanValueFitAsPerLayout(&digits3, kOptions), 1);
  // An empty text fits.
  EXPECT_EQ(CqxStrField("", 0).CanValueFitAsPerLayout(&digits3, kOptions), 1);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(StrFieldTest, ShortTextLeavesTheRestOfTheFieldAlone) {
  CqxMevImage image(qx::ByteArray({0xFF, 0xFF, 0xFF}));
  ASSERT_EQ(CqxStrField("12", 0).WriteToImage(image, 0, 7, &digits3, kOptions), 1);
  // Only the first byte changes; the third position, byte 1's high nibble, keeps its ones.
  EXPECT_EQ(ImageBytes(image), (std::vector<uint8_t>{0x12, 0xFF, 0xFF}));

  CqxMevImage zeros(3);
  ASSERT_EQ(CqxStrField("12", 0).WriteToImage(zeros, 0, 7, &digits3, kOptions), 1);
  // The unwritten third position reads as '0' + 0.
  EXPECT_EQ(CqxStrField(zeros, 0, 7, &digits3, 0).GetValue(), "120");

  // Only the layout's number of characters is written.
  CqxMevImage more(3);
  // The write does not refuse the longer text; it stores "987" and drops the rest.
  ASSERT_EQ(CqxStrField("98765", 0).WriteToImage(more, 0, 7, &digits3, kOptions), 1);
  EXPECT_EQ(ImageBytes(more), (std::vector<uint8_t>{0x98, 0x70, 0x00}));
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(StrFieldTest, ZeroCharacterEndsTheText) {
  CqxMevImage image(qx::ByteArray({'A', 'B', 0, 'C'}));
  const CqxStrFieldLayout layout(0, 7, CqxCharFieldLayout::EightBitChar, 4);
  const CqxStrField read(image, 0, 7, &layout, 0);
  // Reading stops at the zero byte, so 'C' after it is not returned, while the maximum stays the
  // layout's 4.
  EXPECT_EQ(read.GetValue(), "AB");
  EXPECT_EQ(read.GetMaxPossibleNumOfChars(), 4u);
}

TEST_F(StrFieldTest, ReadStopsAtTheImageEnd) {
  CqxMevImage image(qx::ByteArray({'A', 'B'}));
  // A layout of billions of characters reads only what the image holds.
  const CqxStrFieldLayout huge(0, 7, CqxCharFieldLayout::EightBitChar, 0xFFFFFFFF);
  EXPECT_EQ(CqxStrField(image, 0, 7, &huge, 0).GetValue(), "AB");
}

TEST_F(StrFieldTest, SixteenBitStringsAreNotSupported) {
  CqxMevImage image(qx::ByteArray({'A', 0, 'B', 0}));
  const CqxStrFieldLayout wide(0, 7, CqxCharFieldLayout::SixteenBitChar, 2);
  const CqxStrField read(image, 0, 7, &wide, 0);
  // Reading shows the message and returns empty; the write below refuses silently and leaves the
  // bytes as they were.
  EXPECT_EQ(read.GetValue(), "");
  EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"Unicode not supportted"});

  host.messages.clear();
  EXPECT_EQ(CqxStrField("AB", 0).WriteToImage(image, 0, 7, &wide, kOptions), 0);
  EXPECT_EQ(ImageBytes(image), (std::vector<uint8_t>{'A', 0, 'B', 0}));
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(StrFieldTest, OtherLayoutKindsAreRefused) {
  CqxMevImage image(4);
  const CqxCharFieldLayout charLayout(0, 7, CqxCharFieldLayout::EightBitChar);
  const CqxStrField text("A", 0);
  // A string field only accepts a string layout: a char layout or null is refused for writing and
  // fitting, with nothing written.
  EXPECT_EQ(text.WriteToImage(image, 0, 7, &charLayout, kOptions), 0);
  EXPECT_EQ(text.CanValueFitAsPerLayout(&charLayout, kOptions), 0);
  EXPECT_EQ(text.WriteToImage(image, 0, 7, nullptr, kOptions), 0);
  EXPECT_EQ(ImageBytes(image), std::vector<uint8_t>(4, 0));
  // A null text reads as empty.
  EXPECT_EQ(CqxStrField(nullptr, 0).GetValue(), "");
}

}  // namespace
