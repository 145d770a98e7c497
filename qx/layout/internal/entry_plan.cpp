/*
 * Compiles an entry layout into a sorted vector of per-field records, reading each field layout's
 * offset, width and kind once. Callers find records by key with a cursor that continues from the
 * last hit.
 */
#include "qx/layout/internal/entry_plan.h"

#include <algorithm>
#include <tuple>

#include "qx/layout/entry_layout.h"
#include "qx/layout/field_layout.h"

namespace {

// The largest byte offset whose bit offset still fits 32 bits; a field
// further out would wrap back into the entry.
constexpr uint32_t kMaxByteOffset = (0xFFFFFFFFu - 7) / 8;

CqxEntryPlan::Kind KindOf(const CqxFieldLayout& layout) {
  if (layout.IsKindOf(CqxNumFieldLayout::GetThisClass())) return CqxEntryPlan::kNumber;
  if (layout.IsKindOf(CqxCharFieldLayout::GetThisClass())) return CqxEntryPlan::kChar;
  if (layout.IsKindOf(CqxStrFieldLayout::GetThisClass())) return CqxEntryPlan::kString;
  return CqxEntryPlan::kOther;
}

}  // namespace

CqxEntryPlan::CqxEntryPlan(const CqxEntryLayout* entryLayout) : m_entryLayout(entryLayout) {
  if (entryLayout == nullptr) return;
  m_fields.reserve(entryLayout->GetCount());
  for (const auto& item : *entryLayout) {
    const CqxFieldLayout* layout = item.second;
    if (layout == nullptr) {
      // A null layout still gets a record, so Find returns it for its key.
      m_fields.push_back(Field{item.first, 0, 0, kOther, false, nullptr});
      continue;
    }
    // Example: kMaxByteOffset is 536,870,911, where 8 x offset + 7 is exactly 4,294,967,295.
    m_fields.push_back(Field{item.first, layout->GetNumBitsOffsetFromEntryStart(),
                             layout->GetLengthInBits(), KindOf(*layout),
                             layout->GetByteOffset() <= kMaxByteOffset, layout});
  }
  std::sort(m_fields.begin(), m_fields.end(), [](const Field& a, const Field& b) {
    // Unreachable fields sort at the largest 64-bit start, past any 32-bit offset; equal starts
    // are ordered by key.
    const uint64_t aStart = a.reachable ? a.bitOffset : ~uint64_t{0};
    const uint64_t bStart = b.reachable ? b.bitOffset : ~uint64_t{0};
    return std::tie(aStart, a.key) < std::tie(bStart, b.key);
  });
}

const CqxEntryPlan::Field* CqxEntryPlan::Find(uint32_t key, size_t& cursor) const {
  const size_t count = m_fields.size();
  if (cursor >= count) cursor = 0;
  for (size_t step = 0; step < count; ++step) {
    // cursor and step are both below count, so one subtraction wraps the index.
    const size_t at = cursor + step < count ? cursor + step : cursor + step - count;
    if (m_fields[at].key == key) {
      // Past the last field the cursor equals count, which the next call resets to 0.
      cursor = at + 1;
      return &m_fields[at];
    }
  }
  return nullptr;
}
