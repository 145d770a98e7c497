/*
 * Exports one block of a codeplug as a CSV table and imports such a table back into the block.
 * Export gathers one row per entry, list item or list without items, adds the "$uncovered" column
 * only when some slot keeps uncovered bits, and quotes each cell with CsvCell. Import goes in
 * three steps: ParseCsv splits the text into rows of cells, capped by the block's limits; Importer
 * maps the header to fields, clears the block and rebuilds it row by row through the codeplug's
 * own add and set calls; Step turns each codec refusal into a CsvFault. All of this runs on a copy
 * of the codeplug, so any fault leaves the caller's codeplug as it was.
 */
#include "qx/codec/csv.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "qx/codec/error.h"
#include "qx/codec/internal/hex_text.h"
#include "qx/codec/internal/json_reader.h"
#include "qx/codec/internal/presentation.h"

namespace qx {
namespace {

using codec_internal::DocumentFault;
using codec_internal::json;
using codec_internal::SyntaxFault;

// The header of a two-dimensional block's first column, and the column that list-number faults
// name.
constexpr const char* kListColumn = "list";
// The header of the column of uncovered bits as hex. Reason also uses it to pick the codec's "
// uncovered bits: " wording.
constexpr const char* kUncoveredColumn = "$uncovered";

// A fault of the table: at a row (1: the header), in a column when one is
// named.
struct CsvFault {
  // Counts from 1, so the header is row 1 and the first data row is row 2.
  size_t row;
  std::string column;
  std::string what;
};

// A cell that cannot be read as its column's value: why, in the data
// document's words; the importer adds the row and column.
struct CellFault {
  std::string what;
};

// Printable ASCII only, 0x20 to 0x7E, so a tab or any byte of 0x80 and above counts as not
// printable.
bool Printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// RFC 4180: a cell with a comma, a quote or a line end is quoted, its quotes
// doubled.
std::string CsvCell(const std::string& text) {
  // A cell with none of these characters stays bare. Example: a"b becomes "a""b", with its quote
  // doubled and the whole cell quoted.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

// A value as its cell holds it (see csv.h).
std::string CellText(const Value& value) {
  switch (value.kind()) {
    case FieldKind::Number:
      // Labels are written bare. Other numbers take the data document's form, such as 146.52 or
      // true.
      return value.form() == ValueForm::Label ? value.label() : value.ToString();
    case FieldKind::Char: {
      const uint16_t code = value.code();
      // For example 'H' (0x48) is written as H, which CellValue reads back as that same character
      // because the cell is one character long.
      if (code < 0x80 && Printable(static_cast<unsigned char>(code))) {
        return std::string(1, static_cast<char>(code));
      }
      // A single-character cell is that character, so the other codes take
      // the data document's longer forms: an escaped JSON text below 128,
      // the code (of three digits or more) above.
      if (code < 0x80) return codec_internal::Quoted(std::string(1, static_cast<char>(code)));
      // For example code 233 becomes 233, which CellValue parses as a JSON number.
      return std::to_string(code);
    }
    case FieldKind::Text:
      break;
  }
  const std::string& text = value.text();
  // A text that starts with " or [ would be read back as JSON, and an empty cell as an empty text.
  // Texts like that, and texts with unprintable characters, take ToString's form instead, such as
  // "" or [200, 65].
  bool plain = !text.empty() && text[0] != '"' && text[0] != '[';
  for (const char c : text) plain = plain && Printable(static_cast<unsigned char>(c));
  return plain ? text : value.ToString();
}

std::string Header(const FieldInfo& field) {
  // For example, field rx_freq with unit MHz is headed "rx_freq (MHz)". ReadHeader accepts either
  // form.
  return field.presentation.unit.empty() ? field.name
                                         : field.name + " (" + field.presentation.unit + ")";
}

const BlockInfo& RequireBlock(const Codeplug& codeplug, std::string_view name) {
  const BlockInfo* block = codeplug.layout().findBlock(name);
  // An unknown block is a fault of the caller, not of the table, so the error is of kind Usage.
  if (block == nullptr) {
    ErrorPlace place;
    place.block = std::string(name);
    throw Error(ErrorKind::Usage, "the layout has no block \"" + std::string(name) + "\"", place);
  }
  return *block;
}

// The table's rows of cells. At most maxRows rows of at most maxCells cells
// are read, so that the table's size, not the text's, bounds what is kept.
std::vector<std::vector<std::string>> ParseCsv(std::string_view text, size_t maxRows,
                                               size_t maxCells) {
  std::vector<std::vector<std::string>> rows;
  size_t i = 0;
  // The byte order mark is skipped only at the very start of the text.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;  // a spreadsheet's byte order mark
  while (i < text.size()) {
    const size_t rowNumber = rows.size() + 1;
    // This check runs only while unread text remains, so a line end after the last row does not
    // add an empty row or trip the limit.
    if (rows.size() == maxRows) {
      throw CsvFault{rowNumber, "", "more rows than the block can hold"};
    }
    std::vector<std::string> row;
    bool rowDone = false;
    while (!rowDone) {
      // The check runs before each cell is read, so a row may hold exactly maxCells cells but not
      // one more.
      if (row.size() == maxCells) {
        throw CsvFault{rowNumber, "", "more cells than the block has columns"};
      }
      std::string cell;
      // Inside quotes, commas and line ends belong to the cell, and "" stands for one quote.
      if (i < text.size() && text[i] == '"') {
        ++i;
        for (;;) {
          if (i >= text.size()) throw CsvFault{rowNumber, "", "a quoted cell is not closed"};
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              cell.push_back('"');
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          cell.push_back(text[i++]);
        }
        // After the closing quote only a comma, a line end or the end of the text may follow.
        if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          throw CsvFault{rowNumber, "", "text after a quoted cell's closing quote"};
        }
      } else {
        // An unquoted cell ends at a comma, CR, LF or the end of the text. A bare quote inside it
        // is refused.
        while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          if (text[i] == '"') {
            throw CsvFault{rowNumber, "", "a quote in a cell that does not start with one"};
          }
          cell.push_back(text[i++]);
        }
      }
      row.push_back(std::move(cell));
      // The last row may end without a line end. A trailing comma still yields a cell: "a," gives
      // the cells "a" and "".
      if (i >= text.size()) {
        rowDone = true;
      } else if (text[i] == ',') {
        ++i;
      } else if (text[i] == '\n') {
        ++i;
        rowDone = true;
      } else {  // '\r'
        // A lone CR is refused rather than read as a line end.
        if (i + 1 >= text.size() || text[i + 1] != '\n') {
          throw CsvFault{rowNumber, "", "a line ends with CR but no LF"};
        }
        i += 2;
        rowDone = true;
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// A cell's value for field, in the forms CellText writes (and the data
// document's). Throws CellFault.
Value CellValue(const std::string& cell, const FieldInfo& field) {
  // Reads a JSON value with the data document's reader at path "$". Its fault becomes a CellFault
  // carrying the reader's words.
  const auto fromJson = [&](const json& value) {
    try {
      return codec_internal::JsonValue(value, field, "$");
    } catch (const DocumentFault& f) {
      throw CellFault{f.what};
    }
  };
  // Returns false on any parse fault, so the caller can try another reading of the cell.
  const auto parsed = [&](json& out) {
    try {
      out = codec_internal::Parse(cell);
      return true;
    } catch (const SyntaxFault&) {
    } catch (const DocumentFault&) {
    }
    return false;
  };
  json value;
  switch (field.kind) {
    case FieldKind::Number:
      // An exact label is taken before any JSON parse. A label that also reads as a number or
      // true/false therefore stays a label.
      for (const auto& label : field.presentation.labels) {
        if (label.second == cell) return Value::Label(cell);
      }
      if (parsed(value)) return fromJson(value);
      // Not a number: as a label, refused with the field's own words.
      return Value::Label(cell);
    case FieldKind::Char:
      // A cell of one character is that character, even a digit: the cell 5 is the character '5',
      // not code 5.
      if (cell.size() == 1) return fromJson(json(cell));
      if (parsed(value)) return fromJson(value);
      throw CellFault{"expected one character (or its code as a number)"};
    case FieldKind::Text:
      break;
  }
  // An empty cell is an empty text. The exported form "" starts with a quote and parses to the
  // same empty text.
  if (cell.empty()) return Value::Text(std::string());
  // A plain cell is used as the text itself, wrapped as a JSON string rather than parsed.
  if (cell[0] != '"' && cell[0] != '[') return fromJson(json(cell));
  if (!parsed(value)) {
    throw CellFault{"a cell that starts with \" or [ holds a JSON text or a list of codes"};
  }
  return fromJson(value);
}

Bytes FromHex(const std::string& hex) {
  // Two digits make a byte: "0aff" gives 0x0a 0xff, while "0af" is refused for its odd length.
  if (hex.size() % 2 != 0) throw CellFault{"expected hex digits, two a byte"};
  Bytes bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int byte = 0;
    for (size_t j = i; j < i + 2; ++j) {
      const int digit = codec_internal::HexDigitValue(hex[j]);
      if (digit < 0) throw CellFault{"expected hex digits, two a byte"};
      byte = byte * 16 + digit;
    }
    bytes.push_back(static_cast<uint8_t>(byte));
  }
  return bytes;
}

// The words of a codec error about a slot, without the slot's name that
// the row and column replace ("Channels entry 3 alias: too long" ->
// "too long").
std::string Reason(const Error& e, const std::string& field) {
  const std::string what = e.what();
  // A cell-level step uses " field: " (or " uncovered bits: "). A row-level step, such as adding
  // an entry, cuts at the first ": ". When no mark is found, the whole message is kept.
  const std::string mark = field.empty()               ? std::string(": ")
                           : field == kUncoveredColumn ? std::string(" uncovered bits: ")
                                                       : " " + field + ": ";
  const size_t at = what.find(mark);
  return at == std::string::npos ? what : what.substr(at + mark.size());
}

class Importer {
 public:
  Importer(Codeplug& out, const BlockInfo& block) : out_(out), block_(block) {}

  // The header is read first so the columns are known. The block is then cleared and rebuilt from
  // the data rows in order.
  void Run(const std::vector<std::vector<std::string>>& rows) {
    if (rows.empty()) throw CsvFault{1, "", "no header row"};
    ReadHeader(rows[0]);
    out_.clearBlock(block_.name);
    // The 1-based number of the last list added; 0 before any.
    long list = 0;           // the current list's number (two-dimensional blocks)
    bool listEmpty = false;  // the current list was given as a row without items
    for (size_t r = 1; r < rows.size(); ++r) {
      const std::vector<std::string>& row = rows[r];
      const size_t rowNumber = r + 1;
      // Every data row must have exactly as many cells as the header.
      if (row.size() != columns_.size()) {
        throw CsvFault{rowNumber, "",
                       std::to_string(row.size()) + " cells, but the header has " +
                           std::to_string(columns_.size())};
      }
      SlotRef slot;
      slot.block = block_.name;
      if (block_.twoDim) {
        const long number = ListNumber(row[0], rowNumber);
        bool blank = true;
        for (size_t c = 1; c < row.size(); ++c) blank = blank && row[c].empty();
        // For example, rows numbered 1, 1, 2 open list 1, add a second item to it, then open list
        // 2. A number that skips ahead, such as 3 after 1, is refused. A blank row opens a list
        // without items, and no further row may name that list. A blank row in a list that already
        // has items is also refused.
        if (number == list + 1) {
          list = number;
          listEmpty = blank;
          Step(rowNumber, "", [&] { out_.addList(block_.name); });
          if (blank) continue;
        } else if (number != list) {
          throw CsvFault{rowNumber, kListColumn,
                         "expected list " + std::to_string(list) + " or " +
                             std::to_string(list + 1) + ": lists are numbered from 1 in order"};
        } else if (listEmpty || blank) {
          throw CsvFault{rowNumber, kListColumn,
                         "list " + std::to_string(list) +
                             " has items: a row of empty cells stands for a list without items"};
        }
        // SlotRef counts lists from 0, while the table counts them from 1.
        slot.list = list - 1;
        Step(rowNumber, "",
             [&] { slot.index = out_.addItem(block_.name, static_cast<size_t>(list - 1)); });
      } else {
        Step(rowNumber, "", [&] { slot.index = out_.addEntry(block_.name); });
      }
      for (size_t c = 0; c < row.size(); ++c) {
        const Column& column = columns_[c];
        if (column.field != nullptr) {
          Value shown;
          try {
            // The list column has neither a field nor the uncovered flag, so the loop passes over
            // it.
            shown = CellValue(row[c], *column.field);
          } catch (const CellFault& f) {
            throw CsvFault{rowNumber, column.field->name, f.what};
          }
          Value stored;
          // StoredValue is checked here so the fault carries its reason directly, naming the row
          // and field. An empty reason means the value fits; set then stores it.
          const std::string why = codec_internal::StoredValue(shown, *column.field, stored);
          if (!why.empty()) throw CsvFault{rowNumber, column.field->name, why};
          Step(rowNumber, column.field->name, [&] { out_.set(slot, column.field->name, shown); });
        } else if (column.uncovered && !row[c].empty()) {
          Bytes bits;
          try {
            bits = FromHex(row[c]);
          } catch (const CellFault& f) {
            throw CsvFault{rowNumber, kUncoveredColumn, f.what};
          }
          Step(rowNumber, kUncoveredColumn, [&] { out_.setUncovered(slot, bits); });
        }
      }
    }
  }

 private:
  struct Column {
    const FieldInfo* field = nullptr;
    bool uncovered = false;
  };

  // Runs a codec step, its refusal as a fault of the row (and column).
  template <typename F>
  static void Step(size_t row, const std::string& column, F step) {
    // The codec's Error becomes a CsvFault at this row and column, with the slot's name cut away
    // by Reason.
    try {
      step();
    } catch (const Error& e) {
      throw CsvFault{row, column, Reason(e, column)};
    }
  }

  static long ListNumber(const std::string& cell, size_t row) {
    // At most four digits and nothing else, so signs, blanks and overflow of stol are excluded.
    bool digits = !cell.empty() && cell.size() <= 4;
    for (const char c : cell) digits = digits && c >= '0' && c <= '9';
    if (!digits) throw CsvFault{row, kListColumn, "expected a list number from 1"};
    return std::stol(cell);
  }

  void ReadHeader(const std::vector<std::string>& header) {
    // Keys are field names, plus "$uncovered", mapped to their column. A second column with the
    // same key is refused.
    std::map<std::string, size_t> seen;
    for (size_t c = 0; c < header.size(); ++c) {
      const std::string& name = header[c];
      Column column;
      // In a two-dimensional block only the first column is the list column, and it is left with
      // an empty Column.
      if (block_.twoDim && c == 0) {
        if (name != kListColumn) {
          throw CsvFault{1, name, "the first column of a block of lists is \"list\""};
        }
      } else if (name == kUncoveredColumn) {
        column.uncovered = true;
      } else {
        for (const FieldInfo& field : block_.fields) {
          // A column matches a field by its bare name or by its "name (unit)" header.
          if (name == field.name || name == Header(field)) column.field = &field;
        }
        if (column.field == nullptr) throw CsvFault{1, name, "the block has no such field"};
      }
      // Keying by the field's name makes "rx_freq" and "rx_freq (MHz)" count as the same column
      // given twice.
      const std::string key = column.field != nullptr ? column.field->name : name;
      if (!seen.emplace(key, c).second) throw CsvFault{1, name, "the column is given twice"};
      columns_.push_back(column);
    }
    // Every field needs a column. The "$uncovered" column may be left out.
    for (const FieldInfo& field : block_.fields) {
      if (seen.count(field.name) == 0) {
        throw CsvFault{1, "", "missing the column " + codec_internal::Quoted(field.name)};
      }
    }
  }

  Codeplug& out_;
  const BlockInfo& block_;
  std::vector<Column> columns_;
};

}  // namespace

std::string ExportCsv(const Codeplug& codeplug, std::string_view blockName) {
  const BlockInfo& block = RequireBlock(codeplug, blockName);
  // Each row's slot, or for a list without items its number alone.
  struct Row {
    SlotRef slot;
    bool items = true;
  };
  std::vector<Row> rows;
  if (block.twoDim) {
    for (size_t l = 0; l < codeplug.listCount(block.name); ++l) {
      const size_t items = codeplug.itemCount(block.name, l);
      // A list without items becomes one row with items false, so every cell after its number is
      // left empty.
      if (items == 0) rows.push_back({SlotRef::Item(block.name, l, 0), false});
      for (size_t i = 0; i < items; ++i) rows.push_back({SlotRef::Item(block.name, l, i), true});
    }
  } else {
    for (size_t e = 0; e < codeplug.entryCount(block.name); ++e) {
      rows.push_back({SlotRef::Entry(block.name, e), true});
    }
  }
  bool uncovered = false;
  // The "$uncovered" column is written only when some slot keeps uncovered bits.
  for (const Row& row : rows)
    uncovered = uncovered || (row.items && !codeplug.uncovered(row.slot).empty());

  std::string text;
  std::vector<std::string> cells;
  // Joins the cells with commas, quoting each one, ends the line with CRLF and clears cells for
  // the next row.
  const auto line = [&] {
    for (size_t i = 0; i < cells.size(); ++i) text += (i == 0 ? "" : ",") + CsvCell(cells[i]);
    text += "\r\n";
    cells.clear();
  };
  if (block.twoDim) cells.push_back(kListColumn);
  for (const FieldInfo& field : block.fields) cells.push_back(Header(field));
  if (uncovered) cells.push_back(kUncoveredColumn);
  line();
  for (const Row& row : rows) {
    // Lists are numbered from 1 in the table.
    if (block.twoDim) cells.push_back(std::to_string(row.slot.list + 1));
    for (const FieldInfo& field : block.fields) {
      cells.push_back(row.items ? CellText(codeplug.get(row.slot, field.name)) : std::string());
    }
    if (uncovered)
      cells.push_back(row.items ? codec_internal::HexText(codeplug.uncovered(row.slot))
                                : std::string());
    line();
  }
  return text;
}

void ImportCsv(Codeplug& codeplug, std::string_view blockName, std::string_view csv,
               std::string_view source) {
  const BlockInfo& block = RequireBlock(codeplug, blockName);
  // The header plus one row per slot. A list without items still takes a row, hence max(1,
  // maxItems). Example: maxLists 2 and maxItems 3 give 1 + 6 = 7 rows; maxLists 4 and maxItems 0
  // give 5 rows.
  const size_t maxRows =
      1 + (block.twoDim ? size_t{block.maxLists} * std::max<size_t>(1, block.maxItems)
                        : size_t{block.maxEntries});
  // The fields, plus room for the list column and the "$uncovered" column.
  const size_t maxCells = block.fields.size() + 2;
  // All changes go to the copy, which is moved into codeplug only after every row is read.
  Codeplug copy = codeplug;
  try {
    Importer(copy, block).Run(ParseCsv(csv, maxRows, maxCells));
  } catch (const CsvFault& f) {
    ErrorPlace place;
    place.file = std::string(source);
    place.block = block.name;
    place.field = f.column;
    // For example "row 4, column rx_freq", or just "row 4" when no column is named.
    const std::string where =
        "row " + std::to_string(f.row) + (f.column.empty() ? "" : ", column " + f.column);
    throw Error(ErrorKind::Document,
                (source.empty() ? "" : std::string(source) + ": ") + where + ": " + f.what, place);
  }
  codeplug = std::move(copy);
}

}  // namespace qx
