// Run-time class records: a class that declares one can be asked, through a
// base pointer, whether it is of a given kind (IsKindOf), as the layout and
// block families do to tell number, character and string fields apart.
#ifndef QX_PLATFORM_OBJECT_H_
#define QX_PLATFORM_OBJECT_H_

namespace qx {

struct RuntimeClass {
  const char* name;
  const RuntimeClass* base;
  // True when this record is cls or derives from it.
  bool IsDerivedFrom(const RuntimeClass* cls) const;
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
#define QX_IMPLEMENT_RUNTIME_CLASS(ClassName, BaseName)                      \
  const ::qx::RuntimeClass* ClassName::GetThisClass() {                      \
    static const ::qx::RuntimeClass record{#ClassName, BaseName::GetThisClass()}; \
    return &record;                                                          \
  }                                                                          \
  const ::qx::RuntimeClass* ClassName::GetRuntimeClass() const { return GetThisClass(); }

#endif  // QX_PLATFORM_OBJECT_H_
