// A packed one-dimensional block: one list of entries of the block's entry
// layout.
//
// Image, offsets from the block's first byte, L = size length (1 or 2):
//   0      entry-description byte
//   1      L-byte size field: the entry description's value
//   1+L    entry count N (at most 255)
//   2+L    N entry slots: the entry, spaced by the layout's max possible
//          entry size and rounded up to whole bytes, then its checksum when
//          individual checksums are on
//   last   total checksum over every byte before it, when total is on
//
// Ownership: from the constructor on, the block owns the entry list, the
// entries in it and the entry description. When the constructor throws, the
// entry description is destroyed with the partly built block, while the list
// and its entries stay with the caller.
#ifndef QX_BLOCKS_PK_ONE_DIM_BLOCK_H_
#define QX_BLOCKS_PK_ONE_DIM_BLOCK_H_

#include <cstdint>
#include <string>

#include "qx/blocks/pk_entry.h"
#include "qx/blocks/pk_std_block.h"

class CqxPkOneDimBlock : public CqxPkStdBlock {
 public:
  // Takes ownership of entryDescription and, unless it throws, of entries
  // (a null list is taken as empty). Throws CqxMevException* when the list
  // holds more than 255 entries.
  CqxPkOneDimBlock(const CqxBlockID& blockID, CqxPkEntryDescription* entryDescription,
                   CqxPkEntryList* entries, std::string blockName);
  ~CqxPkOneDimBlock() override;

  const CqxPkEntryList* GetPackEntryList() const { return m_entries.get(); }

  BlockDim GetBlockDimension() const override { return OneDim; }
  // The number of entries.
  uint8_t GetComponentQuantity() const override;
  // GetNumBitsToWrite of the layout's entry and description layouts.
  uint32_t GetComponentDataSizeInBits(const CqxLayoutOptions& options,
                                      const CqxBlockLayout* layout) const override;
  // Stops at the first entry that cannot be written and returns 0, with no
  // rounding or checksum after it. Returns 0 with nothing written when the
  // list holds more entries than its count byte can (it grew past 255 after
  // construction), two fields of the entry layout share a bit or one reaches
  // past the entry's whole bytes, or the entry size is 0 (a size no reader
  // accepts).
  int WriteToImage(CqxMevImage& image, uint32_t& offset, const CqxLayoutOptions& options,
                   const CqxBlockLayout* layout) const override;
  // By the entry size (GetSizingEntrySize of the entry description) and the
  // number of entries; 0 when the layout is not one-dimensional.
  uint32_t GetBlockSize(const CqxBlockLayout* layout) const override;
  // The first entry's number of packed fields x the number of entries.
  uint32_t GetNumberOfFields(const CqxBlockLayout* layout) const override;

 private:
  CqxPkEntryListPtr m_entries;
};

#endif  // QX_BLOCKS_PK_ONE_DIM_BLOCK_H_
