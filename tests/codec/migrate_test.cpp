// Moving a codeplug to another layout version: what is carried, dropped,
// cut and new, and the report's lines.
#include "qx/codec/migrate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "qx/codec/codec.h"
#include "tests/support/example_codeplug.h"

namespace {

using Lines = std::vector<std::string>;
using nlohmann::json;

// Each call reads and parses the second layout version afresh, so the round trip at the end of the
// first test unpacks over a layout built the same way as the one migrated to.
qx::Layout V2() {
  return qx::Layout::FromDocument(qx_test::ReadExampleFile("handheld-layout-v2.json"), "v2");
}

// Gives each note's printed line in the order Migrate made them; with withCarried false, the
// per-block "carried" summaries are left out, so a case lists only the notes its change brings
// about.
Lines Printed(const qx::MigrateResult& result, bool withCarried = true) {
  Lines lines;
  for (const qx::MigrateNote& note : result.notes) {
    if (withCarried || note.what != qx::MigrateNote::What::BlockCarried) {
      lines.push_back(note.ToString());
    }
  }
  return lines;
}

// Returns a reference into the layout document, so a case's edits change the text later given to
// FromDocument. A name that matches no field throws, so a misnamed case fails loudly instead of
// quietly editing nothing.
json& FieldOf(json& layout, const std::string& block, const std::string& field) {
  for (json& b : layout["read_write_region"]["blocks"]) {
    if (b["name"] != block) continue;
    for (json& f : b["fields"]) {
      if (f["name"] == field) return f;
    }
  }
  throw std::runtime_error("no field " + block + "." + field);
}

// Like FieldOf, a reference into the document's block list, and a throw when no block has the
// name.
json& BlockOf(json& layout, const std::string& block) {
  for (json& b : layout["read_write_region"]["blocks"]) {
    if (b["name"] == block) return b;
  }
  throw std::runtime_error("no block " + block);
}

// The notes come out block by block in layout order, with a block's renames and defaults right
// after its summary. Dropping Emergency and the data it held is what makes the result lossy.
TEST(MigrateTest, ExampleToTheNextVersion) {
  const qx::Codeplug from = qx_test::LoadExample();
  const qx::MigrateResult result = qx::Migrate(from, V2());
  EXPECT_EQ(
      Printed(result),
      (Lines{"carried: Identity (1 entry, 2 values)", "carried: RadioSettings (1 entry, 4 values)",
             "carried: Channels (3 entries, 9 values)", "renamed: Channels.name (was alias)",
             "defaulted: Channels.tx_power (new field)", "carried: Contacts (3 entries, 9 values)",
             "carried: Zones (3 lists, 4 items, 4 values)",
             "carried: ScanLists (2 lists, 8 items, 8 values)",
             "dropped: block Emergency (not in the new layout; it held 1 entry)",
             "new block: ScanSettings"}));
  EXPECT_TRUE(result.lossy());
  const qx::Codeplug& to = result.codeplug;
  // SlotRef indices count from zero while the notes count from one: Entry("Channels", 1) is the
  // note's "entry 2". Its text reaches the new field "name" through the rename from alias.
  EXPECT_EQ(to.getText(qx::SlotRef::Entry("Channels", 1), "name"), "PMR1");
  EXPECT_EQ(to.getNumber(qx::SlotRef::Entry("Channels", 2), "tx_freq"), 43950000u);
  // tx_power has no counterpart in the old layout, so it holds the default, 0.
  EXPECT_EQ(to.getNumber(qx::SlotRef::Entry("Channels", 2), "tx_power"), 0u);
  EXPECT_EQ(to.getNumber(qx::SlotRef::Entry("Contacts", 2), "call_type"), 3u);  // widened
  EXPECT_EQ(to.getNumber(qx::SlotRef::Entry("Contacts", 0), "ring"), 1u);       // moved
  EXPECT_EQ(to.getNumber(qx::SlotRef::Item("Zones", 2, 0), "channel"), 2u);
  // The second list of Zones held no items; the migration keeps it as an empty list rather than
  // dropping it.
  EXPECT_EQ(to.itemCount("Zones", 1), 0u);  // an empty list stays
  EXPECT_FALSE(to.hasData("ScanSettings"));
  // The result packs, and reads back equal over the new layout.
  const qx::Bytes image = qx::Pack(to).image;
  EXPECT_TRUE(qx::Diff(qx::Unpack(V2(), image), to).empty());
}

// Uncovered bits set here must be carried to the same layout. With the carried summaries left out,
// no note at all is expected.
TEST(MigrateTest, ToTheSameLayoutIsTheIdentity) {
  qx::Codeplug from = qx_test::LoadExample();
  // Bit 27 of a contact is covered by no field.
  from.setUncovered(qx::SlotRef::Entry("Contacts", 0), qx::Bytes{0, 0, 0, 0x10});
  const qx::MigrateResult result = qx::Migrate(from, from.layout());
  EXPECT_EQ(Printed(result, false), Lines());
  EXPECT_FALSE(result.lossy());
  // Migrating to the same layout must also give a byte-for-byte equal packed image, not just equal
  // values.
  EXPECT_EQ(qx::Pack(result.codeplug).image, qx::Pack(from).image);
  EXPECT_TRUE(qx::Diff(from, result.codeplug).empty());
}

TEST(MigrateTest, UncoveredBitsAFieldNowCoversAreDropped) {
  qx::Codeplug from = qx_test::LoadExample();
  // The same bits on the second contact, but under V2. The note names it "entry 2", one-based, for
  // SlotRef index 1.
  from.setUncovered(qx::SlotRef::Entry("Contacts", 1), qx::Bytes{0, 0, 0, 0x10});
  const qx::MigrateResult result = qx::Migrate(from, V2());
  const Lines lines = Printed(result, false);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "dropped: Contacts entry 2 uncovered bits: 00 00 00 10 (a field of the new "
                      "layout covers them, or they lie past its slot)"),
            lines.end());
}

// One change to the example's layout (and, where it matters, its data):
// the notes other than the blocks' summaries, and whether data is lost.
struct Case {
  // The name is only for SCOPED_TRACE.
  const char* name;
  std::function<void(json& layout)> editLayout;
  // May be null, and is then skipped; only the case that needs a field to hold just defaults edits
  // the data.
  std::function<void(json& data)> editData;
  Lines notes;
  bool lossy;
  // A value of the result to check: block, entry, field, expected printed value.
  const char* block = nullptr;
  size_t entry = 0;
  const char* field = nullptr;
  const char* value = nullptr;
};

TEST(MigrateTest, FieldAndBlockChanges) {
  const std::vector<Case> cases = {
      {"control: unchanged", [](json&) {}, nullptr, {}, false},
      {"widened number carried",
       [](json& l) { FieldOf(l, "Emergency", "alarm_type")["bits"] = 8; },
       nullptr,
       {},
       false,
       "Emergency",
       0,
       "alarm_type",
       "5"},
      {"narrowed number that does not fit",
       [](json& l) { FieldOf(l, "Contacts", "call_id")["bits"] = 16; },
       nullptr,
       {"dropped: Contacts entry 3 call_id: 16777215 (does not fit 16 bits)"},
       true,
       "Contacts",
       1,
       "call_id",
       "2621"},
      {"text cut to its new length",
       [](json& l) { FieldOf(l, "Channels", "alias")["chars"] = 3; },
       nullptr,
       {"cut: Channels entry 1 alias: \"CALL\" (at most 3 characters: kept \"CAL\")",
        "cut: Channels entry 2 alias: \"PMR1\" (at most 3 characters: kept \"PMR\")"},
       true,
       "Channels",
       2,
       "alias",
       "\"RPT\""},
      {"a 4-bit text lengthened is filled with \"0\"",
       [](json& l) {
         // Lengthens pin to 5 characters and moves alarm_type to byte 3 in the same edit. The case
         // expects no notes and a pin of "91100".
         json& pin = FieldOf(l, "Emergency", "pin");
         pin["chars"] = 5;
         FieldOf(l, "Emergency", "alarm_type")["msb"] = 3;
         FieldOf(l, "Emergency", "alarm_type")["byte"] = 3;
       },
       nullptr,
       {},
       false,
       "Emergency",
       0,
       "pin",
       "\"91100\""},
      {"a finer scale carries what the value means",
       [](json& l) { FieldOf(l, "Channels", "rx_freq")["scale"] = 0.000005; },
       nullptr,
       {},
       false,
       "Channels",
       1,
       "rx_freq",
       "446.00625"},
      {"a coarser scale drops a value it cannot show",
       [](json& l) { FieldOf(l, "Channels", "rx_freq")["scale"] = 0.01; },
       nullptr,
       {"dropped: Channels entry 2 rx_freq: 446.00625 (Channels entry 2 rx_freq: 446.00625 is "
        "not a whole number of steps of 0.01)"},
       true,
       "Channels",
       0,
       "rx_freq",
       "146.52"},
      {"renumbered labels carry the label",
       [](json& l) {
         // The numbers behind the labels change, and the expected "High" shows the label is
         // carried, not the stored number.
         FieldOf(l, "RadioSettings", "power")["enum"] = {{"1", "High"}, {"2", "Low"}, {"3", "Mid"}};
       },
       nullptr,
       {},
       false,
       "RadioSettings",
       0,
       "power",
       "\"High\""},
      {"a presentation added to a field keeps its bits",
       [](json& l) {
         // The third contact's call_type is 3, as the first test checks. The added label only
         // changes how those bits print.
         FieldOf(l, "Contacts", "call_type")["enum"] = {{"3", "Group"}};
       },
       nullptr,
       {},
       false,
       "Contacts",
       2,
       "call_type",
       "\"Group\""},
      {"kind changed",
       [](json& l) {
         // Removing bits and enum and setting type to char turns a number into a character field.
         // The old value cannot be carried, so it is dropped and the result reads "0".
         json& power = FieldOf(l, "RadioSettings", "power");
         power.erase("bits");
         power.erase("enum");
         power["type"] = "char";
         power["char_type"] = 8;
       },
       nullptr,
       {"dropped: RadioSettings.power (was a number, now a character; 1 entry held a value)"},
       true,
       "RadioSettings",
       0,
       "power",
       "0"},
      {"renamed without a former name",
       [](json& l) { FieldOf(l, "Channels", "alias")["name"] = "label"; },
       nullptr,
       {"dropped: Channels.alias (not in the new layout; 3 entries held a value)",
        "defaulted: Channels.label (new field)"},
       true},
      {"renamed with its former name",
       [](json& l) {
         // The second lookup must use the new name "label", because the first line has already
         // renamed the field in the document.
         FieldOf(l, "Channels", "alias")["name"] = "label";
         FieldOf(l, "Channels", "label")["was"] = "alias";
       },
       nullptr,
       {"renamed: Channels.label (was alias)"},
       false,
       "Channels",
       0,
       "label",
       "\"CALL\""},
      {"a former name loses to a field of the same name",
       [](json& l) { FieldOf(l, "Channels", "alias")["was"] = "rx_freq"; },
       nullptr,
       {},
       false,
       "Channels",
       0,
       "alias",
       "\"CALL\""},
      {"removed field that held only zeros",
       [](json& l) {
         // Erases by position: the third field of Contacts, which is ring.
         json& fields = BlockOf(l, "Contacts")["fields"];
         fields.erase(2);  // ring
       },
       [](json& d) {
         // Zeroing ring in every entry leaves the removed field holding only defaults, so dropping
         // it is not counted as lossy.
         for (json& e : d["blocks"]["Contacts"]["entries"]) e["ring"] = 0;
       },
       {"dropped: Contacts.ring (not in the new layout; it held only defaults)"},
       false},
      {"more entries than the new layout holds",
       [](json& l) { BlockOf(l, "Channels")["max_entries"] = 2; },
       nullptr,
       {"dropped: Channels entry 3 (the new layout holds at most 2 entries)"},
       true},
      {"more items than a new list holds",
       [](json& l) { BlockOf(l, "Zones")["max_items"] = 1; },
       nullptr,
       {"dropped: Zones list 1 items 2 to 3 (a list of the new layout holds at most 1 item)"},
       true},
      {"lists of a same-size block lengthened with defaults",
       [](json& l) { BlockOf(l, "ScanLists")["max_items"] = 5; },
       nullptr,
       {},
       false},
      {"a block's dimension changed",
       [](json& l) {
         // Changing a one-dimensional block to a two-dimensional format can't carry its entry. The
         // whole block is dropped with its data.
         json& block = BlockOf(l, "Emergency");
         block["format"] = "TwoDimIndivCs1x1b";
         block.erase("multi_entry");
         block["max_items"] = 2;
       },
       nullptr,
       {"dropped: block Emergency (one-dimensional before, two-dimensional now; it held 1 "
        "entry)"},
       true},
  };
  // Each case parses fresh copies of both example documents, so one case's edits never reach the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json layout = json::parse(qx_test::ReadExampleFile(qx_test::kExampleLayoutFile));
    json data = json::parse(qx_test::ReadExampleFile(qx_test::kExampleDataFile));
    c.editLayout(layout);
    if (c.editData) c.editData(data);
    const qx::Codeplug from = qx_test::LoadExample(data.dump());
    // Building the edited layout would throw if an edit made the document invalid, failing the
    // case before Migrate runs.
    const qx::Layout to = qx::Layout::FromDocument(layout.dump(), "edited");
    const qx::MigrateResult result = qx::Migrate(from, to);
    EXPECT_EQ(Printed(result, false), c.notes);
    EXPECT_EQ(result.lossy(), c.lossy);
    // Only cases that name a block check a value, read from the migrated codeplug at the
    // zero-based entry.
    if (c.block != nullptr) {
      EXPECT_EQ(result.codeplug.get(qx::SlotRef::Entry(c.block, c.entry), c.field).ToString(),
                c.value);
    }
    // What the result packs is what it holds.
    const qx::Bytes image = qx::Pack(result.codeplug).image;
    EXPECT_TRUE(qx::Diff(qx::Unpack(to, image), result.codeplug).empty());
  }
}

TEST(MigrateTest, FormerNameIsKeptByTheLayoutDocument) {
  const qx::Layout v2 = V2();
  const qx::Layout again = qx::Layout::FromDocument(v2.ToDocument(), "again");
  ASSERT_NE(again.findField("Channels", "name"), nullptr);
  EXPECT_EQ(again.findField("Channels", "name")->was, "alias");
  EXPECT_EQ(again.findField("Channels", "rx_freq")->was, "");

  json layout = json::parse(qx_test::ReadExampleFile("handheld-layout-v2.json"));
  // The former name is refused when it is empty, not a string, or a string with a line break. The
  // error must give the path fields[2].was, the index of name among Channels' fields in V2.
  for (const json& bad : {json(""), json(7), json("a\nb")}) {
    FieldOf(layout, "Channels", "name")["was"] = bad;
    try {
      qx::Layout::FromDocument(layout.dump(), "bad");
      // Reached only if FromDocument accepted the bad value.
      ADD_FAILURE() << "accepted was = " << bad.dump();
    } catch (const qx::Error& e) {
      EXPECT_NE(std::string(e.what()).find("fields[2].was"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
