// The bundled example against its golden image: packing the data file gives
// the checked-in image byte for byte, and unpacking that image gives the
// data file back as it stands, so a change in how either way works shows.
#include <gtest/gtest.h>

#include <string>

#include "qx/codec/codec.h"
#include "tests/support/example_codeplug.h"

namespace {

TEST(GoldenExampleTest, PacksToTheGoldenImageAndUnpacksToTheDataFile) {
  const std::string data = qx_test::ReadExampleFile(qx_test::kExampleDataFile);
  const std::string text = qx_test::ReadExampleFile("handheld.bin");
  const qx::Bytes golden(text.begin(), text.end());
  ASSERT_EQ(qx::Codeplug::DocumentLayoutRef(data, qx_test::kExampleDataFile),
            qx_test::kExampleLayoutFile);

  EXPECT_EQ(qx::Pack(qx_test::LoadExample()).image, golden);

  const qx::Layout layout = qx_test::LoadExampleLayout();
  const qx::Codeplug unpacked = qx::Unpack(layout, golden);
  EXPECT_EQ(unpacked.ToDocument(qx_test::kExampleLayoutFile), data);
  EXPECT_TRUE(qx::Verify(layout, golden).empty());
}

}  // namespace
