// Feeds arbitrary CSV tables to the codec layer's CSV import, into each
// block of the bundled example (the first byte picks the block). A table may
// be refused, never crash, hang or grow without bound; a refused one leaves
// the codeplug as it was. One that imports is exported and imported again,
// and must then export the same table; its database is packed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/quiet_host.h"
#include "qx/codec/codec.h"
#include "tests/support/example_codeplug.h"

namespace {

const qx::Codeplug& Example() {
  static const qx::Codeplug example = qx_test::LoadExample();
  return example;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx_fuzz::InstallQuietHost();
  if (size == 0) return 0;
  const std::vector<qx::BlockInfo>& blocks = Example().layout().blocks();
  const std::string block = blocks[data[0] % blocks.size()].name;
  const std::string_view table(reinterpret_cast<const char*>(data + 1), size - 1);
  qx::Codeplug cp = Example();
  try {
    qx::ImportCsv(cp, block, table, "table.csv");
  } catch (const qx::Error&) {
    if (cp.ToDocument() != Example().ToDocument()) {
      std::fprintf(stderr, "a refused table changed the codeplug\n");
      std::abort();
    }
    return 0;
  }
  const std::string written = qx::ExportCsv(cp, block);
  qx::Codeplug again = Example();
  try {
    qx::ImportCsv(again, block, written, "written.csv");
  } catch (const qx::Error& e) {
    std::fprintf(stderr, "the exported table does not import: %s\n%s", e.what(), written.c_str());
    std::abort();
  }
  if (qx::ExportCsv(again, block) != written) {
    std::fprintf(stderr, "the exported table reads back differently:\n%s", written.c_str());
    std::abort();
  }
  try {
    qx::Pack(cp);
  } catch (const qx::Error&) {  // a database the packer cannot write
  }
  return 0;
}
