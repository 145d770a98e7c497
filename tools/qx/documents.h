// The qx tool's two documents. A layout file describes one radio model and
// version: regions, blocks, fields, configuration and field names. A data
// file holds one user's codeplug over such a layout: the entries and lists
// of each block, by block and field name, and the bits of entry slots that
// no field covers. A data file names its layout (a path relative to the data
// file) or takes it from the command line.
//
// Both come from users: every value is checked before it reaches the
// library, and an error names the document (source), the JSON path and, for
// syntax errors, the line and column ("handheld-data.json:56:71: ...").
#ifndef QX_TOOLS_QX_DOCUMENTS_H_
#define QX_TOOLS_QX_DOCUMENTS_H_

#include <string>

#include "tools/qx/codeplug_json.h"

namespace qx_tool {

// Loads a layout document; the codeplug comes back with its layout, field
// names and no blocks. source names the document in errors. Throws JsonError.
Codeplug LoadLayoutDocument(const std::string& text, const std::string& source);

// The layout a data document names (as written in it), or "" when it names
// none. Throws JsonError when the text is not a data document.
std::string DataDocumentLayout(const std::string& text, const std::string& source);

// Loads a data document over cp's layout, replacing cp's blocks and map.
// Throws JsonError.
void LoadDataDocument(const std::string& text, const std::string& source, Codeplug& cp);

// Writes cp's database as a data document naming layoutRef (none when empty).
// LoadDataDocument of the result gives the same database back.
std::string WriteDataDocument(const Codeplug& cp, const std::string& layoutRef);

}  // namespace qx_tool

#endif  // QX_TOOLS_QX_DOCUMENTS_H_
