// What the codec layer does with codeplugs and images: pack, unpack, verify,
// diff and size. Every function is safe to call on separate threads at once
// with separate codeplugs, over one Layout or several; none touches the
// library's host or any other state outside its arguments.
#ifndef QX_CODEC_OPERATIONS_H_
#define QX_CODEC_OPERATIONS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qx/codec/bytes.h"
#include "qx/codec/codeplug.h"
#include "qx/codec/layout.h"
#include "qx/codec/value.h"

namespace qx {

// The three packers: full writes both regions, cp writes a placeholder in
// place of the read-only region, exp writes the read-write region alone
// (an image for import).
enum class Packer { Full, Cp, Exp };

struct PackOptions {
  Packer packer = Packer::Cp;
  // When true, every block of a region that asks for it is also kept as a
  // block file in PackResult::blockFiles, for SaveBlockFiles to write once
  // the image is saved. Packing itself touches no file.
  bool blockFiles = false;
  // When not empty, the image starts as a copy of these bytes, so every byte
  // packing does not write is kept; it must be at least as long as the
  // image and no longer than the layout's maximum size.
  Bytes base;
};

// The space a database takes.
struct SpaceReport {
  size_t blocksWithData = 0;
  size_t blocks = 0;            // blocks of the layout
  uint32_t readOnlyBytes = 0;   // bytes the read-only region occupies
  uint32_t readWriteBytes = 0;  // bytes the read-write region occupies
  uint32_t imageSize = 0;       // bytes the packer's image takes
  uint32_t maxSize = 0;         // the layout's maximum
  bool fits = true;             // imageSize <= maxSize
  double percentFree = 0.0;     // of the maximum size, 0 to 100
  struct BlockFields {
    std::string block;
    uint32_t fields = 0;
  };
  std::vector<BlockFields> fieldsPerBlock;  // blocks with data, by block id
  // Entry slots of the one-dimensional blocks with data whose layout
  // declares max_entries: entries held and entries that may still be added.
  struct BlockSlots {
    std::string block;
    uint32_t used = 0;
    uint32_t free = 0;
  };
  std::vector<BlockSlots> slotsPerBlock;  // by block id
  uint32_t totalFields = 0;
};

// One block saved as a file of its own: its file name in the block folder
// (the block's name; "_<block id>" appended when blocks share a name) and
// exactly the block's bytes in the image.
struct BlockFile {
  std::string name;
  Bytes bytes;
};

struct PackResult {
  Bytes image;
  std::vector<std::string> writtenBlocks;  // names, in image order
  std::vector<BlockFile> blockFiles;       // with PackOptions::blockFiles, in image order
};

// Packs the codeplug. Throws Error (DoesNotFit) with the library's reason
// when the database cannot be packed or does not fit, InputOutput when a
// block cannot be kept as a block file.
PackResult Pack(const Codeplug& codeplug, const PackOptions& options = PackOptions());

// Saves a pack's block files beside the image file at imagePath, which
// should be written first: into the folder "<image base name> - Blocks" in
// the image's folder, created when missing, after removing the block files
// an earlier pack left there (files named after a block of layout, see
// IsBlockFileNameOf in qx/drivers/block_files.h; no other file, no
// subfolder). Does nothing at all
// when no region of layout saves its blocks. Throws Error (InputOutput),
// naming the folder or file, when the folder cannot be used (a symbolic link
// or a file in its place is refused untouched) or a file cannot be written.
void SaveBlockFiles(const Layout& layout, const std::vector<BlockFile>& files,
                    const std::string& imagePath);

struct UnpackOptions {
  // Check region checksums, header records and every block first.
  bool verify = true;
  // An image without a read-only region, as the exp packer writes it.
  bool import = false;
};

// Reads an image into a codeplug over layout. Throws Error (Image) with the
// reason the image was refused. Pack of the result gives the image back
// byte for byte (the cp packer, or exp for an import).
Codeplug Unpack(const Layout& layout, ByteView image,
                const UnpackOptions& options = UnpackOptions());

// One fault found in an image.
struct Finding {
  std::string message;  // in the library's words
  std::string block;    // the block it concerns, "" for the image as a whole
  int64_t offset = -1;  // the image offset it concerns, -1 when none
};

// Checks an image against layout: region checksums, header records and
// every block, down to every block being one a database of the layout can
// hold. Empty when sound; otherwise every fault found, the most telling
// first.
std::vector<Finding> Verify(const Layout& layout, ByteView image, bool import = false);

// One difference between two codeplugs.
struct Change {
  enum class What {
    Field,      // a field's value differs
    Uncovered,  // the slot's uncovered bits differ
    Slot,       // the entry, or the list item, is on one side only
    List,       // the list is on one side only (two-dimensional blocks)
    Block,      // the whole block holds data on one side only
  };
  What what = What::Field;
  std::string block;
  long entry = -1;  // 1-based entry of a one-dimensional block, or -1
  long list = -1;   // 1-based list of a two-dimensional block, or -1
  long item = -1;   // 1-based item, or -1
  std::string field;
  // Values as the data document writes them ("H", 145, [200, 65]); the
  // uncovered bits as hex bytes ("00 80"); "" on the side that lacks it.
  std::string before, after;
  bool onlyInA = false;  // Slot, List, Block: on side A only (else B only)

  // The change as `qx diff` prints it:
  //   Channels entry 2 power: "H" -> "L"
  //   Zones list 1 item 3 channel: 4 -> 5
  //   Channels entry 4: only in B
  //   Radio: only in A
  //   Channels entry 2 uncovered bits: 00 80 -> 00 00
  std::string ToString() const;
};

// The differences between two codeplugs over layouts with the same blocks
// and fields, in block id order, then entry or list and item order, then
// field order. Values are compared as values, not as printed. Throws Error
// (Usage) when the two layouts differ in a block or field.
std::vector<Change> Diff(const Codeplug& a, const Codeplug& b);

// The space the codeplug's database takes in the image packer writes (the
// read-only bytes are 0 for the exp packer, which writes no such region).
SpaceReport Size(const Codeplug& codeplug, Packer packer = Packer::Cp);

}  // namespace qx

#endif  // QX_CODEC_OPERATIONS_H_
