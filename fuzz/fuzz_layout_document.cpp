// Feeds arbitrary layout documents to the codec layer's layout reader and
// packs the empty database of every one it accepts, then writes the layout
// back as a document that must read back the same: a document may be
// refused, never crash, hang or make the library read or write outside an
// image. The linter must agree with the reader: no problem exactly when the
// layout loads.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz/quiet_host.h"
#include "qx/codec/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx_fuzz::InstallQuietHost();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool sound = qx::LintLayout(text).empty();
  std::optional<qx::Layout> layout;
  try {
    layout = qx::Layout::FromDocument(text, "layout.json");
  } catch (const qx::Error& e) {
    if (sound) {
      std::fprintf(stderr, "lint finds nothing in a layout that does not load: %s\n", e.what());
      std::abort();
    }
    return 0;
  }
  if (!sound) {
    std::fprintf(stderr, "lint finds problems in a layout that loads\n");
    std::abort();
  }
  const std::string written = layout->ToDocument();
  try {
    if (qx::Layout::FromDocument(written, "written.json").ToDocument() != written) {
      std::fprintf(stderr, "the written layout reads back differently:\n%s", written.c_str());
      std::abort();
    }
    qx::Pack(qx::Codeplug(*layout));
  } catch (const qx::Error& e) {
    if (e.kind() == qx::ErrorKind::Document) {
      std::fprintf(stderr, "the written layout does not load: %s\n%s", e.what(), written.c_str());
      std::abort();
    }
    // a database the packer cannot write
  }
  return 0;
}
