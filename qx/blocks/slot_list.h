// Entries kept flat: the entries of a one-dimensional block, or the items of
// one list of a two-dimensional block, as the bits of their slots, one slot
// after another. This is how the codec layer keeps a codeplug (a few bytes
// per field, no object per value); the packed slot blocks
// (pk_slot_block.h) write such lists into an image.
//
// A slot holds what the image holds for one entry: the entry's bits from
// its first on (bit j of a slot is bit 7 - j % 8 of its byte j / 8), every
// field at its layout's bit offset, and the bits no field covers. Each slot
// starts on a byte of its own and takes slotBytes = ceil(slotBits / 8)
// bytes, where slotBits is an entry's whole bytes in a one-dimensional
// block and an item's bits in a list (items lie bit after bit in the
// image); bits past slotBits in a slot's last byte are 0.
#ifndef QX_BLOCKS_SLOT_LIST_H_
#define QX_BLOCKS_SLOT_LIST_H_

#include <cstddef>
#include <cstdint>
#include <vector>

struct CqxSlotList {
  // Slots held; bytes holds count x the slot size.
  uint32_t count = 0;
  std::vector<uint8_t> bytes;

  bool operator==(const CqxSlotList& other) const {
    return count == other.count && bytes == other.bytes;
  }
  bool operator!=(const CqxSlotList& other) const { return !(*this == other); }
};

#endif  // QX_BLOCKS_SLOT_LIST_H_
