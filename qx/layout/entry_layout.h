// The field layouts that make up one entry, keyed by field key. The field key
// is chosen by the application; it names the field in packed and unpacked
// entries and is the number of the field name's string resource.
//
// Ownership: the entry layout owns every field layout stored in it. Storing a
// different layout under a key already in use destroys the one it replaces;
// RemoveKey and RemoveAll destroy what they remove; the destructor destroys
// all. A field layout must be stored once, under one key of one entry layout.
// Assigning through operator[] bypasses this: use SetAt to store.
//
// Iteration order is the map's own; nothing depends on it, as every field
// carries its own position.
#ifndef QX_LAYOUT_ENTRY_LAYOUT_H_
#define QX_LAYOUT_ENTRY_LAYOUT_H_

#include <cstdint>

#include "qx/layout/field_layout.h"
#include "qx/platform/map.h"

class CqxEntryLayout : public qx::Map<uint32_t, CqxFieldLayout*> {
 public:
  CqxEntryLayout();
  ~CqxEntryLayout() override;
  CqxEntryLayout(const CqxEntryLayout&) = delete;
  CqxEntryLayout& operator=(const CqxEntryLayout&) = delete;

  // Takes ownership of layout; destroys a different layout stored under key.
  void SetAt(uint32_t key, CqxFieldLayout* layout);
  // Destroys the layout stored under key; false when there is none.
  bool RemoveKey(uint32_t key);
  void RemoveAll();

  // The sum of the stored layouts' lengths (0 when empty); gaps and overlaps
  // between fields are not considered.
  uint32_t GetTotalFieldsSizeInBits() const;
};

#endif  // QX_LAYOUT_ENTRY_LAYOUT_H_
