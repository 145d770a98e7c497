#include "tools/qx/image_map.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/example_codeplug.h"
#include "tests/support/recording_host.h"
#include "tools/qx/image_codec.h"

namespace {

class ImageMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cp_ = qx_test::LoadExample();
    image_ = qx_tool::PackImage(cp_, qx_tool::PackOptions(), nullptr);
  }

  // The labels of the parts, one a line.
  static std::string Labels(const qx_tool::ImageMap& map) {
    std::string labels;
    for (const auto& part : map.parts) labels += part.label + "\n";
    return labels;
  }

  qx_test::RecordingHost host_;
  qx_tool::Codeplug cp_;
  std::string image_;
};

TEST_F(ImageMapTest, FindsEveryPartOfASoundImage) {
  const qx_tool::ImageMap map = qx_tool::MapImage(image_, cp_);
  EXPECT_EQ(map.stopped, "");
  const std::string labels = Labels(map);
  for (const char* want :
       {"read-only region: size 32", "read-only checksum (matches)",
        "configuration record: 2-byte vectors, variable vector block", "block 1 Identity: 16 bytes",
        "block 3 Channels: 42 bytes at 0x1032", "block 12 ScanLists: 15 bytes",
        "block 20 Emergency: 7 bytes at 0x10c0",
        "type control block: 6 bytes, block ids present: 1 2 3 5 9 12 20",
        "vector block: 7 vectors, 7 not null", "read-write checksum (matches)"}) {
    EXPECT_NE(labels.find(want), std::string::npos) << want << " not in\n" << labels;
  }
  // Parts ascend and do not overlap.
  for (size_t i = 1; i < map.parts.size(); ++i) {
    EXPECT_LE(map.parts[i - 1].offset + map.parts[i - 1].length, map.parts[i].offset);
  }
}

TEST_F(ImageMapTest, SaysWhereADamagedImageStopsMakingSense) {
  std::string bad = image_;
  bad[0x25] = '\xff';  // the type control block's address now lies past the end
  qx_tool::ImageMap map = qx_tool::MapImage(bad, cp_);
  EXPECT_NE(map.stopped.find("type control block address 0x10ff lies outside the image"),
            std::string::npos)
      << map.stopped;
  bad = image_;
  bad[0x1f] ^= 1;  // read-only checksum
  map = qx_tool::MapImage(bad, cp_);
  EXPECT_NE(map.stopped.find("no read-only region"), std::string::npos) << map.stopped;
}

// Every cut of the image maps and dumps: the walk checks each read.
TEST_F(ImageMapTest, EveryPrefixOfTheImageDumps) {
  for (size_t n = 0; n <= image_.size(); ++n) {
    const std::string cut = image_.substr(0, n);
    const qx_tool::ImageMap map = qx_tool::MapImage(cut, cp_);
    std::ostringstream out;
    qx_tool::WriteHexDump(out, cut, &map);
    for (const auto& part : map.parts) {
      ASSERT_LE(part.offset + part.length, n);
    }
    if (n < image_.size()) {
      EXPECT_NE(map.stopped, "") << n;
    }
  }
}

// Every byte set to each of a few values in turn: the walk meets sizes,
// counts and addresses that point anywhere, and still stays in the image.
TEST_F(ImageMapTest, EveryAlteredByteStillMaps) {
  for (size_t i = 0; i < image_.size(); ++i) {
    for (const char value : {'\x00', '\x01', '\x7f', '\xff'}) {
      std::string bad = image_;
      bad[i] = value;
      const qx_tool::ImageMap map = qx_tool::MapImage(bad, cp_);
      for (const auto& part : map.parts) {
        ASSERT_LE(part.offset + part.length, bad.size());
      }
    }
  }
}

TEST_F(ImageMapTest, HexLinesWithoutAMapAreThePlainDump) {
  std::ostringstream out;
  qx_tool::WriteHexDump(out, std::string("AB\x00\x7f", 4), nullptr);
  EXPECT_EQ(out.str(), "000000  41 42 00 7f" + std::string(36, ' ') + "  AB..\n");
}

}  // namespace
