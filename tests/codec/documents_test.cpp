// The layout and data documents: what they accept, each refusal with its
// place, and writers whose output reads back the same.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "qx/codec/codec.h"
#include "qx/qx.h"
#include "tests/support/example_codeplug.h"
#include "tests/support/recording_host.h"

namespace {

// A small layout: "B" holds a 4-bit number and a string of two 4-bit
// characters in a slot of 3 bytes (mask 0f 00 ff); "L" holds lists of
// items of 5 bits with a 3-bit number (mask 18).
std::string Layout(const std::string& head = "", const std::string& blocks = "") {
  // A whole image reads back only with cp_ro_start 3 or more.
  const std::string start =
      head.find("cp_ro_start") == std::string::npos ? R"( "cp_ro_start": 3,)" : "";
  // head goes right after config, so a case can add cp_ro_start or a read-only region. The default
  // cp_ro_start of 3 is added only when head names none; otherwise the key would appear twice.
  return R"({"qx_layout": 1, "max_size": 512, "config": {"standard_version": "03.00"},)" + start +
         head + R"( "read_write_region": {"start": 0, "end": 511, "blocks": [)" +
         (blocks.empty()
              ? R"({"id": 1, "name": "B", "format": "OneDimNoCs1", "entry_size": 3, "fields": [
                   {"key": 7, "name": "n", "type": "number", "byte": 0, "bits": 4},
                   {"key": 8, "name": "s", "type": "string", "byte": 1, "char_type": 4, "chars": 2}]},
                 {"id": 2, "name": "L", "format": "TwoDimIndivCs1x1b", "unit": "bit",
                  "entry_size": 5, "max_items": 2, "fields": [
                   {"key": 9, "name": "x", "type": "number", "byte": 0, "bits": 3}]})"
              : blocks) +
         "]}}";
}

std::string Data(const std::string& entry, const std::string& lists = R"([[{"x": 7}], []])") {
  // The default lists fill L's first list with x = 7, the most its 3 bits hold, and leave the
  // second list empty.
  return R"({"qx_data": 1, "blocks": {"B": {"entries": [)" + entry + R"(]}, "L": {"lists": )" +
         lists + "}}}";
}

// The error of loading data over layout ("" when both load).
std::string LoadError(const std::string& layout, const std::string& data) {
  // The host records messages. A refusal must come only as the thrown Document error, and a
  // successful load must leave no message at all.
  qx_test::RecordingHost host;
  try {
    const qx::Layout loaded = qx::Layout::FromDocument(layout, "l.json");
    // An empty data string tests the layout alone.
    if (!data.empty()) qx::Codeplug::FromDocument(loaded, data, "d.json");
  } catch (const qx::Error& e) {
    EXPECT_EQ(e.kind(), qx::ErrorKind::Document);
    EXPECT_TRUE(host.messages.empty()) << e.what();
    return e.what();
  }
  EXPECT_TRUE(host.messages.empty());
  return "";
}

// The bundled example is what `make demo` packs: it loads, the data file is
// exactly what the writer writes for it, and its layout writes back as a
// layout document that reads back the same.
TEST(DocumentsTest, BundledExampleLoadsAndIsWhatTheWritersWrite) {
  qx_test::RecordingHost host;
  const qx::Layout layout = qx_test::LoadExampleLayout();
  EXPECT_EQ(layout.modelName(), "HT-750 handheld");
  EXPECT_EQ(layout.cpROStart(), 4096u);
  EXPECT_EQ(layout.fieldName(1203), "alias");
  const std::string data = qx_test::ReadExampleFile(qx_test::kExampleDataFile);
  // The data document names its layout file, and that name is read without loading any layout.
  EXPECT_EQ(qx::Codeplug::DocumentLayoutRef(data, "handheld-data.json"), "handheld-layout.json");
  const qx::Codeplug cp = qx::Codeplug::FromDocument(layout, data, "handheld-data.json");
  size_t withData = 0;
  // hasData gives a bool, adding 0 or 1 for each block.
  for (const qx::BlockInfo& block : layout.blocks()) withData += cp.hasData(block.name);
  EXPECT_EQ(withData, 7u);
  // Given the layout's file name, the writer reproduces the bundled data file byte for byte,
  // layout reference included.
  EXPECT_EQ(cp.ToDocument("handheld-layout.json"), data);
  EXPECT_TRUE(host.messages.empty());
}

// Two layouts are equal when they write the same document and describe the
// same blocks and fields.
void ExpectSameLayout(const qx::Layout& a, const qx::Layout& b) {
  // Besides the written documents, the parsed block and field tables are compared member by
  // member, in order.
  EXPECT_EQ(a.ToDocument(), b.ToDocument());
  ASSERT_EQ(a.blocks().size(), b.blocks().size());
  for (size_t i = 0; i < a.blocks().size(); ++i) {
    const qx::BlockInfo& x = a.blocks()[i];
    const qx::BlockInfo& y = b.blocks()[i];
    SCOPED_TRACE(x.name);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.id, y.id);
    EXPECT_EQ(x.format, y.format);
    EXPECT_EQ(x.slotBits, y.slotBits);
    EXPECT_EQ(x.maxEntries, y.maxEntries);
    EXPECT_EQ(x.maxItems, y.maxItems);
    EXPECT_EQ(x.sameSize, y.sameSize);
    ASSERT_EQ(x.fields.size(), y.fields.size());
    for (size_t f = 0; f < x.fields.size(); ++f) {
      EXPECT_EQ(x.fields[f].name, y.fields[f].name);
      EXPECT_EQ(x.fields[f].key, y.fields[f].key);
      EXPECT_EQ(x.fields[f].kind, y.fields[f].kind);
      EXPECT_EQ(x.fields[f].bitOffset, y.fields[f].bitOffset);
      EXPECT_EQ(x.fields[f].bits, y.fields[f].bits);
      EXPECT_EQ(x.fields[f].chars, y.fields[f].chars);
    }
  }
}

TEST(DocumentsTest, LayoutDocumentWriterRoundTrips) {
  const qx::Layout example = qx_test::LoadExampleLayout();
  const qx::Layout again = qx::Layout::FromDocument(example.ToDocument(), "written.json");
  ExpectSameLayout(example, again);
  // The data still packs to the same image over the written layout.
  const std::string data = qx_test::ReadExampleFile(qx_test::kExampleDataFile);
  // Both packs must give the same bytes, so the written layout keeps everything packing needs.
  EXPECT_EQ(qx::Pack(qx::Codeplug::FromDocument(again, data, "d.json")).image,
            qx::Pack(qx_test::LoadExample()).image);

  // A layout built with the library's classes, named in part.
  std::map<uint32_t, std::string> names = {{1201, "rx"}};
  // Only key 1201 is named; other keys get "field" followed by their key. So 1203, alias in the
  // example, is field1203 here, and findField by "alias" finds nothing. 4096 matches the example's
  // cpROStart checked above.
  const qx::Layout built = qx::Layout::FromCpLayout(example.cpLayout(), names, 4096);
  EXPECT_EQ(built.fieldName(1201), "rx");
  EXPECT_EQ(built.fieldName(1202), "field1202");
  // A layout built from the classes must also write a document that reads back the same.
  ExpectSameLayout(built, qx::Layout::FromDocument(built.ToDocument(), "built.json"));
  EXPECT_EQ(built.findField("Channels", "rx")->key, 1201u);
  // The uint16_t argument picks the lookup by id rather than by name.
  EXPECT_EQ(built.findBlock(uint16_t{3})->name, "Channels");
  EXPECT_EQ(built.findBlock("Nothing"), nullptr);
  EXPECT_EQ(built.findField("Channels", "alias"), nullptr);
}

// Each refusal names the file, the JSON path (or the line and column of a
// syntax error) and the fault in the user's terms.
TEST(DocumentsTest, RefusesBadDataDocumentsWithTheirPlace) {
  // 15 is the most a 4-bit n holds, and "12" fills s's two 4-bit characters exactly, so this entry
  // loads.
  const std::string ok = R"({"n": 15, "s": "12"})";
  // The accepted $uncovered "0F00a5" sets only bits inside the mask 0f 00 ff, in both letter
  // cases. Bits count from the top of the first byte: "1f0000" sets bits 3 to 7, and bit 3 is n's
  // last. In L's 5-bit slot, "1c" sets bits 3 to 5, where 3 and 4 are free and 5 is past the slot.
  // A 24-bit slot takes 6 hex digits.
  struct Case {
    const char* name;
    // A syntax error is placed by line and column: 2:14 is the ']' after "blocks": {. A value or
    // nesting fault the parser meets is placed by its JSON path instead, with 65 opening brackets
    // going one level past the limit of 64.
    std::string data;
    const char* error;  // "": loads
  } cases[] = {
      {"control", Data(ok), ""},
      {"uncovered bits where no field lies", Data(R"({"n": 1, "s": "00", "$uncovered": "0F00a5"})"),
       ""},
      {"syntax", "{\"qx_data\": 1,\n  \"blocks\": {]}",
       "d.json:2:14: not valid JSON: syntax error while parsing object key - unexpected ']'; "
       "expected string literal"},
      {"number too large for any type", Data(R"({"n": 1e400, "s": "12"})"),
       "d.json: not valid JSON at $.blocks.B.entries[0].n: number overflow parsing '1e400'"},
      {"nesting past the limit", std::string(65, '[') + std::string(65, ']'),
       "d.json: not valid JSON at $[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]"
       "[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]"
       "[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]: nested deeper than 64 levels"},
      {"not a data document", "[]", "d.json: $: not a qx data document: missing \"qx_data\""},
      {"another format", R"({"qx_data": 2, "blocks": {}})",
       "d.json: $.qx_data: this qx reads qx data format 1, not 2"},
      {"key given twice", Data(R"({"n": 1, "n": 2, "s": "12"})"),
       "d.json: $.blocks.B.entries[0]: the key \"n\" is given twice in one object"},
      {"missing field", Data(R"({"n": 1})"),
       "d.json: $.blocks.B.entries[0]: missing the field \"s\""},
      {"unknown field", Data(R"({"n": 1, "s": "12", "m": 2})"),
       "d.json: $.blocks.B.entries[0].m: the block has no field of this name"},
      {"unknown block", R"({"qx_data": 1, "blocks": {"Zone list": {"entries": []}}})",
       "d.json: $.blocks[\"Zone list\"]: the layout has no block of this name"},
      {"unknown key", R"({"qx_data": 1, "blocks": {}, "colour": 1})",
       "d.json: $.colour: unknown key"},
      {"number too large", Data(R"({"n": 16, "s": "12"})"),
       "d.json: $.blocks.B.entries[0].n: too large: the field holds at most 15"},
      {"negative number", Data(R"({"n": -1, "s": "12"})"),
       "d.json: $.blocks.B.entries[0].n: must not be negative"},
      {"text too long", Data(R"({"n": 1, "s": "123"})"),
       "d.json: $.blocks.B.entries[0].s: too long: at most 2 characters"},
      // A 4-bit text has no end mark: a shorter one would read back longer.
      {"4-bit text shorter than its field", Data(R"({"n": 1, "s": "1"})"),
       "d.json: $.blocks.B.entries[0].s: a 4-bit text fills its field: exactly 2 characters (a "
       "shorter one would read back with \"0\" after it)"},
      {"empty 4-bit text", Data(R"({"n": 1, "s": ""})"),
       "d.json: $.blocks.B.entries[0].s: a 4-bit text fills its field: exactly 2 characters (a "
       "shorter one would read back with \"0\" after it)"},
      {"4-bit text with a letter", Data(R"({"n": 1, "s": "1A"})"),
       "d.json: $.blocks.B.entries[0].s: a 4-bit text holds only the characters 0123456789:;<=>?"},
      {"text beyond ASCII", Data(R"({"n": 1, "s": "\u00e9"})"),
       "d.json: $.blocks.B.entries[0].s: a text holds ASCII characters only; give other character "
       "codes as a list of numbers"},
      {"entries of a two-dimensional block", R"({"qx_data": 1, "blocks": {"L": {"entries": []}}})",
       "d.json: $.blocks.L: a two-dimensional block holds \"lists\", not \"entries\""},
      {"list over the block's items", Data(ok, R"([[{"x": 1}, {"x": 2}, {"x": 3}]])"),
       "d.json: $.blocks.L.lists[0]: holds more than the block's 2 items"},
      {"uncovered bits of the wrong length", Data(R"({"n": 1, "s": "12", "$uncovered": "0f"})"),
       "d.json: $.blocks.B.entries[0].$uncovered: expected 6 hex digits (the entry's slot of 24 "
       "bits), not 2"},
      {"uncovered bits under a field", Data(R"({"n": 1, "s": "12", "$uncovered": "1f0000"})"),
       "d.json: $.blocks.B.entries[0].$uncovered: sets bit 3, which a field covers: it would be "
       "lost"},
      {"uncovered bits past the slot", Data(ok, R"([[{"x": 1, "$uncovered": "1c"}]])"),
       "d.json: $.blocks.L.lists[0][0].$uncovered: sets bit 5, past the slot's 5 bits"},
      {"uncovered bits not hex", Data(R"({"n": 1, "s": "12", "$uncovered": "0g0000"})"),
       "d.json: $.blocks.B.entries[0].$uncovered: expected hex digits, not \"g\""},
  };
  // Every case loads over the default layout, so B and L are the blocks the paths name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole message must match, file name and path included.
    EXPECT_EQ(LoadError(Layout(), c.data), c.error);
  }
}

// The loader finds first, and names, what the library would refuse only as
// a failed pack; the last value the library takes still loads.
TEST(DocumentsTest, RefusesLayoutsTheLibraryCannotPack) {
  // An 8-bit number filling a 1-byte entry, the default field of each block built below.
  const std::string field = R"({"key": 7, "name": "n", "type": "number", "byte": 0, "bits": 8})";
  // Builds a block named B from head, the keys that come before its fields.
  auto block = [&](const std::string& head, const std::string& fields = "") {
    return R"({"name": "B", )" + head + R"(, "fields": [)" + (fields.empty() ? field : fields) +
           "]}";
  };
  // oneDim and twoDim both end in entry_size 1; the 16-bit string case swaps that last 1 for 4
  // using substr.
  const std::string oneDim = R"("id": 1, "format": "OneDimNoCs1", "entry_size": 1)";
  const std::string twoDim = R"("id": 1, "format": "TwoDimNoCs1x1", "entry_size": 1)";
  // Limits are tested at their edges: id 1999 loads and 2000 is refused, while a fixed vector
  // block refuses 1600, past its 1599. entry_size 256 is refused in a format with a 1-byte size
  // field and loads in OneDimNoCs2. cp_ro_start 65100 with max_size 512 reaches 65100 + 512 - 1 =
  // 65611, past 65535.
  struct Case {
    // A list of one length takes max_items × entry_size bytes. B's 255 × 1 = 255 fits the 1-byte
    // size field, but C's 128 × 2 = 256 does not, so the error names blocks[1]. TwoDimNoCs1x1
    // holds only such lists, and TwoDimNoCs1x1b only lists with their own counts.
    const char* name;
    // A read-only region must start at cp_ro_start, 4096 in that case, and must not overlap the
    // read-write region 0 to 511. It must also span 3 to 65535 bytes, so start 0 to end 1, 2
    // bytes, is refused.
    std::string layout;
    // A whole image reads back only with cp_ro_start 3 or more, so 2 is refused. Field names
    // starting with "$" are kept for $uncovered, and m, 2 bits within byte 0, overlaps n, which
    // fills that byte.
    const char* error;  // "": loads
  } cases[] = {
      {"highest id of 2-byte vectors",
       Layout("", block(R"("id": 1999, "format": 0, "entry_size": 1)")), ""},
      {"id past 2-byte vectors", Layout("", block(R"("id": 2000, "format": 0, "entry_size": 1)")),
       "l.json: $.read_write_region.blocks[0].id: block id 2000 is more than 2-byte vectors can "
       "address (at most 1999)"},
      {"id past a fixed vector block",
       R"({"qx_layout": 1, "cp_ro_start": 3, "max_size": 512, "config": {"standard_version": "03.00",
           "variable_vector_block": false}, "read_write_region": {"start": 0, "end": 511,
           "blocks": [)" +
           block(R"("id": 1600, "format": 0, "entry_size": 1)") + "]}}",
       "l.json: $.read_write_region.blocks[0].id: block id 1600 is more than 2-byte vectors in a "
       "fixed vector block can address (at most 1599)"},
      {"address past 2-byte vectors", Layout(R"( "cp_ro_start": 65100,)"),
       "l.json: $.max_size: the codeplug reaches address 65611 (cp_ro_start + max_size - 1), past "
       "the 65535 that 2-byte vectors can address"},
      {"entry size past a 1-byte size field",
       Layout("", block(R"("id": 1, "format": "OneDimNoCs1", "entry_size": 256)")),
       "l.json: $.read_write_region.blocks[0].entry_size: the format \"OneDimNoCs1\" gives an "
       "entry a 1-byte size field: at most 255 bytes"},
      {"entry size of a 2-byte size field",
       Layout("", block(R"("id": 1, "format": "OneDimNoCs2", "entry_size": 256)")), ""},
      {"item size past a 1-byte size field",
       Layout("",
              block(R"("id": 1, "format": "TwoDimNoCs2x1", "entry_size": 256, "max_items": 1)")),
       "l.json: $.read_write_region.blocks[0].entry_size: the format \"TwoDimNoCs2x1\" gives an "
       "item a 1-byte size field: at most 255 bytes"},
      {"lists of one length past the size field",
       Layout("", block(twoDim + R"(, "same_size": true, "max_items": 255)") + "," +
                      R"({"id": 2, "name": "C", "format": "TwoDimNoCs1x1", "entry_size": 2,
                          "same_size": true, "max_items": 128, "fields": []})"),
       "l.json: $.read_write_region.blocks[1].max_items: a list of one length takes 256 bytes, "
       "more than the 1-byte size field of the format \"TwoDimNoCs1x1\" holds (255)"},
      {"lists with their own counts in a format that counts items per list",
       Layout("", block(twoDim + R"(, "same_size": false, "max_items": 2)")),
       "l.json: $.read_write_region.blocks[0].same_size: the format \"TwoDimNoCs1x1\" counts an "
       "items-per-list byte: it holds lists of one length only"},
      {"lists with their own counts in a format without the items-per-list byte",
       Layout("", block(R"("id": 1, "format": "TwoDimNoCs1x1b", "entry_size": 1,
                          "max_items": 2)")),
       ""},
      {"cp_ro_start below the placeholder", Layout(R"( "cp_ro_start": 2,)"),
       "l.json: $.cp_ro_start: a whole image reads back only with cp_ro_start at least 3, not 2"},
      {"read-only region away from cp_ro_start",
       Layout(R"( "cp_ro_start": 4096, "read_only_region": {"start": 4097, "end": 4110,
                  "blocks": []},)"),
       "l.json: $.read_only_region.start: a read-only region starts at cp_ro_start (4096), not "
       "4097"},
      {"regions that overlap",
       Layout(R"( "cp_ro_start": 3, "read_only_region": {"start": 3, "end": 20, "blocks": []},)"),
       "l.json: $.read_write_region.start: the read-write region (0 to 511) overlaps the read-only "
       "region (3 to 20)"},
      {"lists of one length without the items-per-list byte",
       Layout("", block(R"("id": 1, "format": "TwoDimNoCs1x1b", "entry_size": 1,
                          "same_size": true, "max_items": 2)")),
       "l.json: $.read_write_region.blocks[0].same_size: the format \"TwoDimNoCs1x1b\" cannot "
       "hold lists of one length"},
      {"16-bit string",
       Layout("", block(oneDim.substr(0, oneDim.size() - 1) + "4",
                        R"({"key": 7, "name": "n", "type": "string", "byte": 0, "char_type": 16,
                            "chars": 2})")),
       "l.json: $.read_write_region.blocks[0].fields[0].char_type: a string holds 4- or 8-bit "
       "characters; 16-bit strings cannot be packed"},
      {"standard version the record cannot carry",
       R"({"qx_layout": 1, "cp_ro_start": 3, "max_size": 512, "config": {"standard_version": "04.00"}})",
       "l.json: $.config.standard_version: the standard version can only be \"03.00\""},
      {"read-only region too small for its size and checksum",
       Layout(R"( "read_only_region": {"start": 0, "end": 1, "blocks": []},)"),
       "l.json: $.read_only_region: a read-only region takes 3 to 65535 bytes, not 2"},
      {"block name used twice",
       Layout("", block(oneDim) + "," + block(R"("id": 2, "format": 0, "entry_size": 1)")),
       "l.json: $.read_write_region.blocks[1].name: the block name \"B\" is used twice"},
      {"field name kept for data files",
       Layout("",
              block(oneDim, R"({"key": 7, "name": "$x", "type": "number", "byte": 0, "bits": 1})")),
       "l.json: $.read_write_region.blocks[0].fields[0].name: a field name may not start with "
       "\"$\" (kept for $uncovered)"},
      {"overlapping fields",
       Layout("", block(oneDim, field + R"(, {"key": 8, "name": "m", "type": "number", "byte": 0,
                                              "msb": 3, "bits": 2})")),
       "l.json: $.read_write_region.blocks[0].fields: the fields \"n\" and \"m\" overlap"},
      {"fixed block outside its region", Layout("", block(oneDim + R"(, "start_address": 512)")),
       "l.json: $.read_write_region.blocks[0].start_address: must lie in its region, 0 to 511"},
      {"unknown key", Layout("", block(oneDim + R"(, "colour": 1)")),
       "l.json: $.read_write_region.blocks[0].colour: unknown key"},
      {"entries in a layout", Layout("", block(oneDim + R"(, "entries": [])")),
       "l.json: $.read_write_region.blocks[0].entries: unknown key"},
      {"not a layout document", R"({"max_size": 8})",
       "l.json: $: not a qx layout document: missing \"qx_layout\""},
      {"syntax", "{\"qx_layout\": 1,\n\n \"max_size\" 8}",
       "l.json:3:13: not valid JSON: syntax error while parsing object separator - unexpected "
       "number literal; expected ':'"},
  };
  // Only the layout loads here; LoadError skips the data when it is empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadError(c.layout, ""), c.error);
  }
}

// Region overflow depends on the data: found when the data loads.
TEST(DocumentsTest, RefusesDataThatOverfillsItsRegion) {
  // The read-write region runs from 0 to 21 inclusive, 22 bytes. Whether it overflows depends on
  // how many entries the data gives, so the layout alone loads.
  const std::string layout = R"({"qx_layout": 1, "cp_ro_start": 3, "max_size": 512,
      "config": {"standard_version": "03.00"}, "read_write_region": {"start": 0, "end": 21,
      "blocks": [{"id": 1, "name": "B", "format": 0, "entry_size": 1, "fields": [
                  {"key": 7, "name": "n", "type": "number", "byte": 0, "bits": 8}]}]}})";
  EXPECT_EQ(LoadError(layout, R"({"qx_data": 1, "blocks": {"B": {"entries": [{"n": 1}]}}})"), "");
  // The second one-byte entry takes the content to 23 bytes, one past the region's size.
  EXPECT_EQ(
      LoadError(layout, R"({"qx_data": 1, "blocks": {"B": {"entries": [{"n": 1}, {"n": 2}]}}})"),
      "d.json: $.blocks: the read-write region's content takes 23 bytes, more than the "
      "region's 22");
}

// What the writer writes loads back to the same database: characters that
// are not plain text as codes, uncovered bits as hex (left out when zero).
TEST(DocumentsTest, WriterRoundTripKeepsEveryValueAndUncoveredBits) {
  // Names has 4-byte slots: c at byte 0 and a two-character t at bytes 1 and 2, leaving byte 3 to
  // no field. So $uncovered takes 8 hex digits, and "000000ff" sets only the free byte.
  const std::string layoutText = Layout(
      "", R"({"id": 3, "name": "Names", "format": "OneDimIndivCs1", "entry_size": 4, "fields": [
             {"key": 1, "name": "c", "type": "char", "byte": 0},
             {"key": 2, "name": "t", "type": "string", "byte": 1, "chars": 2}]})");
  qx_test::RecordingHost host;
  const qx::Layout layout = qx::Layout::FromDocument(layoutText, "l.json");
  // Keys are given out of layout order, t is given as codes since 233 lies past ASCII, and the
  // second entry's uncovered bits are all zeros.
  const qx::Codeplug cp =
      qx::Codeplug::FromDocument(layout, R"({"qx_data": 1, "blocks": {"Names": {"entries": [
      {"t": [233, 7], "c": 1, "$uncovered": "000000ff"},
      {"c": "\"", "t": "a", "$uncovered": "00000000"}]}}})",
                                 "d.json");
  const std::string written = cp.ToDocument();
  // The writer puts fields in layout order with $uncovered last and one entry per line. It gives
  // the quote character as the text "\"" and code 1 as a number, and leaves out the zero uncovered
  // bits.
  EXPECT_EQ(written,
            "{\n  \"qx_data\": 1,\n  \"blocks\": {\n    \"Names\": {\n      \"entries\": [\n"
            "        {\"c\": 1, \"t\": [233, 7], \"$uncovered\": \"000000ff\"},\n"
            "        {\"c\": \"\\\"\", \"t\": \"a\"}\n      ]\n    }\n  }\n}\n");
  const qx::Codeplug back = qx::Codeplug::FromDocument(layout, written, "w.json");
  EXPECT_EQ(back.ToDocument(), written);
  // Uncovered bits read back as the 4 bytes given; the zero ones read back as empty Bytes, not
  // four zeros.
  EXPECT_EQ(back.uncovered(qx::SlotRef::Entry("Names", 0)), (qx::Bytes{0, 0, 0, 0xff}));
  EXPECT_EQ(back.uncovered(qx::SlotRef::Entry("Names", 1)), qx::Bytes());
  // Codes come back as a text of those bytes, and the char as its code.
  EXPECT_EQ(back.get(qx::SlotRef::Entry("Names", 0), "t"), qx::Value::Text("\xe9\x07"));
  EXPECT_EQ(back.get(qx::SlotRef::Entry("Names", 0), "c"), qx::Value::Char(1));
  EXPECT_TRUE(host.messages.empty());
}

// Lists without items still count as lists; a block whose lists all lost
// their items holds no data.
TEST(DocumentsTest, ListsWithoutItemsAreKeptAsLists) {
  const qx::Layout layout = qx::Layout::FromDocument(Layout(), "l.json");
  const qx::Codeplug cp = qx::Codeplug::FromDocument(
      layout, R"({"qx_data": 1, "blocks": {"L": {"lists": [[], []]}}})", "d.json");
  // The two empty lists still count in listCount, but hasData is false for them.
  EXPECT_FALSE(cp.hasData("L"));
  EXPECT_EQ(cp.listCount("L"), 2u);
  const qx::Codeplug one = qx::Codeplug::FromDocument(
      layout, R"({"qx_data": 1, "blocks": {"L": {"lists": [[{"x": 1}]]}}})", "d.json");
  // With a layout reference, the writer puts "layout" right after qx_data, and writes each list
  // one item per line inside its own brackets.
  EXPECT_EQ(
      one.ToDocument("l.json"),
      "{\n  \"qx_data\": 1,\n  \"layout\": \"l.json\",\n  \"blocks\": {\n    \"L\": {\n"
      "      \"lists\": [\n        [\n          {\"x\": 1}\n        ]\n      ]\n    }\n  }\n}\n");
}

}  // namespace
