// The codeplug the qx tool works on, as read from its documents (see
// documents.h): the layout of a radio model, the packed database over it and
// the names of its fields. The documents come from users, so every value is
// checked for type and range before it reaches the library; a bad document
// gives a JsonError naming where it went wrong.
#ifndef QX_TOOLS_QX_CODEPLUG_JSON_H_
#define QX_TOOLS_QX_CODEPLUG_JSON_H_

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "qx/blocks/pk_block_map.h"
#include "qx/blocks/pk_std_block.h"
#include "qx/layout/cp_layout.h"

namespace qx_tool {

class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A codeplug read from JSON: the layout, the packed database over it and the
// names of its fields (the application texts of the field keys).
struct Codeplug {
  uint32_t cpROStart = 0;
  std::unique_ptr<CqxCpLayout> layout;
  std::vector<std::unique_ptr<CqxPkStdBlock>> blocks;  // owns what `map` points to
  CqxPkBlockMap map;
  std::map<uint32_t, std::string> fieldNames;
  // The keys of each block's fields, by absolute block id, in the order the
  // layout document lists them: the order in which data documents are
  // written.
  std::map<uint16_t, std::vector<uint32_t>> fieldOrder;
};

// The largest codeplug the tool accepts, so that no document can make it
// allocate more than this for an image.
constexpr uint32_t kMaxCodeplugBytes = 16u << 20;

// Nesting of arrays and objects deeper than this is refused.
constexpr int kMaxJsonDepth = 64;

// Reads a document of the earlier combined shape: a layout document whose
// blocks carry their own "entries" or "lists", without the format version
// key. Throws JsonError as the two documents do, without a file name.
Codeplug LoadCodeplug(const std::string& text);

}  // namespace qx_tool

#endif  // QX_TOOLS_QX_CODEPLUG_JSON_H_
