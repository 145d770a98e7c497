// One region of the codeplug (read-only or read-write): its address range,
// the pack options of its blocks, and the ordered list of its block layouts.
//
// The list order is the order in which the blocks are packed into the region
// and sized: one after another, except that a fixed-address block starts
// exactly at its start address. The region records, in ascending order, the
// list index of every fixed-address block added to it.
//
// Ownership: the region owns the block layouts added to it and destroys each
// with itself. A codeplug layout owns the regions added to it.
#ifndef QX_LAYOUT_REGION_LAYOUT_H_
#define QX_LAYOUT_REGION_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "qx/image/layout_options.h"
#include "qx/platform/array.h"
#include "qx/platform/list.h"

class CqxBlockLayout;

// The region is itself the list of its block layouts, index 0 first, read
// with the array's count and element access. Layouts enter only through
// AddBlockLayout, so that the region keeps ownership and its fixed-block
// indices straight.
class CqxRegionLayout : private qx::PtrArray<CqxBlockLayout*> {
  using Base = qx::PtrArray<CqxBlockLayout*>;

 public:
  using Base::const_iterator;

  // An empty region from startAddress to endAddress (inclusive); options are
  // copied.
  CqxRegionLayout(uint32_t startAddress, uint32_t endAddress, const CqxLayoutOptions& options,
                  int readOnly);
  // Destroys every block layout of the region.
  ~CqxRegionLayout() override;
  CqxRegionLayout(const CqxRegionLayout&) = delete;
  CqxRegionLayout& operator=(const CqxRegionLayout&) = delete;

  // Appends blockLayout, takes ownership of it and returns its list index
  // (the count before appending); a fixed-address block's index is also
  // recorded. Refused with -1, changing nothing and leaving blockLayout
  // with the caller: a null blockLayout, one the region already holds, and
  // one whose absolute block id a layout of the region already has.
  // REQUIRES: blockLayout is owned by no other region.
  int AddBlockLayout(CqxBlockLayout* blockLayout);
  // 1 when a block layout of the region has absBlkID (linear search).
  int DoesBlockExist(uint16_t absBlkID) const;

  using Base::GetSize;
  // Throws std::out_of_range past the end.
  CqxBlockLayout* GetAt(size_t index) const { return Base::GetAt(index); }
  CqxBlockLayout* operator[](size_t index) const { return Base::operator[](index); }
  const_iterator begin() const { return Base::begin(); }
  const_iterator end() const { return Base::end(); }

  uint32_t GetStartAddress() const { return m_startAddress; }
  // The region's last address (inclusive).
  uint32_t GetEndAddress() const { return m_endAddress; }
  // endAddress - startAddress + 1, in 32 bits (a region over every address
  // gives 0; one whose end lies before its start, a wrapped value).
  uint32_t GetMaxPossibleSize() const { return m_endAddress - m_startAddress + 1; }
  // The number of addresses from start to end without wrapping, 1 to 2^32;
  // 0 when the end lies before the start, a range no region can have.
  uint64_t GetAddressCount() const {
    return m_endAddress < m_startAddress ? 0 : uint64_t{m_endAddress} - m_startAddress + 1;
  }
  const CqxLayoutOptions& GetLayoutOption() const { return m_options; }
  int IsReadOnly() const { return m_readOnly; }
  // The list indices of the fixed-address blocks, ascending.
  const qx::DWordArray& GetFixedBlockIndices() const { return m_fixedBlockIndices; }

  // Walks the fixed-block indices from the first and, at the first position
  // whose list index is at most listIndex, returns that position - 1; -1 when
  // there is none. The indices ascend, so the answer is -1 for every
  // listIndex: the space computation, which clamps it to 0, relies on this to
  // scan a region from its first block.
  int GetPreviousFixedAddressBlockIndex(int listIndex) const;

 private:
  uint32_t m_startAddress;
  uint32_t m_endAddress;
  CqxLayoutOptions m_options;
  int m_readOnly;
  qx::DWordArray m_fixedBlockIndices;
  // The absolute block ids of the layouts held, so that an id is refused a
  // second time without a walk over the list.
  std::unordered_set<uint16_t> m_blockIds;
};

#endif  // QX_LAYOUT_REGION_LAYOUT_H_
