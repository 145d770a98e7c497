/*
 * Reads a two-dimensional block back out of an image. The constructor first checks that the layout
 * is two-dimensional. It then reads the inner entry description, which follows the outer
 * description and its count byte. GetBlockSize walks the list slots to collect each list's item
 * count, the offset of its first item and the block's extent. With validate, the total checksum
 * and the rules on the inner description are checked before any list is read. Each list is then
 * filled and, with validate, passed to CheckList. m_innerDescription must exist before
 * GetBlockSize and CheckList run, because both read its size field.
 */
#include "qx/blocks/up_two_dim_block.h"

#include <string>

#include "qx/format/internal/block_framing.h"
#include "qx/format/internal/byte_count.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/platform/format.h"

namespace {

constexpr uint32_t kCountByte = qx::kCountByteLength;
constexpr uint32_t kCheckSumByte = qx::kChecksumLength;

}  // namespace

CqxUpTwoDimBlock::CqxUpTwoDimBlock(const CqxBlockID& blockID, const CqxMevImage& image,
                                   uint32_t offset, const CqxBlockLayout* blockLayout, int validate)
    : CqxUpStdBlock(blockID, image, offset, blockLayout, validate),
      m_blockSize(0),
      m_lists(new CqxUpEntryListArray) {
  const auto* layout = dynamic_cast<const CqxTwoDimBlockLayout*>(blockLayout);
  if (layout == nullptr) {
    CqxMevException::Throw(qx::Format("Block %s. %s", GetBlockName().c_str(),
                                      "Dimension in image does not match with one in layout"));
  }
  const std::string name = GetBlockName();
  const uint8_t listCount = GetComponentQuantity();
  // Without lists there is nothing more to read: no inner description, no
  // list slots and no total checksum whose place could be known.
  if (listCount == 0) return;

  const CqxEntryDescLayout* outerLayout = layout->GetEntryDescLayout();
  const CqxEntryDescLayout* innerLayout = layout->GetInnerEntryDescLayout();
  // The inner description lies right after the outer description and its count byte. For example,
  // an offset of 100 and an outer description of 4 bytes give 104 plus the count byte's length.
  const uint32_t innerStart = offset + outerLayout->GetLength() + kCountByte;
  // The sum is taken in 64 bits so that a long inner description cannot wrap the length before it
  // is compared with the image.
  CheckExtent(image, offset, uint64_t{innerStart - offset} + innerLayout->GetLength());
  m_innerDescription =
      std::make_unique<CqxUpEntryDescription>(image, innerStart, innerLayout, validate);

  qx::ByteArray itemCounts;
  qx::DWordArray itemStarts;
  // This needs m_innerDescription, which was built just above, because the slot sizes depend on
  // its size field.
  const uint32_t extent = GetBlockSize(image, offset, itemCounts, itemStarts);
  if (validate != 0) {
    if (outerLayout->IsTotalCheckSum() != 0 &&
        ValidataTotalBlockCheckSum(image, offset, extent) == 0) {
      CqxMevException::Throw(
          qx::Format("Total block checksum failed for block %s. Can not unpack\n", name.c_str()));
    }
    if (innerLayout->IsIndividualCheckSum() != 0) {
      CqxMevException::Throw(qx::Format(
          "A list can not have individual item checksum \t\t\t\t\t\t\tin a two dim block %s",
          name.c_str()));
    }
    if (innerLayout->IsTotalCheckSum() != 0) {
      CqxMevException::Throw(qx::Format(
          "Inner entry description in a two dim block %s  can not \t\t\t\t\t\t\thave total "
          "block checksum",
          name.c_str()));
    }
    if (m_innerDescription->GetSizeFieldValue() == 0) {
      CqxMevException::Throw(qx::Format(
          "All entries in all the lists must be of same size in \t\t\t\t\t\t\ta two dim block %s",
          name.c_str()));
    }
  }

  for (uint32_t i = 0; i < listCount; ++i) {
    CqxUpEntryListPtr list(new CqxUpEntryList);
    try {
      FillEntryList(image, itemStarts[i], 7, m_innerDescription.get(), itemCounts[i], *list,
                    validate);
    } catch (CqxMevException* e) {
      e->Delete();
      CqxMevException::Throw(qx::Format("Checksum failed for list %d in 2 dim block %s",
                                        static_cast<int>(i + 1), name.c_str()));
    }
    if (validate != 0) CheckList(image, itemStarts[i], itemCounts[i], i);
    // The list is released only after Add has taken it. If Add throws, the unique pointer still
    // frees the list, and it is never freed twice.
    m_lists->Add(list.get());
    list.release();
  }
  m_blockSize = GetBlockSizeInBytes(extent);
}

CqxUpTwoDimBlock::~CqxUpTwoDimBlock() = default;

void CqxUpTwoDimBlock::CheckList(const CqxMevImage& image, uint32_t start, uint8_t items,
                                 uint32_t index) const {
  const auto* layout = static_cast<const CqxTwoDimBlockLayout*>(GetBlockLayout());
  // The inner size field counts bytes or bits. For example, 3 items of size 2 in byte units give 3
  // * 2 * 8 = 48 bits.
  const uint32_t unitBits = layout->GetInnerEntryDescLayout()->IsUnitByte() != 0 ? 8 : 1;
  const uint32_t bits = uint32_t{items} * m_innerDescription->GetSizeFieldValue() * unitBits;
  CheckPadding(image, start, 7, bits);
  // Whether lists carry their own checksum is decided by the outer description's layout, not the
  // inner one.
  if (layout->GetEntryDescLayout()->IsIndividualCheckSum() == 0) return;
  const auto listBytes = static_cast<uint32_t>(qx::BytesForBits(bits));
  if (ValidataIndividualEntryCheckSum(image, start, listBytes) == 0) {
    CqxMevException::Throw(qx::Format("Checksum failed for list %d in 2 dim block %s",
                                      static_cast<int>(index + 1), GetBlockName().c_str()));
  }
}

void CqxUpTwoDimBlock::ListArrayDeleter::operator()(CqxUpEntryListArray* lists) const {
  if (lists == nullptr) return;
  // Each list goes through the list deleter with its entries. RemoveAll then empties the array so
  // that it holds no freed pointers when it is deleted.
  for (CqxUpEntryList* list : *lists) CqxUpEntryListDeleter()(list);
  lists->RemoveAll();
  delete lists;
}

const CqxUpEntryList* CqxUpTwoDimBlock::GetUnPackedList(uint8_t listNumber) const {
  // Numbers count from 1: with 3 lists, number 3 gives index 2, and numbers 0 and 4 give null.
  if (listNumber == 0 || listNumber > m_lists->GetSize()) return nullptr;
  return m_lists->GetAt(listNumber - 1u);
}

uint32_t CqxUpTwoDimBlock::GetNumberOfFields() const {
  uint32_t items = 0;
  for (const CqxUpEntryList* list : *m_lists) items += static_cast<uint32_t>(list->GetCount());
  // For example, lists of 3 and 4 items with an entry layout of 5 fields give (3 + 4) * 5 = 35.
  return items * static_cast<uint32_t>(GetBlockLayout()->GetEntryLayout()->GetCount());
}

uint32_t CqxUpTwoDimBlock::GetBlockSize(const CqxMevImage& image, uint32_t offset,
                                        qx::ByteArray& itemCounts,
                                        qx::DWordArray& itemStarts) const {
  const auto* layout = static_cast<const CqxTwoDimBlockLayout*>(GetBlockLayout());
  const CqxEntryDescLayout* outerLayout = layout->GetEntryDescLayout();
  const CqxEntryDescLayout* innerLayout = layout->GetInnerEntryDescLayout();
  const uint16_t itemSize = m_innerDescription->GetSizeFieldValue();
  // When non-zero, one shared count byte stands before the first list. Otherwise each list's own
  // count byte precedes it, and its first item starts one count byte later.
  const int oneLength = GetEntryDescription()->SameSizeEntries();
  const int individual = outerLayout->IsIndividualCheckSum();
  const int unitIsByte = innerLayout->IsUnitByte();

  // Each count byte is checked before it is read: the items-per-list byte,
  // or the count that stands before each list (and after none).
  auto readCount = [&](uint64_t at) {
    CheckExtent(image, offset, at + kCountByte - offset);
    uint8_t count = 0;
    image.GetByte(static_cast<uint32_t>(at), count);
    return count;
  };
  // The walk starts past the outer description, its count byte and the inner description.
  uint64_t position =
      uint64_t{offset} + outerLayout->GetLength() + kCountByte + innerLayout->GetLength();
  uint8_t count = 0;
  if (oneLength != 0) {
    count = readCount(position);
    position += kCountByte;
  }
  for (uint32_t i = 0; i < GetComponentQuantity(); ++i) {
    if (oneLength == 0) count = readCount(position);
    itemCounts.Add(count);
    itemStarts.Add(static_cast<uint32_t>(position + (oneLength != 0 ? 0 : kCountByte)));
    // The slot's size depends on the shared-count mode and on individual checksums, so the
    // position moves by the whole slot, not only by its items.
    position += GetTwoDimComponentDataSize(itemSize, count, individual, oneLength, unitIsByte);
    // Each slot is checked as soon as it is passed, so a later count byte is never read from
    // beyond the image.
    CheckExtent(image, offset, position - offset);
  }
  if (outerLayout->IsTotalCheckSum() != 0) position += kCheckSumByte;
  CheckExtent(image, offset, position - offset);
  // The extent is measured from offset and includes the total checksum when there is one.
  return static_cast<uint32_t>(position - offset);
}

// A block whose lists are all empty reports size 0 even though its slots take up extent bytes in
// the image.
uint32_t CqxUpTwoDimBlock::GetBlockSizeInBytes(uint32_t extent) const {
  for (const CqxUpEntryList* list : *m_lists) {
    if (!list->IsEmpty()) return extent;
  }
  return 0;
}
