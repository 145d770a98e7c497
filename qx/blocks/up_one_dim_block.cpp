/*
 * Unpacks a one-dimensional block. The base constructor reads the entry description and the count
 * byte. This constructor then requires a one-dimensional layout, checks that the block's extent
 * lies in the image, and checks the total checksum when validating. It refuses a size of 0 and
 * then lets FillEntryList read the entries, which start after the description and the count byte.
 * The block size is worked out last, from the entries actually read.
 */
#include "qx/blocks/up_one_dim_block.h"

#include "qx/format/internal/block_framing.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/platform/format.h"

CqxUpOneDimBlock::CqxUpOneDimBlock(const CqxBlockID& blockID, const CqxMevImage& image,
                                   uint32_t offset, const CqxBlockLayout* blockLayout, int validate)
    : CqxUpStdBlock(blockID, image, offset, blockLayout, validate),
      m_blockSize(0),
      m_entries(new CqxUpEntryList) {
  // A layout of any other kind is refused before its one-dimensional members are used.
  const auto* layout = dynamic_cast<const CqxOneDimBlockLayout*>(blockLayout);
  if (layout == nullptr) {
    CqxMevException::Throw(qx::Format("Block %s. %s", GetBlockName().c_str(),
                                      "Dimension in image does not match with one in layout"));
  }
  const CqxEntryDescLayout* descLayout = layout->GetEntryDescLayout();
  const uint16_t entrySize = GetEntryDescription()->GetSizeFieldValue();
  // The bytes the block takes in the image. An empty block is sized 0, yet
  // the packer still writes its header and total checksum.
  const uint32_t extent = GetComponentQuantity() == 0 ? GetOneDimNonComponentDataSize(layout)
                                                      : GetBlockSize(image, offset);
  // The whole extent is checked before the checksum and the entries are read, so FillEntryList's
  // requirement that the entries lie in the image holds.
  CheckExtent(image, offset, extent);
  if (validate != 0 && descLayout->IsTotalCheckSum() != 0 &&
      ValidataTotalBlockCheckSum(image, offset, extent) == 0) {
    CqxMevException::Throw(qx::Format("Total block checksum failed for block %s. Can not unpack\n",
                                      layout->GetBlockName().c_str()));
  }
  // This throws its own message before FillEntryList's check of the same zero size.
  if (entrySize == 0) {
    CqxMevException::Throw(
        qx::Format("One dim block %s does not have same size entries", GetBlockName().c_str()));
  }
  // The first entry starts at the top bit (msb 7) of the byte after the description and the count
  // byte.
  FillEntryList(image, offset + descLayout->GetLength() + qx::kCountByteLength, 7,
                GetEntryDescription(), GetComponentQuantity(), *m_entries, validate);
  // The narrowing to uint8_t holds, because the list holds at most GetComponentQuantity entries,
  // which is itself a byte.
  m_blockSize =
      GetOneDimBlockSizeInBytes(entrySize, static_cast<uint8_t>(m_entries->GetCount()), layout);
}

CqxUpOneDimBlock::~CqxUpOneDimBlock() = default;

uint32_t CqxUpOneDimBlock::GetNumberOfFields() const {
  // Widening first keeps the product from wrapping; for example, 200 entries of 3 fields give 600.
  return uint32_t{GetComponentQuantity()} *
         static_cast<uint32_t>(GetBlockLayout()->GetEntryLayout()->GetCount());
}

uint32_t CqxUpOneDimBlock::GetBlockSize(const CqxMevImage&, uint32_t) const {
  return GetOneDimBlockSizeInBytes(GetEntryDescription()->GetSizeFieldValue(),
                                   GetComponentQuantity(),
                                   static_cast<const CqxOneDimBlockLayout*>(GetBlockLayout()));
}
