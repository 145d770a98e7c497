// The bundled example codeplug, examples/handheld-layout.json with
// examples/handheld-data.json, read as the qx tool reads its two documents.
// Tests edit the texts (a layout without a region, data without a block)
// and load the result through the same helpers. Needs QX_SOURCE_DIR; usable
// from the fuzz targets too (no test framework).
#ifndef QX_TESTS_SUPPORT_EXAMPLE_CODEPLUG_H_
#define QX_TESTS_SUPPORT_EXAMPLE_CODEPLUG_H_

#include <stdexcept>
#include <string>

#include "tools/qx/codeplug_json.h"
#include "tools/qx/documents.h"
#include "tools/qx/tool_input.h"

namespace qx_test {

constexpr char kExampleLayoutFile[] = "handheld-layout.json";
constexpr char kExampleDataFile[] = "handheld-data.json";

// The text of examples/<name>. Throws std::runtime_error when it cannot be
// read.
inline std::string ReadExampleFile(const std::string& name) {
  const std::string path = std::string(QX_SOURCE_DIR "/examples/") + name;
  std::string text;
  std::string error;
  if (!qx_tool::ReadInputFile(path, qx_tool::kMaxCodeplugBytes, text, error)) {
    throw std::runtime_error(path + ": " + error);
  }
  return text;
}

// The layout document layout (the example's own by default), without data.
inline qx_tool::Codeplug LoadExampleLayout(
    const std::string& layout = ReadExampleFile(kExampleLayoutFile)) {
  return qx_tool::LoadLayoutDocument(layout, kExampleLayoutFile);
}

// The data document data over the layout document layout (by default the
// example's own of each).
inline qx_tool::Codeplug LoadExample(
    const std::string& data = ReadExampleFile(kExampleDataFile),
    const std::string& layout = ReadExampleFile(kExampleLayoutFile)) {
  qx_tool::Codeplug cp = LoadExampleLayout(layout);
  qx_tool::LoadDataDocument(data, kExampleDataFile, cp);
  return cp;
}

}  // namespace qx_test

#endif  // QX_TESTS_SUPPORT_EXAMPLE_CODEPLUG_H_
