// Internal to the library: not part of the public API (not in qx/qx.h).
//
// An entry layout compiled for writing or reading many entries with it: its
// fields in the order of their positions in the entry, each with what a
// writer or reader needs to know of it (key, bit offset, width, kind) taken
// once, so that no entry looks a field up by key in the entry layout or asks
// a field layout for its length or run-time class.
//
// A plan refers to the entry layout and its field layouts, which must
// outlive it; the block writers and readers make one per block they write
// or read.
#ifndef QX_LAYOUT_INTERNAL_ENTRY_PLAN_H_
#define QX_LAYOUT_INTERNAL_ENTRY_PLAN_H_

#include <cstddef>
#include <cstdint>
#include <vector>

class CqxEntryLayout;
class CqxFieldLayout;

class CqxEntryPlan {
 public:
  // The value a field layout's run-time class reads: a number, a character,
  // a string, or none of these (such a field is not read).
  enum Kind : uint8_t { kNumber, kChar, kString, kOther };

  struct Field {
    uint32_t key;
    // GetNumBitsOffsetFromEntryStart of the layout (0 for a null one).
    uint32_t bitOffset;
    // GetLengthInBits of the layout (0 for a null one).
    uint32_t width;
    Kind kind;
    // The field's first bit is the entry start advanced by bitOffset; false
    // for a byte offset so large that the field lies beyond every image,
    // and for a null layout.
    bool reachable;
    // May be null.
    const CqxFieldLayout* layout;
  };

  // Fields are ordered by bit offset, then key; unreachable fields and null
  // field layouts (kind kOther) come last. A null entry layout gives an
  // empty plan.
  explicit CqxEntryPlan(const CqxEntryLayout* entryLayout);

  const CqxEntryLayout* GetEntryLayout() const { return m_entryLayout; }
  const std::vector<Field>& GetFields() const { return m_fields; }

  // The field of key, or null. cursor is where the search starts and, on
  // success, is left just past the field found: asking for an entry's keys
  // in plan order finds each at the first try. Any cursor value is valid.
  const Field* Find(uint32_t key, size_t& cursor) const;

 private:
  const CqxEntryLayout* m_entryLayout;
  std::vector<Field> m_fields;
};

#endif  // QX_LAYOUT_INTERNAL_ENTRY_PLAN_H_
