// A codeplug by name: typed get and set with the data document's checks,
// entries, lists and items added and removed within the layout's limits,
// deep copies, and codeplugs over one shared layout on many threads.
#include "qx/codec/codeplug.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qx/codec/codec.h"
#include "qx/platform/host.h"
#include "tests/support/example_codeplug.h"
#include "tests/support/recording_host.h"

namespace {

using qx::SlotRef;
using qx::Value;

// A small layout: "B" holds a 4-bit number, a string of two 4-bit characters
// and an 8-bit character; "S" one entry at most; "L" lists of at most 2
// items of a 3-bit number.
const char kLayout[] = R"({"qx_layout": 1, "cp_ro_start": 4096, "max_size": 512,
  "config": {"standard_version": "03.00"},
  "read_write_region": {"start": 4099, "end": 4607, "blocks": [
    {"id": 1, "name": "B", "format": "OneDimNoCs1", "entry_size": 3, "fields": [
      {"key": 7, "name": "n", "type": "number", "byte": 0, "bits": 4},
      {"key": 8, "name": "s", "type": "string", "byte": 1, "char_type": 4, "chars": 2},
      {"key": 10, "name": "c", "type": "char", "byte": 2}]},
    {"id": 3, "name": "S", "format": "OneDimNoCs1", "entry_size": 1, "multi_entry": false,
     "fields": [{"key": 11, "name": "v", "type": "number", "byte": 0, "bits": 8}]},
    {"id": 2, "name": "L", "format": "TwoDimIndivCs1x1b", "unit": "bit", "entry_size": 5,
     "max_items": 2, "fields": [{"key": 9, "name": "x", "type": "number", "byte": 0, "bits": 3}]}
  ]}})";

// Each test builds its codeplugs over its own layout parsed from kLayout, so nothing set in one
// test reaches another.
class CodeplugTest : public ::testing::Test {
 protected:
  qx::Layout layout_ = qx::Layout::FromDocument(kLayout, "l.json");
};

TEST_F(CodeplugTest, GetsAndSetsFieldsByName) {
  qx::Codeplug cp(layout_);
  EXPECT_FALSE(cp.hasData("B"));
  // addEntry returns the index of the entry it adds, here 0 for the first entry of an empty block.
  EXPECT_EQ(cp.addEntry("B"), 0u);
  // Slot indexes start at 0, while error messages count from 1, so this slot is reported as "B
  // entry 1".
  const SlotRef entry = SlotRef::Entry("B", 0);
  // A new entry is zeros; a 4-bit text fills its field with them.
  EXPECT_EQ(cp.getNumber(entry, "n"), 0u);
  EXPECT_EQ(cp.getText(entry, "s"), "00");
  EXPECT_EQ(cp.getChar(entry, "c"), 0u);
  // 15 is the largest value a 4-bit field takes, and "?" is one of the sixteen characters a 4-bit
  // text may hold.
  cp.setNumber(entry, "n", 15);
  cp.setText(entry, "s", "9?");
  cp.setChar(entry, "c", 'H');
  EXPECT_EQ(cp.get(entry, "n"), Value::Number(15));
  EXPECT_EQ(cp.get(entry, "s"), Value::Text("9?"));
  EXPECT_EQ(cp.get(entry, "c"), Value::Char('H'));
  // The expected text pins the writer's exact form: two-space indents, one line per entry, and
  // fields in the layout's order n, s, c.
  EXPECT_EQ(cp.ToDocument(),
            "{\n  \"qx_data\": 1,\n  \"blocks\": {\n    \"B\": {\n      \"entries\": [\n"
            "        {\"n\": 15, \"s\": \"9?\", \"c\": \"H\"}\n      ]\n    }\n  }\n}\n");
  // What was set packs and comes back.
  const qx::Codeplug back = qx::Unpack(layout_, qx::Pack(cp).image);
  // Packing to an image and unpacking it must give back the same document, so every value set
  // above is kept in the packed bits.
  EXPECT_EQ(back.ToDocument(), cp.ToDocument());
}

TEST_F(CodeplugTest, RefusesValuesTheFieldCannotHold) {
  qx::Codeplug cp(layout_);
  cp.addEntry("B");
  const SlotRef entry = SlotRef::Entry("B", 0);
  // Each case either must be accepted (error "") or must throw that exact message with that kind.
  struct Case {
    const char* field;
    Value value;
    qx::ErrorKind kind;
    const char* error;  // "": set
  } cases[] = {
      {"n", Value::Number(15), qx::ErrorKind::DoesNotFit, ""},
      {"n", Value::Number(16), qx::ErrorKind::DoesNotFit,
       "B entry 1 n: too large: the field holds at most 15"},
      {"n", Value::Text("1"), qx::ErrorKind::DoesNotFit, "B entry 1 n: expected a whole number"},
      {"s", Value::Text("123"), qx::ErrorKind::DoesNotFit,
       "B entry 1 s: too long: at most 2 characters"},
      {"s", Value::Text("1"), qx::ErrorKind::DoesNotFit,
       "B entry 1 s: a 4-bit text fills its field: exactly 2 characters (a shorter one would "
       "read back with \"0\" after it)"},
      {"s", Value::Text("1A"), qx::ErrorKind::DoesNotFit,
       "B entry 1 s: a 4-bit text holds only the characters 0123456789:;<=>?"},
      {"s", Value::Text(std::string("1\0", 2)), qx::ErrorKind::DoesNotFit,
       "B entry 1 s: a text may not hold a zero character"},
      {"c", Value::Char(256), qx::ErrorKind::DoesNotFit,
       "B entry 1 c: too large: the field holds character codes up to 255"},
      {"c", Value::Number(1), qx::ErrorKind::DoesNotFit,
       "B entry 1 c: expected one character (or its code as a number)"},
      {"m", Value::Number(1), qx::ErrorKind::Usage, "B has no field \"m\""},
  };
  // The cases run in order on one entry, so the first one leaves n at 15 and every later refusal
  // must leave it there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    try {
      cp.set(entry, c.field, c.value);
      // This is reached only when set returned, and it passes only if the case expected no error.
      EXPECT_STREQ("", c.error);
    } catch (const qx::Error& e) {
      EXPECT_EQ(e.what(), std::string(c.error));
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_EQ(e.where().block, "B");
      // where().entry counts from 1 like the messages: slot index 0 reports entry 1.
      EXPECT_EQ(e.where().entry, 1);
    }
  }
  // n still holds the 15 of the first case, so refused values never reach the field.
  EXPECT_EQ(cp.getNumber(entry, "n"), 15u);  // refusals change nothing
  // Each slot is bad in its own way: B has only entry 0, there is no block Q, B is one-dimensional
  // so it has no items, and L has no lists yet.
  for (const SlotRef& bad : {SlotRef::Entry("B", 1), SlotRef::Entry("Q", 0),
                             SlotRef::Item("B", 0, 0), SlotRef::Item("L", 0, 0)}) {
    EXPECT_THROW(cp.get(bad, "n"), qx::Error) << bad.block << " " << bad.index;
  }
  // The typed getters check the field's type, so reading the number field n as text throws.
  EXPECT_THROW(cp.getText(entry, "n"), qx::Error);
}

TEST_F(CodeplugTest, SetsFromValuesAsTheDataDocumentWritesThem) {
  qx::Codeplug cp(layout_);
  cp.addEntry("B");
  cp.addList("L");
  // One list with one item makes the item slot (0, 0) used by the cases exist.
  cp.addItem("L", 0);
  struct Case {
    SlotRef slot;
    const char* field;
    const char* json;
    Value value;        // what the field holds after it
    const char* error;  // "": set
  } cases[] = {
      {SlotRef::Entry("B", 0), "n", "15", Value::Number(15), ""},
      {SlotRef::Entry("B", 0), "s", "\"9?\"", Value::Text("9?"), ""},
      {SlotRef::Entry("B", 0), "s", "[57, 63]", Value::Text("9?"), ""},
      {SlotRef::Entry("B", 0), "c", "\"H\"", Value::Char('H'), ""},
      {SlotRef::Entry("B", 0), "c", "200", Value::Char(200), ""},
      {SlotRef::Item("L", 0, 0), "x", "7", Value::Number(7), ""},
      // Refused by the reader, by set's checks, or as no value at all; the
      // field keeps its value.
      {SlotRef::Entry("B", 0), "n", "16", Value::Number(15),
       "B entry 1 n: too large: the field holds at most 15"},
      {SlotRef::Entry("B", 0), "n", "-1", Value::Number(15), "B entry 1 n: must not be negative"},
      {SlotRef::Entry("B", 0), "n", "\"1\"", Value::Number(15),
       "B entry 1 n: expected a whole number"},
      {SlotRef::Entry("B", 0), "s", "\"123\"", Value::Text("9?"),
       "B entry 1 s: too long: at most 2 characters"},
      {SlotRef::Entry("B", 0), "c", "\"HH\"", Value::Char(200),
       "B entry 1 c: expected one character (or its code as a number)"},
      {SlotRef::Item("L", 0, 0), "x", "8", Value::Number(7),
       "L list 1 item 1 x: too large: the field holds at most 7"},
      {SlotRef::Entry("B", 0), "n", "H", Value::Number(15),
       "B entry 1 n: expected a value as a data file writes it (a number, a \"text\" or a list "
       "of character codes)"},
  };
  // After each case, accepted or refused, the field must hold c.value; a refused case therefore
  // expects the value the last accepted case left, for example 15 after "16" is refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      // The text is read as a data file writes a value: "[57, 63]" gives the character codes of
      // "9" and "?", so it stores the same text as "\"9?\"".
      cp.setFromDocument(c.slot, c.field, c.json);
      EXPECT_STREQ("", c.error);
    } catch (const qx::Error& e) {
      EXPECT_EQ(e.what(), std::string(c.error));
      // Refusals from the reader and from set's checks alike come back as DoesNotFit, naming the
      // slot's block and the field.
      EXPECT_EQ(e.kind(), qx::ErrorKind::DoesNotFit);
      EXPECT_EQ(e.where().block, c.slot.block);
      EXPECT_EQ(e.where().field, c.field);
    }
    // This check runs after both outcomes, so it shows a refusal leaves the field unchanged.
    EXPECT_EQ(cp.get(c.slot, c.field), c.value);
  }
  // An unknown field name and an entry past the end are refused before any value is read.
  EXPECT_THROW(cp.setFromDocument(SlotRef::Entry("B", 0), "m", "1"), qx::Error);
  EXPECT_THROW(cp.setFromDocument(SlotRef::Entry("B", 1), "n", "1"), qx::Error);
}

TEST_F(CodeplugTest, AddsAndRemovesWithinTheLayoutsLimits) {
  qx::Codeplug cp(layout_);
  // A single-entry block holds one entry.
  cp.addEntry("S");
  try {
    // S is declared with "multi_entry": false, so a second entry is refused with DoesNotFit.
    cp.addEntry("S");
    FAIL() << "added";
  } catch (const qx::Error& e) {
    EXPECT_EQ(e.kind(), qx::ErrorKind::DoesNotFit);
    EXPECT_STREQ(e.what(), "S holds at most 1 entry");
  }
  // Entries keep their order when one goes.
  for (uint32_t n = 0; n < 3; ++n) cp.setNumber(SlotRef::Entry("B", cp.addEntry("B")), "n", n);
  // Removing index 1 moves the entry holding 2 down to index 1, as the next checks show.
  cp.removeEntry("B", 1);
  ASSERT_EQ(cp.entryCount("B"), 2u);
  EXPECT_EQ(cp.getNumber(SlotRef::Entry("B", 1), "n"), 2u);
  // With two entries left, index 2 is past the end.
  EXPECT_THROW(cp.removeEntry("B", 2), qx::Error);
  cp.removeEntry("B", 0);
  cp.removeEntry("B", 0);
  // Once its last entry is gone, the block holds no data.
  EXPECT_FALSE(cp.hasData("B"));

  // Lists: a list without items holds no data yet, and items stop at the
  // layout's limit.
  EXPECT_EQ(cp.addList("L"), 0u);
  EXPECT_EQ(cp.addList("L"), 1u);
  // Two lists with no items still count as no data.
  EXPECT_FALSE(cp.hasData("L"));
  EXPECT_EQ(cp.listCount("L"), 2u);
  cp.addItem("L", 1);
  cp.addItem("L", 1);
  // L's max_items is 2, so a third item in list 1 is refused.
  EXPECT_THROW(cp.addItem("L", 1), qx::Error);
  EXPECT_TRUE(cp.hasData("L"));
  cp.setNumber(SlotRef::Item("L", 1, 1), "x", 7);
  EXPECT_EQ(cp.itemCount("L", 0), 0u);
  EXPECT_EQ(cp.itemCount("L", 1), 2u);
  // Removing the empty list 0 moves list 1 to index 0 with its items, so item 1 still holds 7.
  cp.removeList("L", 0);
  EXPECT_EQ(cp.getNumber(SlotRef::Item("L", 0, 1), "x"), 7u);
  // Removing item 0 moves item 1 down to index 0.
  cp.removeItem("L", 0, 0);
  EXPECT_EQ(cp.getNumber(SlotRef::Item("L", 0, 0), "x"), 7u);
  // entryCount works only on one-dimensional blocks and listCount only on two-dimensional ones;
  // each throws on the other kind.
  EXPECT_THROW(cp.entryCount("L"), qx::Error);  // a two-dimensional block
  EXPECT_THROW(cp.listCount("B"), qx::Error);
  // clearBlock drops every list, leaving a count of 0 and no data.
  cp.clearBlock("L");
  EXPECT_EQ(cp.listCount("L"), 0u);
  EXPECT_FALSE(cp.hasData("L"));
}

TEST_F(CodeplugTest, UncoveredBitsStayOutsideTheFields) {
  qx::Codeplug cp(layout_);
  cp.addEntry("B");
  const SlotRef entry = SlotRef::Entry("B", 0);
  // A new entry reports no uncovered bits as empty Bytes, not as three zero bytes.
  EXPECT_EQ(cp.uncovered(entry), qx::Bytes());
  // The mask spans the slot's 3 bytes, and each bit set in it must lie outside every field.
  cp.setUncovered(entry, qx::Bytes{0x05, 0, 0});  // bits 5 and 7: after the 4-bit number
  EXPECT_EQ(cp.uncovered(entry), (qx::Bytes{0x05, 0, 0}));
  // 0x80 sets the first bit of byte 0, which the field n covers, so the mask is refused and the
  // stored one stays.
  EXPECT_THROW(cp.setUncovered(entry, qx::Bytes{0x80, 0, 0}), qx::Error);  // under "n"
  // Four bytes is one more than the slot's entry_size of 3.
  EXPECT_THROW(cp.setUncovered(entry, qx::Bytes{0, 0, 0, 1}), qx::Error);  // past the slot
  EXPECT_EQ(cp.uncovered(entry), (qx::Bytes{0x05, 0, 0}));
  const qx::Codeplug back = qx::Unpack(layout_, qx::Pack(cp).image);
  // The uncovered bits survive packing and unpacking alongside the fields.
  EXPECT_EQ(back.uncovered(entry), (qx::Bytes{0x05, 0, 0}));
}

TEST_F(CodeplugTest, CopiesAreDeep) {
  qx::Codeplug a(layout_);
  a.setNumber(SlotRef::Entry("B", a.addEntry("B")), "n", 3);
  // The copy constructor takes the entries too, so b's later set and addEntry leave a unchanged.
  qx::Codeplug b = a;
  b.setNumber(SlotRef::Entry("B", 0), "n", 4);
  b.addEntry("B");
  EXPECT_EQ(a.getNumber(SlotRef::Entry("B", 0), "n"), 3u);
  EXPECT_EQ(a.entryCount("B"), 1u);
  // Copy assignment makes a hold b's contents, two entries, which the move below carries over.
  a = b;
  EXPECT_EQ(a.ToDocument(), b.ToDocument());
  qx::Codeplug moved = std::move(a);
  EXPECT_EQ(moved.entryCount("B"), 2u);
}

// The codec never speaks through the application's host: failures come back
// as errors, and the host installed for the process hears nothing.
TEST_F(CodeplugTest, OperationsLeaveTheApplicationsHostAlone) {
  // host collects any messages and progress reports that reach it; both lists must still be empty
  // at the end.
  qx_test::RecordingHost host;
  const qx::Codeplug cp = qx_test::LoadExample();
  qx::Bytes image = qx::Pack(cp).image;
  // Flipping the low bit of the last byte spoils the image, so Verify must report at least one
  // finding.
  image.back() ^= 1;
  EXPECT_FALSE(qx::Verify(cp.layout(), image).empty());
  // An image cut to its first 40 bytes is refused with an Error rather than through the host.
  EXPECT_THROW(qx::Unpack(cp.layout(), qx::Bytes(image.begin(), image.begin() + 40)), qx::Error);
  // The size report is run only to show that it, too, sends nothing to the host; its result is
  // unused.
  qx::Size(cp);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_TRUE(host.progress.empty());
}

// One layout, many threads packing and unpacking their own codeplugs at
// once: each gets the one image.
TEST(CodeplugThreadsTest, OneLayoutServesManyThreads) {
  const qx::Codeplug example = qx_test::LoadExample();
  // golden is packed on this thread before any worker starts, and every round must reproduce it.
  const qx::Bytes golden = qx::Pack(example).image;
  const std::string data = example.ToDocument();
  std::vector<std::thread> threads;
  // Each thread counts in its own element of good, so no two threads write the same int.
  std::vector<int> good(4, 0);
  for (size_t t = 0; t < good.size(); ++t) {
    // The lambda captures example, data, golden and good by reference, and t by value so each
    // thread keeps its own index.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        // Every thread reads its codeplug against the same layout object at the same time.
        const qx::Codeplug cp = qx::Codeplug::FromDocument(example.layout(), data, "d.json");
        const qx::Codeplug back = qx::Unpack(example.layout(), qx::Pack(cp).image);
        qx::Size(back);
        // A round counts only when the repacked image equals golden and Verify finds nothing in
        // golden.
        if (qx::Pack(back).image == golden && qx::Verify(example.layout(), golden).empty()) {
          ++good[t];
        }
      }
    });
  }
  // All threads are joined before good is read.
  for (std::thread& thread : threads) thread.join();
  // Each of the 4 threads must have passed all 20 of its rounds.
  for (const int count : good) EXPECT_EQ(count, 20);
}

TEST(CodeplugDocumentTest, TellsDocumentsFromImages) {
  // A packed image file, which the cases expect not to be taken for a document.
  const std::string golden = qx_test::ReadExampleFile("handheld.bin");
  const struct {
    std::string bytes;
    bool document;
  } cases[] = {
      {"{\"qx_data\": 1}", true},
      {" \r\n\t{}", true},
      {golden, false},
      {std::string("{\0", 2), false},  // a zero byte: never JSON text
      {"[1]", false},
      {"", false},
      {"  ", false},
  };
  // By these cases, leading whitespace followed by "{" counts as a document, while a zero byte, an
  // opening "[", an empty string or only whitespace do not.
  for (const auto& c : cases) {
    EXPECT_EQ(qx::Codeplug::IsDocument(c.bytes), c.document) << c.bytes.size() << " bytes";
  }
}

// A layout whose "C" block takes at most three entries, or with limit none.
std::string SlotLayout(const std::string& limit) {
  // limit is spliced straight after entry_size, so it must either start with a comma or be empty.
  return R"({"qx_layout": 1, "cp_ro_start": 4096, "max_size": 512,
  "config": {"standard_version": "03.00"},
  "read_write_region": {"start": 4099, "end": 4607, "blocks": [
    {"id": 1, "name": "C", "format": "OneDimNoCs1", "entry_size": 1)" +
         limit + R"(,
     "fields": [{"key": 7, "name": "n", "type": "number", "byte": 0, "bits": 8}]}]}})";
}

// The message of the Error that run throws, after checking its kind.
template <typename Run>
std::string ErrorOf(qx::ErrorKind kind, Run run) {
  // ErrorOf returns the message of the Error run throws, after checking its kind.
  try {
    run();
  } catch (const qx::Error& e) {
    EXPECT_EQ(e.kind(), kind) << e.what();
    return e.what();
  }
  // When run throws nothing the test fails here, and the empty message makes the callers' own
  // checks fail too.
  ADD_FAILURE() << "no error";
  return "";
}

TEST(CodeplugSlotsTest, MaxEntriesLimitsEveryWayIn) {
  const qx::Layout limited =
      qx::Layout::FromDocument(SlotLayout(R"(, "max_entries": 3)"), "l.json");
  const qx::Layout open = qx::Layout::FromDocument(SlotLayout(""), "l.json");
  EXPECT_EQ(limited.findBlock("C")->maxEntries, 3u);
  // A block with no max_entries gets 255.
  EXPECT_EQ(open.findBlock("C")->maxEntries, 255u);

  // The writer keeps the limit, and leaves it out where none was given.
  const std::string written = limited.ToDocument();
  EXPECT_NE(written.find("\"max_entries\": 3"), std::string::npos);
  // Writing, reading back and writing again gives the same text.
  EXPECT_EQ(qx::Layout::FromDocument(written, "w.json").ToDocument(), written);
  EXPECT_EQ(open.ToDocument().find("max_entries"), std::string::npos);

  // Limits a layout cannot have.
  struct Case {
    const char* limit;
    const char* error;
  } cases[] = {
      {R"(, "max_entries": 0)", "$.read_write_region.blocks[0].max_entries: must not be 0"},
      {R"(, "max_entries": 256)", "$.read_write_region.blocks[0].max_entries"},
      {R"(, "multi_entry": false, "max_entries": 2)",
       "$.read_write_region.blocks[0].max_entries: a single-entry block holds one entry"},
  };
  // Each error is matched as a substring, so the 256 case checks only that the message names the
  // path.
  for (const Case& c : cases) {
    const std::string error = ErrorOf(
        qx::ErrorKind::Document, [&] { qx::Layout::FromDocument(SlotLayout(c.limit), "l.json"); });
    EXPECT_NE(error.find(c.error), std::string::npos) << c.limit << ": " << error;
  }
  // A single-entry block may state a max_entries of 1.
  EXPECT_EQ(
      qx::Layout::FromDocument(SlotLayout(R"(, "multi_entry": false, "max_entries": 1)"), "l.json")
          .findBlock("C")
          ->maxEntries,
      1u);

  // kFour holds four entries, one more than the limited layout allows.
  const char kFour[] = R"({"qx_data": 1, "blocks": {"C": {"entries": [
    {"n": 1}, {"n": 2}, {"n": 3}, {"n": 4}]}}})";
  // The data document reader.
  EXPECT_NE(ErrorOf(qx::ErrorKind::Document,
                    [&] { qx::Codeplug::FromDocument(limited, kFour, "d.json"); })
                .find("$.blocks.C.entries: at most 3 entries, the block's max_entries"),
            std::string::npos);
  // An image of four entries, packed without the limit.
  const qx::Codeplug four = qx::Codeplug::FromDocument(open, kFour, "d.json");
  // The open layout has no limit below four, so it packs all four entries.
  const qx::Bytes image = qx::Pack(four).image;
  EXPECT_EQ(four.entryCount("C"), 4u);
  // Unpacking against the limited layout refuses the fourth entry as an Image error.
  EXPECT_EQ(ErrorOf(qx::ErrorKind::Image, [&] { qx::Unpack(limited, image); }),
            "C holds 4 entries, more than its max_entries of 3");
  // Verify reports the same message as a finding instead of throwing.
  const std::vector<qx::Finding> findings = qx::Verify(limited, image);
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings[0].message, "C holds 4 entries, more than its max_entries of 3");
  EXPECT_EQ(findings[0].block, "C");

  // addEntry, and the slots the size report counts.
  qx::Codeplug cp(limited);
  // With no data the size report lists no blocks.
  EXPECT_TRUE(qx::Size(cp).slotsPerBlock.empty());  // no data
  cp.addEntry("C");
  cp.addEntry("C");
  // Two of the three allowed slots are used, leaving 1 free.
  qx::SpaceReport space = qx::Size(cp);
  ASSERT_EQ(space.slotsPerBlock.size(), 1u);
  EXPECT_EQ(space.slotsPerBlock[0].block, "C");
  EXPECT_EQ(space.slotsPerBlock[0].used, 2u);
  EXPECT_EQ(space.slotsPerBlock[0].free, 1u);
  cp.addEntry("C");
  EXPECT_EQ(ErrorOf(qx::ErrorKind::DoesNotFit, [&] { cp.addEntry("C"); }),
            "C holds at most 3 entries");
  EXPECT_EQ(qx::Size(cp).slotsPerBlock[0].free, 0u);
  // four was built over the open layout, which declares no limit, so it has no slot row even
  // though it holds data.
  EXPECT_TRUE(qx::Size(four).slotsPerBlock.empty());  // no limit declared
}

}  // namespace
