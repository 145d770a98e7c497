// Field-level differences between two codeplugs, with values as the data
// document writes them.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "qx/codec/codec.h"
#include "tests/support/example_codeplug.h"

namespace {

using Lines = std::vector<std::string>;

// The bundled example's data document.
nlohmann::json Example() {
  // Parsed anew on each call, so an edit made to one copy never reaches another.
  return nlohmann::json::parse(qx_test::ReadExampleFile(qx_test::kExampleDataFile));
}

// The data of the example's block called name.
nlohmann::json& Block(nlohmann::json& doc, const std::string& name) {
  return doc.at("blocks").at(name);
}

// The edited JSON is dumped to text and loaded as a data file would be.
qx::Codeplug Load(const nlohmann::json& doc) { return qx_test::LoadExample(doc.dump()); }

Lines Printed(const qx::Codeplug& a, const qx::Codeplug& b) {
  Lines lines;
  for (const qx::Change& change : qx::Diff(a, b)) lines.push_back(change.ToString());
  return lines;
}

// The example against itself with one edit applied to the second copy.
Lines DiffAfter(const std::function<void(nlohmann::json&)>& edit) {
  nlohmann::json b = Example();
  edit(b);
  // The unedited example is side A and the edited one side B, which is what "only in A" and "only
  // in B" refer to.
  return Printed(Load(Example()), Load(b));
}

TEST(DiffTest, EqualDatabasesHaveNoDifference) {
  EXPECT_EQ(DiffAfter([](nlohmann::json&) {}), Lines());
}

TEST(DiffTest, NamesEachChangedFieldWithValuesAsTheDataFileWritesThem) {
  // Indices in the JSON count from 0, but the lines count entries, lists and items from 1; texts
  // print quoted and numbers bare. The lines follow Diff's order, not the order of the edits.
  EXPECT_EQ(DiffAfter([](nlohmann::json& d) {
              Block(d, "Channels")["entries"][1]["alias"] = "PMR2";
              Block(d, "Zones")["lists"][0][2]["channel"] = 4;
              Block(d, "RadioSettings")["entries"][0]["volume"] = 5;
              Block(d, "RadioSettings")["entries"][0]["power"] = "Low";
            }),
            (Lines{"RadioSettings entry 1 volume: 9 -> 5",
                   "RadioSettings entry 1 power: \"High\" -> \"Low\"",
                   "Channels entry 2 alias: \"PMR1\" -> \"PMR2\"",
                   "Zones list 1 item 3 channel: 3 -> 4"}));
}

TEST(DiffTest, NamesWhatOnlyOneSideHas) {
  const std::vector<qx::Change> changes = [] {
    nlohmann::json b = Example();
    // Dropping the third channel leaves it only in A. The new item is item 1 of list 2 and the new
    // scan list is list 3, so in the example Zones list 2 is empty and ScanLists has two lists;
    // Emergency is removed whole.
    Block(b, "Channels")["entries"].erase(2);
    Block(b, "Zones")["lists"][1].push_back({{"channel", 7}});
    Block(b, "ScanLists")["lists"].push_back({{{"member", 1}}});
    b["blocks"].erase("Emergency");
    return qx::Diff(Load(Example()), Load(b));
  }();
  Lines lines;
  for (const qx::Change& change : changes) lines.push_back(change.ToString());
  EXPECT_EQ(lines, (Lines{"Channels entry 3: only in A", "Zones list 2 item 1: only in B",
                          "ScanLists list 3: only in B", "Emergency: only in A"}));
  ASSERT_EQ(changes.size(), 4u);
  // entry counts from 1, as the printed line does.
  EXPECT_EQ(changes[0].what, qx::Change::What::Slot);
  EXPECT_EQ(changes[0].entry, 3);
  EXPECT_TRUE(changes[0].onlyInA);
  EXPECT_EQ(changes[2].what, qx::Change::What::List);
  EXPECT_EQ(changes[3].what, qx::Change::What::Block);
}

// Values compare as values: a character code and a text of the same code
// differ even where they would print alike, and texts beyond printable
// ASCII print as their codes.
TEST(DiffTest, ComparesValuesAsValues) {
  EXPECT_NE(qx::Value::Char(1), qx::Value::Text("\x01"));
  EXPECT_EQ(DiffAfter([](nlohmann::json& d) {
              // Code 200 lies beyond printable ASCII, so the new alias prints as its codes.
              Block(d, "Channels")["entries"][0]["alias"] = {200, 65};
            }),
            Lines{"Channels entry 1 alias: \"CALL\" -> [200, 65]"});
}

TEST(DiffTest, ComparesUncoveredBits) {
  const qx::Codeplug a = Load(Example());
  qx::Codeplug b = Load(Example());
  // The first bit of a one-dimensional block's slot that no field covers.
  const qx::BlockInfo* block = nullptr;
  uint32_t free = 0;
  // Two-dimensional blocks and blocks without data are skipped. For each other block, free counts
  // up from bit 0 until a bit lies in no field's range [bitOffset, bitOffset + bits); if free
  // reaches slotBits, every bit is covered and the next block is tried.
  for (const qx::BlockInfo& candidate : a.layout().blocks()) {
    if (candidate.twoDim || !a.hasData(candidate.name)) continue;
    for (free = 0; free < candidate.slotBits; ++free) {
      bool covered = false;
      for (const qx::FieldInfo& field : candidate.fields) {
        covered = covered || (free >= field.bitOffset && free < field.bitOffset + field.bits);
      }
      if (!covered) break;
    }
    if (free < candidate.slotBits) {
      block = &candidate;
      break;
    }
  }
  ASSERT_NE(block, nullptr);
  // Bits count from the first byte's top bit: a slot of 20 bits takes 3 bytes, and free = 3 sets
  // 0x10 in byte 0.
  qx::Bytes bits((block->slotBits + 7) / 8, 0);
  bits[free / 8] = static_cast<uint8_t>(0x80 >> (free % 8));
  b.setUncovered(qx::SlotRef::Entry(block->name, 0), bits);
  const std::vector<qx::Change> changes = qx::Diff(a, b);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].what, qx::Change::What::Uncovered);
  EXPECT_EQ(changes[0].entry, 1);
  // Only the prefix is pinned; the hex after the arrow is left free.
  EXPECT_EQ(changes[0].ToString().rfind(block->name + " entry 1 uncovered bits: none -> ", 0), 0u)
      << changes[0].ToString();
  // Setting zeros keeps none: equal again.
  b.setUncovered(qx::SlotRef::Entry(block->name, 0), qx::Bytes(bits.size(), 0));
  EXPECT_TRUE(qx::Diff(a, b).empty());
}

TEST(DiffTest, RefusesLayoutsThatDiffer) {
  nlohmann::json layout =
      nlohmann::json::parse(qx_test::ReadExampleFile(qx_test::kExampleLayoutFile));
  layout.erase("read_only_region");
  // Without its read-only region the layout differs from the example's, and Diff refuses to
  // compare across it.
  const qx::Codeplug other(qx::Layout::FromDocument(layout.dump(), "l.json"));
  EXPECT_THROW(qx::Diff(Load(Example()), other), qx::Error);
}

}  // namespace
