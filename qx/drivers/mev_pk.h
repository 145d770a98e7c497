// Packers: turn the application's database of packed blocks into one whole
// codeplug image (the layout is told in qx/format/internal/image_layout.h).
//
// Typical use:
//   CqxMevPkCp packer(&blocks);  // blocks: absolute block id -> packed block
//   CqxMevImage image(packer.GetSize(&layout, cpROStart, CqxCpLayout::UsePackCpDb));
//   packer.FillImage(&layout, &image, cpROStart, "C:/data/cp.bin", start, step, end);
//
// The packer neither owns nor changes the map or its blocks. Every failure
// of FillImage throws CqxMevException*; a half-written image is not cleaned,
// the application discards it. FillImage never reports success over an
// image too small for what it had to write.
#ifndef QX_DRIVERS_MEV_PK_H_
#define QX_DRIVERS_MEV_PK_H_

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "qx/blocks/pk_block_map.h"
#include "qx/layout/cp_layout.h"

class CqxMevImage;
class CqxRegionLayout;
class CqxConfigLayout;

// The image offset of one written block, kept while the image is filled so
// that the vector block can be written from them.
struct CqxIDVector {
  uint16_t absoluteBlockId;
  uint32_t offset;
};

// The records of one FillImage, both regions together, in the order the
// blocks were written.
using CqxIDVectorList = std::vector<CqxIDVector>;

// Writes a real read-only region from the layout's read-only region layout.
class CqxMevPk {
 public:
  explicit CqxMevPk(const CqxPkBlockMap* blockMap);
  CqxMevPk(const CqxMevPk&) = default;
  CqxMevPk& operator=(const CqxMevPk&) = default;
  virtual ~CqxMevPk();

  // What a packer writes ahead of the read-write region.
  enum ReadOnlyRegionWriting {
    FullReadOnlyRegion,   // the layout's read-only region, which it must have
    PlaceholderWhenNone,  // that region, or a placeholder when it has none
    NoReadOnlyRegion      // nothing: an image for import
  };
  virtual ReadOnlyRegionWriting GetReadOnlyRegionWriting() const { return FullReadOnlyRegion; }

  // Packs the whole image. fileName, when not null or empty, names the file
  // the image will be saved in: the block directory beside it is emptied,
  // and blocks of regions that ask for it are saved there. The message ids
  // (0: none) are sent to the application's main window. Returns 1 or
  // throws; a null layout, image or block map, and a layout that breaks
  // what no packer gets past (CqxPackProblem::PackerRules: a standard
  // version the configuration-information record cannot name, a read-only
  // region this packer needs and does not find, or one whose size its size
  // field cannot hold), fail before anything is written.
  int FillImage(const CqxCpLayout* layout, CqxMevImage* image, uint32_t cpROStart,
                const char* fileName, uint32_t startMessage, uint32_t stepMessage,
                uint32_t endMessage) const;

  // The size of the image to create for this packer's database: the
  // read-only region this packer writes (whole, placeholder or none) and the
  // extent of the read-write region (CqxCpLayout::OccupiedRWRegion). It may
  // exceed what FillImage uses (the type control and vector blocks are
  // sized for every block of the layout), never fall short of it. 0 for a
  // null layout, and when the size does not fit 32 bits or a region's end
  // lies before its start (CqxCpLayout::GetSizeForImage).
  uint32_t GetSize(const CqxCpLayout* layout, uint32_t cpROStart,
                   CqxCpLayout::SpaceUsingInfo spaceUsingInfo) const;
  // Occupied bytes of the read-write region from the packed blocks, placed
  // after the read-only region this packer writes; 0 for a null layout.
  uint32_t OccupiedRWRegion(const CqxCpLayout* layout, uint32_t cpROStart) const;
  // Occupied bytes of the read-only region from the packed blocks; 0 for a
  // null layout.
  uint32_t OccupiedRORegion(const CqxCpLayout* layout, uint32_t cpROStart) const;

 protected:
  // Writes the read-only region (region may be null) at offset and advances
  // offset past it; 0 when it could not be written whole.
  virtual int WriteReadOnlyRegion(const CqxRegionLayout* region, const CqxCpLayout* layout,
                                  CqxMevImage& image, uint32_t& offset, CqxIDVectorList& idVectors,
                                  uint32_t cpROStart, const std::string& blockDirectory) const;
  // The read-only size the image is sized with: the region's whole address
  // range (0 without a region), without wrapping.
  virtual uint64_t GetReadOnlySizeForImage(const CqxCpLayout* layout) const;
  // Writes the blocks of region from offset on; 1 or throws.
  int WriteBlocksInRegion(const CqxRegionLayout* region, const CqxCpLayout* layout,
                          CqxMevImage& image, uint32_t& offset, CqxIDVectorList& idVectors,
                          uint32_t cpROStart, const std::string& blockDirectory) const;
  // The full read-only region of CqxMevPk.
  int WriteFullReadOnlyRegion(const CqxRegionLayout* region, const CqxCpLayout* layout,
                              CqxMevImage& image, uint32_t& offset, CqxIDVectorList& idVectors,
                              uint32_t cpROStart, const std::string& blockDirectory) const;

 private:
  // Writes the vector block of the written blocks at offset and advances
  // offset past it. Returns 1; or 0, with imageTooSmall true when the image
  // has no room for the block and false when the vectors are refused: too
  // many for the vector size, or, in a variable block, two for one id.
  int WriteVectorBlock(CqxMevImage& image, const CqxIDVectorList& idVectors, uint32_t vectorSize,
                       const CqxConfigLayout* configLayout, uint32_t& offset, uint32_t cpROStart,
                       bool& imageTooSmall) const;

  // Block files (block_files.cpp). Preparing the directory and writing a
  // file are virtual so that a packer can keep the block files in memory
  // and save them itself, once the image is written.
  virtual std::string PrepareBlockDirectory(const CqxCpLayout* layout, const char* fileName) const;
  int NeedToCreateDirForSaveBlock(const CqxCpLayout* layout) const;
  int DoesDirExist(const char* name, const char* parent) const;
  int CreateDirectoryToStoreBlocks(const char* path) const;
  int DeleteFilesFromDir(const std::string& path) const;
  virtual int WriteBlockToFile(const char* path, uint32_t first, uint32_t last,
                               const CqxMevImage& image) const;
  // The file name of a saved block in this pack's block directory: the
  // block's name, or, when a block saved before already has that name (in
  // any case of its letters), the name with "_<absolute block id>" appended
  // until it is one of its own.
  std::string BlockFileName(const std::string& blockName, uint16_t absBlkID) const;

  const CqxPkBlockMap* m_blockMap;
  // The message ids of the last FillImage (0: none).
  mutable uint32_t m_startMessage;
  mutable uint32_t m_stepMessage;
  mutable uint32_t m_endMessage;
  // The block file names given out by the current FillImage, case folded.
  mutable std::unordered_set<std::string> m_blockFileNames;
};

// Writes a three-byte placeholder read-only region (the value 3 and its
// checksum) when the layout has no read-only region layout; otherwise as
// CqxMevPk. It sizes images with the placeholder counted.
class CqxMevPkCp : public CqxMevPk {
 public:
  explicit CqxMevPkCp(const CqxPkBlockMap* blockMap) : CqxMevPk(blockMap) {}
  ReadOnlyRegionWriting GetReadOnlyRegionWriting() const override { return PlaceholderWhenNone; }

 protected:
  int WriteReadOnlyRegion(const CqxRegionLayout* region, const CqxCpLayout* layout,
                          CqxMevImage& image, uint32_t& offset, CqxIDVectorList& idVectors,
                          uint32_t cpROStart, const std::string& blockDirectory) const override;
  uint64_t GetReadOnlySizeForImage(const CqxCpLayout* layout) const override;
};

// Writes no read-only region: the image starts with the read-write region,
// and holds only the read-write region's blocks. Its GetSize still counts the
// layout's whole read-only region, as every packer but the placeholder one
// does: the image may be larger than it needs, never smaller.
class CqxMevPkExp : public CqxMevPk {
 public:
  explicit CqxMevPkExp(const CqxPkBlockMap* blockMap) : CqxMevPk(blockMap) {}
  ReadOnlyRegionWriting GetReadOnlyRegionWriting() const override { return NoReadOnlyRegion; }

 protected:
  int WriteReadOnlyRegion(const CqxRegionLayout* region, const CqxCpLayout* layout,
                          CqxMevImage& image, uint32_t& offset, CqxIDVectorList& idVectors,
                          uint32_t cpROStart, const std::string& blockDirectory) const override;
};

#endif  // QX_DRIVERS_MEV_PK_H_
