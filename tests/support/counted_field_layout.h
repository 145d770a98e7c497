// A field layout that counts its destructions, to check who owns it.
#ifndef QX_TESTS_SUPPORT_COUNTED_FIELD_LAYOUT_H_
#define QX_TESTS_SUPPORT_COUNTED_FIELD_LAYOUT_H_

#include <cstdint>

#include "qx/layout/field_layout.h"

namespace qx_test {

class CountedFieldLayout : public CqxNumFieldLayout {
 public:
  CountedFieldLayout(uint32_t lengthInBits, int* destroyed)
      : CqxNumFieldLayout(0, lengthInBits, 7), destroyed_(destroyed) {}
  ~CountedFieldLayout() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

}  // namespace qx_test

#endif  // QX_TESTS_SUPPORT_COUNTED_FIELD_LAYOUT_H_
