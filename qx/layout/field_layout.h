// Field layouts: where one field of an entry lies, to the bit, and what kind
// of value it holds (a number, one character or a string of characters).
//
// Positions are relative to the entry's start: the field's most significant
// bit is bit msb start (7 = most significant) of byte "byte offset" of the
// entry, and the field runs downward from there into the following bytes.
// A field layout never holds an absolute image position.
//
// The kind of a field is told by its run-time class record (IsKindOf): a
// string layout is not of kind character layout. A field layout belongs to
// the entry layout that holds it; layouts are never copied.
#ifndef QX_LAYOUT_FIELD_LAYOUT_H_
#define QX_LAYOUT_FIELD_LAYOUT_H_

#include <cstdint>

#include "qx/platform/array.h"
#include "qx/platform/object.h"

// The inherited byte array is neither filled nor read by the library.
class CqxFieldLayout : public qx::ByteArray, public qx::Object {
  QX_DECLARE_RUNTIME_CLASS(CqxFieldLayout)
 public:
  CqxFieldLayout(uint32_t byteOffset, uint32_t lengthInBits, uint8_t msbStart);
  ~CqxFieldLayout() override;
  CqxFieldLayout(const CqxFieldLayout&) = delete;
  CqxFieldLayout& operator=(const CqxFieldLayout&) = delete;

  uint32_t GetByteOffset() const { return m_byteOffset; }
  virtual uint32_t GetLengthInBits() const;
  uint8_t GetMsbStart() const { return m_msbStart; }
  // Bits that precede the field's most significant bit, counted from bit 7
  // of the entry's first byte: byte offset x 8 + 7 - msb start (modulo 2^32).
  uint32_t GetNumBitsOffsetFromEntryStart() const;

 protected:
  uint32_t m_byteOffset;
  uint32_t m_lengthInBits;
  uint8_t m_msbStart;
};

// A numeric field of lengthInBits bits (0 to 32 can be written and read).
class CqxNumFieldLayout : public CqxFieldLayout {
  QX_DECLARE_RUNTIME_CLASS(CqxNumFieldLayout)
 public:
  CqxNumFieldLayout(uint32_t byteOffset, uint32_t lengthInBits, uint8_t msbStart);
  ~CqxNumFieldLayout() override;
};

// One character. Its length is the char type's number of bits.
class CqxCharFieldLayout : public CqxFieldLayout {
  QX_DECLARE_RUNTIME_CLASS(CqxCharFieldLayout)
 public:
  // The number of bits in which one character is stored.
  enum CharType : int32_t {
    // The character's code minus the code of "0", in 4 bits (decimal digits).
    FourBitChar = 4,
    EightBitChar = 8,
    SixteenBitChar = 16,
  };

  // Length = the char type's value; 8 for any other char type value.
  CqxCharFieldLayout(uint32_t byteOffset, uint8_t msbStart, CharType charType);
  ~CqxCharFieldLayout() override;

  CharType GetCharType() const { return m_charType; }

 private:
  CharType m_charType;
};

// A string of numberOfChars characters of one char type, each in consecutive
// char-type-bit groups, the first character at the field's most significant
// end. Derives from CqxFieldLayout directly, not from CqxCharFieldLayout.
class CqxStrFieldLayout : public CqxFieldLayout {
  QX_DECLARE_RUNTIME_CLASS(CqxStrFieldLayout)
 public:
  // Length = numberOfChars x the char type's value (modulo 2^32); 1 for any
  // other char type value.
  CqxStrFieldLayout(uint32_t byteOffset, uint8_t msbStart, CqxCharFieldLayout::CharType charType,
                    uint32_t numberOfChars);
  ~CqxStrFieldLayout() override;

  CqxCharFieldLayout::CharType GetCharType() const { return m_charType; }
  uint32_t GetNumberOfChars() const { return m_numberOfChars; }

 private:
  CqxCharFieldLayout::CharType m_charType;
  uint32_t m_numberOfChars;
};

#endif  // QX_LAYOUT_FIELD_LAYOUT_H_
