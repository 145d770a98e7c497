// Internal to the library: not part of the public API (not in qx/qx.h).
//
// Field names shared between field values: every field value refers to one
// shared copy of its name's text instead of holding its own, by a 32-bit
// number (half a pointer: a field value is made for every field of every
// entry), and while a FieldNameScope is open on a thread, each name id is
// looked up through the host once for that scope instead of once per field
// value.
//
// Shared texts live as long as the process and never change, so a field
// value may keep the number of one for as long as it likes; there is one
// copy of each distinct text however many field values or scopes use it.
#ifndef QX_RECORDS_INTERNAL_FIELD_NAME_H_
#define QX_RECORDS_INTERNAL_FIELD_NAME_H_

#include <cstdint>
#include <string>

#include "qx/platform/map.h"

namespace qx {

// The number of the shared copy of text; "" is number 0.
uint32_t SharedFieldName(const std::string& text);

// The shared text of number name (from SharedFieldName or FieldName).
const std::string& FieldNameText(uint32_t name);

// The number of the shared name of the field whose key is nameId: the
// application's text of that number ("" when there is none), taken from the
// innermost open scope of this thread when it has looked the id up already.
uint32_t FieldName(uint32_t nameId);

// True while FieldName asks the host for a field's name on this thread: a
// host whose texts are field names answers only then, never when the library
// asks for one of its own messages by number.
bool LoadingFieldName();

// While it lives, field values made on this thread take each name id's text
// from the host only once: the unpacker opens one for reading all the
// blocks of an image. Scopes nest; each keeps its own look-ups.
class FieldNameScope {
 public:
  FieldNameScope();
  ~FieldNameScope();
  FieldNameScope(const FieldNameScope&) = delete;
  FieldNameScope& operator=(const FieldNameScope&) = delete;

 private:
  friend uint32_t FieldName(uint32_t nameId);

  Map<uint32_t, uint32_t> m_names;
  // The last name looked up for each slot of nameId % kRecent, ahead of
  // m_names: a field value is made for every field of every entry, and an
  // entry's keys are few and close together. A slot holds nameId + 1 (0:
  // empty) and its name's number.
  static constexpr uint32_t kRecent = 32;
  uint64_t m_recentIds[kRecent] = {};
  uint32_t m_recentNames[kRecent] = {};
  FieldNameScope* m_outer;
};

}  // namespace qx

#endif  // QX_RECORDS_INTERNAL_FIELD_NAME_H_
