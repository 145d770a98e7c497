// A packed two-dimensional block: an array of lists, each a run of items
// (entries of the block's one entry layout).
//
// Image, offsets from the block's first byte, Lo/Li = outer/inner size length:
//   0         outer description byte
//   1         Lo-byte outer size field: the outer description's value,
//             non-zero exactly when all lists are of one length
//   1+Lo      list count (0 when every list is empty)
//   2+Lo      inner description byte
//   3+Lo      Li-byte inner size field: the item size
//   3+Lo+Li   items per list (the layout's max), only for lists of one length
//   next      one slot per list: [its item count, when lists carry their own
//             counts], its items bit after bit, each spaced by the inner
//             layout's max possible entry size (lists of one length keep room
//             for the max number of items), rounded up to a whole byte as a
//             whole, then [its checksum over the item bytes, when individual
//             checksums are on]
//   last      total checksum over every byte before it, when total is on
//
// Ownership: from the constructor on, the block owns the array, every list in
// it, every entry in those lists and both entry descriptions. When the
// constructor throws, the outer description is destroyed with the partly
// built block, while the array, its lists and entries and the inner
// description stay with the caller.
#ifndef QX_BLOCKS_PK_TWO_DIM_BLOCK_H_
#define QX_BLOCKS_PK_TWO_DIM_BLOCK_H_

#include <cstdint>
#include <memory>
#include <string>

#include "qx/blocks/pk_entry.h"
#include "qx/blocks/pk_std_block.h"
#include "qx/platform/list.h"

class CqxEntryDescLayout;
class CqxEntryLayout;
class CqxTwoDimBlockLayout;

// The lists of a two-dimensional block, in image order. The array itself
// owns nothing.
using CqxPkEntryListArray = qx::PtrArray<CqxPkEntryList*>;

class CqxPkTwoDimBlock : public CqxPkStdBlock {
 public:
  // Takes ownership of outerDescription and, unless it throws, of lists and
  // innerDescription (a null array is taken as one without lists, a null
  // list as an empty one). Throws CqxMevException* when there are more than
  // 255 lists or a list holds more than 255 entries (the first such list).
  CqxPkTwoDimBlock(const CqxBlockID& blockID, CqxPkEntryListArray* lists,
                   CqxPkEntryDescription* outerDescription, CqxPkEntryDescription* innerDescription,
                   std::string blockName);
  ~CqxPkTwoDimBlock() override;

  // The lists, in image order (never null; a list in it may be null: an
  // empty one).
  const CqxPkEntryListArray* GetPackEntryListArray() const { return m_lists.get(); }

  BlockDim GetBlockDimension() const override { return TwoDim; }
  // The number of lists; 0 when there is none or every list is empty.
  uint8_t GetComponentQuantity() const override;
  // The bits of one item x the number of items in the first list; 0 when
  // there is no list or the layout is not two-dimensional.
  uint32_t GetComponentDataSizeInBits(const CqxLayoutOptions& options,
                                      const CqxBlockLayout* layout) const override;
  // Throws CqxMevException* when a list holds more items than the layout's
  // max number of list items; the lists before it are already written.
  // Returns 0 when either description or an item cannot be written, or the
  // layout is not two-dimensional; and, with nothing written, when a count
  // or size does not fit the field that stores it (more than 255 lists, or
  // lists of one length too long for the outer size field), when lists of
  // one length meet a format without the items-per-list byte, when the
  // outer size value is not non-zero exactly for lists of one length (the
  // reader tells how the lists lie by it alone), when the item size is 0 (a
  // size no reader accepts), or when two fields of the entry layout share a
  // bit or one reaches past the item's bits.
  int WriteToImage(CqxMevImage& image, uint32_t& offset, const CqxLayoutOptions& options,
                   const CqxBlockLayout* layout) const override;
  // By the item size (GetSizingEntrySize of the inner description), the
  // list count and, for lists with their own counts, each list's count; 0
  // when the layout is not two-dimensional.
  uint32_t GetBlockSize(const CqxBlockLayout* layout) const override;
  // Lists of one length: the first list's fields (those of its first entry)
  // x the max number of list items x the number of lists. Lists with their
  // own counts: the sum of each list's fields x its count.
  uint32_t GetNumberOfFields(const CqxBlockLayout* layout) const override;

 private:
  // Destroys every list of the array with its entries, then the array.
  struct ListArrayDeleter {
    void operator()(CqxPkEntryListArray* lists) const;
  };

  std::unique_ptr<CqxPkEntryListArray, ListArrayDeleter> m_lists;
  // Declared after the lists, so destroyed before them.
  std::unique_ptr<CqxPkEntryDescription> m_innerDescription;
};

#endif  // QX_BLOCKS_PK_TWO_DIM_BLOCK_H_
