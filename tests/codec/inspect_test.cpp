// The map of an image: every part of a sound image, where a damaged one
// stops making sense, and never a read outside the image.
#include "qx/codec/inspect.h"

#include <gtest/gtest.h>

#include <string>

#include "qx/codec/codec.h"
#include "tests/support/example_codeplug.h"

namespace {

class InspectTest : public ::testing::Test {
 protected:
  void SetUp() override { image_ = qx::Pack(qx_test::LoadExample()).image; }

  // The labels of the parts, one a line.
  static std::string Labels(const qx::ImageMap& map) {
    std::string labels;
    for (const auto& part : map.parts) labels += part.label + "\n";
    return labels;
  }

  qx::Layout layout_ = qx_test::LoadExampleLayout();
  qx::Bytes image_;
};

TEST_F(InspectTest, FindsEveryPartOfASoundImage) {
  const qx::ImageMap map = qx::Inspect(layout_, image_);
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
  // Parts ascend and do not overlap; blocks are named, checksums checked.
  int checksums = 0;
  for (size_t i = 0; i < map.parts.size(); ++i) {
    const qx::ImagePart& part = map.parts[i];
    if (i > 0) {
      EXPECT_LE(map.parts[i - 1].offset + map.parts[i - 1].length, part.offset);
    }
    if (part.kind == qx::PartKind::Block) {
      EXPECT_NE(layout_.findBlock(part.block), nullptr) << part.label;
    }
    if (part.kind == qx::PartKind::Checksum) {
      EXPECT_EQ(part.checksumOk, 1) << part.label;
      ++checksums;
    }
  }
  EXPECT_EQ(checksums, 4);  // read-only, type control block, vector block, read-write
}

TEST_F(InspectTest, SaysWhereADamagedImageStopsMakingSense) {
  qx::Bytes bad = image_;
  bad[0x25] = 0xff;  // the type control block's address now lies past the end
  qx::ImageMap map = qx::Inspect(layout_, bad);
  EXPECT_NE(map.stopped.find("type control block address 0x10ff lies outside the image"),
            std::string::npos)
      << map.stopped;
  bad = image_;
  bad[0x1f] ^= 1;  // read-only checksum
  map = qx::Inspect(layout_, bad);
  EXPECT_NE(map.stopped.find("no read-only region"), std::string::npos) << map.stopped;
}

// Every cut of the image maps and dumps: the walk checks each read.
TEST_F(InspectTest, EveryPrefixOfTheImageDumps) {
  for (size_t n = 0; n <= image_.size(); ++n) {
    const qx::ByteView cut(image_.data(), n);
    const qx::ImageMap map = qx::Inspect(layout_, cut);
    qx::HexDump(cut, &map);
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
TEST_F(InspectTest, EveryAlteredByteStillMaps) {
  for (size_t i = 0; i < image_.size(); ++i) {
    for (const uint8_t value : {0x00, 0x01, 0x7f, 0xff}) {
      qx::Bytes bad = image_;
      bad[i] = value;
      const qx::ImageMap map = qx::Inspect(layout_, bad);
      for (const auto& part : map.parts) {
        ASSERT_LE(part.offset + part.length, bad.size());
      }
    }
  }
}

TEST_F(InspectTest, HexLinesWithoutAMapAreThePlainDump) {
  EXPECT_EQ(qx::HexDump(std::string("AB\x00\x7f", 4)),
            "000000  41 42 00 7f" + std::string(36, ' ') + "  AB..\n");
}

}  // namespace
