// CSV export and import of one block: the golden example's blocks go
// through a table and back to the same image, cells are quoted as RFC 4180
// says, and every bad table is refused with its row and column, leaving the
// codeplug as it was.
#include <gtest/gtest.h>

#include <string>

#include "qx/qx.h"
#include "tests/support/example_codeplug.h"

namespace {

// Each block of the example is exported, its data cleared in a copy, and the table imported back.
// The copy must then pack to the example's exact image and export the same table again, and
// SCOPED_TRACE names whichever block fails.
TEST(CsvTest, EveryBlockOfTheExampleGoesThroughATableToTheSameImage) {
  const qx::Codeplug example = qx_test::LoadExample();
  const qx::Bytes image = qx::Pack(example).image;
  for (const qx::BlockInfo& block : example.layout().blocks()) {
    SCOPED_TRACE(block.name);
    const std::string table = qx::ExportCsv(example, block.name);
    qx::Codeplug copy = example;
    // Clearing first means only the table can refill the block; without it, an import that skipped
    // cells would still pass on the example's own values.
    copy.clearBlock(block.name);
    qx::ImportCsv(copy, block.name, table, "t.csv");
    EXPECT_EQ(qx::Pack(copy).image, image);
    EXPECT_EQ(qx::ExportCsv(copy, block.name), table);
  }
}

TEST(CsvTest, WritesPresentedValuesUnitsAndListNumbers) {
  const qx::Codeplug example = qx_test::LoadExample();
  // Header cells carry a field's unit in brackets, value cells hold labels such as High rather
  // than their numbers, and every row ends in CRLF.
  EXPECT_EQ(qx::ExportCsv(example, "Channels"),
            "rx_freq (MHz),tx_freq (MHz),alias\r\n"
            "146.52,146.52,CALL\r\n"
            "446.00625,446.00625,PMR1\r\n"
            "433.5,439.5,RPT\r\n");
  EXPECT_EQ(qx::ExportCsv(example, "RadioSettings"),
            "radio_id,volume,squelch,power\r\n3141592,9,3,High\r\n");
  const std::string zones = qx::ExportCsv(example, "Zones");
  // rfind(prefix, 0) == 0 checks only that the table starts with the list column's header and a
  // first row of list 1, leaving the later rows free.
  EXPECT_EQ(zones.rfind("list,channel\r\n1,", 0), 0u) << zones;
}

// A block of every kind of cell: an 8-bit text, a character, a labelled
// number; and a block of lists.
std::string SmallLayout() {
  // T's 8-byte slots hold a 5-character name at byte 0, a character at byte 5 and an 8-bit
  // labelled mode at byte 6, with at most 3 entries. L's items are 5 bits with a 3-bit x, so x is
  // at most 7, and a list holds at most 2 items.
  return R"({"qx_layout": 1, "max_size": 512, "cp_ro_start": 3,
    "config": {"standard_version": "03.00"},
    "read_write_region": {"start": 0, "end": 511, "blocks": [
      {"id": 1, "name": "T", "format": "OneDimNoCs1", "entry_size": 8, "max_entries": 3,
       "fields": [
        {"key": 1, "name": "name", "type": "string", "byte": 0, "chars": 5},
        {"key": 2, "name": "c", "type": "char", "byte": 5},
        {"key": 3, "name": "mode", "type": "number", "byte": 6, "bits": 8,
         "enum": {"0": "FM", "1": "Digital, narrow"}}]},
      {"id": 2, "name": "L", "format": "TwoDimIndivCs1x1b", "unit": "bit", "entry_size": 5,
       "max_items": 2, "fields": [
        {"key": 9, "name": "x", "type": "number", "byte": 0, "bits": 3}]}]}})";
}

qx::Codeplug Small() {
  const qx::Layout layout = qx::Layout::FromDocument(SmallLayout(), "s.json");
  // The values exercise quoting: a name with a comma and quotes, a lone quote character, a label
  // with a comma, a name that looks like a list, character code 5, an unlabelled mode 7, and codes
  // 200 and 10 given as a list.
  return qx::Codeplug::FromDocument(layout, R"({"qx_data": 1, "blocks": {
    "T": {"entries": [
      {"name": "a,\"b\"", "c": "\"", "mode": "Digital, narrow"},
      {"name": "[1]", "c": 5, "mode": 7},
      {"name": [200, 10], "c": 200, "mode": "FM"}]},
    "L": {"lists": [[{"x": 1}], [], [{"x": 2}, {"x": 3}]]}}})",
                                    "s-data.json");
}

TEST(CsvTest, QuotesCellsAndKeepsValuesThatLookLikeOtherForms) {
  const qx::Codeplug small = Small();
  // A cell with a comma or quote is wrapped in quotes with inner quotes doubled. A text that reads
  // like a list, or holds code 5, is written as a JSON string so it reads back as text, while the
  // codes 200 and 10 are written as [200, 10] and mode 7, having no label, as its number.
  const std::string table = qx::ExportCsv(small, "T");
  EXPECT_EQ(table,
            "name,c,mode\r\n"
            "\"a,\"\"b\"\"\",\"\"\"\",\"Digital, narrow\"\r\n"
            "\"\"\"[1]\"\"\",\"\"\"\\u0005\"\"\",7\r\n"
            "\"[200, 10]\",200,FM\r\n");
  // Each item gets one row headed by its list number from 1; the empty list 2 still gets a row,
  // with an empty x cell.
  EXPECT_EQ(qx::ExportCsv(small, "L"), "list,x\r\n1,1\r\n2,\r\n3,2\r\n3,3\r\n");
  for (const char* block : {"T", "L"}) {
    SCOPED_TRACE(block);
    qx::Codeplug copy = small;
    copy.clearBlock(block);
    std::string lf = qx::ExportCsv(small, block);
    // Each pass erases the CR of the first CRLF left, so the loop ends once every line ends in LF
    // only.
    for (size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
    qx::ImportCsv(copy, block, lf, "t.csv");  // LF line ends read as well
    EXPECT_EQ(copy.ToDocument(), small.ToDocument());
  }
}

// Errors are matched as substrings of the message, so some cases give only the row and column, and
// "row 4: " pins only the row where list 1 gets a third item, past max_items 2.
TEST(CsvTest, RefusesBadTablesWithRowAndColumnAndChangesNothing) {
  struct Case {
    const char* block;
    const char* csv;
    const char* error;  // "": accepted
  };
  // Rows count from 1 with the header as row 1, so the fourth data row is row 5, one past T's 3
  // entries. The $uncovered cell's 16 hex digits fill the 8-byte slot, and its leading ff sets bit
  // 0, under name. In L, an empty cell for list 1 after one of its items is refused.
  const Case cases[] = {
      {"T", "name,c,mode\nab,x,FM\n", ""},
      {"T", "mode,c,name\nFM,x,ab\n", ""},  // columns in any order
      {"T", "name,c,mode\nab,x,AM\n",
       "t.csv: row 2, column mode: unknown label \"AM\"; the labels are \"FM\", \"Digital, "
       "narrow\""},
      {"T", "name,c,mode\nab,x,FM\nabcdef,x,FM\n", "t.csv: row 3, column name: too long"},
      {"T", "name,c,mode\nab,xy,FM\n", "row 2, column c: expected one character"},
      {"T", "name,c,mode\nab,x,300\n", "row 2, column mode: too large"},
      {"T", "name,c,mode,power\n", "t.csv: row 1, column power: the block has no such field"},
      {"T", "name,c\nab,x\n", "t.csv: row 1: missing the column \"mode\""},
      {"T", "name,c,mode,mode\n", "row 1, column mode: the column is given twice"},
      {"T", "name,c,mode\nab,x\n", "row 2: 2 cells, but the header has 3"},
      {"T", "name,c,mode\n\"ab,x,FM\n", "row 2: a quoted cell is not closed"},
      {"T", "name,c,mode\na\"b,x,FM\n", "row 2: a quote in a cell that does not start with one"},
      {"T", "name,c,mode\n\"ab\"c,x,FM\n", "row 2: text after a quoted cell's closing quote"},
      {"T", "name,c,mode\rab,x,FM\n", "row 1: a line ends with CR but no LF"},
      {"T", "name,c,mode\na,x,FM\nb,x,FM\nc,x,FM\nd,x,FM\n",
       "row 5: more rows than the block can hold"},
      {"T", "", "row 1: no header row"},
      {"T", "name,c,mode,a,b,c,d\n", "row 1: more cells than the block has columns"},
      {"T", "name,c,mode,$uncovered\nab,x,FM,ff00000000000000\n",
       "row 2, column $uncovered: sets bit 0, which a field covers"},
      {"L", "list,x\n1,1\n1,\n", "row 3, column list: list 1 has items"},
      {"L", "list,x\n2,1\n", "row 2, column list: expected list 0 or 1"},
      {"L", "list,x\n1,1\n1,2\n1,3\n", "row 4: "},
      {"L", "x\n", "row 1, column x: the first column of a block of lists is \"list\""},
      {"L", "list,x\none,1\n", "row 2, column list: expected a list number from 1"},
      {"L", "list,x\n1,8\n", "row 2, column x: too large: the field holds at most 7"},
  };
  const qx::Codeplug small = Small();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    qx::Codeplug target = small;
    try {
      qx::ImportCsv(target, c.block, c.csv, "t.csv");
      // Reaching this line means the table was accepted, which only a case with an empty error
      // allows.
      EXPECT_STREQ(c.error, "");
    } catch (const qx::Error& e) {
      EXPECT_EQ(e.kind(), qx::ErrorKind::Document);
      EXPECT_NE(c.error[0], '\0') << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      // A refused table must leave no partial rows behind.
      EXPECT_EQ(target.ToDocument(), small.ToDocument()) << "changed by a refused table";
    }
  }
  qx::Codeplug target = small;
  EXPECT_THROW(qx::ImportCsv(target, "Nope", "x\n", "t.csv"), qx::Error);
  EXPECT_THROW(qx::ExportCsv(small, "Nope"), qx::Error);
}

}  // namespace
