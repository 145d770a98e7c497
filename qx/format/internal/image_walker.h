// Internal to the library: not part of the public API (not in qx/qx.h).
//
// The lenient image walker: finds where every part of an image lies (the
// read-only region or its placeholder, the configuration record, the three
// header slots, the type control block, the vector block, each block with
// its description bytes, size fields, counts and checksums) by the format's
// rules alone, without a layout. The image is untrusted: every read is
// bounds-checked, every count is checked against the bytes that remain
// before anything is collected for it, and a damaged image gives its parts
// up to the damage with where and why the walk stopped. Never throws (only
// std::bad_alloc).
//
// What the walker reports are image facts (offsets, sizes, stored and
// computed checksums); the layer above names the blocks and words the map.
#ifndef QX_FORMAT_INTERNAL_IMAGE_WALKER_H_
#define QX_FORMAT_INTERNAL_IMAGE_WALKER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qx/format/internal/image_layout.h"

namespace qx {

// How the image is expected to start.
enum class ReadOnlyForm {
  // A read-only region (or the placeholder) when its size fits the image and
  // its checksum holds; otherwise none, with a note saying so.
  Detect,
  // A read-only region or the placeholder, by the size at the image's start;
  // its checksum is compared, not trusted.
  Present,
  // None: the image starts with the read-write region (an import image).
  None,
};

// What the walker needs to know besides the bytes. The header values the
// image's configuration record gives are used unless the caller fixes them.
struct WalkParams {
  uint32_t cpROStart = 0;  // the address of the image's first byte
  ReadOnlyForm readOnly = ReadOnlyForm::Detect;
  uint32_t configInfoLength = kConfigInfoLength;
  // 0: the vector size the record gives; else 2 or 4.
  uint32_t vectorSize = 0;
  // -1: as the record says; 0 or 1: fixed by the caller.
  int fixedVectorBlock = -1;
  int rwChecksum = -1;
  // How a block is called in the walk's messages ("block 3 Channels");
  // "block <id>" when not given.
  std::function<std::string(uint16_t id)> blockName;
  // The description bytes (outer, and inner for a two-dimensional block)
  // that the layout gives block id; false when it knows no such block. The
  // block's size lengths, unit and checksums are then read by them, as the
  // block readers read them, and by the image's own otherwise. Not given:
  // every block by the image's own.
  std::function<bool(uint16_t id, uint8_t& outer, uint8_t& inner)> layoutDescription;
  // false: the checksum bytes of regions, header records and block totals
  // are located and read, but the bytes they cover are not checksummed
  // (computed stays false), and the checksums of entries and lists are not
  // listed (they lie within the block's size, one after each): for a caller
  // that checks them another way. Only with a read-only form of Present or
  // None: Detect tells a region by its checksum.
  bool computeChecksums = true;
};

// One checksum byte of the image and the bytes it covers.
struct WalkedChecksum {
  uint64_t offset = 0;    // the checksum byte
  uint32_t first = 0;     // first covered byte
  uint32_t count = 0;     // covered bytes
  bool inImage = false;   // the checksum byte lies in the image
  bool computed = false;  // the covered bytes lie in the image
  uint8_t stored = 0;
  uint8_t expected = 0;  // what the covered bytes give
  // 1 when it matches, 0 when not, -1 when it cannot be told.
  int Ok() const { return inImage && computed ? (stored == expected ? 1 : 0) : -1; }
};

// One block as its own framing gives it.
struct WalkedBlock {
  uint16_t id = 0;
  uint32_t address = 0;  // its vector
  uint32_t offset = 0;   // image offset of its first byte
  // Bytes up to the next part (the next block, a header record, the end of
  // its region or of the image): the most it may take.
  uint32_t room = 0;
  // Bytes its description, size fields and counts give; 0 when they cannot
  // be read (cut short, a count of 0, a size length the format lacks).
  uint64_t size = 0;
  // The framing, as far as it was read: the image's description bytes
  // (the dimension always by the image's).
  uint8_t descByte = 0;
  bool twoDim = false;
  uint32_t sizeField = 0;  // entry size (one-dimensional) or list size (two)
  uint32_t count = 0;      // entries or lists
  uint8_t innerDescByte = 0;
  uint32_t itemSize = 0;
  int itemsPerList = -1;  // lists of one length: the items-per-list byte
  // Where its entries' or items' bits lie, as the block readers read them;
  // given only with size (the framing read to its end), and then counted
  // but not checked against the image: a reader checks each slot it takes.
  // One-dimensional: entry k takes entryBits bits from the most significant
  // bit of byte firstEntry + k * entryStride (the entry's whole bytes, and
  // its checksum byte when each entry has one).
  uint64_t firstEntry = 0;
  uint32_t entryStride = 0;
  uint32_t entryBits = 0;
  // Two-dimensional: each list's items, itemBits bits each, bit after bit
  // from the most significant bit of its first byte on (a list starts on a
  // byte of its own). Lists of one length hold itemsPerList items each,
  // every item the image keeps room for.
  struct List {
    uint64_t firstByte = 0;
    uint32_t items = 0;
  };
  std::vector<List> lists;
  uint32_t itemBits = 0;
  // Its own checksums: one per entry or list when the description asks for
  // them (image order, as far as they lie in the image), and the total one.
  std::vector<WalkedChecksum> slotChecksums;
  bool hasTotal = false;
  WalkedChecksum total;

  // The bytes the map gives it: its size when that fits its room, else the
  // room.
  uint32_t Length() const { return size != 0 && size <= room ? static_cast<uint32_t>(size) : room; }
  // 1 when every checksum of its own matches, 0 when one does not, -1 when
  // it has none that can be told.
  int ChecksumsOk() const;
};

struct ImageWalk {
  // The read-only region (or placeholder) as found: roSize bytes, 0 for none.
  bool readOnly = false;
  uint32_t roSize = 0;
  WalkedChecksum roChecksum;

  // The read-write region: its record at rwStart, then the header.
  uint32_t rwStart = 0;
  bool configRead = false;
  uint8_t configByte = 0;
  uint32_t configLength = 0;
  uint32_t vectorSize = 0;
  bool fixedVectorBlock = false;
  bool rwChecksum = false;

  bool headerRead = false;
  uint32_t regionSizeSlot = 0, typeControlBlockSlot = 0, vectorBlockSlot = 0;
  uint32_t regionSize = 0, typeControlBlockAddress = 0, vectorBlockAddress = 0;
  bool hasRwChecksum = false;  // the configuration asks for it and it lies in the image
  WalkedChecksum rwChecksumByte;

  bool typeControlBlockRead = false;
  uint32_t typeControlBlockOffset = 0, typeControlBlockSize = 0;
  std::vector<uint16_t> presentIds;  // ascending
  WalkedChecksum typeControlBlockChecksum;

  bool vectorBlockRead = false;
  uint32_t vectorBlockOffset = 0, vectorCount = 0;
  std::vector<uint32_t> vectors;  // the non-null ones, in slot order
  WalkedChecksum vectorBlockChecksum;

  std::vector<WalkedBlock> blocks;  // ascending by offset

  // Why the walk stopped early ("" when it did not) and where; notes on
  // what it read otherwise than the image's header says, in walk order.
  std::string stopped;
  int64_t stoppedAt = -1;
  std::vector<std::string> notes;
};

// Walks size bytes from bytes on.
ImageWalk WalkImage(const uint8_t* bytes, size_t size, const WalkParams& params);

// "0x1a2b": how the walk's messages write addresses and checksum bytes.
std::string HexNumber(uint64_t value);

}  // namespace qx

#endif  // QX_FORMAT_INTERNAL_IMAGE_WALKER_H_
