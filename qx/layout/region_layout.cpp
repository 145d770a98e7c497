#include "qx/layout/region_layout.h"

#include <cstdint>
#include <memory>

#include "qx/layout/block_layout.h"

CqxRegionLayout::CqxRegionLayout(uint32_t startAddress, uint32_t endAddress,
                                 const CqxLayoutOptions& options, int readOnly)
    : m_startAddress(startAddress),
      m_endAddress(endAddress),
      m_options(options),
      m_readOnly(readOnly) {}

CqxRegionLayout::~CqxRegionLayout() {
  for (CqxBlockLayout* blockLayout : static_cast<Base&>(*this)) delete blockLayout;
  Base::RemoveAll();
}

int CqxRegionLayout::AddBlockLayout(CqxBlockLayout* blockLayout) {
  if (blockLayout == nullptr) return -1;
  // The same object held twice would be destroyed twice; a second layout
  // under an id the region already holds would be packed beside the first
  // and leave one of them without its vector. The same object has the same
  // id, so the id alone refuses both; either stays with the caller.
  if (m_blockIds.count(blockLayout->GetAbsoluteBlockID()) != 0) return -1;
  // Owned before anything can throw, so a failed append leaks nothing.
  std::unique_ptr<CqxBlockLayout> owned(blockLayout);
  const size_t index = Base::Add(owned.get());
  owned.release();
  m_blockIds.insert(blockLayout->GetAbsoluteBlockID());
  if (blockLayout->IsFixedBlock()) m_fixedBlockIndices.Add(static_cast<uint32_t>(index));
  return static_cast<int>(index);
}

int CqxRegionLayout::DoesBlockExist(uint16_t absBlkID) const {
  for (const CqxBlockLayout* blockLayout : *this) {
    if (blockLayout->GetAbsoluteBlockID() == absBlkID) return 1;
  }
  return 0;
}

int CqxRegionLayout::GetPreviousFixedAddressBlockIndex(int listIndex) const {
  for (size_t position = 0; position < m_fixedBlockIndices.GetSize(); ++position) {
    if (static_cast<int64_t>(m_fixedBlockIndices[position]) <= listIndex) {
      return static_cast<int>(position) - 1;
    }
  }
  return -1;
}
