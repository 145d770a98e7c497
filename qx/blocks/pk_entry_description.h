// The entry description of a packed block (or of the lists of a
// two-dimensional one): the value its size field will carry.
//
// In the image an entry description is the description layout's byte
// followed by a big-endian size field of the layout's size length (1 or 2
// bytes). For a one-dimensional block the value is the entry size, for the
// outer description of a two-dimensional block it is non-zero exactly when
// all lists are of one length, and for its inner description it is the item
// size; sizes count in the description's unit.
#ifndef QX_BLOCKS_PK_ENTRY_DESCRIPTION_H_
#define QX_BLOCKS_PK_ENTRY_DESCRIPTION_H_

#include <cstdint>

#include "qx/blocks/std_block.h"

class CqxEntryDescLayout;
class CqxMevImage;

class CqxPkEntryDescription : public CqxEntryDescription {
 public:
  explicit CqxPkEntryDescription(uint16_t sizeFieldValue);
  ~CqxPkEntryDescription() override;
  CqxPkEntryDescription(const CqxPkEntryDescription&) = delete;
  CqxPkEntryDescription& operator=(const CqxPkEntryDescription&) = delete;

  // Writes the description byte and the size field at offset and advances
  // offset past them. Returns 0 with nothing written when the value exceeds
  // the layout's max possible entry size (or the layout is null), and 0 after
  // writing the description byte (offset advanced by 1) when a one-byte size
  // field would have to hold more than 255.
  int WriteToImage(CqxMevImage& image, uint32_t& offset,
                   const CqxEntryDescLayout* descLayout) const;

  // The largest value the size field of descLayout can hold: 255 for a
  // one-byte size field, 65,535 for a two-byte one; 0 for a null layout.
  static uint32_t GetSizeFieldCapacity(const CqxEntryDescLayout* descLayout);
};

#endif  // QX_BLOCKS_PK_ENTRY_DESCRIPTION_H_
