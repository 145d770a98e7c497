#include "qx/platform/object.h"

namespace qx {

bool RuntimeClass::IsDerivedFrom(const RuntimeClass* cls) const {
  for (const RuntimeClass* r = this; r != nullptr; r = r->base) {
    if (r == cls) return true;
  }
  return false;
}

Object::~Object() = default;

const RuntimeClass* Object::GetThisClass() {
  static const RuntimeClass record{"Object", nullptr};
  return &record;
}

const RuntimeClass* Object::GetRuntimeClass() const { return GetThisClass(); }

bool Object::IsKindOf(const RuntimeClass* cls) const {
  return cls != nullptr && GetRuntimeClass()->IsDerivedFrom(cls);
}

}  // namespace qx
