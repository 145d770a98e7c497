// The field layouts that make up one entry, keyed by field key. The field key
// is chosen by the application; it names the field in packed and unpacked
// entries and is the number of the field name's string resource.
//
// Ownership: the entry layout owns every field layout stored in it (see
// qx::OwningMap). A field layout must be stored once, under one key of one
// entry layout.
//
// Iteration order is the map's own; nothing depends on it, as every field
// carries its own position.
#ifndef QX_LAYOUT_ENTRY_LAYOUT_H_
#define QX_LAYOUT_ENTRY_LAYOUT_H_

#include <cstdint>

#include "qx/layout/field_layout.h"
#include "qx/platform/array.h"
#include "qx/platform/map.h"

class CqxEntryLayout : public qx::OwningMap<uint32_t, CqxFieldLayout> {
 public:
  CqxEntryLayout();
  ~CqxEntryLayout() override;

  // The sum of the stored layouts' lengths (0 when empty); gaps and overlaps
  // between fields are not considered.
  uint32_t GetTotalFieldsSizeInBits() const;

  // 1 when two field layouts cover a common bit of the entry, with their
  // keys in firstKey and secondKey; 0 (keys unchanged) when no two do. A
  // field covers the bits from its position (byte offset x 8 + 7 - msb
  // start) on: a string its characters (count x bits per character), any
  // other field its length; a field of no bits covers none. Fields that
  // share a bit write over each other, so which value an entry keeps would
  // depend on the map's order. O(n log n) in the number of fields.
  int FindOverlappingFields(uint32_t& firstKey, uint32_t& secondKey) const;
  // FindOverlappingFields without the keys.
  int HasOverlappingFields() const;
  // The bits of an entry slot of slotBits bits that no field covers, fields
  // covering what FindOverlappingFields says they do: one bit per slot bit
  // counted from the entry start (bit i is bit 7 - i % 8 of byte i / 8), 1
  // where no field lies, in slotBits / 8 bytes rounded up; the bits of the
  // last byte past the slot are 0.
  qx::ByteArray GetUncoveredMask(uint32_t slotBits) const;
  // The bits an entry needs to hold every field: from the entry's first bit
  // to the last bit of the field that reaches furthest, fields covering
  // what FindOverlappingFields says they do; 0 when no field covers a bit.
  // A field past an entry of fewer bits writes over what follows the entry.
  uint64_t GetExtentInBits() const;
};

#endif  // QX_LAYOUT_ENTRY_LAYOUT_H_
