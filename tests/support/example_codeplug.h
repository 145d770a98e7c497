// The bundled example codeplug, examples/handheld-layout.json with
// examples/handheld-data.json, read through the codec layer as applications
// read their two documents. Tests edit the texts (a layout without a region,
// data without a block) and load the result through the same helpers. Needs
// QX_SOURCE_DIR; usable from the fuzz targets and benchmarks too (no test
// framework).
#ifndef QX_TESTS_SUPPORT_EXAMPLE_CODEPLUG_H_
#define QX_TESTS_SUPPORT_EXAMPLE_CODEPLUG_H_

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "qx/codec/codec.h"

namespace qx_test {

constexpr char kExampleLayoutFile[] = "handheld-layout.json";
constexpr char kExampleDataFile[] = "handheld-data.json";

// The bytes of examples/<name>. Throws std::runtime_error when it cannot be
// read.
inline std::string ReadExampleFile(const std::string& name) {
  const std::string path = std::string(QX_SOURCE_DIR "/examples/") + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The layout document layout (the example's own by default).
inline qx::Layout LoadExampleLayout(
    const std::string& layout = ReadExampleFile(kExampleLayoutFile)) {
  return qx::Layout::FromDocument(layout, kExampleLayoutFile);
}

// The data document data over the layout document layout (by default the
// example's own of each).
inline qx::Codeplug LoadExample(const std::string& data = ReadExampleFile(kExampleDataFile),
                                const std::string& layout = ReadExampleFile(kExampleLayoutFile)) {
  return qx::Codeplug::FromDocument(LoadExampleLayout(layout), data, kExampleDataFile);
}

}  // namespace qx_test

#endif  // QX_TESTS_SUPPORT_EXAMPLE_CODEPLUG_H_
