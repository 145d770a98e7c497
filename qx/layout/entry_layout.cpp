#include "qx/layout/entry_layout.h"

CqxEntryLayout::CqxEntryLayout() = default;

CqxEntryLayout::~CqxEntryLayout() = default;

uint32_t CqxEntryLayout::GetTotalFieldsSizeInBits() const {
  uint32_t total = 0;
  for (const auto& item : *this) {
    if (item.second != nullptr) total += item.second->GetLengthInBits();
  }
  return total;
}
