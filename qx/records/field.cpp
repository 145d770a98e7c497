#include "qx/records/field.h"

#include <algorithm>

#include "qx/format/internal/char_encoding.h"
#include "qx/image/layout_options.h"
#include "qx/image/mev_image.h"
#include "qx/platform/format.h"
#include "qx/platform/host.h"
#include "qx/platform/internal/slab.h"
#include "qx/records/internal/field_name.h"

namespace {

constexpr uint32_t kNoByte = 0xFFFFFFFFu;  // lies in no image: sizes are below 2^32

// Moves (byte, msb) to linear bit 8 x byte + 7 - msb + bits. A target before
// byte 0 or at or past byte kNoByte becomes byte kNoByte.
void AdvanceLinear(uint32_t& byte, uint8_t& msb, int64_t bits) {
  const int64_t target = 8 * static_cast<int64_t>(byte) + 7 - static_cast<int64_t>(msb) + bits;
  if (target < 0) {
    byte = kNoByte;
    msb = 7;
    return;
  }
  const int64_t targetByte = target / 8;
  byte = targetByte >= kNoByte ? kNoByte : static_cast<uint32_t>(targetByte);
  msb = static_cast<uint8_t>(7 - target % 8);
}

// The field's first bit for an entry that starts at (byte, msb). A byte
// offset whose bit offset does not fit 32 bits would wrap back into the
// entry; such a field lies beyond every image instead.
void FieldStart(const CqxFieldLayout& layout, uint32_t& byte, uint8_t& msb) {
  constexpr uint32_t kMaxByteOffset = (0xFFFFFFFFu - 7) / 8;
  if (layout.GetByteOffset() > kMaxByteOffset) {
    byte = kNoByte;
    return;
  }
  AdvanceLinear(byte, msb, layout.GetNumBitsOffsetFromEntryStart());
}

bool IsNarrowCharType(CqxCharFieldLayout::CharType type) {
  return type == CqxCharFieldLayout::FourBitChar || type == CqxCharFieldLayout::EightBitChar;
}

// The character type a character field is written with: the layout's own
// when it is a character layout, otherwise plain (no digit adjustment).
CqxCharFieldLayout::CharType CharTypeOf(const CqxFieldLayout& layout) {
  if (!layout.IsKindOf(CqxCharFieldLayout::GetThisClass())) return CqxCharFieldLayout::EightBitChar;
  return static_cast<const CqxCharFieldLayout&>(layout).GetCharType();
}

const CqxStrFieldLayout* AsStrLayout(const CqxFieldLayout* layout) {
  if (layout == nullptr || !layout->IsKindOf(CqxStrFieldLayout::GetThisClass())) return nullptr;
  return static_cast<const CqxStrFieldLayout*>(layout);
}

}  // namespace

void qxUpdateAsPerByteSpread(uint32_t& byte, uint8_t& msb, uint32_t numBits) {
  AdvanceLinear(byte, msb, numBits);
}

uint32_t NumBitsToHold(uint32_t value) {
  // The pack path asks this for every field it writes: no loop over bits.
  return 32u - static_cast<uint32_t>(__builtin_clz(value | 1u));
}

// ---------------------------------------------------------------- CqxField

CqxField::CqxField(uint32_t nameId) : m_name(qx::FieldName(nameId)) {}

void* CqxField::operator new(size_t size) { return qx::SlabAllocate(size); }

void CqxField::operator delete(void* value, size_t size) noexcept { qx::SlabFree(value, size); }

std::string CqxField::GetFieldName() const { return qx::FieldNameText(m_name); }

CqxField::~CqxField() = default;

std::string CqxField::WhyValueDoesNotFit(const CqxFieldLayout* layout) const {
  if (layout == nullptr || CanValueFitAsPerLayout(layout, CqxLayoutOptions(0))) {
    return std::string();
  }
  return "the value does not fit its field";
}

uint32_t CqxField::GetFieldStartByte(uint32_t entryByte, uint8_t entryMsb,
                                     const CqxFieldLayout* layout) const {
  if (layout != nullptr) FieldStart(*layout, entryByte, entryMsb);
  return entryByte;
}

uint8_t CqxField::GetFieldStartMsb(uint8_t entryMsb, uint32_t entryByte,
                                   const CqxFieldLayout* layout) const {
  if (layout != nullptr) FieldStart(*layout, entryByte, entryMsb);
  return entryMsb;
}

int CqxField::SetBitsInImage(CqxMevImage& image, uint32_t byte, uint8_t msb, uint32_t value,
                             uint32_t numBits) const {
  if (numBits > 32) return 0;
  if (msb > 7) return 0;
  // Whole fields go in through the image's bit window; what follows writes
  // the bytes that lie in the image, one at a time, before it fails.
  if (image.SetBits(byte, msb, numBits, value)) return 1;
  // Each pass replaces bits top down to top - width + 1 of one byte by the
  // next width bits of the field; the first byte starts at msb, the others
  // at bit 7.
  uint32_t at = byte;
  uint32_t top = msb;
  uint32_t width = std::min<uint32_t>(top + 1, numBits);
  uint32_t remaining = numBits;
  for (;;) {
    uint8_t old = 0;
    if (!image.GetByte(at, old)) return 0;
    const uint32_t shift = top + 1 - width;
    const uint32_t mask = ((1u << width) - 1u) << shift;
    const uint32_t bits = width == 0 ? 0 : ExtractBits(value, remaining - 1, width) << shift;
    image.SetAt(at, static_cast<uint8_t>((old & ~mask) | bits));
    remaining -= width;
    if (remaining == 0) break;
    // at held a byte, so at < kNoByte and the step cannot wrap to byte 0.
    ++at;
    top = 7;
    width = std::min<uint32_t>(8, remaining);
  }
  return 1;
}

// ------------------------------------------------------------- CqxNumField

CqxNumField::CqxNumField(uint32_t value, uint32_t nameId) : CqxField(nameId), m_value(value) {}

CqxNumField::CqxNumField(const CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                         const CqxFieldLayout* layout, uint32_t nameId)
    : CqxField(nameId), m_value(0) {
  if (layout == nullptr) return;
  FieldStart(*layout, entryByte, entryMsb);
  image.GetBytes(entryByte, entryMsb, layout->GetLengthInBits(), m_value);
}

CqxNumField::~CqxNumField() = default;

int CqxNumField::WriteToImage(CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                              const CqxFieldLayout* layout, const CqxLayoutOptions&) const {
  if (layout == nullptr) return 0;
  FieldStart(*layout, entryByte, entryMsb);
  return SetBitsInImage(image, entryByte, entryMsb, m_value, layout->GetLengthInBits());
}

int CqxNumField::CanValueFitAsPerLayout(const CqxFieldLayout* layout,
                                        const CqxLayoutOptions&) const {
  if (layout == nullptr) return 0;
  return NumBitsToHold(m_value) <= layout->GetLengthInBits() ? 1 : 0;
}

std::string CqxNumField::WhyValueDoesNotFit(const CqxFieldLayout* layout) const {
  if (layout == nullptr || CanValueFitAsPerLayout(layout, CqxLayoutOptions(0))) {
    return std::string();
  }
  return qx::Format("the value %u does not fit its %u bits", m_value, layout->GetLengthInBits());
}

// ------------------------------------------------------------ CqxCharField

namespace {

// The number that stands in the image for code under charType.
uint16_t StoredCharCode(uint16_t code, CqxCharFieldLayout::CharType charType) {
  if (charType != CqxCharFieldLayout::FourBitChar) return code;
  return static_cast<uint16_t>(code - qx::kFourBitCharBase);
}

}  // namespace

CqxCharField::CqxCharField(uint16_t value, uint32_t nameId) : CqxField(nameId), m_value(value) {}

CqxCharField::CqxCharField(const CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                           const CqxCharFieldLayout* layout, uint32_t nameId)
    : CqxField(nameId), m_value(0) {
  if (layout == nullptr) return;
  FieldStart(*layout, entryByte, entryMsb);
  uint16_t value = 0;
  if (!image.GetBytes(entryByte, entryMsb, layout->GetLengthInBits(), value)) return;
  if (layout->GetCharType() == CqxCharFieldLayout::FourBitChar) value += qx::kFourBitCharBase;
  m_value = value;
}

CqxCharField::~CqxCharField() = default;

int CqxCharField::WriteToImage(CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                               const CqxFieldLayout* layout, const CqxLayoutOptions&) const {
  if (layout == nullptr) return 0;
  FieldStart(*layout, entryByte, entryMsb);
  return SetBitsInImage(image, entryByte, entryMsb, StoredCharCode(m_value, CharTypeOf(*layout)),
                        layout->GetLengthInBits());
}

int CqxCharField::CanValueFitAsPerLayout(const CqxFieldLayout* layout,
                                         const CqxLayoutOptions&) const {
  if (layout == nullptr) return 0;
  const uint16_t stored = StoredCharCode(m_value, CharTypeOf(*layout));
  return NumBitsToHold(stored) <= layout->GetLengthInBits() ? 1 : 0;
}

std::string CqxCharField::WhyValueDoesNotFit(const CqxFieldLayout* layout) const {
  if (layout == nullptr || CanValueFitAsPerLayout(layout, CqxLayoutOptions(0))) {
    return std::string();
  }
  if (CharTypeOf(*layout) == CqxCharFieldLayout::FourBitChar) {
    return qx::Format("the character code %u is not one of %s", static_cast<unsigned>(m_value),
                      qx::kFourBitChars);
  }
  return qx::Format("the character code %u does not fit its %u bits",
                    static_cast<unsigned>(m_value), layout->GetLengthInBits());
}

// ------------------------------------------------------------- CqxStrField

CqxStrField::CqxStrField(const char* text, uint32_t nameId)
    : CqxField(nameId),
      m_charType(CqxCharFieldLayout::EightBitChar),
      m_maxNumOfChars(0),
      m_chars(text != nullptr ? text : "") {
  m_maxNumOfChars = static_cast<uint32_t>(m_chars.size());
}

CqxStrField::CqxStrField(const CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                         const CqxStrFieldLayout* layout, uint32_t nameId)
    : CqxField(nameId), m_charType(CqxCharFieldLayout::EightBitChar), m_maxNumOfChars(0) {
  if (layout == nullptr) return;
  m_charType = layout->GetCharType();
  m_maxNumOfChars = layout->GetNumberOfChars();
  if (!IsNarrowCharType(m_charType)) return;
  const uint32_t bitsPerChar = static_cast<uint32_t>(m_charType);
  FieldStart(*layout, entryByte, entryMsb);
  // The loop ends at the first character that cannot be read, so it never
  // runs past the image however many characters the layout names. Nothing
  // after a zero character is part of the text, so reading stops there too.
  for (uint32_t i = 0; i < m_maxNumOfChars; ++i) {
    uint8_t c = 0;
    if (!image.GetBytes(entryByte, entryMsb, bitsPerChar, c)) break;
    if (m_charType == CqxCharFieldLayout::FourBitChar)
      c = static_cast<uint8_t>(c + qx::kFourBitCharBase);
    if (c == 0) break;
    m_chars.push_back(static_cast<char>(c));
    qxUpdateAsPerByteSpread(entryByte, entryMsb, bitsPerChar);
  }
}

CqxStrField::~CqxStrField() = default;

std::string CqxStrField::GetValue() const {
  if (!IsNarrowCharType(m_charType)) {
    qx::MessageBox("Unicode not supportted");
    return std::string();
  }
  return m_chars;
}

int CqxStrField::WriteToImage(CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                              const CqxFieldLayout* fieldLayout, const CqxLayoutOptions&) const {
  const CqxStrFieldLayout* layout = AsStrLayout(fieldLayout);
  if (layout == nullptr) return 0;
  const CqxCharFieldLayout::CharType charType = layout->GetCharType();
  if (!IsNarrowCharType(charType)) return 0;
  const uint32_t bitsPerChar = static_cast<uint32_t>(charType);
  const uint32_t maxChars = layout->GetNumberOfChars();
  const std::string text = GetValue();
  FieldStart(*layout, entryByte, entryMsb);
  int result = 1;
  for (size_t i = 0; i < maxChars && i < text.size() && result == 1; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (charType == CqxCharFieldLayout::FourBitChar)
      c = static_cast<uint8_t>(c - qx::kFourBitCharBase);
    result = SetBitsInImage(image, entryByte, entryMsb, c, bitsPerChar);
    qxUpdateAsPerByteSpread(entryByte, entryMsb, bitsPerChar);
  }
  return result;
}

namespace {

// How a text fits a string layout of charLength-bit characters and bits
// bits in all.
enum class TextFit { kFits, kTooLong, kCharTooWide };

// The one rule both the checks of CqxStrField use; badChar is set to the
// first character too wide for its char type.
TextFit FitText(const std::string& text, CqxCharFieldLayout::CharType charType, uint32_t bits,
                uint8_t& badChar) {
  const auto charLength = static_cast<int64_t>(charType);
  if (static_cast<int64_t>(text.size()) * charLength > static_cast<int64_t>(bits)) {
    return TextFit::kTooLong;
  }
  for (const char ch : text) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (charType == CqxCharFieldLayout::FourBitChar)
      c = static_cast<uint8_t>(c - qx::kFourBitCharBase);
    if (static_cast<int64_t>(NumBitsToHold(c)) > charLength) {
      badChar = c;
      return TextFit::kCharTooWide;
    }
  }
  return TextFit::kFits;
}

}  // namespace

int CqxStrField::CanValueFitAsPerLayout(const CqxFieldLayout* fieldLayout,
                                        const CqxLayoutOptions&) const {
  const CqxStrFieldLayout* layout = AsStrLayout(fieldLayout);
  if (layout == nullptr) return 0;
  const std::string text = GetValue();
  const int charLength = static_cast<int>(layout->GetCharType());
  const uint32_t bits = layout->GetLengthInBits();
  const auto showLengthMessage = [&] {
    qx::MessageBox(qx::Format("Str %s (with charLength = %d) can not be stored in %d bits",
                              text.c_str(), charLength, static_cast<int>(bits)));
  };
  uint8_t c = 0;
  switch (FitText(text, layout->GetCharType(), bits, c)) {
    case TextFit::kFits:
      return 1;
    case TextFit::kTooLong:
      showLengthMessage();
      return 0;
    case TextFit::kCharTooWide:
      break;
  }
  qx::MessageBox(qx::Format("Str %s has char %c that can not be stored in %d bits", text.c_str(), c,
                            charLength));
  showLengthMessage();
  return 0;
}

std::string CqxStrField::WhyValueDoesNotFit(const CqxFieldLayout* fieldLayout) const {
  if (fieldLayout == nullptr) return std::string();
  const CqxStrFieldLayout* layout = AsStrLayout(fieldLayout);
  // Another layout is its writer's to refuse.
  if (layout == nullptr) return std::string();
  uint8_t c = 0;
  switch (FitText(m_chars, layout->GetCharType(), layout->GetLengthInBits(), c)) {
    case TextFit::kFits:
      return std::string();
    case TextFit::kTooLong:
      return qx::Format("the text \"%s\" is longer than its %u characters", m_chars.c_str(),
                        layout->GetNumberOfChars());
    case TextFit::kCharTooWide:
      break;
  }
  if (layout->GetCharType() == CqxCharFieldLayout::FourBitChar) {
    return qx::Format("the text \"%s\" holds a character other than %s", m_chars.c_str(),
                      qx::kFourBitChars);
  }
  return qx::Format("the text \"%s\" holds a character wider than %d bits", m_chars.c_str(),
                    static_cast<int>(layout->GetCharType()));
}
