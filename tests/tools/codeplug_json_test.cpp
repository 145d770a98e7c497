/*
 * Tests qx_tool::LoadCodeplug in two ways. The bundled example must load, pack with CqxMevPk into
 * an image of exactly the size GetSize reports, and hold known bytes at fixed offsets. A table of
 * small bad documents must each throw qx_tool::JsonError whose message contains a given fragment,
 * while a control case built from the same pieces loads. Each document is loaded under its own
 * RecordingHost.
 */
#include "tools/qx/codeplug_json.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "qx/drivers/mev_pk.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "tests/support/recording_host.h"

namespace {

std::string ReadExample() {
  // QX_SOURCE_DIR is joined to the path as a string literal; if the file cannot be opened the text
  // comes back empty and loading fails.
  std::ifstream in(QX_SOURCE_DIR "/examples/handheld.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The bundled example is what `make demo` packs: it must load, agree with its
// own space map and pack into exactly the image size the packer asks for.
TEST(CodeplugJsonTest, BundledExamplePacks) {
  qx_test::RecordingHost host;
  const qx_tool::Codeplug cp = qx_tool::LoadCodeplug(ReadExample());
  EXPECT_EQ(cp.blocks.size(), 7u);
  EXPECT_EQ(cp.fieldNames.at(1203), "alias");

  CqxMevPk packer(&cp.map);
  // The image is allocated with the size the packer computes, so FillImage has exactly the room it
  // asks for.
  const uint32_t size =
      packer.GetSize(cp.layout.get(), cp.cpROStart, CqxCpLayout::UseBothAndCompare);
  CqxMevImage image(size);
  EXPECT_EQ(packer.FillImage(cp.layout.get(), &image, cp.cpROStart, nullptr, 1, 2, 3), 1);
  const uint8_t* bytes = image.GetBytesArray();
  // Read-only region of 32 bytes, then the configuration record of a
  // variable vector block with a read-write checksum.
  EXPECT_EQ(bytes[0], 0x00);
  // Bytes 0 and 1 hold the read-only region size high byte first, 0x0020 = 32, so the read-write
  // region and its configuration record begin at byte 32.
  EXPECT_EQ(bytes[1], 0x20);
  EXPECT_EQ(bytes[32], 0x06);
  EXPECT_EQ(bytes[33], 0x00);
  // The fixed block "Emergency" at address 4288, its PIN as 4-bit digits.
  const uint32_t emergency = 4288 - cp.cpROStart;
  EXPECT_EQ(bytes[emergency], 0x00);
  EXPECT_EQ(bytes[emergency + 3], 0x91);
  EXPECT_EQ(bytes[emergency + 4], 0x10);
  // Neither loading nor packing showed any message to the host.
  EXPECT_TRUE(host.messages.empty());
}

// Each case replaces one piece of a small valid document; the control case
// must load.
TEST(CodeplugJsonTest, RefusesBadDocumentsWithAClearError) {
  // head opens a 512-address read-write region and leaves its blocks array open; tail closes the
  // array, the region and the document.
  const std::string head =
      R"({"max_size": 512, "config": {"standard_version": "03.00"},
          "read_write_region": {"start": 0, "end": 511, "blocks": [)";
  const std::string tail = "]}}";
  // An 8-bit number at byte 0 fills the one-byte entry exactly: 255 loads, 256 does not fit, and 9
  // bits reach past the entry.
  const std::string field = R"({"key": 7, "name": "n", "type": "number", "byte": 0, "bits": 8})";
  // Builds one-dimensional block id 1 with a one-byte entry; extra is spliced in after entry_size
  // and data after the fields array, so two calls give the same id for the duplicate case.
  auto block = [&](const std::string& extra, const std::string& fields, const std::string& data) {
    return R"({"id": 1, "name": "B", "format": "OneDimNoCs1", "entry_size": 1)" + extra +
           R"(, "fields": [)" + fields + "]" + data + "}";
  };
  struct Case {
    const char* name;
    std::string text;
    // A fragment, matched anywhere in the message. The nesting cases show that 64 levels pass the
    // parser and fail only on shape, 65 levels are refused, and a maximum-size file of brackets is
    // refused on depth.
    const char* error;  // nullptr: loads
  } cases[] = {
      {"control", head + block("", field, R"(, "entries": [{"n": 255}])") + tail, nullptr},
      {"syntax", head + "{" + tail, "not valid JSON"},
      {"number too large for any type",
       head + block("", field, R"(, "entries": [{"n": 1E400}])") + tail, "number overflow"},
      {"unknown key", head + block(R"(, "colour": 1)", field, "") + tail, "unknown key \"colour\""},
      {"value too wide", head + block("", field, R"(, "entries": [{"n": 256}])") + tail,
       "does not fit"},
      {"negative value", head + block("", field, R"(, "entries": [{"n": -1}])") + tail,
       "must not be negative"},
      {"unknown field", head + block("", field, R"(, "entries": [{"m": 1}])") + tail,
       "no such field"},
      {"field past entry",
       head + block("", R"({"key": 7, "name": "n", "type": "number", "byte": 0, "bits": 9})", "") +
           tail,
       "reaches past the end of its entry"},
      {"huge codeplug", R"({"max_size": 4294967295, "config": {"standard_version": "03.00"}})",
       "must be at most"},
      {"msb out of range",
       head +
           block("", R"({"key": 7, "name": "n", "type": "number", "byte": 0, "msb": 8, "bits": 1})",
                 "") +
           tail,
       "must be at most 7"},
      {"bad format",
       head + R"({"id": 1, "name": "B", "format": "Round", "entry_size": 1, "fields": []})" + tail,
       "unknown block format"},
      {"duplicate id", head + block("", field, "") + "," + block("", field, "") + tail,
       "used twice"},
      {"too many entries",
       head +
           block(
               "", field,
               R"(, "entries": [)" +
                   [] {
                     std::string e;
                     // Builds 256 entries, one more than a block may hold.
                     for (int i = 0; i < 256; ++i) e += std::string(i ? "," : "") + R"({"n": 1})";
                     return e;
                   }() +
                   "]") +
           tail,
       "at most 255 entries"},
      {"key given twice in one object",
       head + block("", field, R"(, "entries": [{"n": 1, "n": 2}])") + tail,
       "the key \"n\" is given twice in one object"},
      {"field name used twice",
       head + block("", field + "," + R"({"key": 8, "name": "n", "type": "char", "byte": 0})", "") +
           tail,
       "used twice in this block"},
      {"entry without a field",
       head +
           block("",
                 R"({"key": 7, "name": "n", "type": "number", "byte": 0, "bits": 4},
                    {"key": 8, "name": "m", "type": "number", "byte": 0, "msb": 3, "bits": 4})",
                 R"(, "entries": [{"n": 1, "m": 2}, {"n": 1}])") +
           tail,
       "entries[1]: missing the field \"m\""},
      {"overlapping fields",
       head +
           block("",
                 field + "," +
                     R"({"key": 8, "name": "m", "type": "number", "byte": 0, "msb": 3, "bits": 2})",
                 "") +
           tail,
       "the fields \"n\" and \"m\" overlap"},
      {"control character in a block name",
       head + R"({"id": 1, "name": "B\u001b[2J", "format": 0, "entry_size": 1, "fields": []})" +
           tail,
       "blocks[0].name: a name may not hold control characters"},
      {"control character in a field name",
       head +
           block("", R"({"key": 7, "name": "n\n", "type": "number", "byte": 0, "bits": 8})", "") +
           tail,
       "may not hold control characters"},
      {"read-write content past the region's end",
       R"({"max_size": 512, "config": {"standard_version": "03.00"},
          "read_write_region": {"start": 0, "end": 15, "blocks": [)" +
           block("", field, R"(, "entries": [{"n": 1}, {"n": 2}, {"n": 3}])") + tail,
       "codeplug.read_write_region: the content takes"},
      {"read-only content past the region's end",
       R"({"max_size": 512, "config": {"standard_version": "03.00"},
          "read_only_region": {"start": 0, "end": 3, "blocks": [)" +
           block("", field, R"(, "entries": [{"n": 1}, {"n": 2}, {"n": 3}])") + tail,
       "codeplug.read_only_region: the content takes"},
      {"nesting at the limit passes the parser", std::string(64, '[') + std::string(64, ']'),
       "expected an object"},
      {"nesting past the limit", std::string(65, '[') + std::string(65, ']'),
       "nested deeper than 64 levels"},
      {"a file of brackets", std::string(qx_tool::kMaxCodeplugBytes, '['),
       "nested deeper than 64 levels"},
      {"region not an object", R"({"max_size": 8, "config": {"standard_version": "03.00"},
          "read_only_region": {"start": 0, "end": 1, "blocks": []}, "read_write_region": 5})",
       "expected an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh host for each case, so one case's messages never reach the next.
    qx_test::RecordingHost host;
    if (c.error == nullptr) {
      EXPECT_NO_THROW(qx_tool::LoadCodeplug(c.text));
      continue;
    }
    // An exception of any other type is not caught here and ends the test.
    try {
      qx_tool::LoadCodeplug(c.text);
      ADD_FAILURE() << "loaded";
    } catch (const qx_tool::JsonError& e) {
      // what() is streamed on a mismatch so the actual message shows in the failure.
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

}  // namespace
