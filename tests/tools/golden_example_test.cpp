// The bundled example against its golden image: packing the data file gives
// the checked-in image byte for byte, and unpacking that image gives the
// data file back as it stands, so a change in how either way works shows.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/example_codeplug.h"
#include "tools/qx/documents.h"
#include "tools/qx/image_codec.h"

namespace {

TEST(GoldenExampleTest, PacksToTheGoldenImageAndUnpacksToTheDataFile) {
  const std::string data = qx_test::ReadExampleFile(qx_test::kExampleDataFile);
  const std::string golden = qx_test::ReadExampleFile("handheld.bin");
  ASSERT_EQ(qx_tool::DataDocumentLayout(data, qx_test::kExampleDataFile),
            qx_test::kExampleLayoutFile);

  EXPECT_EQ(qx_tool::PackImage(qx_test::LoadExample(), qx_tool::PackOptions(), nullptr), golden);

  qx_tool::Codeplug unpacked = qx_test::LoadExampleLayout();
  qx_tool::UnpackImage(golden, unpacked, qx_tool::UnpackOptions());
  EXPECT_EQ(qx_tool::WriteDataDocument(unpacked, qx_test::kExampleLayoutFile), data);
  EXPECT_EQ(qx_tool::VerifyImage(golden, unpacked), "");
}

}  // namespace
