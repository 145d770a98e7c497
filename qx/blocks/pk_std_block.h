// Base of the packed blocks: the application's data for one block type in the
// form the packer writes into an image.
//
// A packed block starts with its header: the entry-description byte, the
// size field carrying the entry description's value, and one count byte
// (entries or lists). Its components (entries, or lists of items) follow,
// each rounded up to a whole byte and followed by its checksum when the
// layout asks for individual checksums; a total checksum over every byte
// before it may close the block. Entries and items are spaced by the
// description layout's max possible entry size, whatever the size field
// says, so an image reads back correctly only when the two agree.
//
// Ownership: from the constructor on, the block owns its entry description;
// subclasses own their entries. Packed blocks are never copied, and every
// query and write is const: the same blocks may be sized and packed any
// number of times.
#ifndef QX_BLOCKS_PK_STD_BLOCK_H_
#define QX_BLOCKS_PK_STD_BLOCK_H_

#include <cstdint>
#include <memory>
#include <string>

#include "qx/blocks/pk_entry.h"
#include "qx/blocks/pk_entry_description.h"
#include "qx/blocks/std_block.h"

class CqxBlockLayout;
class CqxEntryDescLayout;
class CqxEntryLayout;
class CqxLayoutOptions;
class CqxMevImage;

class CqxPkStdBlock : public CqxStdBlock {
  // The framing that the object and the slot blocks share closes their
  // components with the helpers below.
  friend struct CqxPkFraming;

 public:
  ~CqxPkStdBlock() override;
  CqxPkStdBlock(const CqxPkStdBlock&) = delete;
  CqxPkStdBlock& operator=(const CqxPkStdBlock&) = delete;

  std::string GetBlockName() const override { return m_name; }
  int IsPack() const override { return 1; }
  int IsUnpack() const override { return 0; }

  // Bits of one component's data as the layout spaces it.
  virtual uint32_t GetComponentDataSizeInBits(const CqxLayoutOptions& options,
                                              const CqxBlockLayout* layout) const = 0;
  // Writes the block at offset and advances offset past it; 0 when a part
  // of it cannot be written, and what was written before stays. This base
  // form writes only the header: description byte, size field and
  // GetComponentQuantity as one byte.
  virtual int WriteToImage(CqxMevImage& image, uint32_t& offset, const CqxLayoutOptions& options,
                           const CqxBlockLayout* layout) const;
  // Bytes the block occupies in the image, entries counted as the writer
  // spaces them (GetSizingEntrySize); 0 for an empty block.
  virtual uint32_t GetBlockSize(const CqxBlockLayout* layout) const = 0;
  // Field values the block stands for in the image.
  virtual uint32_t GetNumberOfFields(const CqxBlockLayout* layout) const = 0;

  // Bits one entry (or one item of a list) occupies: the description
  // layout's max possible entry size, x 8 in byte unit. 0 for a null
  // description layout.
  uint32_t GetNumBitsToWrite(const CqxEntryLayout* entryLayout,
                             const CqxEntryDescLayout* descLayout,
                             const CqxLayoutOptions& options) const;

 protected:
  // Takes ownership of entryDescription.
  CqxPkStdBlock(const CqxBlockID& blockID, CqxPkEntryDescription* entryDescription,
                std::string blockName);

  const CqxPkEntryDescription* GetEntryDescription() const { return m_entryDescription.get(); }

  // Sets to 0 the bits from (offset, msb) on to the byte boundary: those
  // that round an entry or a list up to whole bytes belong to no entry, and
  // a reader that validates refuses an image with any of them set.
  static void ClearPadding(CqxMevImage& image, uint32_t offset, uint8_t msb);
  // Closes a component that began at componentStart and whose data ends
  // before (offset, msb): moves offset on to the next whole byte when the
  // last one is partly used, then writes the checksum of the component's
  // bytes when individualCheckSum is non-zero.
  void AfterWriteComponentData(CqxMevImage& image, uint32_t componentStart, uint32_t& offset,
                               uint8_t& msb, int individualCheckSum) const;
  // Stores the checksum of the length bytes from start on at offset and
  // advances offset by 1; the checksum of a range outside the image is 0.
  void WriteChecksumToImage(CqxMevImage& image, uint32_t start, uint32_t length,
                            uint32_t& offset) const;

  // The entry (or item) size, in the description's unit, by which a block
  // counts its size: the description layout's max possible entry size, by
  // which the writer spaces entries whatever the size field says, or the
  // size field value when it is larger (a value the writer refuses). So a
  // block never reports fewer bytes than it writes. 0 when either is null.
  static uint16_t GetSizingEntrySize(const CqxPkEntryDescription* description,
                                     const CqxEntryDescLayout* descLayout);

  // The packed fields of the list's first entry; 0 for a null or empty list
  // or a null first entry. Blocks count their fields by this.
  static uint32_t GetNumFieldsOfFirstEntry(const CqxPkEntryList* list);

 private:
  std::string m_name;
  // Declared after the name, so destroyed before it.
  std::unique_ptr<CqxPkEntryDescription> m_entryDescription;
};

#endif  // QX_BLOCKS_PK_STD_BLOCK_H_
