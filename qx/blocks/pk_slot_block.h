// Packed blocks over flat slot lists (slot_list.h): the codec layer's
// database, handed to the packers as any packed block. They frame, size,
// pad and checksum exactly as the object blocks (pk_one_dim_block.h,
// pk_two_dim_block.h) through the same code, and differ only in how one
// entry is written: its slot's bits are copied into the image instead of
// each field value writing itself. An image packed from slot lists is byte
// for byte the image the object blocks write for the same values.
//
// Writing a slot: when any bit of it that no field covers is set, the whole
// slot is written; otherwise only the bits fields cover, and every other
// bit keeps what the image held (as an entry without uncovered bits does).
//
// A block whose slot list (any, for lists) does not hold exactly count x
// slotBytes bytes is refused when written (0, nothing written). A null
// list (array of lists) holds no entries (lists).
//
// Ownership: the blocks own their entry descriptions and refer to the slot
// lists, which the caller keeps alive and unchanged while the block is
// used.
#ifndef QX_BLOCKS_PK_SLOT_BLOCK_H_
#define QX_BLOCKS_PK_SLOT_BLOCK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qx/blocks/pk_std_block.h"
#include "qx/blocks/slot_list.h"

class CqxPkSlotOneDimBlock : public CqxPkStdBlock {
 public:
  // Takes ownership of entryDescription. fieldsPerEntry: the values each
  // entry stands for (GetNumberOfFields). Throws CqxMevException* as
  // CqxPkOneDimBlock does when the list holds more than 255 entries.
  CqxPkSlotOneDimBlock(const CqxBlockID& blockID, CqxPkEntryDescription* entryDescription,
                       const CqxSlotList* entries, uint32_t fieldsPerEntry, std::string blockName);
  ~CqxPkSlotOneDimBlock() override;

  const CqxSlotList* GetSlotList() const { return m_entries; }

  BlockDim GetBlockDimension() const override { return OneDim; }
  uint8_t GetComponentQuantity() const override;
  uint32_t GetComponentDataSizeInBits(const CqxLayoutOptions& options,
                                      const CqxBlockLayout* layout) const override;
  int WriteToImage(CqxMevImage& image, uint32_t& offset, const CqxLayoutOptions& options,
                   const CqxBlockLayout* layout) const override;
  uint32_t GetBlockSize(const CqxBlockLayout* layout) const override;
  uint32_t GetNumberOfFields(const CqxBlockLayout* layout) const override;

 private:
  const CqxSlotList* m_entries;
  uint32_t m_fieldsPerEntry;
};

class CqxPkSlotTwoDimBlock : public CqxPkStdBlock {
 public:
  // Takes ownership of outerDescription and, unless it throws, of
  // innerDescription. Throws CqxMevException* as CqxPkTwoDimBlock does (more
  // than 255 lists, or a list of more than 255 items).
  CqxPkSlotTwoDimBlock(const CqxBlockID& blockID, const std::vector<CqxSlotList>* lists,
                       CqxPkEntryDescription* outerDescription,
                       CqxPkEntryDescription* innerDescription, uint32_t fieldsPerEntry,
                       std::string blockName);
  ~CqxPkSlotTwoDimBlock() override;

  const std::vector<CqxSlotList>* GetSlotLists() const { return m_lists; }

  BlockDim GetBlockDimension() const override { return TwoDim; }
  uint8_t GetComponentQuantity() const override;
  uint32_t GetComponentDataSizeInBits(const CqxLayoutOptions& options,
                                      const CqxBlockLayout* layout) const override;
  int WriteToImage(CqxMevImage& image, uint32_t& offset, const CqxLayoutOptions& options,
                   const CqxBlockLayout* layout) const override;
  uint32_t GetBlockSize(const CqxBlockLayout* layout) const override;
  uint32_t GetNumberOfFields(const CqxBlockLayout* layout) const override;

 private:
  const std::vector<CqxSlotList>* m_lists;
  std::unique_ptr<CqxPkEntryDescription> m_innerDescription;
  uint32_t m_fieldsPerEntry;
};

#endif  // QX_BLOCKS_PK_SLOT_BLOCK_H_
