// Internal to the library: not part of the public API (not in qx/qx.h).
//
// What a qx::Layout shares between its copies: the library's layout, which
// nothing changes once it is built (operations that need a layout to change,
// such as an unpacker that owns its layout or a space map being filled, work
// on a copy of it), and the names and facts the codec layer looks up.
#ifndef QX_CODEC_INTERNAL_LAYOUT_DATA_H_
#define QX_CODEC_INTERNAL_LAYOUT_DATA_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qx/codec/layout.h"
#include "qx/layout/cp_layout.h"

namespace qx {
namespace codec_internal {

struct LayoutData {
  std::unique_ptr<CqxCpLayout> cpLayout;
  uint32_t cpROStart = 0;
  std::string modelName;
  std::string versionName;
  // Every block: the read-only region's first, each region's in its order.
  std::vector<BlockInfo> blocks;
  std::unordered_map<std::string, size_t> blockByName;  // index into blocks
  std::unordered_map<uint16_t, size_t> blockById;       // index into blocks
  // For each block (same index), its fields' indexes by name.
  std::vector<std::unordered_map<std::string, size_t>> fieldByName;
  // For each block (same index), the bits of its slots that no field
  // covers (CqxEntryLayout::GetUncoveredMask of its slot bits).
  std::vector<std::vector<uint8_t>> uncoveredMasks;
  // Every field's name by key (the application texts of the field keys).
  std::map<uint32_t, std::string> fieldNames;
  // One-dimensional blocks whose layout document limits their entries
  // ("max_entries"), by block id; the others take the format's limit.
  std::map<uint16_t, uint32_t> declaredMaxEntries;
  // Former names of fields ("was"), by block id and field key.
  std::map<std::pair<uint16_t, uint32_t>, std::string> formerNames;
  // What the layout document says for people about the layout, and the
  // descriptions and presentations of blocks (by id) and fields (by block id
  // and key); IndexLayout copies them into the block and field facts.
  std::string description;
  std::map<uint16_t, std::string> blockDescriptions;
  std::map<std::pair<uint16_t, uint32_t>, std::string> fieldDescriptions;
  std::map<std::pair<uint16_t, uint32_t>, Presentation> presentations;
};

}  // namespace codec_internal
}  // namespace qx

#endif  // QX_CODEC_INTERNAL_LAYOUT_DATA_H_
