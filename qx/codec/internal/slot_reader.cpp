// The slot reader: the image walker finds every part and where each entry's
// and item's bits lie; this file checks the framing against what the packer
// writes for the layout and copies the bits. Every check is one condition
// that answers false; nothing here explains itself, as the full unpacker
// that runs after a false answer does.
#include "qx/codec/internal/slot_reader.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "qx/codec/internal/image_walk.h"
#include "qx/format/internal/block_framing.h"
#include "qx/format/internal/byte_count.h"
#include "qx/format/internal/header_records.h"
#include "qx/format/internal/image_layout.h"
#include "qx/format/internal/image_walker.h"
#include "qx/image/bit_field.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/entry_desc_layout.h"
#include "qx/records/config_layout.h"

namespace qx {
namespace codec_internal {

namespace {

// A checksum byte the walk located in the image. The walk does not
// checksum the bytes it covers: the caller packs the slots back and compares
// the whole image, checksums included, which checks every one of them.
bool Holds(const WalkedChecksum& checksum) { return checksum.inImage && checksum.Ok() != 0; }

// Whether bytes [first, first + count) lie in an image of size bytes.
bool Inside(uint64_t first, uint64_t count, size_t size) {
  return first <= size && count <= size - first;
}

// The parts around the blocks: as the packer writes them for the layout,
// each checksum holding.
bool HeaderIsThePackers(const LayoutData& layout, const ImageWalk& walk, ByteView image,
                        bool import) {
  if (!walk.stopped.empty() || !walk.notes.empty()) return false;
  if (!walk.configRead || !walk.headerRead) return false;
  if (!walk.typeControlBlockRead || !walk.vectorBlockRead) return false;
  if (import == walk.readOnly) return false;
  if (walk.readOnly && !Holds(walk.roChecksum)) return false;

  const CqxConfigLayout& config = *layout.cpLayout->GetCpConfigLayout();
  uint16_t configWord = 0;
  config.Fill(configWord);
  if (walk.configLength != kConfigInfoLength) return false;
  if (image[walk.rwStart] != static_cast<uint8_t>(configWord >> 8)) return false;
  if (image[walk.rwStart + 1] != static_cast<uint8_t>(configWord & 0xFF)) return false;
  if (walk.vectorSize != config.GetVectorSizeInBytes()) return false;
  if (walk.fixedVectorBlock != (config.IsFixedVectorBlk() != 0)) return false;
  if (walk.rwChecksum != (config.IsImageRWCs() != 0)) return false;

  if (!Inside(walk.rwStart, walk.regionSize, image.size())) return false;
  if (walk.rwChecksum && (!walk.hasRwChecksum || !Holds(walk.rwChecksumByte))) return false;

  if (!Holds(walk.typeControlBlockChecksum)) return false;
  const uint64_t controlBits = uint64_t{8} * (walk.typeControlBlockSize - kTypeCtrlFramingBytes);
  if (!TypeCtrlBitsAllowed(controlBits, walk.vectorSize)) return false;
  if (!Holds(walk.vectorBlockChecksum)) return false;
  if (!VectorCountAllowed(walk.vectorCount, walk.vectorSize)) return false;
  // Every vector names a block, and a variable vector block holds no null
  // vector; two vectors naming one place leave a block out of the walk.
  if (walk.presentIds.size() != walk.vectors.size()) return false;
  if (!walk.fixedVectorBlock && walk.vectors.size() != walk.vectorCount) return false;
  return walk.blocks.size() == walk.presentIds.size();
}

// Whether the block lies wholly in the part of the region that holds
// blocks: the read-only region's when the layout places it there, else the
// read-write region's after its header.
bool InItsRegion(const ImageWalk& walk, const WalkedBlock& block, const BlockInfo& info) {
  uint64_t first = 0;
  uint64_t end = 0;
  if (info.readOnly) {
    if (!walk.readOnly) return false;
    first = kRoRegionSizeLength;
    end = RoChecksumOffset(walk.roSize);
  } else {
    first = uint64_t{walk.vectorBlockSlot} + walk.vectorSize;
    end = uint64_t{walk.rwStart} + walk.regionSize;
  }
  return block.offset >= first && block.offset + block.size <= end;
}

// Whether the bits from linear bit `bit` of bytes to the next byte boundary
// are all 0 (the packer clears them).
bool PaddingClear(const uint8_t* bytes, uint64_t bit) {
  const auto pad = static_cast<uint32_t>((8 - bit % 8) % 8);
  return pad == 0 || ReadBitField(bytes, bit, pad) == 0;
}

// Copies nbits bits of src from linear bit srcBit on into dst from its bit
// 0 on; dst's bits past them stay. Slots that start on a byte are copied
// whole bytes at a time.
void CopyOut(uint8_t* dst, const uint8_t* src, uint64_t srcBit, uint32_t nbits) {
  if (srcBit % 8 == 0 && nbits % 8 == 0) {
    // Entries of whole bytes, most of them a few bytes long.
    CopySlotBytes(dst, src + srcBit / 8, nbits / 8);
    return;
  }
  if (srcBit % 8 == 0) {
    CopyBitField(dst, 0, src + srcBit / 8, nbits, nullptr);
    return;
  }
  const uint32_t whole = nbits / 8;
  for (uint32_t i = 0; i < whole; ++i) {
    dst[i] = static_cast<uint8_t>(ReadBitField(src, srcBit + 8 * uint64_t{i}, 8));
  }
  const uint32_t rest = nbits % 8;
  if (rest == 0) return;
  const uint32_t last = ReadBitField(src, srcBit + 8 * uint64_t{whole}, rest);
  WriteBitField(dst, 8 * uint64_t{whole}, rest, last);
}

bool ReadOneDim(const WalkedBlock& block, const BlockInfo& info, const CqxBlockLayout& blockLayout,
                ByteView image, BlockSlots& out) {
  if (block.sizeField != blockLayout.GetEntryDescLayout()->GetMaxPossibleEntrySize()) {
    return false;
  }
  if (block.entryBits != info.slotBits) return false;
  if (!info.multiEntry && block.count > 1) return false;
  if (block.count > info.maxEntries) return false;
  const uint64_t entryBytes = BytesForBits(info.slotBits);
  const size_t slotBytes = static_cast<size_t>(entryBytes);
  CqxSlotList list;
  list.bytes.resize(size_t{block.count} * slotBytes);
  if (block.count != 0) {
    // Every entry lies in the image when the last one does.
    if (block.entryStride < entryBytes) return false;
    const uint64_t last = block.firstEntry + uint64_t{block.count - 1} * block.entryStride;
    if (!Inside(block.firstEntry, last - block.firstEntry + entryBytes, image.size())) return false;
  }
  const bool padded = info.slotBits % 8 != 0;
  const uint8_t* from = image.data() + block.firstEntry;
  uint8_t* to = list.bytes.data();
  for (uint32_t k = 0; k < block.count; ++k, from += block.entryStride, to += slotBytes) {
    if (padded && !PaddingClear(from, info.slotBits)) return false;
    CopyOut(to, from, 0, info.slotBits);
  }
  list.count = block.count;
  out.assign(1, std::move(list));
  return true;
}

bool ReadTwoDim(const WalkedBlock& block, const BlockInfo& info,
                const CqxTwoDimBlockLayout& blockLayout, ByteView image, BlockSlots& out) {
  const uint32_t listSize = info.sameSize ? blockLayout.GetMaxListSizeInBytes() : 0;
  if (block.sizeField != listSize) return false;
  const CqxEntryDescLayout& inner = *blockLayout.GetInnerEntryDescLayout();
  if (block.itemSize != inner.GetMaxPossibleEntrySize()) return false;
  if (block.itemBits != info.slotBits) return false;
  if (block.count > info.maxLists || block.lists.size() != block.count) return false;
  if (info.sameSize && block.itemsPerList != static_cast<int>(info.maxItems)) return false;
  const size_t slotBytes = static_cast<size_t>(BytesForBits(info.slotBits));
  out.clear();
  out.reserve(block.lists.size());
  for (const WalkedBlock::List& walked : block.lists) {
    if (walked.items > info.maxItems) return false;
    const uint64_t bits = uint64_t{walked.items} * info.slotBits;
    if (!Inside(walked.firstByte, BytesForBits(bits), image.size())) return false;
    const uint8_t* first = image.data() + walked.firstByte;
    if (!PaddingClear(first, bits)) return false;
    CqxSlotList list;
    list.count = walked.items;
    list.bytes.resize(size_t{walked.items} * slotBytes);
    for (uint32_t i = 0; i < walked.items; ++i) {
      CopyOut(list.bytes.data() + size_t{i} * slotBytes, first, uint64_t{i} * info.slotBits,
              info.slotBits);
    }
    out.push_back(std::move(list));
  }
  return true;
}

// One block of the image into its slot lists.
bool ReadBlock(const LayoutData& layout, const ImageWalk& walk, const WalkedBlock& block,
               ByteView image, std::vector<BlockSlots>& slots) {
  const auto index = layout.blockById.find(block.id);
  if (index == layout.blockById.end()) return false;
  const BlockInfo& info = layout.blocks[index->second];
  const CqxBlockLayout* blockLayout = layout.cpLayout->GetBlockLayout(block.id);
  if (blockLayout == nullptr || blockLayout->GetEntryDescLayout() == nullptr) return false;

  // Framed as the packer frames the layout's block, of its full size, each
  // of its own checksums holding.
  if (block.twoDim != info.twoDim) return false;
  uint8_t outer = 0;
  blockLayout->GetEntryDescLayout()->FillByte(outer);
  if (block.descByte != outer) return false;
  if (block.size == 0 || block.size > block.room) return false;
  if (!InItsRegion(walk, block, info)) return false;
  for (const WalkedChecksum& checksum : block.slotChecksums) {
    if (!Holds(checksum)) return false;
  }
  if (block.hasTotal && !Holds(block.total)) return false;

  if (!info.twoDim) return ReadOneDim(block, info, *blockLayout, image, slots[index->second]);
  const auto* twoDim = dynamic_cast<const CqxTwoDimBlockLayout*>(blockLayout);
  if (twoDim == nullptr || twoDim->GetInnerEntryDescLayout() == nullptr) return false;
  uint8_t inner = 0;
  twoDim->GetInnerEntryDescLayout()->FillByte(inner);
  if (block.innerDescByte != inner) return false;
  // Items carry no checksums of their own: a list has one or none.
  if ((inner & (kDescIndividualCsBit | kDescTotalCsBit)) != 0) return false;
  return ReadTwoDim(block, info, *twoDim, image, slots[index->second]);
}

bool ReadAll(const LayoutData& layout, ByteView image, bool import,
             std::vector<BlockSlots>& slots) {
  if (image.size() > kMaxCodeplugBytes) return false;
  if (image.size() > layout.cpLayout->GetMaxPossibleSize()) return false;
  const ImageWalk walk =
      WalkOver(layout, image, import ? ReadOnlyForm::None : ReadOnlyForm::Present,
               /*computeChecksums=*/false);
  if (!HeaderIsThePackers(layout, walk, image, import)) return false;
  slots.assign(layout.blocks.size(), BlockSlots());
  for (size_t i = 0; i < layout.blocks.size(); ++i) {
    if (!layout.blocks[i].twoDim) slots[i].resize(1);
  }
  for (const WalkedBlock& block : walk.blocks) {
    if (!ReadBlock(layout, walk, block, image, slots)) return false;
  }
  return true;
}

}  // namespace

bool ReadSlots(const LayoutData& layout, ByteView image, bool import,
               std::vector<BlockSlots>& slots) {
  if (ReadAll(layout, image, import, slots)) return true;
  slots.clear();
  return false;
}

}  // namespace codec_internal
}  // namespace qx
