// The one error the qx tool's commands report: a message that already says
// what went wrong (and where, for documents), printed after the tool's
// prefix. Exit status 1.
#ifndef QX_TOOLS_QX_TOOL_ERROR_H_
#define QX_TOOLS_QX_TOOL_ERROR_H_

#include <stdexcept>

namespace qx_tool {

class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace qx_tool

#endif  // QX_TOOLS_QX_TOOL_ERROR_H_
