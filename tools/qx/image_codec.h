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
// database does not fit or cannot be packed.
std::string PackImage(const Codeplug& cp, const PackOptions& options, PackReport* report);

struct UnpackOptions {
  bool verify = true;
  bool import = false;  // partial image (import data)
};

// Unpacks image into cp, which holds a layout and no blocks: every block of
// the image becomes a packed block of cp, with the uncovered bits of its
// entries. Throws ToolError with the library's message when the image is
// refused.
void UnpackImage(const std::string& image, Codeplug& cp, const UnpackOptions& options);

// Checks image against cp's layout: region checksums, header records and
// every block. "" when sound, else the first fault.
std::string VerifyImage(const std::string& image, const Codeplug& cp);

}  // namespace qx_tool

#endif  // QX_TOOLS_QX_IMAGE_CODEC_H_
