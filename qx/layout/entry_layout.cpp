#include "qx/layout/entry_layout.h"

#include <algorithm>
#include <vector>

namespace {

// Bits a field covers from its first bit. A string layout's 32-bit length
// wraps for a very long string, so its characters are counted in 64 bits; a
// string of no known char type writes nothing and keeps its length.
uint64_t CoveredBits(const CqxFieldLayout& layout) {
  if (layout.IsKindOf(CqxStrFieldLayout::GetThisClass())) {
    const auto& str = static_cast<const CqxStrFieldLayout&>(layout);
    switch (str.GetCharType()) {
      case CqxCharFieldLayout::FourBitChar:
      case CqxCharFieldLayout::EightBitChar:
      case CqxCharFieldLayout::SixteenBitChar:
        // A char type's value is its number of bits.
        return uint64_t{str.GetNumberOfChars()} * static_cast<uint32_t>(str.GetCharType());
    }
  }
  return layout.GetLengthInBits();
}

// The bits [first, end) of one field, as linear bit numbers of the entry.
struct BitRange {
  int64_t first;
  int64_t end;
  uint32_t key;
};

}  // namespace

CqxEntryLayout::CqxEntryLayout() = default;

CqxEntryLayout::~CqxEntryLayout() = default;

uint32_t CqxEntryLayout::GetTotalFieldsSizeInBits() const {
  uint32_t total = 0;
  for (const auto& item : *this) {
    if (item.second != nullptr) total += item.second->GetLengthInBits();
  }
  return total;
}

int CqxEntryLayout::FindOverlappingFields(uint32_t& firstKey, uint32_t& secondKey) const {
  std::vector<BitRange> ranges;
  ranges.reserve(GetCount());
  for (const auto& item : *this) {
    if (item.second == nullptr) continue;
    const uint64_t bits = CoveredBits(*item.second);
    if (bits == 0) continue;
    // 64 bits hold every position a 32-bit byte offset and an msb can name,
    // and every length, without wrapping.
    const int64_t first = 8 * static_cast<int64_t>(item.second->GetByteOffset()) + 7 -
                          static_cast<int64_t>(item.second->GetMsbStart());
    ranges.push_back({first, first + static_cast<int64_t>(bits), item.first});
  }
  std::sort(ranges.begin(), ranges.end(), [](const BitRange& a, const BitRange& b) {
    return a.first != b.first ? a.first < b.first : a.key < b.key;
  });
  // Sorted by first bit, a field overlaps an earlier one exactly when it
  // starts before the furthest end seen so far.
  const BitRange* furthest = nullptr;
  for (const BitRange& range : ranges) {
    if (furthest != nullptr && range.first < furthest->end) {
      firstKey = furthest->key;
      secondKey = range.key;
      return 1;
    }
    if (furthest == nullptr || range.end > furthest->end) furthest = &range;
  }
  return 0;
}

int CqxEntryLayout::HasOverlappingFields() const {
  uint32_t firstKey = 0;
  uint32_t secondKey = 0;
  return FindOverlappingFields(firstKey, secondKey);
}
