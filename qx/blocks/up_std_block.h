// Base of the unpacked blocks: one block read back out of a codeplug image
// (see std_block.h for the image format).
//
// A block is read entirely by its constructor: entry description, count
// byte, checks and every entry with its field values. A constructor either
// reads and checks everything or throws a CqxMevException* (code 0); the
// block is then not created and what it had read is destroyed with it.
// Afterwards the block does not change and keeps no reference to the image.
//
// With validate non-zero every description byte is compared with its layout
// and every checksum that the block's checks cover is verified; with validate
// 0 neither is, but the structural checks are always made: a block, or any
// count, list or checksum of it, that would reach past the image's end is
// refused before anything is built, so nothing is read outside the image and
// no count read from an image makes the library allocate more entries than
// the image could hold.
//
// Ownership: the block owns its entry descriptions, entries and field
// values (entries, fields and values come from the library's small-object
// slabs, without a heap block each); it refers to the codeplug layout's block, entry, description
// and field layouts without owning them, so the codeplug layout must outlive it. Unpacked blocks
// are never copied.
#ifndef QX_BLOCKS_UP_STD_BLOCK_H_
#define QX_BLOCKS_UP_STD_BLOCK_H_

#include <cstdint>
#include <memory>
#include <string>

#include "qx/blocks/std_block.h"
#include "qx/blocks/up_entry.h"
#include "qx/blocks/up_entry_description.h"
#include "qx/platform/array.h"

class CqxBlockLayout;
class CqxMevImage;

class CqxUpStdBlock : public CqxStdBlock {
 public:
  ~CqxUpStdBlock() override;
  CqxUpStdBlock(const CqxUpStdBlock&) = delete;
  CqxUpStdBlock& operator=(const CqxUpStdBlock&) = delete;

  // The block layout's name; for a block without a layout, its absolute
  // block id in decimal.
  std::string GetBlockName() const override;
  // The count byte read from the image: entries, or lists.
  uint8_t GetComponentQuantity() const override { return m_componentQuantity; }
  int IsPack() const override { return 0; }
  int IsUnpack() const override { return 1; }

  // Bytes the block occupies in the image; 0 for a block without entries
  // (items), as for a packed block.
  virtual uint32_t GetBlockSize() const = 0;
  // Field values the block read.
  virtual uint32_t GetNumberOfFields() const = 0;

  // The dimension of the block whose first byte is at offset, by bit 2 of
  // that byte: clear gives OneDim, set gives TwoDim. An offset outside the
  // image gives OneDim; the block's constructor then refuses it.
  static BlockDim GetBlockDim(const CqxMevImage& image, uint32_t offset);

  // Throws CqxMevException* with "Block %s ( absolute blkID %d ) reaches
  // past the end of the image at offset %u", for a block (or a vector
  // pointing at one) at offset that does not lie in the image. The one text
  // of that failure, for the blocks and the unpacker alike.
  [[noreturn]] static void ThrowPastImageEnd(const std::string& blockName, uint16_t absoluteBlockId,
                                             uint32_t offset);

  const CqxUpEntryDescription* GetEntryDescription() const { return m_entryDescription.get(); }
  const CqxBlockLayout* GetBlockLayout() const { return m_blockLayout; }

 protected:
  // Reads the entry description at offset against the block layout's entry
  // description layout, and the count byte after it. Throws
  // "No block layout for block %s. Can not unpack\n" for a null layout,
  // "Block %s. %s" (the description's own message) for a description that
  // does not match its layout (validate only), and the past-the-end message
  // when the description or the count byte lie past the image's end.
  CqxUpStdBlock(const CqxBlockID& blockID, const CqxMevImage& image, uint32_t offset,
                const CqxBlockLayout* blockLayout, int validate);

  // Reads count entries whose first one starts at (firstByte, firstMsb),
  // spaced by the description's size field value s, and appends them to
  // list. Entries of a one-dimensional block take whole-byte slots of s
  // units each, followed by their checksum when the description layout has
  // individual checksums (verified with validate: "Checksum failed for entry
  // number %d in block %s"), and with validate the bits that round an entry
  // up to whole bytes must be 0 (see CheckPadding); items of a list follow
  // one another s units apart with no rounding. Each entry's slot is its s
  // units, never the rounding bits. Throws "Variable size entry not supported. Can
  // not unpack block %s" when s is 0, always. Returns 1.
  // REQUIRES: the caller has checked that the entries lie in the image.
  int FillEntryList(const CqxMevImage& image, uint32_t firstByte, uint8_t firstMsb,
                    const CqxUpEntryDescription* entryDescription, uint8_t count,
                    CqxUpEntryList& list, int validate) const;
  // Throws "Block %s. Padding bits after an entry are set at offset %u"
  // when any of the bits that round bits bits from (byte, msb) on up to a
  // byte boundary is set: the packer writes them 0 and no entry holds them.
  // REQUIRES: those bits lie in the image.
  void CheckPadding(const CqxMevImage& image, uint32_t byte, uint8_t msb, uint32_t bits) const;
  // 1 when the block's last byte is the checksum of the blockSize - 1 bytes
  // before it; 0 when they do not lie in the image or blockSize is 0.
  int ValidataTotalBlockCheckSum(const CqxMevImage& image, uint32_t blockStart,
                                 uint32_t blockSize) const;
  // 1 when the byte after the entrySize bytes from entryStart on is their
  // checksum; 0 when they do not lie in the image.
  int ValidataIndividualEntryCheckSum(const CqxMevImage& image, uint32_t entryStart,
                                      uint32_t entrySize) const;

  // Throws the past-the-end message for this block at offset, unless the
  // extent bytes from offset on lie in the image.
  void CheckExtent(const CqxMevImage& image, uint32_t offset, uint64_t extent) const;

 private:
  uint8_t m_componentQuantity;
  const CqxBlockLayout* m_blockLayout;
  std::unique_ptr<CqxUpEntryDescription> m_entryDescription;
};

#endif  // QX_BLOCKS_UP_STD_BLOCK_H_
