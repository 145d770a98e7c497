// A one-dimensional block layout that counts its destructions, to check who
// owns block layouts.
#ifndef QX_TESTS_SUPPORT_COUNTED_BLOCK_LAYOUT_H_
#define QX_TESTS_SUPPORT_COUNTED_BLOCK_LAYOUT_H_

#include <cstdint>

#include "qx/layout/block_layout.h"

namespace qx_test {

class CountedBlockLayout : public CqxOneDimBlockLayout {
 public:
  CountedBlockLayout(uint16_t absBlkID, int* destroyed, uint32_t startAddress = 0)
      : CqxOneDimBlockLayout(absBlkID, new CqxEntryLayout, OneDimNoCs1, UnitByte, 1, 4, "counted",
                             startAddress),
        destroyed_(destroyed) {}
  ~CountedBlockLayout() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

}  // namespace qx_test

#endif  // QX_TESTS_SUPPORT_COUNTED_BLOCK_LAYOUT_H_
