// Reads a codeplug description (layout and database) from JSON for the qx
// tool: the codeplug layout with its regions, block and field layouts, and
// one packed block per block that has data. The JSON comes from users, so
// every value is checked for type and range before it reaches the library;
// a bad document gives a JsonError naming where it went wrong.
//
// Document shape (keys not listed are refused):
//   { "cp_ro_start": 4096, "version_index": 1, "model_index": 7,
//     "max_size": 2048, "access_rights": ["read_only", "read_write"],
//     "config": { "standard_version": "03.00", "four_byte_vectors": false,
//                 "variable_vector_block": true, "rw_checksum": true },
//     "read_only_region":  { "start": .., "end": .., "save_blocks": false,
//                            "blocks": [ block, ... ] },
//     "read_write_region": { ... } }
//   block: { "id": 3, "name": "Radio", "format": "OneDimBothCs1" (or 0..27),
//            "unit": "byte" | "bit", "entry_size": 8, "start_address": 0,
//            one-dimensional: "multi_entry": true, "entries": [ entry, ... ]
//            two-dimensional: "same_size": false, "max_items": 8,
//                             "lists": [ [ entry, ... ], ... ]
//            "fields": [ { "key": 1001, "name": "radio_id",
//                          "type": "number" | "char" | "string",
//                          "byte": 0, "msb": 7, "bits": 24,      (number)
//                          "char_type": 4 | 8 | 16, "chars": 6   (char/string) } ] }
//   entry: { "<field name>": number | "text", ... }  (a value for every field)
// Names hold no control characters, the fields of a block do not overlap, a
// key stands once in its object, nesting stops at kMaxJsonDepth and each
// region's content fits between its start and end.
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
};

// The largest codeplug the tool accepts, so that no document can make it
// allocate more than this for an image.
constexpr uint32_t kMaxCodeplugBytes = 16u << 20;

// Nesting of arrays and objects deeper than this is refused.
constexpr int kMaxJsonDepth = 64;

// Parses text; throws JsonError on any fault of syntax, type, range or
// reference. A layout-building refusal of the library is reported too.
Codeplug LoadCodeplug(const std::string& text);

}  // namespace qx_tool

#endif  // QX_TOOLS_QX_CODEPLUG_JSON_H_
