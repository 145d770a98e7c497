/*
 * Tests turning the two JSON documents into a codeplug: LoadLayoutDocument builds a
 * qx_tool::Codeplug that has a layout but no blocks, LoadDataDocument then fills its blocks and
 * map, and WriteDataDocument writes them back as text. Layout, Data and LoadError build small
 * documents and reduce a load to the message of the JsonError it throws. The cases check the exact
 * wording of each refusal and that the bundled example packs into the expected bytes. They also
 * check that the writer's output loads back unchanged and that every data load replaces what was
 * there before.
 */
#include "tools/qx/documents.h"

#include <gtest/gtest.h>

#include <string>

#include "qx/blocks/pk_one_dim_block.h"
#include "qx/drivers/mev_pk.h"
#include "qx/image/mev_image.h"
#include "tests/support/example_codeplug.h"
#include "tests/support/recording_host.h"
#include "tools/qx/tool_error.h"

namespace {

// A small layout: "B" holds a 4-bit number and a string of two 4-bit
// characters in a slot of 3 bytes (mask 0f 00 ff); "L" holds lists of
// items of 5 bits with a 3-bit number (mask 18).
std::string Layout(const std::string& head = "", const std::string& blocks = "") {
  // A non-empty head is spliced between the config object and "read_write_region", so it must end
  // with a comma, as in ` "cp_ro_start": 65100,`. A non-empty blocks replaces both default blocks
  // rather than adding to them.
  return R"({"qx_layout": 1, "max_size": 512, "config": {"standard_version": "03.00"},)" + head +
         R"( "read_write_region": {"start": 0, "end": 511, "blocks": [)" +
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

// entry becomes the only entry of B. The default lists give L one list holding x = 7, the most its
// 3 bits hold, and one empty list, so a case can vary B alone.
std::string Data(const std::string& entry, const std::string& lists = R"([[{"x": 7}], []])") {
  return R"({"qx_data": 1, "blocks": {"B": {"entries": [)" + entry + R"(]}, "L": {"lists": )" +
         lists + "}}}";
}

// The error of loading data over layout ("" when both load).
std::string LoadError(const std::string& layout, const std::string& data) {
  // Host messages are expected to stay empty on failure as well as on success, so a refusal must
  // reach the caller only as the thrown JsonError and not also as a message to the host.
  qx_test::RecordingHost host;
  try {
    qx_tool::Codeplug cp = qx_tool::LoadLayoutDocument(layout, "l.json");
    // An empty data string tests the layout alone. A layout error is thrown before any data is
    // read.
    if (!data.empty()) qx_tool::LoadDataDocument(data, "d.json", cp);
  } catch (const qx_tool::JsonError& e) {
    EXPECT_TRUE(host.messages.empty()) << e.what();
    return e.what();
  }
  EXPECT_TRUE(host.messages.empty());
  return "";
}

// The bundled example is what `make demo` packs: it loads, the data file is
// exactly what the writer writes for it, and it packs into the image the
// layout describes (checked byte by byte below).
TEST(DocumentsTest, BundledExampleLoadsPacksAndIsWhatTheWriterWrites) {
  qx_test::RecordingHost host;
  qx_tool::Codeplug cp = qx_test::LoadExampleLayout();
  // The layout by itself creates no blocks; blocks come only from the data document.
  EXPECT_TRUE(cp.blocks.empty());
  const std::string data = qx_test::ReadExampleFile(qx_test::kExampleDataFile);
  // The data file names its own layout file, and this reads that name without loading anything.
  EXPECT_EQ(qx_tool::DataDocumentLayout(data, "handheld-data.json"), "handheld-layout.json");
  qx_tool::LoadDataDocument(data, "handheld-data.json", cp);
  EXPECT_EQ(cp.blocks.size(), 7u);
  EXPECT_EQ(cp.fieldNames.at(1203), "alias");
  // Equality with the file as read means the example data file is byte for byte what the writer
  // produces, so loading and writing it again changes nothing.
  EXPECT_EQ(qx_tool::WriteDataDocument(cp, "handheld-layout.json"), data);

  CqxMevPk packer(&cp.map);
  const uint32_t size =
      packer.GetSize(cp.layout.get(), cp.cpROStart, CqxCpLayout::UseBothAndCompare);
  CqxMevImage image(size);
  // The test expects FillImage to return 1 when the image is filled.
  EXPECT_EQ(packer.FillImage(cp.layout.get(), &image, cp.cpROStart, nullptr, 1, 2, 3), 1);
  const uint8_t* bytes = image.GetBytesArray();
  // Read-only region of 32 bytes, then the configuration record of a
  // variable vector block with a read-write checksum.
  EXPECT_EQ(bytes[0], 0x00);
  // Bytes 0 and 1 read as 0x0020, which is 32, the read-only region's size. This is why the
  // configuration record is checked at offset 32.
  EXPECT_EQ(bytes[1], 0x20);
  EXPECT_EQ(bytes[32], 0x06);
  EXPECT_EQ(bytes[33], 0x00);
  // The fixed block "Emergency" at address 4288, its PIN as 4-bit digits.
  const uint32_t emergency = 4288 - cp.cpROStart;
  EXPECT_EQ(bytes[emergency], 0x00);
  EXPECT_EQ(bytes[emergency + 3], 0x91);
  EXPECT_EQ(bytes[emergency + 4], 0x10);
  EXPECT_TRUE(host.messages.empty());
}

// Each refusal names the file, the JSON path (or the line and column of a
// syntax error) and the fault in the user's terms.
TEST(DocumentsTest, RefusesBadDataDocumentsWithTheirPlace) {
  // The control entry uses the largest values the layout allows: n = 15 fills its 4 bits, and s =
  // "12" is two 4-bit characters, the maximum length.
  const std::string ok = R"({"n": 15, "s": "12"})";
  // Uncovered bits are numbered from the slot's first bit, most significant first. B's mask 0f 00
  // ff allows "0F00a5", but "1f0000" adds 0x10, bit 3, which n covers. L's 5-bit slot has mask 18,
  // so "1c" adds 0x04, bit 5, one past the slot's last bit 4.
  struct Case {
    const char* name;
    std::string data;
    // An empty string means the case must load without error; otherwise the whole message must
    // match, file name and JSON path included.
    const char* error;  // "": loads
  } cases[] = {
      {"control", Data(ok), ""},
      {"uncovered bits where no field lies", Data(R"({"n": 1, "s": "", "$uncovered": "0F00a5"})"),
       ""},
      {"syntax", "{\"qx_data\": 1,\n  \"blocks\": {]}",
       "d.json:2:14: not valid JSON: syntax error while parsing object key - unexpected ']'; "
       "expected string literal"},
      {"number too large for any type", Data(R"({"n": 1e400, "s": "1"})"),
       "d.json: not valid JSON at $.blocks.B.entries[0].n: number overflow parsing '1e400'"},
      {"nesting past the limit", std::string(65, '[') + std::string(65, ']'),
       "d.json: not valid JSON at $[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]"
       "[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]"
       "[0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]: nested deeper than 64 levels"},
      {"not a data document", "[]", "d.json: $: not a qx data document: missing \"qx_data\""},
      {"another format", R"({"qx_data": 2, "blocks": {}})",
       "d.json: $.qx_data: this qx reads qx data format 1, not 2"},
      {"key given twice", Data(R"({"n": 1, "n": 2, "s": "1"})"),
       "d.json: $.blocks.B.entries[0]: the key \"n\" is given twice in one object"},
      {"missing field", Data(R"({"n": 1})"),
       "d.json: $.blocks.B.entries[0]: missing the field \"s\""},
      {"unknown field", Data(R"({"n": 1, "s": "1", "m": 2})"),
       "d.json: $.blocks.B.entries[0].m: the block has no field of this name"},
      {"unknown block", R"({"qx_data": 1, "blocks": {"Zone list": {"entries": []}}})",
       "d.json: $.blocks[\"Zone list\"]: the layout has no block of this name"},
      {"unknown key", R"({"qx_data": 1, "blocks": {}, "colour": 1})",
       "d.json: $.colour: unknown key"},
      {"number too large", Data(R"({"n": 16, "s": "1"})"),
       "d.json: $.blocks.B.entries[0].n: too large: the field holds at most 15"},
      {"negative number", Data(R"({"n": -1, "s": "1"})"),
       "d.json: $.blocks.B.entries[0].n: must not be negative"},
      {"text too long", Data(R"({"n": 1, "s": "123"})"),
       "d.json: $.blocks.B.entries[0].s: too long: at most 2 characters"},
      {"4-bit text with a letter", Data(R"({"n": 1, "s": "1A"})"),
       "d.json: $.blocks.B.entries[0].s: a 4-bit text holds only the characters 0123456789:;<=>?"},
      {"text beyond ASCII", Data(R"({"n": 1, "s": "\u00e9"})"),
       "d.json: $.blocks.B.entries[0].s: a text holds ASCII characters only; give other character "
       "codes as a list of numbers"},
      {"entries of a two-dimensional block", R"({"qx_data": 1, "blocks": {"L": {"entries": []}}})",
       "d.json: $.blocks.L: a two-dimensional block holds \"lists\", not \"entries\""},
      {"list over the block's items", Data(ok, R"([[{"x": 1}, {"x": 2}, {"x": 3}]])"),
       "d.json: $.blocks.L.lists[0]: holds more than the block's 2 items"},
      {"uncovered bits of the wrong length", Data(R"({"n": 1, "s": "1", "$uncovered": "0f"})"),
       "d.json: $.blocks.B.entries[0].$uncovered: expected 6 hex digits (the entry's slot of 24 "
       "bits), not 2"},
      {"uncovered bits under a field", Data(R"({"n": 1, "s": "1", "$uncovered": "1f0000"})"),
       "d.json: $.blocks.B.entries[0].$uncovered: sets bit 3, which a field covers: it would be "
       "lost"},
      {"uncovered bits past the slot", Data(ok, R"([[{"x": 1, "$uncovered": "1c"}]])"),
       "d.json: $.blocks.L.lists[0][0].$uncovered: sets bit 5, past the slot's 5 bits"},
      {"uncovered bits not hex", Data(R"({"n": 1, "s": "1", "$uncovered": "0g0000"})"),
       "d.json: $.blocks.B.entries[0].$uncovered: expected hex digits, not \"g\""},
  };
  for (const Case& c : cases) {
    // The case name appears in any failure output, since every case runs against the same default
    // layout.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LoadError(Layout(), c.data), c.error);
  }
}

// The loader finds first, and names, what the library would refuse only as
// a failed pack; the last value the library takes still loads.
TEST(DocumentsTest, RefusesLayoutsTheLibraryCannotPack) {
  // An 8-bit number at byte 0, used by every block below unless a case passes its own fields.
  const std::string field = R"({"key": 7, "name": "n", "type": "number", "byte": 0, "bits": 8})";
  // The head must supply id, format and entry_size. Every block is named "B", which is what makes
  // the duplicate-name case fail.
  auto block = [&](const std::string& head, const std::string& fields = "") {
    return R"({"name": "B", )" + head + R"(, "fields": [)" + (fields.empty() ? field : fields) +
           "]}";
  };
  // In the 16-bit string case, oneDim's last character is replaced with "4", turning entry_size 1
  // into 4 so the 2-character string fits in its slot.
  const std::string oneDim = R"("id": 1, "format": "OneDimNoCs1", "entry_size": 1)";
  const std::string twoDim = R"("id": 1, "format": "TwoDimNoCs1x1", "entry_size": 1)";
  // The cases come in boundary pairs where possible. Id 1999 loads and 2000 fails, and a 2-byte
  // size field takes entry_size 256 where a 1-byte one stops at 255. The address case works out as
  // 65100 + 512 - 1 = 65611, past 65535. Block "C" needs 128 items × 2 bytes = 256 bytes per list,
  // one more than the 255 a 1-byte size field holds.
  struct Case {
    const char* name;
    std::string layout;
    const char* error;  // "": loads
  } cases[] = {
      {"highest id of 2-byte vectors",
       Layout("", block(R"("id": 1999, "format": 0, "entry_size": 1)")), ""},
      {"id past 2-byte vectors", Layout("", block(R"("id": 2000, "format": 0, "entry_size": 1)")),
       "l.json: $.read_write_region.blocks[0].id: block id 2000 is more than 2-byte vectors can "
       "address (at most 1999)"},
      {"id past a fixed vector block",
       R"({"qx_layout": 1, "max_size": 512, "config": {"standard_version": "03.00",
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
       R"({"qx_layout": 1, "max_size": 512, "config": {"standard_version": "04.00"}})",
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the layout is loaded, so every refusal here comes from checking the layout itself.
    EXPECT_EQ(LoadError(c.layout, ""), c.error);
  }
}

// Region overflow depends on the data: found when the data loads.
TEST(DocumentsTest, RefusesDataThatOverfillsItsRegion) {
  // The region from 0 to 21 spans 22 bytes. The layout alone cannot overflow it, so the check runs
  // on the data load: one 1-byte entry fits, and a second brings the content to 23 bytes.
  const std::string layout = R"({"qx_layout": 1, "max_size": 512,
      "config": {"standard_version": "03.00"}, "read_write_region": {"start": 0, "end": 21,
      "blocks": [{"id": 1, "name": "B", "format": 0, "entry_size": 1, "fields": [
                  {"key": 7, "name": "n", "type": "number", "byte": 0, "bits": 8}]}]}})";
  EXPECT_EQ(LoadError(layout, R"({"qx_data": 1, "blocks": {"B": {"entries": [{"n": 1}]}}})"), "");
  EXPECT_EQ(
      LoadError(layout, R"({"qx_data": 1, "blocks": {"B": {"entries": [{"n": 1}, {"n": 2}]}}})"),
      "d.json: $.blocks: the read-write region's content takes 23 bytes, more than the "
      "region's 22");
}

// What the writer writes loads back to the same database: characters that
// are not plain text as codes, uncovered bits as hex (left out when zero).
TEST(DocumentsTest, WriterRoundTripKeepsEveryValueAndUncoveredBits) {
  // The 4-byte entry makes a 32-bit slot, so $uncovered takes 8 hex digits. Here c takes byte 0
  // and t bytes 1 and 2, leaving byte 3, which "000000ff" fills.
  const std::string layout = Layout(
      "", R"({"id": 3, "name": "Names", "format": "OneDimIndivCs1", "entry_size": 4, "fields": [
             {"key": 1, "name": "c", "type": "char", "byte": 0},
             {"key": 2, "name": "t", "type": "string", "byte": 1, "chars": 2}]})");
  qx_test::RecordingHost host;
  qx_tool::Codeplug cp = qx_tool::LoadLayoutDocument(layout, "l.json");
  // Keys are given out of layout order on purpose. t is given as codes because 233 is not ASCII, c
  // is given once as a code and once as a quote character that needs escaping, and the second
  // entry's $uncovered is all zero.
  qx_tool::LoadDataDocument(R"({"qx_data": 1, "blocks": {"Names": {"entries": [
      {"t": [233, 7], "c": 1, "$uncovered": "000000ff"},
      {"c": "\"", "t": "a", "$uncovered": "00000000"}]}}})",
                            "d.json", cp);
  const std::string written = qx_tool::WriteDataDocument(cp, "");
  // The writer puts keys in field order (c before t) whatever the input order was. It keeps t as a
  // code list and c as the number 1, and it leaves out the all-zero $uncovered. An empty layout
  // name leaves out the "layout" key.
  EXPECT_EQ(written,
            "{\n  \"qx_data\": 1,\n  \"blocks\": {\n    \"Names\": {\n      \"entries\": [\n"
            "        {\"c\": 1, \"t\": [233, 7], \"$uncovered\": \"000000ff\"},\n"
            "        {\"c\": \"\\\"\", \"t\": \"a\"}\n      ]\n    }\n  }\n}\n");
  // Loading the written text into the same codeplug and writing again must give identical text,
  // which shows the round trip is stable.
  qx_tool::LoadDataDocument(written, "w.json", cp);
  EXPECT_EQ(qx_tool::WriteDataDocument(cp, ""), written);
  const auto* block = dynamic_cast<const CqxPkOneDimBlock*>(cp.blocks.at(0).get());
  ASSERT_NE(block, nullptr);
  // The nonzero uncovered bits are stored as 4 bytes on the head entry, while the all-zero value
  // on the tail entry stores nothing.
  EXPECT_EQ(block->GetPackEntryList()->GetHead()->GetUncoveredBits().GetSize(), 4u);
  EXPECT_EQ(block->GetPackEntryList()->GetTail()->GetUncoveredBits().GetSize(), 0u);
  EXPECT_TRUE(host.messages.empty());
}

// A failed load leaves no data behind, and a second load replaces the first.
TEST(DocumentsTest, DataLoadsReplaceTheDatabase) {
  qx_test::RecordingHost host;
  qx_tool::Codeplug cp = qx_tool::LoadLayoutDocument(Layout(), "l.json");
  qx_tool::LoadDataDocument(Data(R"({"n": 1, "s": "1"})"), "d.json", cp);
  EXPECT_EQ(cp.blocks.size(), 2u);
  // Leaving out field "s" makes this load throw. It then clears the blocks and map loaded before,
  // rather than leaving the earlier data in place.
  EXPECT_THROW(qx_tool::LoadDataDocument(Data(R"({"n": 1})"), "d.json", cp), qx_tool::JsonError);
  EXPECT_TRUE(cp.blocks.empty());
  EXPECT_EQ(cp.map.GetCount(), 0u);
  // The second load names only L, so B from the first load does not survive: data loads replace
  // and never merge.
  qx_tool::LoadDataDocument(R"({"qx_data": 1, "blocks": {"L": {"lists": [[{"x": 1}]]}}})", "d.json",
                            cp);
  EXPECT_EQ(cp.blocks.size(), 1u);
  // Given a layout name, the writer adds a "layout" key after qx_data and writes each
  // two-dimensional list on lines of its own.
  EXPECT_EQ(
      qx_tool::WriteDataDocument(cp, "l.json"),
      "{\n  \"qx_data\": 1,\n  \"layout\": \"l.json\",\n  \"blocks\": {\n    \"L\": {\n"
      "      \"lists\": [\n        [\n          {\"x\": 1}\n        ]\n      ]\n    }\n  }\n}\n");
}

// The combined document of earlier versions still loads, until the tool
// reads only the two documents.
TEST(DocumentsTest, CombinedDocumentStillLoads) {
  qx_test::RecordingHost host;
  // The combined form has no qx_layout key and puts each block's entries next to its fields in one
  // document.
  const qx_tool::Codeplug cp = qx_tool::LoadCodeplug(
      R"({"max_size": 512, "config": {"standard_version": "03.00"},
          "read_write_region": {"start": 0, "end": 511, "blocks": [
            {"id": 1, "name": "B", "format": 0, "entry_size": 1, "entries": [{"n": 5}],
             "fields": [{"key": 7, "name": "n", "type": "number", "byte": 0, "bits": 8}]}]}})");
  EXPECT_EQ(cp.blocks.size(), 1u);
  // A document with only the qx_layout key is refused through this entry point with a JsonError.
  EXPECT_THROW(qx_tool::LoadCodeplug(R"({"qx_layout": 1})"), qx_tool::JsonError);
}

}  // namespace
