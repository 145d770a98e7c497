#include "tools/qx/codeplug_diff.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "qx/blocks/pk_one_dim_block.h"
#include "tests/support/recording_host.h"

namespace {

using Lines = std::vector<std::string>;

nlohmann::json Example() {
  std::ifstream in(QX_SOURCE_DIR "/examples/handheld.json");
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

// The example's read-write block called name.
nlohmann::json& Block(nlohmann::json& doc, const std::string& name) {
  for (auto& block : doc["read_write_region"]["blocks"]) {
    if (block["name"] == name) return block;
  }
  throw std::runtime_error("no block " + name);
}

qx_tool::Codeplug Load(const nlohmann::json& doc) { return qx_tool::LoadCodeplug(doc.dump()); }

// The example against itself with one edit applied to the second copy.
Lines DiffAfter(const std::function<void(nlohmann::json&)>& edit) {
  qx_test::RecordingHost host;
  nlohmann::json b = Example();
  edit(b);
  return qx_tool::DiffCodeplugs(Load(Example()), Load(b));
}

TEST(CodeplugDiffTest, EqualDatabasesHaveNoDifference) {
  EXPECT_EQ(DiffAfter([](nlohmann::json&) {}), Lines());
}

TEST(CodeplugDiffTest, NamesEachChangedFieldWithOldAndNewValue) {
  EXPECT_EQ(
      DiffAfter([](nlohmann::json& d) {
        Block(d, "Channels")["entries"][1]["alias"] = "PMR2";
        Block(d, "Zones")["lists"][0][2]["channel"] = 4;
        Block(d, "RadioSettings")["entries"][0]["volume"] = 5;
      }),
      (Lines{"RadioSettings entry 1 volume: 9 -> 5", "Channels entry 2 alias: \"PMR1\" -> \"PMR2\"",
             "Zones list 1 item 3 channel: 3 -> 4"}));
}

TEST(CodeplugDiffTest, NamesWhatOnlyOneSideHas) {
  EXPECT_EQ(DiffAfter([](nlohmann::json& d) {
              Block(d, "Channels")["entries"].erase(2);
              Block(d, "Zones")["lists"][1].push_back({{"channel", 7}});
              Block(d, "ScanLists")["lists"].push_back({{{"member", 1}}});
              auto& blocks = d["read_write_region"]["blocks"];
              for (size_t i = 0; i < blocks.size(); ++i) {
                if (blocks[i]["name"] == "Emergency") blocks.erase(i);
              }
            }),
            (Lines{"Channels entry 3: only in A", "Zones list 2 item 1: only in B",
                   "ScanLists list 3: only in B", "Emergency: only in A"}));
}

TEST(CodeplugDiffTest, ComparesUncoveredBitsIgnoringTrailingZeros) {
  qx_test::RecordingHost host;
  const qx_tool::Codeplug a = Load(Example());
  const qx_tool::Codeplug b = Load(Example());
  auto entries = [](const qx_tool::Codeplug& cp) {
    CqxPkStdBlock* block = nullptr;
    cp.map.Lookup(3, block);  // Channels
    const auto* list = static_cast<CqxPkOneDimBlock*>(block)->GetPackEntryList();
    return std::vector<CqxPkEntry*>(list->begin(), list->end());
  };
  entries(a)[0]->SetUncoveredBits(qx::ByteArray({0x00, 0x00}));
  EXPECT_EQ(qx_tool::DiffCodeplugs(a, b), Lines());
  entries(b)[1]->SetUncoveredBits(qx::ByteArray({0x00, 0x80}));
  EXPECT_EQ(qx_tool::DiffCodeplugs(a, b), Lines{"Channels entry 2 uncovered bits: none -> 00 80"});
}

TEST(CodeplugDiffTest, MakesNamesAndTextsPrintable) {
  EXPECT_EQ(
      DiffAfter([](nlohmann::json& d) { Block(d, "Channels")["entries"][0]["alias"] = "A\x1b"; }),
      Lines{"Channels entry 1 alias: \"CALL\" -> \"A\\x1b\""});
}

}  // namespace
