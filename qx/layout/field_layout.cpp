/*
 * Registers the field layout classes for run-time kind checks and builds each kind with its
 * length. A number keeps the given length, while a character or string layout derives its length
 * from the char type.
 */
#include "qx/layout/field_layout.h"

QX_IMPLEMENT_RUNTIME_CLASS(CqxFieldLayout, qx::Object)
QX_IMPLEMENT_RUNTIME_CLASS(CqxNumFieldLayout, CqxFieldLayout)
QX_IMPLEMENT_RUNTIME_CLASS(CqxCharFieldLayout, CqxFieldLayout)
QX_IMPLEMENT_RUNTIME_CLASS(CqxStrFieldLayout, CqxFieldLayout)

namespace {

// Bits of one character of charType; 0 for a value that is no char type.
uint32_t BitsPerChar(CqxCharFieldLayout::CharType charType) {
  // The enum values are the bit counts, so each known type returns its own value.
  switch (charType) {
    case CqxCharFieldLayout::FourBitChar:
    case CqxCharFieldLayout::EightBitChar:
    case CqxCharFieldLayout::SixteenBitChar:
      return static_cast<uint32_t>(charType);
  }
  return 0;
}

}  // namespace

CqxFieldLayout::CqxFieldLayout(uint32_t byteOffset, uint32_t lengthInBits, uint8_t msbStart)
    : m_byteOffset(byteOffset), m_lengthInBits(lengthInBits), m_msbStart(msbStart) {}

CqxFieldLayout::~CqxFieldLayout() = default;

uint32_t CqxFieldLayout::GetLengthInBits() const { return m_lengthInBits; }

uint32_t CqxFieldLayout::GetNumBitsOffsetFromEntryStart() const {
  // Example: byte offset 2 and msb start 5 give 16 + 7 - 5 = 18.
  return m_byteOffset * 8u + 7u - m_msbStart;
}

CqxNumFieldLayout::CqxNumFieldLayout(uint32_t byteOffset, uint32_t lengthInBits, uint8_t msbStart)
    : CqxFieldLayout(byteOffset, lengthInBits, msbStart) {}

CqxNumFieldLayout::~CqxNumFieldLayout() = default;

CqxCharFieldLayout::CqxCharFieldLayout(uint32_t byteOffset, uint8_t msbStart, CharType charType)
    : CqxFieldLayout(byteOffset, 8, msbStart), m_charType(charType) {
  const uint32_t bits = BitsPerChar(charType);
  // The base is built with 8 and then replaced when the type is known: FourBitChar gives 4.
  if (bits != 0) m_lengthInBits = bits;
}

CqxCharFieldLayout::~CqxCharFieldLayout() = default;

CqxStrFieldLayout::CqxStrFieldLayout(uint32_t byteOffset, uint8_t msbStart,
                                     CqxCharFieldLayout::CharType charType, uint32_t numberOfChars)
    : CqxFieldLayout(byteOffset, 1, msbStart),
      m_charType(charType),
      m_numberOfChars(numberOfChars) {
  const uint32_t bits = BitsPerChar(charType);
  // The base is built with 1 and then replaced: 10 SixteenBitChar characters give 160, and 0
  // characters give 0.
  if (bits != 0) m_lengthInBits = numberOfChars * bits;
}

CqxStrFieldLayout::~CqxStrFieldLayout() = default;
