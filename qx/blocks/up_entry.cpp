#include "qx/blocks/up_entry.h"

#include <memory>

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
    : m_entryLayout(entryLayout) {
  if (entryLayout == nullptr) return;
  Reserve(entryLayout->GetCount());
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

void CqxUpEntryListDeleter::operator()(CqxUpEntryList* list) const {
  if (list == nullptr) return;
  for (CqxUpEntry* entry : *list) delete entry;
  list->RemoveAll();
  delete list;
}
