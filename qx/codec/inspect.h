// The map of an image: where each part lies (regions, header records,
// checksums, blocks, entries and list items, and every field's bytes and
// bits) and what it holds. Inspect is lenient: the image is untrusted, every
// part is found with bounds checks, and a damaged image gives its map up to
// the damage with where and why the walk stopped. What `qx dump --layout`
// prints and what a hex view needs to highlight a field.
#ifndef QX_CODEC_INSPECT_H_
#define QX_CODEC_INSPECT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "qx/codec/bytes.h"
#include "qx/codec/layout.h"

namespace qx {

// A field of an entry or list item in the image.
struct InspectedField {
  std::string name;
  uint32_t offset = 0;     // image offset of the byte holding the field's first bit
  uint32_t bitOffset = 0;  // first bit counted from the slot's first bit
  uint32_t bits = 0;
  std::string value;        // as the data document writes it (presented)
  std::string description;  // the layout's words on the field; "" when none
};

// An entry of a one-dimensional block or an item of a list.
struct InspectedSlot {
  long entry = -1;      // 1-based entry, or -1 for a list item
  long list = -1;       // 1-based list, or -1 for an entry
  long item = -1;       // 1-based item, or -1 for an entry
  uint32_t offset = 0;  // image offset of the slot's first byte
  uint32_t bits = 0;    // bits the slot takes
  // The slot's own checksum: absent (-1), matching (1) or not (0).
  int checksumOk = -1;
  std::vector<InspectedField> fields;
};

enum class PartKind {
  ReadOnlyRegionSize,
  Placeholder,
  ConfigRecord,
  RegionSizeSlot,
  AddressSlot,
  Block,
  TypeControlBlock,
  VectorBlock,
  Checksum,
};

// length bytes from offset on, and what they are.
struct ImagePart {
  uint32_t offset = 0;
  uint32_t length = 0;
  PartKind kind = PartKind::Block;
  std::string label;  // as `qx dump --layout` prints it
  std::string block;  // Block: the block's name
  // Checksum parts, and blocks with a checksum of their own: whether it
  // matches (1) or not (0); -1 when there is none.
  int checksumOk = -1;
  std::vector<InspectedSlot> slots;  // Block: its entries or list items
};

struct ImageMap {
  std::vector<ImagePart> parts;  // ascending by offset, none overlapping
  std::string stopped;           // why the walk stopped early; "" when it did not
  int64_t stoppedAt = -1;        // the image offset where it stopped, or -1
};

// Walks image over layout. Never throws for any bytes (only std::bad_alloc).
ImageMap Inspect(const Layout& layout, ByteView image);

// Hex lines of image as `qx dump` prints them: a 6-digit offset, up to 16
// bytes and their printable characters. With a map, each part starts on a
// line of its own after a line "-- <first>..<last> <label>", and the bytes no
// part covers follow a line saying so.
std::string HexDump(ByteView image, const ImageMap* map = nullptr);

}  // namespace qx

#endif  // QX_CODEC_INSPECT_H_
