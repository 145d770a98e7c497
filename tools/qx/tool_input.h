// What the qx tool reads from users and writes back at them: input files,
// read with a size cap that holds for devices, pipes and growing files too,
// and text from documents made safe to print on a terminal.
#ifndef QX_TOOLS_QX_TOOL_INPUT_H_
#define QX_TOOLS_QX_TOOL_INPUT_H_

#include <cstddef>
#include <string>

namespace qx_tool {

// Reads the regular file at path into out, refusing it once it holds more
// than maxBytes. On failure returns false with error naming the fault
// ("cannot open: <system reason>", "not a regular file", "larger than N
// bytes", "cannot read: <system reason>"); a folder, a device or a FIFO is
// refused without being read or waited on.
bool ReadInputFile(const std::string& path, size_t maxBytes, std::string& out, std::string& error);

// text with its control characters (all but tab) written as \xNN, so that
// names and values from a document cannot drive the terminal.
std::string PrintableText(const std::string& text);

// A message of the library or the codec layer in the tool's words: made
// printable (PrintableText), each run of blanks holding a tab (the library
// lines its texts up with tabs) made one space, and the library's internal
// names replaced by what a user knows: cpROStart by the layout document's
// key cp_ro_start, absBlkID by "block id".
std::string UserMessage(const std::string& text);

}  // namespace qx_tool

#endif  // QX_TOOLS_QX_TOOL_INPUT_H_
