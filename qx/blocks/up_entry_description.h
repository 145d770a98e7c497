// The entry description of an unpacked block (or of the lists of a
// two-dimensional one): the value its size field carries in the image.
//
// The size field is read with the description layout's size length, whatever
// the image's description byte says; only with validation is that byte
// compared with the layout.
#ifndef QX_BLOCKS_UP_ENTRY_DESCRIPTION_H_
#define QX_BLOCKS_UP_ENTRY_DESCRIPTION_H_

#include <cstdint>

#include "qx/blocks/std_block.h"

class CqxEntryDescLayout;
class CqxMevImage;

class CqxUpEntryDescription : public CqxEntryDescription {
 public:
  // Reads the description byte at offset and the big-endian size field
  // after it. With validate non-zero, throws CqxMevException* at the first
  // difference from descLayout, in this order: size length ("Entry Desc size
  // is not 2" / "Entry Desc size is not 1"), checksum layout ("csLayout in
  // image does not match with one in layout"), dimension ("Dimension in
  // image does not match with one in layout"), unit ("Unit in image does not
  // match with one in layout"); bits 5-3 are not examined.
  // REQUIRES: descLayout is not null; the description's bytes lie in the
  // image (bytes past its end read as 0).
  CqxUpEntryDescription(const CqxMevImage& image, uint32_t offset,
                        const CqxEntryDescLayout* descLayout, int validate);
  ~CqxUpEntryDescription() override;
  CqxUpEntryDescription(const CqxUpEntryDescription&) = delete;
  CqxUpEntryDescription& operator=(const CqxUpEntryDescription&) = delete;

  const CqxEntryDescLayout* GetEntryDescLayout() const { return m_descLayout; }

 private:
  const CqxEntryDescLayout* m_descLayout;
};

#endif  // QX_BLOCKS_UP_ENTRY_DESCRIPTION_H_
