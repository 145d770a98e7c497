// Run-time class records: a class that declares one can be asked, through a
// base pointer, whether it is of a given kind (IsKindOf), as the layout and
// block families do to tell number, character and string fields apart. A
// class with dynamic creation can also be created from its record, and found
// by its name once a module has registered it (see qx/platform/module.h).
#ifndef QX_PLATFORM_OBJECT_H_
#define QX_PLATFORM_OBJECT_H_

#include <memory>

namespace qx {

class Object;

struct RuntimeClass {
  const char* name;
  const RuntimeClass* base;
  // Creates a default-constructed object of the class; null for a class
  // without dynamic creation.
  Object* (*create)();
  // True when this record is cls or derives from it.
  bool IsDerivedFrom(const RuntimeClass* cls) const;
  // A new object of the class (the caller owns it); null without dynamic
  // creation.
  std::unique_ptr<Object> CreateObject() const;
  // The record registered under name by an initialised module; null when
  // there is none.
  static const RuntimeClass* FromName(const char* name);
};

// Root of the classes that carry a run-time class record.
class Object {
 public:
  virtual ~Object();
  virtual const RuntimeClass* GetRuntimeClass() const;
  bool IsKindOf(const RuntimeClass* cls) const;
  static const RuntimeClass* GetThisClass();
};

}  // namespace qx

// Declares the record of a class (inside its body, public section) ...
#define QX_DECLARE_RUNTIME_CLASS(ClassName)               \
 public:                                                  \
  static const ::qx::RuntimeClass* GetThisClass();        \
  const ::qx::RuntimeClass* GetRuntimeClass() const override;

// ... and defines it (in its source file), naming its base class.
#define QX_IMPLEMENT_RUNTIME_CLASS(ClassName, BaseName) \
  QX_IMPLEMENT_RUNTIME_CLASS_WITH_CREATE(ClassName, BaseName, nullptr)

// Defines the record of a class with dynamic creation: it must be
// default-constructible (declare the record with QX_DECLARE_RUNTIME_CLASS).
#define QX_IMPLEMENT_DYNCREATE(ClassName, BaseName)           \
  QX_IMPLEMENT_RUNTIME_CLASS_WITH_CREATE(ClassName, BaseName, \
                                         []() -> ::qx::Object* { return new ClassName; })

#define QX_IMPLEMENT_RUNTIME_CLASS_WITH_CREATE(ClassName, BaseName, Create)               \
  const ::qx::RuntimeClass* ClassName::GetThisClass() {                                   \
    static const ::qx::RuntimeClass record{#ClassName, BaseName::GetThisClass(), Create}; \
    return &record;                                                                       \
  }                                                                                       \
  const ::qx::RuntimeClass* ClassName::GetRuntimeClass() const { return GetThisClass(); }

#endif  // QX_PLATFORM_OBJECT_H_
