// An unpacked two-dimensional block: an array of lists of items read back
// out of a codeplug image (see std_block.h for the format).
//
// The image's outer size field decides how the lists lie: non-zero, all
// lists are of one length and each holds the items-per-list number of items
// (including room the packer left unwritten); 0, each list carries its own
// count byte before it. The block is sized, bounds-checked, checksum-checked
// and counted by that same reading of the image, whatever the layout's
// SameSizeComponentData says (the unpacker compares it with the layout's).
// With validate, each list's checksum (when
// the block has individual checksums) is verified over the list's item
// bytes, and the bits that round a list up to whole bytes must be 0.
//
// A block whose list count is 0 reads nothing after the count byte: it has
// no inner description and no lists, and its size and number of fields are
// 0.
//
// Ownership: the block owns the inner entry description, every list and
// every entry in them (see up_std_block.h).
#ifndef QX_BLOCKS_UP_TWO_DIM_BLOCK_H_
#define QX_BLOCKS_UP_TWO_DIM_BLOCK_H_

#include <cstdint>
#include <memory>

#include "qx/blocks/up_entry.h"
#include "qx/blocks/up_entry_description.h"
#include "qx/blocks/up_std_block.h"
#include "qx/platform/array.h"
#include "qx/platform/list.h"

// The lists of an unpacked two-dimensional block, in image order. The array
// itself owns nothing.
using CqxUpEntryListArray = qx::PtrArray<CqxUpEntryList*>;

class CqxUpTwoDimBlock : public CqxUpStdBlock {
 public:
  // Reads the whole block at offset. Throws CqxMevException*, in this
  // order, besides the base's failures: "Block %s. Dimension in image does
  // not match with one in layout" for a layout that is not two-dimensional
  // (always); the inner description's own message, without a prefix
  // (validate); the past-the-end message when a count byte, a list or a
  // checksum would reach past the image's end (always); "Total block
  // checksum failed for block %s. Can not unpack\n" (validate, total
  // checksums); the three messages that refuse inner checksums and an inner
  // size of 0 (validate); "Checksum failed for list %d in 2 dim block %s"
  // for any failure while a list's items are read; with validate, for each list
  // (after its items) "Block %s. Padding bits after an entry are set at offset %u" and
  // "Checksum failed for list %d in 2 dim block %s".
  CqxUpTwoDimBlock(const CqxBlockID& blockID, const CqxMevImage& image, uint32_t offset,
                   const CqxBlockLayout* blockLayout, int validate);
  ~CqxUpTwoDimBlock() override;

  // The list of that number, counted from 1; null for 0 or a number greater
  // than the list count.
  const CqxUpEntryList* GetUnPackedList(uint8_t listNumber) const;
  // Null when the list count is 0.
  const CqxUpEntryDescription* GetInnerEntryDescription() const { return m_innerDescription.get(); }

  BlockDim GetBlockDimension() const override { return TwoDim; }
  uint32_t GetBlockSize() const override { return m_blockSize; }
  // The items of all lists x the field layouts of the block's entry layout.
  uint32_t GetNumberOfFields() const override;

 private:
  // Destroys every list of the array with its entries, then the array.
  struct ListArrayDeleter {
    void operator()(CqxUpEntryListArray* lists) const;
  };

  // The block's size in bytes from the image, before any list is read:
  // walks the list slots by the image's count bytes, collecting each list's
  // item count and the offset of its first item, and refuses a count byte or
  // a slot that reaches past the image's end. The lists are then read from
  // exactly these counts and offsets.
  uint32_t GetBlockSize(const CqxMevImage& image, uint32_t offset, qx::ByteArray& itemCounts,
                        qx::DWordArray& itemStarts) const;
  // Refuses list number index (from 0) of items items from start on when
  // its padding bits are set or its checksum does not match.
  void CheckList(const CqxMevImage& image, uint32_t start, uint8_t items, uint32_t index) const;
  // The block's size from the lists read: extent, the bytes the block takes
  // in the image, or 0 when no list holds an item.
  uint32_t GetBlockSizeInBytes(uint32_t extent) const;

  uint32_t m_blockSize;
  std::unique_ptr<CqxUpEntryListArray, ListArrayDeleter> m_lists;
  // Declared after the lists, so destroyed before them.
  std::unique_ptr<CqxUpEntryDescription> m_innerDescription;
};

#endif  // QX_BLOCKS_UP_TWO_DIM_BLOCK_H_
