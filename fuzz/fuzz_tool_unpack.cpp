// Feeds arbitrary images to the codec layer's unpack, as a user does with an
// image read from a radio: the first byte chooses verification (bit 0) and
// an image without a read-only region (bit 1), the rest is the image,
// unpacked over the bundled example's layout. The image may be refused; it
// must never crash, hang, leak or read outside the image. An image accepted
// with verification must come back byte for byte when its database is packed
// over it (the base keeps only the bytes no part covers and the bits the
// library keeps as they were), and packed afresh it must unpack to the same
// database (packing it gives the same image).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/quiet_host.h"
#include "qx/codec/codec.h"
#include "qx/codec/internal/unpack_paths.h"
#include "tests/support/example_codeplug.h"

namespace {

const qx::Layout& Layout() {
  static const qx::Layout layout = qx_test::LoadExampleLayout();
  return layout;
}

[[noreturn]] void Fault(const char* what, const std::string& why) {
  std::fprintf(stderr, "codec unpack: %s: %s\n", what, why.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx_fuzz::InstallQuietHost();
  if (size == 0) return 0;
  qx::UnpackOptions options;
  options.verify = (data[0] & 0x01) != 0;
  options.import = (data[0] & 0x02) != 0;
  const qx::ByteView image(data + 1, size - 1);
  qx::Bytes packed;
  qx::PackOptions pack;
  pack.packer = options.import ? qx::Packer::Exp : qx::Packer::Cp;
  if (options.verify) {
    const std::unique_ptr<qx::Codeplug> whole =
        qx::codec_internal::UnpackWholeImage(Layout(), image, options.import);
    if (whole != nullptr) {
      try {
        const qx::Codeplug byLibrary =
            qx::codec_internal::UnpackByLibrary(Layout(), image, options);
        if (byLibrary.ToDocument() != whole->ToDocument()) {
          Fault("the image reads otherwise straight from its bytes than through the library", "");
        }
      } catch (const qx::Error& e) {
        Fault("an image read straight from its bytes is refused by the library", e.what());
      }
    }
  }
  try {
    const qx::Codeplug cp = qx::Unpack(Layout(), image, options);
    if (!options.verify) return 0;
    try {
      qx::PackOptions over = pack;
      over.base.assign(image.begin(), image.end());
      if (qx::Pack(cp, over).image != qx::Bytes(image.begin(), image.end())) {
        Fault("a verified image does not pack back to its own bytes", "");
      }
      packed = qx::Pack(cp, pack).image;
    } catch (const qx::Error& e) {
      Fault("a verified image does not pack again", e.what());
    }
  } catch (const qx::Error&) {
    return 0;
  }
  try {
    if (qx::Pack(qx::Unpack(Layout(), packed, options), pack).image != packed) {
      Fault("the packed image unpacks to another database", "");
    }
  } catch (const qx::Error& e) {
    Fault("the packed image does not unpack", e.what());
  }
  return 0;
}
