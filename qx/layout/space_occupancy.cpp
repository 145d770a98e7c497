// How much of each region a database occupies, how large its image must be
// and how much of the codeplug is free. Blocks are walked in list order, as
// the packer lays them out: one after another, except that a fixed-address
// block starts exactly at its address and the bytes before it are skipped.
#include <algorithm>
#include <limits>

#include "qx/blocks/pk_std_block.h"
#include "qx/format/internal/byte_count.h"
#include "qx/format/internal/image_layout.h"
#include "qx/image/mev_exception.h"
#include "qx/layout/blk_space.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/platform/format.h"
#include "qx/records/config_layout.h"
#include "qx/records/type_control_block.h"
#include "qx/records/vector_block.h"

namespace {

// The smallest amount by which blockLayout could grow, from its block space
// in the space map; false when it cannot take more (single entry, or no
// block space).
bool SmallestGrowth(const CqxBlockLayout* blockLayout, const CqxCpSpace* spaceMap,
                    uint32_t& growth) {
  if (!blockLayout->IsMultiEntry() || spaceMap == nullptr) return false;
  CqxBlkSpace* space = nullptr;
  if (!spaceMap->Lookup(blockLayout->GetAbsoluteBlockID(), space) || space == nullptr) return false;
  growth = space->GetMinPossibleComponentDataSize();
  return true;
}

}  // namespace

int CqxCpLayout::IsFragmentFree(uint32_t gap, int listIndex, const CqxRegionLayout* region) const {
  if (listIndex < 1 || region == nullptr) return 0;
  const int first = std::max(region->GetPreviousFixedAddressBlockIndex(listIndex), 0);
  if (first >= listIndex) return 0;
  const int last = std::min<int>(listIndex, static_cast<int>(region->GetSize()));
  for (int i = first; i < last; ++i) {
    uint32_t growth = 0;
    if (SmallestGrowth(region->GetAt(static_cast<size_t>(i)), GetCpSpaceMap(), growth) &&
        growth <= gap) {
      return 1;
    }
  }
  return 0;
}

uint32_t CqxCpLayout::BlockSize(const CqxBlockLayout* blockLayout, SpaceUsingInfo source,
                                const CqxPkBlockMap* packedBlocks) const {
  uint32_t fromSpaceMap = 0;
  uint32_t fromPacked = 0;
  if (source == UseSpaceMap || source == UseBothAndCompare) {
    CqxBlkSpace* space = nullptr;
    if (GetCpSpaceMap()->Lookup(blockLayout->GetAbsoluteBlockID(), space) && space != nullptr) {
      fromSpaceMap = space->GetSizeInBytes();
    }
  }
  if ((source == UsePackCpDb || source == UseBothAndCompare) && packedBlocks != nullptr) {
    CqxPkStdBlock* block = nullptr;
    if (packedBlocks->Lookup(blockLayout->GetAbsoluteBlockID(), block) && block != nullptr) {
      fromPacked = block->GetBlockSize(blockLayout);
    }
  }
  switch (source) {
    case UseSpaceMap:
      return fromSpaceMap;
    case UsePackCpDb:
      return fromPacked;
    case UseBothAndCompare:
      if (fromSpaceMap != fromPacked) {
        CqxMevException::Throw(qx::Format(
            "The size of blk %s, space map %d, packCpDb %d", blockLayout->GetBlockName().c_str(),
            static_cast<int>(fromSpaceMap), static_cast<int>(fromPacked)));
      }
      return fromPacked;
  }
  return 0;
}

uint32_t CqxCpLayout::BlocksSpaceOccupiedInRegion(const CqxRegionLayout* region,
                                                  uint32_t startAddress, uint32_t& end,
                                                  SpaceUsingInfo source,
                                                  const CqxPkBlockMap* packedBlocks) const {
  uint64_t used = 0;
  const uint64_t occupied = BlocksSpaceOccupied(region, startAddress, used, source, packedBlocks);
  end = qx::SaturateToU32(used);
  return qx::SaturateToU32(occupied);
}

uint64_t CqxCpLayout::BlocksSpaceOccupied(const CqxRegionLayout* region, uint64_t startAddress,
                                          uint64_t& end, SpaceUsingInfo source,
                                          const CqxPkBlockMap* packedBlocks) const {
  uint64_t occupied = 0;
  uint64_t used = 0;
  // The smallest growth of any multi-entry block seen so far. A gap before
  // a fixed block is free when that block could grow into it: the same test
  // as IsFragmentFree, which scans from the region's first block because
  // GetPreviousFixedAddressBlockIndex is always -1, kept as a running
  // minimum so that the walk stays linear in the number of blocks.
  bool anyGrowth = false;
  uint32_t smallestGrowth = 0;
  const size_t count = region != nullptr ? region->GetSize() : 0;
  for (size_t i = 0; i < count; ++i) {
    const CqxBlockLayout* blockLayout = region->GetAt(i);
    if (blockLayout->IsFixedBlock()) {
      const uint64_t address = blockLayout->GetStartAddress();
      const uint64_t next = startAddress + used;
      if (next > address) {
        CqxMevException::Throw(qx::Format(
            "Start of fixed Block %s has been occupied by \t\t\t\t\t\t\t  previous block",
            blockLayout->GetBlockName().c_str()));
      }
      if (next < address) {
        const uint64_t gap = address - next;
        if (!(i >= 1 && anyGrowth && smallestGrowth <= gap)) occupied += gap;
        used = address - startAddress;
      }
    }
    const uint32_t size = BlockSize(blockLayout, source, packedBlocks);
    occupied += size;
    used += size;
    uint32_t growth = 0;
    if (SmallestGrowth(blockLayout, GetCpSpaceMap(), growth)) {
      smallestGrowth = anyGrowth ? std::min(smallestGrowth, growth) : growth;
      anyGrowth = true;
    }
  }
  end = used;
  return occupied;
}

uint32_t CqxCpLayout::OccupiedRORegion(uint32_t cpROStart, SpaceUsingInfo source,
                                       const CqxPkBlockMap* packedBlocks) const {
  if (m_readOnlyRegion == nullptr) return qx::kRoRegionOverhead;
  uint64_t end = 0;
  return qx::SaturateToU32(BlocksSpaceOccupied(m_readOnlyRegion.get(),
                                               uint64_t{cpROStart} + qx::kRoRegionSizeLength, end,
                                               source, packedBlocks) +
                           qx::kRoRegionOverhead);
}

uint32_t CqxCpLayout::OccupiedRWRegion(uint32_t cpROStart, uint32_t readOnlySize, uint32_t& end,
                                       SpaceUsingInfo source,
                                       const CqxPkBlockMap* packedBlocks) const {
  uint64_t extent = 0;
  const uint64_t occupied =
      ReadWriteSpaceOccupied(uint64_t{cpROStart} + readOnlySize, extent, source, packedBlocks);
  end = qx::SaturateToU32(extent);
  return qx::SaturateToU32(occupied);
}

uint64_t CqxCpLayout::ReadWriteSpaceOccupied(uint64_t regionStartAddress, uint64_t& end,
                                             SpaceUsingInfo source,
                                             const CqxPkBlockMap* packedBlocks) const {
  const uint32_t vectorSize = m_configLayout->GetVectorSizeInBytes();
  const uint32_t header = qx::RwRegionHeader::Length(
      vectorSize, CqxConfigLayout::GetConfigInfoLength(GetCpLayoutStdVersion()));
  uint64_t extent = header;
  uint64_t occupied = header;
  if (m_readWriteRegion != nullptr) {
    uint64_t blocksEnd = 0;
    occupied += BlocksSpaceOccupied(m_readWriteRegion.get(), regionStartAddress + header, blocksEnd,
                                    source, packedBlocks);
    extent += blocksEnd;
  }
  const uint64_t typeControl = CqxTypeControlBlock::GetBlockSize(m_maxPossibleTypeCtrlBit);
  const uint32_t vectors = m_configLayout->IsFixedVectorBlk()
                               ? uint32_t{m_maxPossibleTypeCtrlBit} + 1
                               : GetNumberOfBlocks();
  const uint64_t vectorBlock =
      CqxVectorBlock::GetBlockSize(static_cast<uint8_t>(vectorSize), vectors);
  const uint64_t checksum = m_configLayout->IsImageRWCs() ? qx::kRwChecksumLength : 0;
  extent += typeControl + vectorBlock + checksum;
  occupied += typeControl + vectorBlock + checksum;
  end = extent;
  return occupied;
}

uint32_t CqxCpLayout::GetSizeForImage(uint32_t cpROStart, const CqxPkBlockMap* packedBlocks,
                                      SpaceUsingInfo source) const {
  const uint64_t readOnlySize = m_readOnlyRegion ? m_readOnlyRegion->GetAddressCount() : 0;
  return GetSizeForImage(cpROStart, readOnlySize, packedBlocks, source);
}

uint32_t CqxCpLayout::GetSizeForImage(uint32_t cpROStart, uint64_t readOnlySize,
                                      const CqxPkBlockMap* packedBlocks,
                                      SpaceUsingInfo source) const {
  // A region whose end lies before its start has no size to place.
  if (m_readOnlyRegion && m_readOnlyRegion->GetAddressCount() == 0) return 0;
  if (m_readWriteRegion && m_readWriteRegion->GetAddressCount() == 0) return 0;
  uint64_t end = 0;
  ReadWriteSpaceOccupied(uint64_t{cpROStart} + readOnlySize, end, source, packedBlocks);
  const uint64_t size = readOnlySize + end;
  // A size that does not fit is no size at all: a wrapped or saturated one
  // would be taken for a real image size.
  return size > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(size);
}

double CqxCpLayout::GetPercentageFreeCpSpace(uint32_t cpROStart) const {
  double total = 0;
  double used = 0;
  if (m_accessRights & CpReadOnlyAccess) {
    total = GetReadOnlyRegionMaxSize();
    used = OccupiedRORegion(cpROStart, UseSpaceMap, nullptr);
  }
  if ((m_accessRights & CpReadWriteAccess) && m_readWriteRegion != nullptr) {
    uint32_t end = 0;
    total += m_readWriteRegion->GetMaxPossibleSize();
    used += OccupiedRWRegion(cpROStart, GetReadOnlyRegionMaxSize(), end, UseSpaceMap, nullptr);
  }
  // No counted capacity: nothing is free.
  if (total == 0) return 0.0;
  return (total - used) * 100.0 / total;
}
