// Field values: the value of one field of one entry (a number, one character
// or a string) with the field's name, and the bit packing by which it goes
// into and out of the image.
//
// Image positions are (byte, msb) pairs with linear bit number
// p = 8 x byte + 7 - msb; a bit field of n bits at a position occupies linear
// bits p to p + n - 1, most significant bit first. A field starts at its
// entry's start position advanced by its layout's bit offset from the entry
// start; writing and reading use that same position.
//
// Ownership: a field value handed to a packed field belongs to it; one made
// by an unpacked entry belongs to its unpacked field. Copies are deep.
#ifndef QX_RECORDS_FIELD_H_
#define QX_RECORDS_FIELD_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "qx/layout/field_layout.h"

class CqxMevImage;
class CqxLayoutOptions;

// Advances the position (byte, msb) in place by numBits bits: to linear bit
// p + numBits. A position that would lie at or beyond byte 2^32 - 1 becomes
// byte 0xFFFFFFFF, which no image holds, so it never wraps back into one.
// REQUIRES: msb <= 7 (a larger msb is read by the same linear rule).
void qxUpdateAsPerByteSpread(uint32_t& byte, uint8_t& msb, uint32_t numBits);

// Bits from bit 0 up to and including value's highest set bit; 1 for 0.
uint32_t NumBitsToHold(uint32_t value);

// Abstract base of all field values. The name is loaded, when the value is
// constructed, from the application's text whose number is the name id (the
// field's key in its entry layout); "" when there is none. Values share one
// copy of each name's text (see internal/field_name.h).
class CqxField {
 public:
  explicit CqxField(uint32_t nameId);
  virtual ~CqxField();
  CqxField(const CqxField&) = default;
  CqxField& operator=(const CqxField&) = default;

  // Field values are made by the hundred thousand: they come from the
  // library's small-object slabs, not one heap block each.
  static void* operator new(size_t size);
  static void operator delete(void* value, size_t size) noexcept;

  std::string GetFieldName() const;
  // Byte and msb of the field's first bit, for an entry that starts at
  // (entryByte, entryMsb). Note the argument order of GetFieldStartMsb.
  uint32_t GetFieldStartByte(uint32_t entryByte, uint8_t entryMsb,
                             const CqxFieldLayout* layout) const;
  uint8_t GetFieldStartMsb(uint8_t entryMsb, uint32_t entryByte,
                           const CqxFieldLayout* layout) const;
  // Writes the low numBits bits of value as a bit field at (byte, msb),
  // keeping every other bit. Returns 0 when numBits > 32, when msb > 7 or
  // when a byte it needs lies beyond the image's end; bytes already stored
  // before a later byte failed stay written. With numBits 0 nothing changes
  // and the result is 1 when byte lies in the image.
  int SetBitsInImage(CqxMevImage& image, uint32_t byte, uint8_t msb, uint32_t value,
                     uint32_t numBits) const;

  virtual int IsString() const { return 0; }
  virtual int IsChar() const { return 0; }
  virtual int IsNumber() const { return 0; }
  // Writes the value into the field's bits; 0 when it cannot be written.
  virtual int WriteToImage(CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                           const CqxFieldLayout* layout, const CqxLayoutOptions& options) const = 0;
  // 1 when the value can be stored in the layout's bits.
  virtual int CanValueFitAsPerLayout(const CqxFieldLayout* layout,
                                     const CqxLayoutOptions& options) const = 0;
  // Why the value cannot be stored in the layout's bits as it is (its
  // writer would store only part of it), in a sentence; "" when it can, and
  // for a null layout. Shows no message and, when the value fits, allocates
  // nothing: the pack path asks it once per field before writing. By
  // default the verdict of CanValueFitAsPerLayout.
  virtual std::string WhyValueDoesNotFit(const CqxFieldLayout* layout) const;

 private:
  // The number of the shared name (internal/field_name.h); copies of a
  // value share it too.
  uint32_t m_name;
};

// An unsigned number of up to 32 bits.
class CqxNumField : public CqxField {
 public:
  CqxNumField(uint32_t value, uint32_t nameId);
  // Reads GetLengthInBits bits at the field start; 0 when they cannot be
  // read (past the image's end, or more than 32 bits).
  CqxNumField(const CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
              const CqxFieldLayout* layout, uint32_t nameId);
  ~CqxNumField() override;

  uint32_t GetValue() const { return m_value; }

  int IsNumber() const override { return 1; }
  int WriteToImage(CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                   const CqxFieldLayout* layout, const CqxLayoutOptions& options) const override;
  // NumBitsToHold(value) <= the layout's length. No message.
  int CanValueFitAsPerLayout(const CqxFieldLayout* layout,
                             const CqxLayoutOptions& options) const override;
  std::string WhyValueDoesNotFit(const CqxFieldLayout* layout) const override;

 private:
  uint32_t m_value;
};

// One character code. With a FourBitChar layout the image holds the code
// minus the code of "0" in 4 bits. A layout that is not a character layout
// is written and tested without that adjustment.
class CqxCharField : public CqxField {
 public:
  CqxCharField(uint16_t value, uint32_t nameId);
  // Value 0 when the bits cannot be read.
  CqxCharField(const CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
               const CqxCharFieldLayout* layout, uint32_t nameId);
  ~CqxCharField() override;

  void GetValue(uint16_t& value) const { value = m_value; }

  int IsChar() const override { return 1; }
  int WriteToImage(CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                   const CqxFieldLayout* layout, const CqxLayoutOptions& options) const override;
  // NumBitsToHold of the stored code <= the layout's length. No message.
  int CanValueFitAsPerLayout(const CqxFieldLayout* layout,
                             const CqxLayoutOptions& options) const override;
  // A 4-bit character is one of 0123456789:;<=>?.
  std::string WhyValueDoesNotFit(const CqxFieldLayout* layout) const override;

 private:
  uint16_t m_value;
};

// A string of 4- or 8-bit characters. 16-bit strings are not supported: one
// read with a SixteenBitChar layout holds no text, and GetValue tells the
// user so. WriteToImage and CanValueFitAsPerLayout need a CqxStrFieldLayout
// and return 0 for any other layout.
class CqxStrField : public CqxField {
 public:
  // Char type EightBitChar; GetMaxPossibleNumOfChars is the text's length.
  // A null text is taken as "".
  CqxStrField(const char* text, uint32_t nameId);
  // Reads the layout's number of characters, one char-type-bit group each,
  // up to the first that cannot be read. A zero character ends the text.
  CqxStrField(const CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
              const CqxStrFieldLayout* layout, uint32_t nameId);
  ~CqxStrField() override;

  // The text. For a char type other than FourBitChar and EightBitChar shows
  // "Unicode not supportted" and returns "".
  std::string GetValue() const;
  uint32_t GetMaxPossibleNumOfChars() const { return m_maxNumOfChars; }

  int IsString() const override { return 1; }
  // Writes at most the layout's number of characters; positions past the
  // text's end keep what the image holds. An empty text writes nothing and
  // returns 1; a layout of another char type than 4 or 8 bits writes
  // nothing and returns 0, without a message.
  int WriteToImage(CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                   const CqxFieldLayout* layout, const CqxLayoutOptions& options) const override;
  // Shows why the text does not fit (too long, or a character too wide for
  // the char type) and returns 0; returns 1 silently when it fits.
  int CanValueFitAsPerLayout(const CqxFieldLayout* layout,
                             const CqxLayoutOptions& options) const override;
  // Too long for the layout's characters, or a character too wide for its
  // char type (a 4-bit text holds only 0123456789:;<=>?). A text shorter
  // than the layout fits: its writer leaves the rest of the field alone.
  // "" for a layout that is not a CqxStrFieldLayout: WriteToImage refuses it.
  std::string WhyValueDoesNotFit(const CqxFieldLayout* layout) const override;

 private:
  CqxCharFieldLayout::CharType m_charType;
  uint32_t m_maxNumOfChars;
  // The characters up to (not including) the first zero character.
  std::string m_chars;
};

#endif  // QX_RECORDS_FIELD_H_
