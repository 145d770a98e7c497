#include "qx/layout/entry_layout.h"

CqxEntryLayout::CqxEntryLayout() = default;

CqxEntryLayout::~CqxEntryLayout() { RemoveAll(); }

void CqxEntryLayout::SetAt(uint32_t key, CqxFieldLayout* layout) {
  CqxFieldLayout* previous = nullptr;
  if (Lookup(key, previous) && previous != layout) delete previous;
  qx::Map<uint32_t, CqxFieldLayout*>::SetAt(key, layout);
}

bool CqxEntryLayout::RemoveKey(uint32_t key) {
  CqxFieldLayout* layout = nullptr;
  if (!Lookup(key, layout)) return false;
  delete layout;
  return qx::Map<uint32_t, CqxFieldLayout*>::RemoveKey(key);
}

void CqxEntryLayout::RemoveAll() {
  for (auto& item : *this) {
    delete item.second;
    item.second = nullptr;
  }
  qx::Map<uint32_t, CqxFieldLayout*>::RemoveAll();
}

uint32_t CqxEntryLayout::GetTotalFieldsSizeInBits() const {
  uint32_t total = 0;
  for (const auto& item : *this) {
    if (item.second != nullptr) total += item.second->GetLengthInBits();
  }
  return total;
}
