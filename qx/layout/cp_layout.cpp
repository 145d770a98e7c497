/*
 * Owns a codeplug layout's regions and indexes their blocks: adding a region takes ownership of it
 * and enters each of its block layouts into the block map under its absolute block id. Lookups,
 * existence tests and pack options then read that map or the owned regions.
 */
#include "qx/layout/cp_layout.h"

#include <limits>

#include "qx/image/block_id.h"
#include "qx/image/layout_options.h"
#include "qx/image/mev_exception.h"
#include "qx/layout/blk_space.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/platform/host.h"
#include "qx/records/config_layout.h"

CqxCpLayout::CqxCpLayout(int8_t versionIndex, int8_t modelIndex, uint32_t maxPossibleSize,
                         const CqxConfigLayout& configLayout, CpAccessRights accessRights)
    : m_versionIndex(versionIndex),
      m_modelIndex(modelIndex),
      m_maxPossibleSize(maxPossibleSize),
      m_configLayout(new CqxConfigLayout(configLayout)),
      m_maxPossibleTypeCtrlBit(0),
      m_accessRights(accessRights),
      m_spaceMap(new CqxCpSpace(maxPossibleSize)) {}

// The configuration copy, the regions with their block layouts and the space map go first; the
// block map is only emptied, since it deletes nothing its pointers name.
CqxCpLayout::~CqxCpLayout() {
  m_configLayout.reset();
  m_readOnlyRegion.reset();
  m_readWriteRegion.reset();
  m_spaceMap.reset();
  m_blockMap.RemoveAll();
}

int CqxCpLayout::AddReadOnlyRegionLayout(CqxRegionLayout* region) {
  if (region == nullptr) return 0;
  if (!region->IsReadOnly()) {
    qx::MessageBox("RegionLayout is not read only");
    return 0;
  }
  if (m_readOnlyRegion) {
    qx::MessageBox("Can not have multiple read-only regions");
    return 0;
  }
  m_readOnlyRegion.reset(region);
  // Registration follows the ownership transfer; an id already present, say from the other region,
  // now names this region's layout.
  AddBlocksFromRegion(region);
  return 1;
}

int CqxCpLayout::AddReadWriteRegionLayout(CqxRegionLayout* region) {
  if (region == nullptr) return 0;
  if (region->IsReadOnly()) {
    qx::MessageBox("RegionLayout is read only");
    return 0;
  }
  if (m_readWriteRegion) {
    qx::MessageBox("Can not have multiple read-write regions");
    return 0;
  }
  m_readWriteRegion.reset(region);
  AddBlocksFromRegion(region);
  return 1;
}

void CqxCpLayout::AddBlocksFromRegion(const CqxRegionLayout* region) {
  if (region == nullptr) return;
  for (const CqxBlockLayout* blockLayout : *region) {
    InsertBlock(blockLayout->GetAbsoluteBlockID(), blockLayout);
  }
}

void CqxCpLayout::InsertBlock(uint16_t absBlkID, const CqxBlockLayout* blockLayout) {
  if (blockLayout == nullptr) return;
  m_blockMap.SetAt(absBlkID, blockLayout);
  // The value only rises: inserting 12 then 7 leaves 12, and replacing a layout never lowers it.
  if (absBlkID > m_maxPossibleTypeCtrlBit) m_maxPossibleTypeCtrlBit = absBlkID;
}

const CqxBlockLayout* CqxCpLayout::GetBlockLayout(uint16_t absBlkID) const {
  const CqxBlockLayout* blockLayout = nullptr;
  return m_blockMap.Lookup(absBlkID, blockLayout) ? blockLayout : nullptr;
}

const CqxBlockLayout* CqxCpLayout::GetBlockLayout(const CqxBlockID& blockID) const {
  // Looks the block up by its absolute bit number, the same key its layout was registered under.
  return GetBlockLayout(blockID.GetAbsoluteBitNum());
}

int CqxCpLayout::IsExist(const CqxBlockID& blockID) const {
  return GetBlockLayout(blockID) != nullptr ? 1 : 0;
}

int CqxCpLayout::IsBlockInReadOnlyRegion(uint16_t absBlkID) const {
  // && binds before ?:, so 1 needs both a read-only region and the block in it.
  return m_readOnlyRegion && m_readOnlyRegion->DoesBlockExist(absBlkID) ? 1 : 0;
}

const CqxLayoutOptions& CqxCpLayout::GetPackOptions(const CqxBlockID& blockID) const {
  // The read-only region is asked first, so it wins for any id it holds.
  if (IsBlockInReadOnlyRegion(blockID.GetAbsoluteBitNum())) {
    return m_readOnlyRegion->GetLayoutOption();
  }
  if (m_readWriteRegion) return m_readWriteRegion->GetLayoutOption();
  // Also reached when a read-only region exists but lacks the block and there is no read-write
  // region.
  CqxMevException::Throw("No pack option found");
}

uint16_t CqxCpLayout::GetNumberOfBlocks() const {
  // All 65,536 ids registered would wrap to 0 blocks; report the most that fits.
  constexpr size_t kMax = std::numeric_limits<uint16_t>::max();
  const size_t count = m_blockMap.GetCount();
  // Keys are 16 bits, so the count is at most 65,536; only that count is clamped, to 65,535.
  return static_cast<uint16_t>(count > kMax ? kMax : count);
}

uint32_t CqxCpLayout::GetReadOnlyRegionMaxSize() const {
  return m_readOnlyRegion ? m_readOnlyRegion->GetMaxPossibleSize() : 0;
}

std::string CqxCpLayout::GetCpLayoutStdVersion() const {
  return m_configLayout->GetCpLayoutStdVersion();
}
