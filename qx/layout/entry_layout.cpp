#include "qx/layout/entry_layout.h"

#include <algorithm>
#include <vector>

#include "qx/format/internal/byte_count.h"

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

// The range of the field layout stored under key; false for a field that
// covers no bits.
bool RangeOf(uint32_t key, const CqxFieldLayout* layout, BitRange& range) {
  if (layout == nullptr) return false;
  const uint64_t bits = CoveredBits(*layout);
  if (bits == 0) return false;
  // 64 bits hold every position a 32-bit byte offset and an msb can name,
  // and every length, without wrapping.
  const int64_t first = 8 * static_cast<int64_t>(layout->GetByteOffset()) + 7 -
                        static_cast<int64_t>(layout->GetMsbStart());
  range = {first, first + static_cast<int64_t>(bits), key};
  return true;
}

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
    BitRange range{};
    if (RangeOf(item.first, item.second, range)) ranges.push_back(range);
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

uint64_t CqxEntryLayout::GetExtentInBits() const {
  int64_t extent = 0;
  for (const auto& item : *this) {
    BitRange range{};
    if (RangeOf(item.first, item.second, range)) extent = std::max(extent, range.end);
  }
  return static_cast<uint64_t>(extent);
}

qx::ByteArray CqxEntryLayout::GetUncoveredMask(uint32_t slotBits) const {
  qx::ByteArray mask;
  mask.SetSize(qx::BytesForBits(slotBits));
  for (uint8_t& byte : mask) byte = 0xFF;
  // The bits of the last byte past the slot belong to no slot.
  if (slotBits % 8 != 0) mask[mask.GetSize() - 1] = static_cast<uint8_t>(0xFF00u >> (slotBits % 8));
  for (const auto& item : *this) {
    BitRange range{};
    if (!RangeOf(item.first, item.second, range)) continue;
    const int64_t end = std::min<int64_t>(range.end, slotBits);
    int64_t bit = std::max<int64_t>(range.first, 0);
    const auto clear = [&mask](int64_t at) {
      mask[static_cast<size_t>(at / 8)] &= static_cast<uint8_t>(~(0x80u >> (at % 8)));
    };
    // Bit by bit up to a byte boundary, then whole bytes, then the rest.
    for (; bit < end && bit % 8 != 0; ++bit) clear(bit);
    for (; bit + 8 <= end; bit += 8) mask[static_cast<size_t>(bit / 8)] = 0;
    for (; bit < end; ++bit) clear(bit);
  }
  return mask;
}
