// The map of an image that `qx dump --layout` prints between its hex lines:
// the regions, the header records (configuration record, region size and
// address slots, type control block, vector block, checksums) and each
// block's name and extent. The image is untrusted: every part is found with
// bounds checks, and where the image stops making sense the walk stops and
// says why, so that a damaged image still dumps.
#ifndef QX_TOOLS_QX_IMAGE_MAP_H_
#define QX_TOOLS_QX_IMAGE_MAP_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/qx/codeplug_json.h"

namespace qx_tool {

// length bytes of the image from offset on, and what they are.
struct ImagePart {
  uint32_t offset = 0;
  uint32_t length = 0;
  std::string label;
};

struct ImageMap {
  std::vector<ImagePart> parts;  // ascending by offset, none overlapping
  std::string stopped;           // why the walk stopped early; "" when it did not
};

// Walks image over cp's layout (its blocks are not used).
ImageMap MapImage(const std::string& image, const Codeplug& cp);

// Hex lines of image as `qx dump` prints them: a 6-digit offset, up to 16
// bytes and their printable characters. With a map, each part starts on a
// line of its own, after a line "-- <first>..<last> <label>", and the bytes
// no part covers follow a line saying so.
void WriteHexDump(std::ostream& out, const std::string& image, const ImageMap* map);

}  // namespace qx_tool

#endif  // QX_TOOLS_QX_IMAGE_MAP_H_
