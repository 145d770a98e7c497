#include "qx/blocks/pk_entry.h"

#include "qx/layout/entry_layout.h"
#include "qx/records/field.h"

CqxPkField::CqxPkField(CqxField* value) : m_value(value) {}

CqxPkField::~CqxPkField() = default;

int CqxPkField::WriteToImage(CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                             const CqxFieldLayout* layout, const CqxLayoutOptions& options) const {
  if (m_value == nullptr) return 0;
  return m_value->WriteToImage(image, entryByte, entryMsb, layout, options);
}

CqxPkEntry::CqxPkEntry() = default;

CqxPkEntry::~CqxPkEntry() = default;

int CqxPkEntry::WriteToImage(CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                             const CqxEntryLayout* entryLayout,
                             const CqxLayoutOptions& options) const {
  if (entryLayout == nullptr) return 0;
  for (const auto& item : *this) {
    CqxFieldLayout* fieldLayout = nullptr;
    if (!entryLayout->Lookup(item.first, fieldLayout)) continue;
    if (item.second == nullptr) return 0;
    if (item.second->WriteToImage(image, entryByte, entryMsb, fieldLayout, options) == 0) return 0;
  }
  return 1;
}

void CqxPkEntryListDeleter::operator()(CqxPkEntryList* list) const {
  if (list == nullptr) return;
  for (CqxPkEntry* entry : *list) delete entry;
  list->RemoveAll();
  delete list;
}
