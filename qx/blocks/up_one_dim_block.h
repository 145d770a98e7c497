// An unpacked one-dimensional block: one list of entries read back out of a
// codeplug image.
//
// Entries are read where the packer puts them (see std_block.h): entry k at
// the block's byte 2 + L + k x slot, a slot being the entry's size field
// value in units rounded up to whole bytes, plus the entry's checksum byte
// when individual checksums are on, in byte and bit unit alike.
//
// Ownership: the block owns its entries and their field values (see
// up_std_block.h).
#ifndef QX_BLOCKS_UP_ONE_DIM_BLOCK_H_
#define QX_BLOCKS_UP_ONE_DIM_BLOCK_H_

#include <cstdint>

#include "qx/blocks/up_entry.h"
#include "qx/blocks/up_std_block.h"

class CqxUpOneDimBlock : public CqxUpStdBlock {
 public:
  // Reads the whole block at offset. Throws CqxMevException*, besides the
  // base's failures: the past-the-end message when the block's entries or
  // checksums reach past the image's end (always); "Total block checksum
  // failed for block %s. Can not unpack\n" (validate, total checksums);
  // "One dim block %s does not have same size entries" when the size field
  // is 0 (always); "Checksum failed for entry number %d in block %s"
  // (validate, individual checksums); "Block %s. Dimension in image does
  // not match with one in layout" for a layout that is not one-dimensional
  // (always); "Block %s. Padding bits after an entry are set at offset
  // %u" (validate, entries whose unit is bits).
  CqxUpOneDimBlock(const CqxBlockID& blockID, const CqxMevImage& image, uint32_t offset,
                   const CqxBlockLayout* blockLayout, int validate);
  ~CqxUpOneDimBlock() override;

  // The entries in image order.
  const CqxUpEntryList* GetUnpackedEntryList() const { return m_entries.get(); }

  BlockDim GetBlockDimension() const override { return OneDim; }
  uint32_t GetBlockSize() const override { return m_blockSize; }
  // The component quantity x the field layouts of the block's entry layout.
  uint32_t GetNumberOfFields() const override;

 private:
  // GetOneDimBlockSizeInBytes of the size field value and the component
  // quantity; image and offset are not consulted.
  uint32_t GetBlockSize(const CqxMevImage& image, uint32_t offset) const;

  uint32_t m_blockSize;
  CqxUpEntryListPtr m_entries;
};

#endif  // QX_BLOCKS_UP_ONE_DIM_BLOCK_H_
