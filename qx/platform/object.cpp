/*
 * Implements the run-time class records: kind tests walk a record's base chain, and Object
 * supplies the root record, whose null base ends that walk.
 */
#include "qx/platform/object.h"

namespace qx {

bool RuntimeClass::IsDerivedFrom(const RuntimeClass* cls) const {
  for (const RuntimeClass* r = this; r != nullptr; r = r->base) {
    if (r == cls) return true;
  }
  return false;
}

std::unique_ptr<Object> RuntimeClass::CreateObject() const {
  // The record's create function may be null; the result is then an empty pointer.
  return std::unique_ptr<Object>(create != nullptr ? create() : nullptr);
}

Object::~Object() = default;

const RuntimeClass* Object::GetThisClass() {
  static const RuntimeClass record{"Object", nullptr, nullptr};
  return &record;
}

const RuntimeClass* Object::GetRuntimeClass() const { return GetThisClass(); }

bool Object::IsKindOf(const RuntimeClass* cls) const {
  return cls != nullptr && GetRuntimeClass()->IsDerivedFrom(cls);
}

}  // namespace qx
