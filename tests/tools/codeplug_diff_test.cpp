/*
 * Tests qx_tool::DiffCodeplugs by loading the bundled example on one side and the same document
 * after an edit on the other, then checking the exact lines returned. Each helper call parses the
 * example afresh, so side A is always unedited. The expected lines show the output format: block
 * name, one-based entry, list and item numbers, field name with old and new value, whole parts
 * reported as "only in A" or "only in B", and uncovered bits. The expected order follows the
 * codeplug's blocks, not the order the edits were made in.
 */
#include "tools/qx/codeplug_diff.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "qx/blocks/pk_one_dim_block.h"
#include "tests/support/example_codeplug.h"
#include "tests/support/recording_host.h"

namespace {

using Lines = std::vector<std::string>;

// The bundled example's data document.
nlohmann::json Example() {
  return nlohmann::json::parse(qx_test::ReadExampleFile(qx_test::kExampleDataFile));
}

// The data of the example's block called name.
nlohmann::json& Block(nlohmann::json& doc, const std::string& name) {
  return doc.at("blocks").at(name);
}

qx_tool::Codeplug Load(const nlohmann::json& doc) { return qx_test::LoadExample(doc.dump()); }

// The example against itself with one edit applied to the second copy.
Lines DiffAfter(const std::function<void(nlohmann::json&)>& edit) {
  // Installed for the whole diff, so messages raised while loading either side reach this recorder
  // and not the previous host.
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
        // JSON indexes count from 0 and the output from 1: entries[1] is reported as "entry 2",
        // lists[0][2] as "list 1 item 3".
        Block(d, "Channels")["entries"][1]["alias"] = "PMR2";
        Block(d, "Zones")["lists"][0][2]["channel"] = 4;
        Block(d, "RadioSettings")["entries"][0]["volume"] = 5;
      }),
      (Lines{"RadioSettings entry 1 volume: 9 -> 5", "Channels entry 2 alias: \"PMR1\" -> \"PMR2\"",
             "Zones list 1 item 3 channel: 3 -> 4"}));
}

TEST(CodeplugDiffTest, NamesWhatOnlyOneSideHas) {
  EXPECT_EQ(DiffAfter([](nlohmann::json& d) {
              // Removing entries[2] leaves A with a third entry that B lacks, hence "entry 3: only
              // in A"; the pushed list item and list exist only in B.
              Block(d, "Channels")["entries"].erase(2);
              Block(d, "Zones")["lists"][1].push_back({{"channel", 7}});
              Block(d, "ScanLists")["lists"].push_back({{{"member", 1}}});
              d["blocks"].erase("Emergency");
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
    // Lookup fills block with the packed block of that id; the cast relies on Channels being
    // one-dimensional.
    cp.map.Lookup(3, block);  // Channels
    const auto* list = static_cast<CqxPkOneDimBlock*>(block)->GetPackEntryList();
    return std::vector<CqxPkEntry*>(list->begin(), list->end());
  };
  // All-zero uncovered bits on A against none on B give no difference, because trailing zero bytes
  // are ignored.
  entries(a)[0]->SetUncoveredBits(qx::ByteArray({0x00, 0x00}));
  EXPECT_EQ(qx_tool::DiffCodeplugs(a, b), Lines());
  // 00 80 holds a non-zero byte, so B's second entry is reported, with A's side shown as none.
  entries(b)[1]->SetUncoveredBits(qx::ByteArray({0x00, 0x80}));
  EXPECT_EQ(qx_tool::DiffCodeplugs(a, b), Lines{"Channels entry 2 uncovered bits: none -> 00 80"});
}

TEST(CodeplugDiffTest, MakesNamesAndTextsPrintable) {
  // The escape character 0x1b is printed as \x1b inside the quotes, so the line stays printable.
  EXPECT_EQ(
      DiffAfter([](nlohmann::json& d) { Block(d, "Channels")["entries"][0]["alias"] = "A\x1b"; }),
      Lines{"Channels entry 1 alias: \"CALL\" -> \"A\\x1b\""});
}

}  // namespace
