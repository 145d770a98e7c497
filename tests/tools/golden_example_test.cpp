// The bundled example against its golden image: packing the data file gives
// the checked-in image byte for byte, and unpacking that image gives the
// data file back as it stands, so a change in how either way works shows.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tools/qx/documents.h"
#include "tools/qx/image_codec.h"

namespace {

std::string ReadExampleFile(const std::string& name) {
  std::ifstream in(std::string(QX_SOURCE_DIR "/examples/") + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(in.good()) << name;
  return text.str();
}

TEST(GoldenExampleTest, PacksToTheGoldenImageAndUnpacksToTheDataFile) {
  const std::string layout = ReadExampleFile("handheld-layout.json");
  const std::string data = ReadExampleFile("handheld-data.json");
  const std::string golden = ReadExampleFile("handheld.bin");
  ASSERT_EQ(qx_tool::DataDocumentLayout(data, "handheld-data.json"), "handheld-layout.json");

  qx_tool::Codeplug packed = qx_tool::LoadLayoutDocument(layout, "handheld-layout.json");
  qx_tool::LoadDataDocument(data, "handheld-data.json", packed);
  EXPECT_EQ(qx_tool::PackImage(packed, qx_tool::PackOptions(), nullptr), golden);

  qx_tool::Codeplug unpacked = qx_tool::LoadLayoutDocument(layout, "handheld-layout.json");
  qx_tool::UnpackImage(golden, unpacked, qx_tool::UnpackOptions());
  EXPECT_EQ(qx_tool::WriteDataDocument(unpacked, "handheld-layout.json"), data);
  EXPECT_EQ(qx_tool::VerifyImage(golden, unpacked), "");
}

}  // namespace
