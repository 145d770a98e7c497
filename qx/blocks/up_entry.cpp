#include "qx/blocks/up_entry.h"

#include <algorithm>
#include <memory>

#include "qx/image/mev_image.h"
#include "qx/layout/entry_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/records/field.h"

namespace {

// The field value of the field layout's kind, read at the entry start; null
// for a layout of no known kind.
std::unique_ptr<CqxField> ReadField(const CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                                    const CqxFieldLayout* layout, uint32_t fieldKey) {
  if (layout->IsKindOf(CqxNumFieldLayout::GetThisClass())) {
    return std::make_unique<CqxNumField>(image, entryByte, entryMsb, layout, fieldKey);
  }
  if (layout->IsKindOf(CqxCharFieldLayout::GetThisClass())) {
    return std::make_unique<CqxCharField>(image, entryByte, entryMsb,
                                          static_cast<const CqxCharFieldLayout*>(layout), fieldKey);
  }
  if (layout->IsKindOf(CqxStrFieldLayout::GetThisClass())) {
    return std::make_unique<CqxStrField>(image, entryByte, entryMsb,
                                         static_cast<const CqxStrFieldLayout*>(layout), fieldKey);
  }
  return nullptr;
}

}  // namespace

CqxUpField::CqxUpField(CqxField* value, const CqxFieldLayout* layout)
    : m_value(value), m_layout(layout) {}

CqxUpField::~CqxUpField() = default;

CqxUpEntry::CqxUpEntry(const CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                       const CqxEntryLayout* entryLayout)
    : m_entryLayout(entryLayout), m_slotByte(entryByte), m_slotMsb(entryMsb) {
  if (entryLayout == nullptr) return;
  for (const auto& item : *entryLayout) {
    if (item.second == nullptr) continue;
    std::unique_ptr<CqxField> value =
        ReadField(image, entryByte, entryMsb, item.second, item.first);
    if (value == nullptr) continue;
    auto field = std::make_unique<CqxUpField>(value.get(), item.second);
    value.release();
    SetAt(item.first, field.get());
    field.release();
  }
}

CqxUpEntry::~CqxUpEntry() = default;

qx::ByteArray CqxUpEntry::GetSlotContent(const CqxMevImage& image) const {
  qx::ByteArray bits;
  bits.SetSize((uint64_t{m_slotBits} + 7) / 8);
  uint32_t byte = m_slotByte;
  uint8_t msb = m_slotMsb;
  for (size_t i = 0; i < bits.GetSize(); ++i) {
    // The last byte of a slot may hold fewer than 8 of its bits.
    const uint32_t count = std::min<uint32_t>(8, m_slotBits - 8 * static_cast<uint32_t>(i));
    uint8_t value = 0;  // past the image's end
    image.GetBytes(byte, msb, count, value);
    bits[i] = static_cast<uint8_t>(value << (8 - count));
    qxUpdateAsPerByteSpread(byte, msb, count);
  }
  return bits;
}

qx::ByteArray CqxUpEntry::GetUncoveredBits(const CqxMevImage& image) const {
  if (m_entryLayout == nullptr || m_slotBits == 0) return qx::ByteArray();
  qx::ByteArray bits = GetSlotContent(image);
  const qx::ByteArray mask = m_entryLayout->GetUncoveredMask(m_slotBits);
  for (size_t i = 0; i < bits.GetSize(); ++i) bits[i] &= mask[i];
  return bits;
}

void CqxUpEntryListDeleter::operator()(CqxUpEntryList* list) const {
  if (list == nullptr) return;
  for (CqxUpEntry* entry : *list) delete entry;
  list->RemoveAll();
  delete list;
}
