// Internal to the library: not part of the public API (not in qx/qx.h).
//
// How a packed block frames its entries in the image, written once for both
// ways the library holds a block's data: an object per entry
// (pk_one_dim_block.h, pk_two_dim_block.h) and flat slot lists
// (pk_slot_block.h). The refusals, the header, the spacing of entries and
// items, the padding, the checksums, the sizes and the counts all live here;
// a block supplies only how many entries (or lists and items) it holds and
// how one of them is written at its place.
//
// A one-dimensional source provides
//   size_t Count() const;
//       the entries held;
//   bool Begin(const CqxEntryLayout& entryLayout, uint32_t slotBits);
//       called once per write, after the layout's refusals and before any
//       byte is written; false refuses the block (nothing written);
//   int Write(CqxMevImage& image, uint32_t byte, uint8_t msb, size_t index);
//       entry index into its slot of slotBits bits starting at (byte, msb);
//       0 fails the block, with what was written before left in the image.
//   bool WriteRun(CqxMevImage& image, uint32_t byte, uint32_t slotBytes,
//                 uint32_t stride);
//       every entry at once, the slot of entry k (slotBytes bytes) at
//       byte + k x stride, as Write would write them one by one, leaving the
//       bytes between slots as they are; false, with nothing written, when
//       it cannot or when the count x stride bytes from byte on do not all
//       lie in the image (the entries are then written one by one). Asked
//       only of entries of whole bytes.
//
// A two-dimensional source provides
//   size_t ListCount() const;  size_t ItemCount(size_t list) const;
//   uint32_t FieldsPerItem(size_t list) const;
//       the field values one item of the list stands for (0 for no items);
//   bool Begin(const CqxEntryLayout& entryLayout, uint32_t itemBits);
//   int Write(CqxMevImage& image, uint32_t byte, uint8_t msb, size_t list,
//             size_t item);
//       as above, items lying bit after bit.
//
// CqxPkFraming is a friend of CqxPkStdBlock: it closes components with the
// block's own padding and checksum rules.
#ifndef QX_BLOCKS_INTERNAL_PK_FRAMING_H_
#define QX_BLOCKS_INTERNAL_PK_FRAMING_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "qx/blocks/pk_entry_description.h"
#include "qx/blocks/pk_std_block.h"
#include "qx/format/internal/block_framing.h"
#include "qx/format/internal/byte_count.h"
#include "qx/image/checksum.h"
#include "qx/image/layout_options.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/entry_desc_layout.h"
#include "qx/layout/entry_layout.h"
#include "qx/platform/array.h"
#include "qx/records/field.h"

struct CqxPkFraming {
  // Constructor refusals: throw CqxMevException* when a count byte cannot
  // hold the count (the first list too long, for lists).
  static void CheckEntryCount(const std::string& blockName, size_t count);
  template <typename Lists>
  static void CheckListCounts(const std::string& blockName, const Lists& lists);

  // The packed fields of an object list's first entry (the count the object
  // blocks go by).
  static uint32_t FieldsOfFirstEntry(const CqxPkEntryList* list) {
    return CqxPkStdBlock::GetNumFieldsOfFirstEntry(list);
  }

  // One-dimensional blocks.
  static uint32_t OneDimDataBits(const CqxPkStdBlock& block, const CqxLayoutOptions& options,
                                 const CqxBlockLayout* layout);
  static uint32_t OneDimBlockSize(const CqxPkStdBlock& block, size_t count,
                                  const CqxBlockLayout* layout);
  template <typename Entries>
  static int WriteOneDim(const CqxPkStdBlock& block, Entries& entries, CqxMevImage& image,
                         uint32_t& offset, const CqxLayoutOptions& options,
                         const CqxBlockLayout* layout);

  // Two-dimensional blocks; inner is the inner (item) description.
  template <typename Lists>
  static uint8_t TwoDimQuantity(const Lists& lists);
  template <typename Lists>
  static uint32_t TwoDimDataBits(const CqxPkStdBlock& block, const Lists& lists,
                                 const CqxLayoutOptions& options, const CqxBlockLayout* layout);
  template <typename Lists>
  static uint32_t TwoDimBlockSize(const CqxPkEntryDescription* inner, const Lists& lists,
                                  const CqxBlockLayout* layout);
  template <typename Lists>
  static uint32_t TwoDimNumberOfFields(const Lists& lists, const CqxBlockLayout* layout);
  template <typename Lists>
  static int WriteTwoDim(const CqxPkStdBlock& block, const CqxPkEntryDescription* inner,
                         Lists& lists, CqxMevImage& image, uint32_t& offset,
                         const CqxLayoutOptions& options, const CqxBlockLayout* layout);

 private:
  [[noreturn]] static void ThrowListCount(const std::string& blockName, size_t count);
  [[noreturn]] static void ThrowItemCount(const std::string& blockName, size_t list, size_t count);
  [[noreturn]] static void ThrowItemsPastMax(size_t count, uint8_t maxItems);

  // False when the block cannot be written over layout without a wrong
  // count, a cut size field, a size rule short of the bytes written, or
  // fields that write over each other.
  static bool CanWriteTwoDim(const CqxPkStdBlock& block, const CqxPkEntryDescription& inner,
                             size_t listCount, const CqxTwoDimBlockLayout& layout,
                             const CqxLayoutOptions& options);
};

template <typename Lists>
void CqxPkFraming::CheckListCounts(const std::string& blockName, const Lists& lists) {
  const size_t listCount = lists.ListCount();
  if (listCount > qx::kMaxCount) ThrowListCount(blockName, listCount);
  for (size_t list = 0; list < listCount; ++list) {
    if (lists.ItemCount(list) > qx::kMaxCount) {
      ThrowItemCount(blockName, list + 1, lists.ItemCount(list));
    }
  }
}

template <typename Entries>
int CqxPkFraming::WriteOneDim(const CqxPkStdBlock& block, Entries& entries, CqxMevImage& image,
                              uint32_t& offset, const CqxLayoutOptions& options,
                              const CqxBlockLayout* layout) {
  if (layout == nullptr) return 0;
  const size_t count = entries.Count();
  // The count byte holds at most 255 entries: a list that grew past that
  // after construction would be written with a cut count.
  if (count > qx::kMaxCount) return 0;
  const CqxEntryLayout* entryLayout = layout->GetEntryLayout();
  // Fields that share a bit would write over each other.
  if (entryLayout->HasOverlappingFields()) return 0;
  // A reader refuses a block whose size field is 0, and with it the image.
  const CqxPkEntryDescription* description = block.GetEntryDescription();
  if (description != nullptr && description->GetSizeFieldValue() == 0) return 0;
  const CqxEntryDescLayout* descLayout = layout->GetEntryDescLayout();
  const uint32_t entryBits = block.GetNumBitsToWrite(entryLayout, descLayout, options);
  // An entry's slot is its whole bytes: a field past them would write over
  // the next entry or its checksum.
  const auto slotBits = static_cast<uint32_t>(8 * qx::BytesForBits(entryBits));
  if (entryLayout->GetExtentInBits() > slotBits) return 0;
  if (!entries.Begin(*entryLayout, slotBits)) return 0;
  const uint32_t blockStart = offset;
  if (block.CqxPkStdBlock::WriteToImage(image, offset, options, layout) == 0) return 0;

  const int individualCheckSum = descLayout->IsIndividualCheckSum();
  // Entries of whole bytes lie one after another, each followed by its
  // checksum when it has one: a source that holds them so writes them in
  // one go, and their checksums follow.
  const uint32_t entryBytes = entryBits / 8;
  const uint32_t stride = entryBytes + (individualCheckSum != 0 ? qx::kChecksumLength : 0);
  const bool run =
      entryBits % 8 == 0 && count != 0 && entries.WriteRun(image, offset, entryBytes, stride);
  for (size_t index = 0; !run && index < count; ++index) {
    const uint32_t entryStart = offset;
    uint8_t msb = 7;
    const int result = entries.Write(image, entryStart, 7, index);
    qxUpdateAsPerByteSpread(offset, msb, entryBits);
    if (result == 0) return 0;
    CqxPkStdBlock::ClearPadding(image, offset, msb);
    block.AfterWriteComponentData(image, entryStart, offset, msb, individualCheckSum);
  }
  if (run) {
    if (individualCheckSum != 0) {
      // WriteRun wrote only into a run that lies in the image, checksums
      // included.
      uint8_t* at = image.GetBytesToWrite(offset, uint64_t{stride} * count);
      if (at != nullptr) qx::ChecksumEachRange(at, entryBytes, stride, count);
    }
    offset += static_cast<uint32_t>(count) * stride;
  }
  if (descLayout->IsTotalCheckSum()) {
    block.WriteChecksumToImage(image, blockStart, offset - blockStart, offset);
  }
  return 1;
}

template <typename Lists>
uint8_t CqxPkFraming::TwoDimQuantity(const Lists& lists) {
  const size_t listCount = lists.ListCount();
  for (size_t list = 0; list < listCount; ++list) {
    if (lists.ItemCount(list) != 0) return static_cast<uint8_t>(listCount);
  }
  return 0;
}

template <typename Lists>
uint32_t CqxPkFraming::TwoDimDataBits(const CqxPkStdBlock& block, const Lists& lists,
                                      const CqxLayoutOptions& options,
                                      const CqxBlockLayout* layout) {
  const auto* twoDimLayout = dynamic_cast<const CqxTwoDimBlockLayout*>(layout);
  // Without a list there is no data to size.
  if (twoDimLayout == nullptr || lists.ListCount() == 0) return 0;
  const uint32_t itemBits = block.GetNumBitsToWrite(
      twoDimLayout->GetEntryLayout(), twoDimLayout->GetInnerEntryDescLayout(), options);
  return itemBits * static_cast<uint32_t>(lists.ItemCount(0));
}

template <typename Lists>
uint32_t CqxPkFraming::TwoDimBlockSize(const CqxPkEntryDescription* inner, const Lists& lists,
                                       const CqxBlockLayout* layout) {
  const auto* twoDimLayout = dynamic_cast<const CqxTwoDimBlockLayout*>(layout);
  if (twoDimLayout == nullptr || inner == nullptr) return 0;
  const uint16_t itemSize =
      CqxPkStdBlock::GetSizingEntrySize(inner, twoDimLayout->GetInnerEntryDescLayout());
  const size_t listCount = lists.ListCount();
  if (twoDimLayout->SameSizeComponentData()) {
    return CqxStdBlock::GetTwoDimBlockSizeInBytes(itemSize, twoDimLayout->GetMaxNumberOfListItems(),
                                                  static_cast<uint8_t>(listCount), twoDimLayout);
  }
  qx::ByteArray counts;
  for (size_t list = 0; list < listCount; ++list) {
    counts.Add(static_cast<uint8_t>(lists.ItemCount(list)));
  }
  return CqxStdBlock::GetTwoDimBlockSizeInBytes(itemSize, counts, twoDimLayout);
}

template <typename Lists>
uint32_t CqxPkFraming::TwoDimNumberOfFields(const Lists& lists, const CqxBlockLayout* layout) {
  const auto* twoDimLayout = dynamic_cast<const CqxTwoDimBlockLayout*>(layout);
  const size_t listCount = lists.ListCount();
  if (twoDimLayout == nullptr || listCount == 0) return 0;
  if (twoDimLayout->SameSizeComponentData()) {
    return lists.FieldsPerItem(0) * twoDimLayout->GetMaxNumberOfListItems() *
           static_cast<uint32_t>(listCount);
  }
  uint32_t total = 0;
  for (size_t list = 0; list < listCount; ++list) {
    total += lists.FieldsPerItem(list) * static_cast<uint32_t>(lists.ItemCount(list));
  }
  return total;
}

template <typename Lists>
int CqxPkFraming::WriteTwoDim(const CqxPkStdBlock& block, const CqxPkEntryDescription* inner,
                              Lists& lists, CqxMevImage& image, uint32_t& offset,
                              const CqxLayoutOptions& options, const CqxBlockLayout* layout) {
  const auto* twoDimLayout = dynamic_cast<const CqxTwoDimBlockLayout*>(layout);
  if (twoDimLayout == nullptr || inner == nullptr) return 0;
  const size_t listCount = lists.ListCount();
  if (!CanWriteTwoDim(block, *inner, listCount, *twoDimLayout, options)) return 0;
  const CqxEntryDescLayout* innerDescLayout = twoDimLayout->GetInnerEntryDescLayout();
  const CqxEntryLayout* entryLayout = twoDimLayout->GetEntryLayout();
  const uint32_t itemBits = block.GetNumBitsToWrite(entryLayout, innerDescLayout, options);
  if (!lists.Begin(*entryLayout, itemBits)) return 0;

  const uint32_t blockStart = offset;
  if (block.CqxPkStdBlock::WriteToImage(image, offset, options, layout) == 0) return 0;
  if (inner->WriteToImage(image, offset, innerDescLayout) == 0) return 0;

  const int oneLength = twoDimLayout->SameSizeComponentData();
  const uint8_t maxItems = twoDimLayout->GetMaxNumberOfListItems();
  const CqxEntryDescLayout* outerDescLayout = twoDimLayout->GetEntryDescLayout();
  for (size_t list = 0; list < listCount; ++list) {
    const size_t count = lists.ItemCount(list);
    // A list of one length longer than the max would run over whatever
    // follows its room, so it is refused like a list with its own count.
    if (count > maxItems) ThrowItemsPastMax(count, maxItems);
    if (!oneLength) {
      image.SetAt(offset, static_cast<uint8_t>(count));
      offset += qx::kCountByteLength;
    } else if (list == 0) {
      image.SetAt(offset, maxItems);  // items per list
      offset += qx::kCountByteLength;
    }
    const uint32_t listStart = offset;
    uint8_t msb = 7;
    // Items lie bit after bit; the first that fails ends the list.
    int written = 1;
    for (size_t item = 0; item < count; ++item) {
      written = lists.Write(image, offset, msb, list, item);
      if (written == 0) break;
      qxUpdateAsPerByteSpread(offset, msb, itemBits);
    }
    // Lists of one length keep room for the max number of items; the room
    // of the missing ones is not written.
    if (oneLength && count < maxItems) {
      qxUpdateAsPerByteSpread(offset, msb, itemBits * static_cast<uint32_t>(maxItems - count));
    }
    // The list is closed (rounded and checksummed) even after a failure.
    if (written != 0) CqxPkStdBlock::ClearPadding(image, offset, msb);
    block.AfterWriteComponentData(image, listStart, offset, msb,
                                  outerDescLayout->IsIndividualCheckSum());
    if (written == 0) return 0;
  }
  if (outerDescLayout->IsTotalCheckSum()) {
    block.WriteChecksumToImage(image, blockStart, offset - blockStart, offset);
  }
  return 1;
}

#endif  // QX_BLOCKS_INTERNAL_PK_FRAMING_H_
