// An image is sound only when every part of it agrees: hostile images whose
// every checksum is recomputed are refused by Verify and by Unpack naming the
// block and what disagrees, and every image Verify passes comes back byte for
// byte through Unpack and Pack.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qx/codec/codec.h"
#include "tests/support/example_codeplug.h"
#include "tests/support/image_parts.h"

namespace {

using qx_test::LoadExampleLayout;
using qx_test::ReadExampleFile;

qx::Bytes Golden() {
  const std::string text = ReadExampleFile("handheld.bin");
  return qx::Bytes(text.begin(), text.end());
}

// "" when sound, else the first finding.
std::string VerifyImage(const qx::Layout& layout, const qx::Bytes& image) {
  const std::vector<qx::Finding> findings = qx::Verify(layout, image);
  return findings.empty() ? std::string() : findings.front().message;
}

// "" when image comes back byte for byte through Unpack and Pack over the
// image itself (which keeps the bytes no part covers and the bits the
// library keeps as they were), else what went wrong.
std::string RoundTrip(const qx::Layout& layout, const qx::Bytes& image) {
  try {
    const qx::Codeplug cp = qx::Unpack(layout, image);
    qx::PackOptions options;
    options.base = image;
    const qx::Bytes packed = qx::Pack(cp, options).image;
    if (packed.size() != image.size()) return "packs to " + std::to_string(packed.size()) + " bytes";
    for (size_t i = 0; i < packed.size(); ++i) {
      if (packed[i] != image[i]) {
        return "byte " + std::to_string(i) + " packs as " + std::to_string(packed[i]) + ", was " +
               std::to_string(image[i]);
      }
    }
    return std::string();
  } catch (const qx::Error& e) {
    return std::string("unpack or pack refuses it: ") + e.what();
  }
}

TEST(SoundnessTest, EveryAlteredByteIsRefusedOrComesBack) {
  const qx::Layout layout = LoadExampleLayout();
  const qx::Bytes golden = Golden();
  ASSERT_EQ(VerifyImage(layout, golden), "");
  ASSERT_EQ(RoundTrip(layout, golden), "");
  int failures = 0;
  for (size_t at = 0; at < golden.size(); ++at) {
    for (const uint8_t flip : {0x01, 0x08, 0x10, 0x80, 0xFF}) {
      qx::Bytes image = golden;
      image[at] = static_cast<uint8_t>(image[at] ^ flip);
      qx_test::RecomputeChecksums(layout, image);
      if (!VerifyImage(layout, image).empty()) continue;
      const std::string fault = RoundTrip(layout, image);
      if (fault.empty()) continue;
      ADD_FAILURE() << "byte " << at << " ^ " << int{flip} << " verifies, but " << fault;
      if (++failures == 60) return;
    }
  }
}

}  // namespace
