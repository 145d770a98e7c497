// Every example document in docs/ loads, packs with every packer that can
// write it, verifies as sound and unpacks to the same data: an example a
// reader copies must work as shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "qx/codec/codec.h"
#include "tests/support/recording_host.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// The ```json blocks of a Markdown file, in order.
std::vector<std::string> JsonBlocks(const std::string& markdown) {
  std::vector<std::string> blocks;
  const std::string open = "```json\n";
  // Each pass resumes after the closing fence of the previous block, so fences inside a block are
  // never taken as a new opening.
  for (size_t at = markdown.find(open); at != std::string::npos; at = markdown.find(open, at)) {
    at += open.size();
    const size_t end = markdown.find("```", at);
    // An unclosed block ends the scan; its text is not collected.
    if (end == std::string::npos) break;
    blocks.push_back(markdown.substr(at, end - at));
    at = end + 3;
  }
  return blocks;
}

TEST(DocExamplesTest, EveryExamplePacksVerifiesAndUnpacks) {
  qx_test::RecordingHost host;
  std::vector<std::string> layouts;
  std::vector<std::string> data;
  for (const char* doc : {"layout-format.md", "data-format.md"}) {
    for (const std::string& block : JsonBlocks(ReadFile(fs::path(QX_SOURCE_DIR) / "docs" / doc))) {
      const nlohmann::json parsed = nlohmann::json::parse(block);
      (parsed.contains("qx_layout") ? layouts : data).push_back(block);
    }
  }
  ASSERT_EQ(layouts.size(), 1u) << "the data examples name one layout example";
  ASSERT_FALSE(data.empty());

  // As a reader would: the files side by side, each data document naming
  // its layout.
  const fs::path dir =
      fs::temp_directory_path() / ("qx-doc-examples-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (size_t i = 0; i < data.size(); ++i) {
    SCOPED_TRACE("data example " + std::to_string(i));
    const std::string layoutName = nlohmann::json::parse(data[i]).value("layout", "");
    ASSERT_FALSE(layoutName.empty());
    // The layout is written under the very name the data example gives in "layout", so a wrong
    // reference shows up as a failed load.
    WriteFile(dir / layoutName, layouts[0]);
    WriteFile(dir / ("data-" + std::to_string(i) + ".json"), data[i]);
    try {
      const qx::Layout layout = qx::Layout::FromDocument(ReadFile(dir / layoutName), layoutName);
      const qx::Codeplug codeplug = qx::Codeplug::FromDocument(
          layout, ReadFile(dir / ("data-" + std::to_string(i) + ".json")), "data.json");
      for (const qx::Packer packer : {qx::Packer::Cp, qx::Packer::Exp}) {
        SCOPED_TRACE(packer == qx::Packer::Cp ? "cp packer" : "exp packer");
        // Only the exp packer's image is verified and unpacked in import mode; the cp image is
        // checked with import off.
        const bool import = packer == qx::Packer::Exp;
        qx::PackOptions options;
        options.packer = packer;
        const qx::Bytes image = qx::Pack(codeplug, options).image;
        for (const qx::Finding& finding : qx::Verify(layout, image, import)) {
          ADD_FAILURE() << finding.block << ": " << finding.message;
        }
        qx::UnpackOptions unpack;
        unpack.import = import;
        EXPECT_EQ(qx::Unpack(layout, image, unpack).ToDocument(), codeplug.ToDocument());
      }
    } catch (const qx::Error& e) {
      // A thrown qx::Error fails the current example only; the loop goes on to the next one.
      ADD_FAILURE() << e.what();
    }
  }
  fs::remove_all(dir);
  // The recording host must have received no messages from any load, pack, verify or unpack.
  EXPECT_TRUE(host.messages.empty());
}

}  // namespace
