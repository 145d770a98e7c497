// Internal to the library: not part of the public API (not in qx/qx.h).
//
// The codec layer's two documents (docs/layout-format.md,
// docs/data-format.md): readers that check every value before it reaches the
// library and writers whose output the readers take back unchanged.
#ifndef QX_CODEC_INTERNAL_DOCUMENTS_H_
#define QX_CODEC_INTERNAL_DOCUMENTS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qx/codec/internal/codeplug_data.h"
#include "qx/codec/internal/layout_data.h"

struct CqxPackProblem;

namespace qx {
namespace codec_internal {

constexpr int kLayoutFormat = 1;
constexpr int kDataFormat = 1;
// The key of an entry that holds the bits of its slot no field covers; field
// names may not start with its "$", so it never names a field.
constexpr const char* kUncoveredKey = "$uncovered";

// The objects of a layout document, and the keys each may have: the reader
// refuses any other, and the linter suggests among them.
enum class LayoutPart { Top, Config, Region, Block, Field };
const std::vector<const char*>& LayoutKeys(LayoutPart part);

// Reads a layout document. Throws Error (Document). checkPackability false
// leaves out the last step, whether the layout can be packed (the linter
// asks CqxPackProblems itself, for every reason rather than the first).
std::shared_ptr<LayoutData> ReadLayoutDocument(std::string_view text, std::string_view source,
                                               bool checkPackability = true);

// The document path of the part of a layout that a packability problem
// names, given the path of each block by id.
std::string PackProblemPath(const CqxPackProblem& problem,
                            const std::map<uint16_t, std::string>& blockPaths);

// Writes layout as a layout document.
std::string WriteLayoutDocument(const LayoutData& layout);

// Fills the block and field facts of layout from its library layout and
// field names; fieldOrder gives each block's field keys in the order to list
// them (by block id; a block without one lists its fields by key).
void IndexLayout(LayoutData& layout, const std::map<uint16_t, std::vector<uint32_t>>& fieldOrder);

// The layout a data document names, "" when none. Throws Error (Document).
std::string DataDocumentLayout(std::string_view text, std::string_view source);

// Reads a data document over cp's layout into cp (which holds no data).
// Throws Error (Document).
void ReadDataDocument(std::string_view text, std::string_view source, CodeplugData& cp);

// Writes cp's database as a data document naming layoutRef (none when empty).
std::string WriteDataDocument(const CodeplugData& cp, std::string_view layoutRef);

}  // namespace codec_internal
}  // namespace qx

#endif  // QX_CODEC_INTERNAL_DOCUMENTS_H_
