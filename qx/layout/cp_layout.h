// The whole schema of one codeplug version for one radio model: version and
// model index, the configuration layout of the header records, the largest
// size the codeplug may have, which regions count as available space, at most
// one read-only and one read-write region, a map from absolute block id to
// block layout over the blocks of both regions, and the space map.
//
// Building order: create the codeplug layout; create each region; add the
// block layouts to their region in packing order; then add the regions.
// Blocks enter the block map when their region is added; a block added to a
// region afterwards is known to the map only through InsertBlock.
//
// Ownership: the codeplug layout owns its copy of the configuration layout,
// the regions added to it (and through them their block layouts) and its
// space map. The block map owns nothing. Packers and unpackers only read a
// codeplug layout; unpacked blocks refer to it, so it must outlive them.
#ifndef QX_LAYOUT_CP_LAYOUT_H_
#define QX_LAYOUT_CP_LAYOUT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "qx/blocks/pk_block_map.h"
#include "qx/platform/map.h"

class CqxBlockID;
class CqxBlockLayout;
class CqxConfigLayout;
class CqxCpSpace;
class CqxLayoutOptions;
class CqxRegionLayout;

// Which regions count as available space, bit by bit; both bits may be set.
enum CpAccessRights : int32_t {
  CpReadOnlyAccess = 1,   // bit 0: the read-only region
  CpReadWriteAccess = 2,  // bit 1: the read-write region
};

class CqxCpLayout {
 public:
  // Where the space computations take a block's size from.
  enum SpaceUsingInfo : int32_t {
    UseSpaceMap = 0,
    UsePackCpDb = 1,
    UseBothAndCompare = 2,
  };

  // Absolute block id to the block layout registered under it (not owned).
  using BlockLayoutMap = qx::Map<uint16_t, const CqxBlockLayout*>;

  // Copies configLayout and creates an empty space map for maxPossibleSize;
  // no regions, no blocks.
  CqxCpLayout(int8_t versionIndex, int8_t modelIndex, uint32_t maxPossibleSize,
              const CqxConfigLayout& configLayout, CpAccessRights accessRights);
  // Destroys the configuration layout copy, the regions with their block
  // layouts, the space map and the block map.
  ~CqxCpLayout();
  CqxCpLayout(const CqxCpLayout&) = delete;
  CqxCpLayout& operator=(const CqxCpLayout&) = delete;

  // Takes ownership of a read-only region and registers its blocks. Refused
  // with a message box and 0, leaving this layout unchanged and the region
  // with the caller, when the region is not read only or a read-only region
  // is already set; a null region gives 0 without a message.
  int AddReadOnlyRegionLayout(CqxRegionLayout* region);
  // The same for the read-write region.
  int AddReadWriteRegionLayout(CqxRegionLayout* region);
  // Registers every block layout of region, in list order, as InsertBlock.
  void AddBlocksFromRegion(const CqxRegionLayout* region);
  // Registers blockLayout under absBlkID, replacing any layout registered
  // there, and raises the max possible type control bit to absBlkID. The
  // layout is added to no region and not owned: it must outlive this layout's
  // use of it. A null blockLayout changes nothing.
  void InsertBlock(uint16_t absBlkID, const CqxBlockLayout* blockLayout);

  // The registered layout, or null.
  const CqxBlockLayout* GetBlockLayout(uint16_t absBlkID) const;
  const CqxBlockLayout* GetBlockLayout(const CqxBlockID& blockID) const;
  int IsExist(const CqxBlockID& blockID) const;
  // 1 when there is a read-only region and it holds a block with absBlkID.
  int IsBlockInReadOnlyRegion(uint16_t absBlkID) const;
  // The read-only region's options for a block of that region, else the
  // read-write region's options (whether or not it holds the block). Throws
  // CqxMevException* "No pack option found" without regions.
  const CqxLayoutOptions& GetPackOptions(const CqxBlockID& blockID) const;

  // Entries of the block map (65,535 at most).
  uint16_t GetNumberOfBlocks() const;
  // The highest absolute block id registered so far; 0 while none is.
  uint16_t GetMaxPossibleTypeCtrlBit() const { return m_maxPossibleTypeCtrlBit; }
  uint32_t GetMaxPossibleSize() const { return m_maxPossibleSize; }
  // The read-only region's size, or 0 without one.
  uint32_t GetReadOnlyRegionMaxSize() const;
  const CqxRegionLayout* GetReadOnlyRegionLayout() const { return m_readOnlyRegion.get(); }
  const CqxRegionLayout* GetReadWriteRegionLayout() const { return m_readWriteRegion.get(); }
  const BlockLayoutMap* GetBlocksLayoutMap() const { return &m_blockMap; }
  const CqxConfigLayout* GetCpConfigLayout() const { return m_configLayout.get(); }
  // The configuration layout's standard version string.
  std::string GetCpLayoutStdVersion() const;
  int8_t GetVersionIndex() const { return m_versionIndex; }
  int8_t GetModelIndex() const { return m_modelIndex; }
  CpAccessRights GetAccessRights() const { return m_accessRights; }
  CqxCpSpace* GetCpSpaceMap() { return m_spaceMap.get(); }
  const CqxCpSpace* GetCpSpaceMap() const { return m_spaceMap.get(); }

  // Space occupancy. Blocks are taken in region list order, as packing lays
  // them out; a block's size comes from the space map, from packedBlocks
  // (absolute block id to packed block; may be null for UseSpaceMap) or from
  // both, which must then agree ("The size of blk %s, space map %d, packCpDb
  // %d"). cpROStart is the codeplug address of image offset 0. A fixed block
  // whose address lies behind the blocks before it throws "Start of fixed
  // Block %s has been occupied by ... previous block".

  // Bytes of the read-only region: its blocks, the gaps before its fixed
  // blocks that no earlier block could grow into, and its 3 bytes of size
  // and checksum; 3 without a read-only region.
  uint32_t OccupiedRORegion(uint32_t cpROStart, SpaceUsingInfo source,
                            const CqxPkBlockMap* packedBlocks) const;
  // Bytes of the read-write region: its header, blocks, gaps, type control
  // block, vector block and checksum. end receives its extent, every gap
  // counted. The region starts at cpROStart + readOnlySize.
  uint32_t OccupiedRWRegion(uint32_t cpROStart, uint32_t readOnlySize, uint32_t& end,
                            SpaceUsingInfo source, const CqxPkBlockMap* packedBlocks) const;
  // The image size a database needs: the whole read-only region and the
  // extent of the read-write region. Summed without wrapping: 0 (an image
  // that cannot be packed) when the size does not fit 32 bits or a region's
  // end address lies before its start.
  uint32_t GetSizeForImage(uint32_t cpROStart, const CqxPkBlockMap* packedBlocks,
                           SpaceUsingInfo source) const;
  // The same for an image whose read-only part takes readOnlySize bytes (the
  // whole region, a placeholder or nothing, as the packer writes it),
  // followed by the read-write region's extent.
  uint32_t GetSizeForImage(uint32_t cpROStart, uint64_t readOnlySize,
                           const CqxPkBlockMap* packedBlocks, SpaceUsingInfo source) const;
  // Percentage of the regions counted by the access rights still free, from
  // the space map; negative when they are overfull, 0 when none is counted.
  double GetPercentageFreeCpSpace(uint32_t cpROStart) const;

 protected:
  // Occupied bytes of region's blocks placed from startAddress on; end
  // receives the bytes from startAddress to the end of the last block.
  uint32_t BlocksSpaceOccupiedInRegion(const CqxRegionLayout* region, uint32_t startAddress,
                                       uint32_t& end, SpaceUsingInfo source,
                                       const CqxPkBlockMap* packedBlocks) const;
  // 1 when a multi-entry block before listIndex could grow into gap, by the
  // smallest growth its block space in the space map reports.
  int IsFragmentFree(uint32_t gap, int listIndex, const CqxRegionLayout* region) const;

 private:
  // One block's size from source.
  uint32_t BlockSize(const CqxBlockLayout* blockLayout, SpaceUsingInfo source,
                     const CqxPkBlockMap* packedBlocks) const;
  // The occupancy walks in 64 bits, so that no address or sum wraps; the
  // 32-bit operations above report their results.
  uint64_t BlocksSpaceOccupied(const CqxRegionLayout* region, uint64_t startAddress, uint64_t& end,
                               SpaceUsingInfo source, const CqxPkBlockMap* packedBlocks) const;
  uint64_t ReadWriteSpaceOccupied(uint64_t regionStartAddress, uint64_t& end, SpaceUsingInfo source,
                                  const CqxPkBlockMap* packedBlocks) const;

  int8_t m_versionIndex;
  int8_t m_modelIndex;
  uint32_t m_maxPossibleSize;
  std::unique_ptr<CqxConfigLayout> m_configLayout;
  uint16_t m_maxPossibleTypeCtrlBit;
  CpAccessRights m_accessRights;
  BlockLayoutMap m_blockMap;
  std::unique_ptr<CqxRegionLayout> m_readOnlyRegion;
  std::unique_ptr<CqxRegionLayout> m_readWriteRegion;
  std::unique_ptr<CqxCpSpace> m_spaceMap;
};

#endif  // QX_LAYOUT_CP_LAYOUT_H_
