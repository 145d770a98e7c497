// Stand-in until the two documents are built: both read the combined
// document of today, so that the commands can be built and tried on it.
#include "tools/qx/documents.h"

#include "tools/qx/tool_error.h"

namespace qx_tool {

Codeplug LoadLayoutDocument(const std::string& text, const std::string& source) {
  try {
    return LoadCodeplug(text);
  } catch (const JsonError& e) {
    throw JsonError(source + ": " + e.what());
  }
}

std::string DataDocumentLayout(const std::string&, const std::string&) { return std::string(); }

void LoadDataDocument(const std::string& text, const std::string& source, Codeplug& cp) {
  try {
    cp = LoadCodeplug(text);
  } catch (const JsonError& e) {
    throw JsonError(source + ": " + e.what());
  }
}

std::string WriteDataDocument(const Codeplug&, const std::string&) {
  throw ToolError("writing data documents is not built yet");
}

}  // namespace qx_tool
