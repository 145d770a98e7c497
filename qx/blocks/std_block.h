// What every packed and unpacked block shares: its identifier, and the size
// rules of the block image format.
//
// One-dimensional block, offsets from its first byte, L = size length:
//   0        entry-description byte (dimension bit clear)
//   1        L-byte size field: the size of one entry, in the block's unit
//   1+L      entry count N
//   2+L      N entry slots: the entry's bytes (rounded up to whole bytes),
//            then its checksum byte when individual checksums are on
//   last     total checksum, when total checksums are on
// Two-dimensional block, Lo/Li = outer/inner size length:
//   0        outer description byte (dimension bit set, unit bytes)
//   1        Lo-byte outer size field: non-zero when all lists are of one length
//   1+Lo     list count M
//   2+Lo     inner description byte (unit = the block's unit, no checksum)
//   3+Lo     Li-byte inner size field: the size of one item
//   3+Lo+Li  items per list, only when all lists are of one length
//   next     M list slots: [item count, when lists carry their own counts]
//            items bit after bit, the list rounded up to whole bytes,
//            [list checksum, when individual checksums are on]
//   last     total checksum, when total checksums are on
// The size rules are pure functions of a block layout and a few counts; all
// return byte counts.
#ifndef QX_BLOCKS_STD_BLOCK_H_
#define QX_BLOCKS_STD_BLOCK_H_

#include <cstdint>
#include <string>

#include "qx/image/block_id.h"
#include "qx/layout/block_fmt.h"
#include "qx/platform/array.h"

class CqxOneDimBlockLayout;
class CqxTwoDimBlockLayout;

// Abstract base of every packed and unpacked block.
class CqxStdBlock {
 public:
  virtual ~CqxStdBlock();

  virtual std::string GetBlockName() const = 0;
  virtual BlockDim GetBlockDimension() const = 0;
  // Entries of a one-dimensional block, lists of a two-dimensional one.
  virtual uint8_t GetComponentQuantity() const = 0;
  virtual int IsPack() const { return 0; }
  virtual int IsUnpack() const { return 0; }

  const CqxBlockID& GetBlockID() const { return m_blockID; }

  // Description byte, size field(s), count byte(s) and total checksum; 0 for
  // a null layout or a format outside the layout's dimension.
  static uint32_t GetOneDimNonComponentDataSize(const CqxOneDimBlockLayout* layout);
  static uint32_t GetTwoDimNonComponentDataSize(const CqxTwoDimBlockLayout* layout);
  // One entry slot: the entry's bytes and its individual checksum.
  static uint32_t GetOneDimComponentDataSize(uint16_t entrySize,
                                             const CqxOneDimBlockLayout* layout);
  // 0 when entryCount is 0: an empty block occupies nothing.
  static uint32_t GetOneDimBlockSizeInBytes(uint16_t entrySize, uint8_t entryCount,
                                            const CqxOneDimBlockLayout* layout);
  // The items of one list, rounded up to whole bytes as a whole.
  static uint32_t GetListSize(uint16_t itemSize, uint8_t itemCount, int unitIsByte);
  // One list slot: its items, its checksum when individual, and its own
  // count byte when the lists are not of one length.
  static uint32_t GetTwoDimComponentDataSize(uint16_t itemSize, uint8_t itemCount,
                                             int individualCheckSum, int sameSizeComponentData,
                                             int unitIsByte);
  // listCount lists of itemCount items each; 0 when itemCount is 0.
  static uint32_t GetTwoDimBlockSizeInBytes(uint16_t itemSize, uint8_t itemCount, uint8_t listCount,
                                            const CqxTwoDimBlockLayout* layout);
  // One list per element of itemCounts; 0 when it is empty or every count is
  // 0. More than 255 lists cannot be packed; their size is still the sum.
  static uint32_t GetTwoDimBlockSizeInBytes(uint16_t itemSize, const qx::ByteArray& itemCounts,
                                            const CqxTwoDimBlockLayout* layout);

 protected:
  explicit CqxStdBlock(const CqxBlockID& blockID);
  CqxStdBlock(const CqxStdBlock&) = default;
  CqxStdBlock& operator=(const CqxStdBlock&) = default;

 private:
  CqxBlockID m_blockID;
};

// Base of the packed and unpacked entry descriptions: the value of the size
// field of a block's or a list's entry description.
class CqxEntryDescription {
 public:
  virtual ~CqxEntryDescription();

  uint16_t GetSizeFieldValue() const { return m_sizeFieldValue; }
  // 1 when the size field value is not 0.
  int SameSizeEntries() const { return m_sizeFieldValue != 0 ? 1 : 0; }

 protected:
  CqxEntryDescription() : m_sizeFieldValue(0) {}
  CqxEntryDescription(const CqxEntryDescription&) = default;
  CqxEntryDescription& operator=(const CqxEntryDescription&) = default;
  void SetSizeFieldValue(uint16_t value) { m_sizeFieldValue = value; }

 private:
  uint16_t m_sizeFieldValue;
};

#endif  // QX_BLOCKS_STD_BLOCK_H_
