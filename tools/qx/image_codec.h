// What the qx tool does with images: packs a codeplug's database into one,
// unpacks one into a database (through the library's full unpack and
// application hooks of the tool's own), and verifies one. Unpack then pack
// gives back the image byte for byte: the bits of entry and list-item slots
// that no field covers travel with the entries, and a base image gives every
// other byte that packing does not write.
#ifndef QX_TOOLS_QX_IMAGE_CODEC_H_
#define QX_TOOLS_QX_IMAGE_CODEC_H_

#include <string>
#include <vector>

#include "tools/qx/codeplug_json.h"

namespace qx_tool {

enum class PackerKind { Full, Cp, Exp };

struct PackOptions {
  PackerKind packer = PackerKind::Cp;
  // Folder for one file per block, or null for none.
  const char* blockFilesDir = nullptr;
  // Bytes packing does not write come from here (none when null).
  const std::string* base = nullptr;
};

// What a pack wrote, for the tool to report.
struct PackReport {
  uint32_t imageSize = 0;
  std::vector<std::string> writtenBlocks;  // names, in image order
};

// Packs cp's database. Throws ToolError with the library's reason when the
// database does not fit or cannot be packed, and names first the causes
// the library would report only as a failed pass: the full packer over a
// layout without a read-only region, a read-only region whose size its
// two-byte field cannot hold, a standard version the configuration record
// cannot hold. With a base, the image starts as a copy of it: a base
// shorter than the image the packer needs is refused, a longer one keeps
// its tail, so every byte packing does not write is the base's.
std::string PackImage(const Codeplug& cp, const PackOptions& options, PackReport* report);

struct UnpackOptions {
  bool verify = true;
  bool import = false;  // partial image (import data)
};

// Unpacks image into cp, which holds a layout: every block of the image
// becomes a packed block of cp (replacing what cp held), with the uncovered
// bits of its entries (kept only when one of them is set), and the layout's
// space map counts its entries and list items. A block without entries is
// left out, as the loader leaves it out. Throws ToolError with the library's
// message (an exception's, or else the first message box it showed) when
// the image is refused, and with the tool's own reason for a block that a
// database of the layout cannot hold; cp is then unchanged.
void UnpackImage(const std::string& image, Codeplug& cp, const UnpackOptions& options);

// Checks image against cp's layout: region checksums, header records and
// every block, as an unpack with verification does (UnpackImage), down to
// every block being one the database can hold. "" when sound, else the
// first fault in the library's words. import: an image without a read-only
// region, as the export packer writes it.
std::string VerifyImage(const std::string& image, const Codeplug& cp, bool import = false);

}  // namespace qx_tool

#endif  // QX_TOOLS_QX_IMAGE_CODEC_H_
