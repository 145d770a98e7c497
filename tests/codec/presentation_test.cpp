// Presentation keys: how a number field's bits are shown (labels, bool,
// signed, BCD, exact decimal scale and offset) through the data document and
// Codeplug get/set, what the layout reader refuses, and that no presentation
// changes a bit of the image.
#include <gtest/gtest.h>

#include <string>

#include "qx/qx.h"

namespace {

// One block "P" of 8-byte entries, a field of each presentation.
std::string PresentedLayout(const std::string& extraField = "") {
  // The extra field is spliced in after "tenths", so it becomes fields[7] in the layout reader's
  // error paths. Fields 1 to 7 fill bytes 0 to 6 of the 8-byte entry, which leaves byte 7 free for
  // it: "level" takes bits 7 and 6 of byte 0, "on" bit 5.
  return R"({"qx_layout": 1, "max_size": 512, "cp_ro_start": 3,
    "description": "test radio", "config": {"standard_version": "03.00"},
    "read_write_region": {"start": 0, "end": 511, "blocks": [
      {"id": 1, "name": "P", "format": "OneDimNoCs1", "entry_size": 8, "description": "presented",
       "fields": [
        {"key": 1, "name": "level", "type": "number", "byte": 0, "msb": 7, "bits": 2,
         "enum": {"0": "Low", "1": "Mid", "2": "High"}},
        {"key": 2, "name": "on", "type": "number", "byte": 0, "msb": 5, "bits": 1, "bool": true},
        {"key": 3, "name": "temp", "type": "number", "byte": 1, "bits": 8, "signed": true},
        {"key": 4, "name": "code", "type": "number", "byte": 2, "bits": 8, "bcd": true},
        {"key": 5, "name": "freq", "type": "number", "byte": 3, "bits": 16,
         "scale": 0.005, "offset": 136, "unit": "MHz", "description": "receive"},
        {"key": 6, "name": "plain", "type": "number", "byte": 5, "bits": 8},
        {"key": 7, "name": "tenths", "type": "number", "byte": 6, "bits": 8, "signed": true,
         "scale": 1e-1})" +
         extraField + R"(]}]}})";
}

// Every field at raw bits zero: label "Low" is 0, and freq 136 is the offset, so it also stores 0.
// A DataWith entry therefore differs from this baseline in one field only.
const char* kEntry =
    R"("level": "Low", "on": false, "temp": 0, "code": 0, "freq": 136, "plain": 0, "tenths": 0)";

// A data document with one entry of P, field set to value.
std::string DataWith(const std::string& field, const std::string& value) {
  // Precondition: field must be one of the names in kEntry, since the search for it is not
  // checked.
  std::string entry = kEntry;
  const size_t at = entry.find("\"" + field + "\": ");
  // The quoted name and the following ": " keep "on" from matching inside another key. The value
  // runs up to the next comma, or to the end of the text for "tenths", which has none after it.
  const size_t end = entry.find(',', at);
  entry.replace(at, (end == std::string::npos ? entry.size() : end) - at,
                "\"" + field + "\": " + value);
  return R"({"qx_data": 1, "blocks": {"P": {"entries": [{)" + entry + "}]}}}";
}

// One value through one field: raw -1 marks a refusal, and output is then only a piece of the
// error text.
struct ValueCase {
  const char* field;
  const char* input;   // as a data document gives it
  int64_t raw;         // the bits stored; -1: refused
  const char* output;  // as the data document writes it back; the refusal's words
};

// The raw numbers follow from each presentation. Signed -1 in 8 bits is 255, and a {"raw": 200}
// bypass reads back as 200-256 = -56. BCD 42 stores 0x42. For freq, 146.52 gives
// (146.52-136)/0.005 = 2104, and the top step 65535 gives 136+65535*0.005 = 463.675.
const ValueCase kValueCases[] = {
    {"level", "\"High\"", 2, "\"High\""},
    {"level", "1", 1, "\"Mid\""},
    {"level", "3", 3, "3"},  // a value without a label is written as its number
    {"level", "{\"raw\": 2}", 2, "\"High\""},
    {"level", "\"Max\"", -1, "unknown label \"Max\"; the labels are \"Low\", \"Mid\", \"High\""},
    {"level", "4", -1, "too large: the field holds at most 3"},
    {"level", "true", -1, "expected a label or a whole number"},
    {"on", "true", 1, "true"},
    {"on", "0", 0, "false"},
    {"on", "2", -1, "expected true or false (or 0 or 1)"},
    {"on", "\"yes\"", -1, "expected true or false"},
    {"temp", "-128", 128, "-128"},
    {"temp", "127", 127, "127"},
    {"temp", "-1", 255, "-1"},
    {"temp", "128", -1, "out of range: the field holds -128 to 127"},
    {"temp", "{\"raw\": 200}", 200, "-56"},
    {"code", "42", 0x42, "42"},
    {"code", "99", 0x99, "99"},
    {"code", "100", -1, "out of range: the field holds 0 to 99"},
    {"code", "{\"raw\": 171}", 0xAB, "{\"raw\": 171}"},  // a nibble above 9 stays raw
    {"code", "{\"raw\": 256}", -1, "too large: the field holds at most 255"},
    {"freq", "146.52", 2104, "146.52"},
    {"freq", "146.5200", 2104, "146.52"},
    {"freq", "1.4652e2", 2104, "146.52"},
    {"freq", "136", 0, "136"},
    {"freq", "463.675", 65535, "463.675"},
    {"freq", "146.521", -1, "146.521 is not a whole number of steps of 0.005 from 136"},
    {"freq", "146.5200000000000000000000000001", -1, "is not a whole number of steps"},
    {"freq", "135.995", -1, "out of range: the field holds 136 to 463.675 MHz"},
    {"freq", "1e400", -1, "not valid JSON"},
    {"freq", "1e300", -1, "out of range: the field holds 136 to 463.675 MHz"},
    {"freq", "\"fast\"", -1, "expected a number"},
    {"freq", "{\"raw\": 1}", 1, "136.005"},
    {"tenths", "-12.8", 128, "-12.8"},
    {"tenths", "0.1", 1, "0.1"},
    {"tenths", "-0.05", -1, "-0.05 is not a whole number of steps of 0.1"},
    {"plain", "255", 255, "255"},
    {"plain", "2.0", 2, "2"},
    {"plain", "2.5", -1, "expected a whole number"},
    {"plain", "-1", -1, "must not be negative"},
    {"plain", "99999999999999999999", -1, "too large: the field holds at most 255"},
    {"plain", "\"Low\"", -1, "expected a whole number"},
};

TEST(PresentationTest, DataDocumentWritesReadsAndRefusesEachForm) {
  const qx::Layout layout = qx::Layout::FromDocument(PresentedLayout(), "p.json");
  const qx::SlotRef slot = qx::SlotRef::Entry("P", 0);
  for (const ValueCase& c : kValueCases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.input);
    const std::string data = DataWith(c.field, c.input);
    // A refusal must be a Document error holding the expected words and the JSON path of the
    // field. "1e400" is refused as invalid JSON, and the test checks no field path for that case.
    if (c.raw < 0) {
      try {
        qx::Codeplug::FromDocument(layout, data, "d.json");
        ADD_FAILURE() << "accepted";
      } catch (const qx::Error& e) {
        EXPECT_EQ(e.kind(), qx::ErrorKind::Document);
        EXPECT_NE(std::string(e.what()).find(c.output), std::string::npos) << e.what();
        if (std::string(c.input) != "1e400") {
          EXPECT_NE(std::string(e.what()).find(std::string("$.blocks.P.entries[0].") + c.field),
                    std::string::npos)
              << e.what();
        }
      }
      continue;
    }
    // An accepted value is checked five ways: the bits, get's text, the written document,
    // re-reading that document, and the image round trip.
    const qx::Codeplug cp = qx::Codeplug::FromDocument(layout, data, "d.json");
    EXPECT_EQ(cp.getNumber(slot, c.field), static_cast<uint32_t>(c.raw));
    EXPECT_EQ(cp.get(slot, c.field).ToString(), c.output);
    // What is written reads back to the same bits and the same text.
    const std::string text = cp.ToDocument();
    // The written document must show the value in its presented form, for example "level": "Mid"
    // for an input of 1.
    EXPECT_NE(text.find("\"" + std::string(c.field) + "\": " + c.output), std::string::npos)
        << text;
    const qx::Codeplug again = qx::Codeplug::FromDocument(layout, text, "again.json");
    EXPECT_EQ(again.getNumber(slot, c.field), static_cast<uint32_t>(c.raw));
    // A second write must give the same text, so writing is a fixed point after one pass.
    EXPECT_EQ(again.ToDocument(), text);
    // Through the image, too: data file -> image -> data file is the same text.
    const qx::Codeplug unpacked = qx::Unpack(layout, qx::Pack(cp).image);
    EXPECT_EQ(unpacked.ToDocument(), text);
    // Codeplug::set takes the value get gives, and the bits are what the
    // image holds: a pack of both codeplugs is the same.
    qx::Codeplug viaSet = qx::Codeplug::FromDocument(layout, DataWith("plain", "0"), "z.json");
    viaSet.set(slot, c.field, cp.get(slot, c.field));
    EXPECT_EQ(viaSet.getNumber(slot, c.field), static_cast<uint32_t>(c.raw));
    EXPECT_EQ(qx::Pack(viaSet).image, qx::Pack(cp).image);
  }
}

// Presented values go in through set and come back equal from get, while getNumber and getRaw
// expose the stored bits.
TEST(PresentationTest, SetTakesPresentedFormsAndRawNumbersAndRefusesWithTheField) {
  const qx::Layout layout = qx::Layout::FromDocument(PresentedLayout(), "p.json");
  qx::Codeplug cp = qx::Codeplug::FromDocument(layout, DataWith("plain", "0"), "d.json");
  const qx::SlotRef slot = qx::SlotRef::Entry("P", 0);
  cp.set(slot, "level", qx::Value::Label("Mid"));
  cp.set(slot, "on", qx::Value::Bool(true));
  cp.set(slot, "temp", qx::Value::Integer(-40));
  cp.set(slot, "freq", qx::Value::Decimal("433.5"));
  EXPECT_EQ(cp.get(slot, "level"), qx::Value::Label("Mid"));
  EXPECT_EQ(cp.get(slot, "on"), qx::Value::Bool(true));
  EXPECT_EQ(cp.get(slot, "temp"), qx::Value::Integer(-40));
  EXPECT_EQ(cp.get(slot, "freq"), qx::Value::Decimal("433.5"));
  // -40 in 8-bit two's complement is 256-40 = 216.
  EXPECT_EQ(cp.getNumber(slot, "temp"), 216u);
  // (433.5-136)/0.005 = 297.5/0.005 = 59500.
  EXPECT_EQ(cp.getNumber(slot, "freq"), 59500u);
  // getRaw ignores the labels, so "Mid" comes back as its number 1.
  EXPECT_EQ(cp.getRaw(slot, "level"), qx::Value::Number(1));
  // setNumber sets the bits, whatever the presentation.
  cp.setNumber(slot, "freq", 1);
  EXPECT_EQ(cp.get(slot, "freq"), qx::Value::Decimal("136.005"));
  // 433.501 lies between steps. The message names the block, the entry counted from 1 (index 0 is
  // "entry 1") and the field, and where() carries the field too.
  try {
    cp.set(slot, "freq", qx::Value::Decimal("433.501"));
    ADD_FAILURE() << "accepted";
  } catch (const qx::Error& e) {
    EXPECT_EQ(e.kind(), qx::ErrorKind::DoesNotFit);
    EXPECT_EQ(std::string(e.what()),
              "P entry 1 freq: 433.501 is not a whole number of steps of 0.005 from 136");
    EXPECT_EQ(e.where().field, "freq");
  }
  EXPECT_THROW(cp.set(slot, "temp", qx::Value::Label("Hot")), qx::Error);
  EXPECT_THROW(cp.set(slot, "freq", qx::Value::Decimal("1..2")), qx::Error);
  // After the refusals above, freq still holds the value from setNumber(1), so a refused set
  // changes nothing.
  EXPECT_EQ(cp.get(slot, "freq"), qx::Value::Decimal("136.005"));  // untouched by refusals
}

// The layout keeps scale and offset as decimal text, not binary floats. That is why 1e-1 reads
// back as "0.1".
TEST(PresentationTest, LayoutKeepsPresentationAndDescriptionsAndWritesThemBack) {
  const qx::Layout layout = qx::Layout::FromDocument(PresentedLayout(), "p.json");
  EXPECT_EQ(layout.description(), "test radio");
  EXPECT_EQ(layout.findBlock("P")->description, "presented");
  const qx::FieldInfo& freq = *layout.findField("P", "freq");
  EXPECT_EQ(freq.description, "receive");
  EXPECT_EQ(freq.presentation.scale, "0.005");
  EXPECT_EQ(freq.presentation.offset, "136");
  EXPECT_EQ(freq.presentation.unit, "MHz");
  EXPECT_EQ(layout.findField("P", "tenths")->presentation.scale, "0.1");
  EXPECT_EQ(layout.findField("P", "level")->presentation.labels.at(2), "High");
  // Writing the layout out and reading it back must give the same text and equal presentations and
  // descriptions for every field of P.
  const std::string text = layout.ToDocument();
  const qx::Layout again = qx::Layout::FromDocument(text, "again.json");
  EXPECT_EQ(again.ToDocument(), text);
  EXPECT_EQ(again.description(), "test radio");
  for (const qx::FieldInfo& field : layout.findBlock("P")->fields) {
    SCOPED_TRACE(field.name);
    EXPECT_EQ(again.findField("P", field.name)->presentation, field.presentation);
    EXPECT_EQ(again.findField("P", field.name)->description, field.description);
  }
}

// Each case adds one field at index 7. An empty error means the layout must be accepted; any other
// text is a piece of the refusal.
TEST(PresentationTest, LayoutRefusesPresentationsThatMakeNoSense) {
  struct Case {
    const char* field;  // an extra field of P
    const char* error;
  };
  // The only accepted case is a plain number with a unit. Each other case breaks one rule of the
  // presentation keys: a label value too wide for its bits, a bad label, bool on more than one
  // bit, a key on a non-number field, a bad scale, BCD digits or combinations, or too many digits
  // needed.
  const Case cases[] = {
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 8, "unit": "V"})", ""},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 2, "enum": {"4": "A"}})",
       "fields[7].enum[\"4\"]: does not fit the field's 2 bits"},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 2, "enum": {"a": "A"}})",
       "fields[7].enum.a: a value is a whole number"},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 2, "enum": {"01": "A"}})",
       "a value is a whole number"},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 2,
           "enum": {"0": "A", "1": "A"}})",
       "fields[7].enum[\"1\"]: the label \"A\" is given twice"},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 2, "enum": {"0": 5}})",
       "expected a label text"},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 2, "enum": {"0": "12"}})",
       "a label may not read as a number"},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 2, "enum": {}})",
       "expected an object of labels"},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 2, "bool": true})",
       "fields[7].bool: is for one-bit fields; this one has 2 bits"},
      {R"({"key": 9, "name": "x", "type": "char", "byte": 7, "char_type": 8, "enum": {"0": "A"}})",
       "fields[7].enum: is for \"number\" fields"},
      {R"({"key": 9, "name": "x", "type": "string", "byte": 7, "chars": 1, "scale": 2})",
       "fields[7].scale: is for \"number\" fields"},
      {R"({"key": 9, "name": "x", "type": "char", "byte": 7, "char_type": 8, "signed": true})",
       "is for \"number\" fields"},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 8, "scale": 0})",
       "fields[7].scale: must be greater than 0"},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 8, "scale": -0.5})",
       "must be greater than 0"},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 8, "scale": "2"})",
       "fields[7].scale: expected a number"},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 6, "bcd": true})",
       "fields[7].bcd: a BCD field's bits are whole digits of 4 bits"},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 8, "bcd": true,
           "signed": true})",
       "fields[7].bcd: cannot be combined with \"signed\""},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 8, "enum": {"0": "A"},
           "scale": 2})",
       "fields[7].scale: cannot be combined with \"enum\""},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 1, "bool": true,
           "unit": "V"})",
       "fields[7].unit: cannot be combined with \"bool\""},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 8, "scale": 1e-20,
           "offset": 1})",
       "scale and offset together need more than 18 digits"},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 8, "scale": 1e10,
           "offset": 1e-10})",
       "need more than 18 digits"},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 8, "unit": ""})",
       "fields[7].unit: a unit is a text"},
      {R"({"key": 9, "name": "x", "type": "number", "byte": 7, "bits": 8, "description": 3})",
       "fields[7].description: expected a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    try {
      // The ",\n" joins the extra field to the list after "tenths".
      qx::Layout::FromDocument(PresentedLayout(std::string(",\n") + c.field), "p.json");
      // This line is reached only when the layout is accepted, which passes only for a case whose
      // error text is empty.
      EXPECT_STREQ(c.error, "");
    } catch (const qx::Error& e) {
      EXPECT_EQ(e.kind(), qx::ErrorKind::Document);
      // A case meant to be accepted that throws fails here, and the message is shown.
      EXPECT_NE(c.error[0], '\0') << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      // rfind with a start of 0 tests for a prefix. Every refusal must begin with the file name
      // and the JSON path of the added field.
      EXPECT_EQ(std::string(e.what()).rfind("p.json: $.read_write_region.blocks[0].fields[7]", 0),
                0u)
          << e.what();
    }
  }
}

// Diff and Inspect both speak in presented values, so a change of freq shows as decimals, not as
// raw step counts.
TEST(PresentationTest, DiffAndInspectShowPresentedValues) {
  const qx::Layout layout = qx::Layout::FromDocument(PresentedLayout(), "p.json");
  const qx::Codeplug a = qx::Codeplug::FromDocument(layout, DataWith("freq", "146.52"), "a.json");
  const qx::Codeplug b = qx::Codeplug::FromDocument(layout, DataWith("freq", "146.5"), "b.json");
  const std::vector<qx::Change> changes = qx::Diff(a, b);
  // Only freq differs between a and b, so there is exactly one change.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].before, "146.52");
  EXPECT_EQ(changes[0].after, "146.5");
  // The flag makes sure freq was actually found. Without it, an Inspect with no matching field
  // would pass the loop's checks without testing anything.
  bool seen = false;
  // The image goes through Inspect rather than Unpack, so the values and descriptions come from
  // reading bytes back with the layout.
  for (const qx::ImagePart& part : qx::Inspect(layout, qx::Pack(a).image).parts) {
    for (const qx::InspectedSlot& slot : part.slots) {
      for (const qx::InspectedField& field : slot.fields) {
        if (field.name != "freq") continue;
        seen = true;
        EXPECT_EQ(field.value, "146.52");
        EXPECT_EQ(field.description, "receive");
      }
    }
  }
  EXPECT_TRUE(seen);
}

}  // namespace
