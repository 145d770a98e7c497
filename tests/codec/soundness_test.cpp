// An image is sound only when every part of it agrees: hostile images whose
// every checksum is recomputed are refused by Verify and by Unpack naming the
// block and what disagrees, and every image Verify passes comes back byte for
// byte through Unpack and Pack.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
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
std::string VerifyImage(const qx::Layout& layout, const qx::Bytes& image, bool import = false) {
  const std::vector<qx::Finding> findings = qx::Verify(layout, image, import);
  return findings.empty() ? std::string() : findings.front().message;
}

// "" when image comes back byte for byte through Unpack and Pack over the
// image itself (which keeps the bytes no part covers and the bits the
// library keeps as they were), else what went wrong.
std::string RoundTrip(const qx::Layout& layout, const qx::Bytes& image, bool import = false) {
  try {
    qx::UnpackOptions unpack;
    unpack.import = import;
    const qx::Codeplug cp = qx::Unpack(layout, image, unpack);
    qx::PackOptions options;
    options.packer = import ? qx::Packer::Exp : qx::Packer::Cp;
    options.base = image;
    const qx::Bytes packed = qx::Pack(cp, options).image;
    if (packed.size() != image.size())
      return "packs to " + std::to_string(packed.size()) + " bytes";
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

// The error Unpack (verify on) throws for image, "" when it unpacks.
std::string UnpackError(const qx::Layout& layout, const qx::Bytes& image) {
  try {
    qx::Unpack(layout, image);
    return std::string();
  } catch (const qx::Error& e) {
    return e.what();
  }
}

// One change to the golden image: bytes set at offsets, then every checksum
// recomputed unless a change is to a checksum itself.
struct Lie {
  const char* name;
  std::vector<std::pair<size_t, uint8_t>> bytes;
  const char* refusal;  // null: the control, sound
  bool recompute = true;
};

TEST(SoundnessTest, StructuralLiesAreRefusedNamingTheBlock) {
  const qx::Layout layout = LoadExampleLayout();
  const Lie lies[] = {
      {"the golden image", {}, nullptr},
      {"an entry size other than the layout's",
       {{0x33, 0x0b}},
       "Block Channels. Entry size 11 in image does not match 12 in layout"},
      {"an item size other than the layout's",
       {{0x70, 0x04}},
       "Block Zones. Item size 4 in image does not match 5 in layout"},
      {"a list size other than the layout's",
       {{0x7b, 0x03}},
       "Block ScanLists. List size 3 in image does not match 4 in layout"},
      {"items per list other than the layout's",
       {{0x7f, 0x03}},
       "Block ScanLists. Items per list 3 in image does not match 4 in layout"},
      {"a block reaching into the next",
       {{0x34, 0x04}},
       "Block Channels ( absolute blkID 3 ) at offset 50 reaches into Block Contacts ( absolute "
       "blkID 5 ) at offset 92"},
      {"a block reaching into the type control block",
       {{0xc2, 0x02}},
       "Block Emergency ( absolute blkID 20 ) at offset 192 reaches into The type control block "
       "at offset 199"},
      {"a vector for a block id the type control block drops",
       {{0xcb, 0x00}},
       "Unable to unpack. (Vector block and Type Control Block not in sync: 6 block ids are "
       "present, 7 vectors are not null)"},
      {"a type control size that drops the last control byte",
       {{0xc8, 0x05}},
       "Unable to unpack. (Vector block and Type Control Block not in sync: 6 block ids are "
       "present, 7 vectors are not null)"},
      {"a list checksum that does not match",
       {{0x74, 0x00}},
       "Checksum failed for list 1 in 2 dim block Zones",
       false},
      {"a reserved bit of the configuration record",
       {{0x21, 0x01}},
       "Image is corrupted. Reserved bits of the configuration information 0601 are set"},
      {"a reserved bit of a description byte",
       {{0x32, 0x48}},
       "Block Channels. Reserved bits of the entry description 0x48 are set"},
      {"a padding bit after a 28-bit entry",
       {{0x63, 0x61}},
       "Block Contacts. Padding bits after an entry are set at offset 99"},
      {"a padding bit after a list",
       {{0x73, 0x87}},
       "Block Zones. Padding bits after an entry are set at offset 115"},
  };
  for (const Lie& lie : lies) {
    SCOPED_TRACE(lie.name);
    qx::Bytes image = Golden();
    for (const auto& change : lie.bytes) image[change.first] = change.second;
    if (lie.recompute) {
      qx_test::RecomputeChecksums(layout, image);
    } else {
      // Only the read-write region's checksum, which covers the change.
      const qx::ImageWalk walk = qx_test::WalkImageOver(layout, image);
      image[walk.rwChecksumByte.offset] = walk.rwChecksumByte.expected;
    }
    const std::string expected = lie.refusal == nullptr ? "" : lie.refusal;
    EXPECT_EQ(VerifyImage(layout, image), expected);
    EXPECT_EQ(UnpackError(layout, image), expected);
  }
}

TEST(SoundnessTest, AnImageLongerThanTheCodeplugIsRefusedAndNeverPacked) {
  const qx::Layout layout = LoadExampleLayout();
  qx::Bytes image = Golden();
  image.resize(2048);  // the layout's max_size: bytes no part covers
  EXPECT_EQ(VerifyImage(layout, image), "");
  image.push_back(0);
  const std::string refusal =
      "Image of 2049 bytes is larger than the codeplug's maximum size of 2048 bytes";
  EXPECT_EQ(VerifyImage(layout, image), refusal);
  EXPECT_EQ(UnpackError(layout, image), refusal);

  qx::PackOptions options;
  options.base = image;
  const qx::Codeplug cp = qx::Unpack(layout, Golden());
  try {
    qx::Pack(cp, options);
    FAIL() << "packed over a base longer than the codeplug";
  } catch (const qx::Error& e) {
    EXPECT_EQ(e.kind(), qx::ErrorKind::Usage);
    EXPECT_STREQ(e.what(), "the base image has 2049 bytes, more than the codeplug's 2048");
  }
}

// The bits of a 28-bit entry that no field covers stop at the entry's end:
// the data document of an unpack packs again, without a base, to the image.
TEST(SoundnessTest, UncoveredBitsOfABitEntryStopAtItsLastBit) {
  const qx::Layout layout = LoadExampleLayout();
  qx::Bytes image = Golden();
  image[0x63] = 0x70;  // bit 27 of the first contact, which no field covers
  qx_test::RecomputeChecksums(layout, image);
  ASSERT_EQ(VerifyImage(layout, image), "");
  const qx::Codeplug cp = qx::Unpack(layout, image);
  EXPECT_EQ(cp.uncovered(qx::SlotRef::Entry("Contacts", 0)), (qx::Bytes{0, 0, 0, 0x10}));
  const qx::Codeplug again = qx::Codeplug::FromDocument(layout, cp.ToDocument(), "unpacked.json");
  EXPECT_EQ(qx::Pack(again).image, image);
}

// A message the library asks for by number is never answered with a field's
// name, though a field's key is that number.
TEST(SoundnessTest, AnUnreadableTypeControlBlockIsNamedNotAFieldName) {
  std::string text = ReadExampleFile(qx_test::kExampleLayoutFile);
  const std::string key = "\"key\": 1001";
  ASSERT_NE(text.find(key), std::string::npos);
  text.replace(text.find(key), key.size(), "\"key\": 28554");
  const qx::Layout layout = LoadExampleLayout(text);
  qx::Bytes image = Golden();
  image[0xcc] ^= 0x01;  // the type control block's checksum
  const qx::ImageWalk walk = qx_test::WalkImageOver(layout, image);
  image[walk.rwChecksumByte.offset] = walk.rwChecksumByte.expected;
  const std::string refusal =
      "the type control block's checksum at 0xcc is 0x4e, but the bytes it covers give 0x4f";
  EXPECT_EQ(VerifyImage(layout, image), refusal);
  EXPECT_EQ(UnpackError(layout, image), refusal);
}

TEST(SoundnessTest, AConfigurationTheLayoutDisagreesWithIsNamed) {
  std::string text = ReadExampleFile(qx_test::kExampleLayoutFile);
  const std::string variable = "\"variable_vector_block\": true";
  ASSERT_NE(text.find(variable), std::string::npos);
  text.replace(text.find(variable), variable.size(), "\"variable_vector_block\": false");
  const std::string refusal =
      "the image's configuration record 0x6 gives a variable vector block, the layout a fixed one";
  EXPECT_EQ(VerifyImage(LoadExampleLayout(text), Golden()), refusal);
}

// The golden image, and the example packed without a read-only region and
// read as an import image.
TEST(SoundnessTest, EveryAlteredByteIsRefusedOrComesBack) {
  const qx::Layout layout = LoadExampleLayout();
  qx::PackOptions exp;
  exp.packer = qx::Packer::Exp;
  for (const bool import : {false, true}) {
    SCOPED_TRACE(import ? "import image" : "golden image");
    const qx::Bytes original = import ? qx::Pack(qx_test::LoadExample(), exp).image : Golden();
    ASSERT_EQ(VerifyImage(layout, original, import), "");
    ASSERT_EQ(RoundTrip(layout, original, import), "");
    int failures = 0;
    for (size_t at = 0; at < original.size(); ++at) {
      for (const uint8_t flip : {0x01, 0x08, 0x10, 0x80, 0xFF}) {
        qx::Bytes image = original;
        image[at] = static_cast<uint8_t>(image[at] ^ flip);
        qx_test::RecomputeChecksums(layout, image, import);
        if (!VerifyImage(layout, image, import).empty()) continue;
        const std::string fault = RoundTrip(layout, image, import);
        if (fault.empty()) continue;
        ADD_FAILURE() << "byte " << at << " ^ " << int{flip} << " verifies, but " << fault;
        if (++failures == 60) return;
      }
    }
  }
}

}  // namespace
