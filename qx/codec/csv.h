// One block of a codeplug as a CSV table (RFC 4180), for spreadsheets: a
// header row of field names, then one row per entry, or, for a
// two-dimensional block, one row per list item with a leading "list" column
// (the list's number, from 1). A list without items is a row with its
// number and every other cell empty. A field with a unit is headed
// "name (unit)"; a "$uncovered" column is written when some entry keeps
// bits no field covers (docs/data-format.md#csv).
//
// Cells hold values as the data document writes them, presented as the
// layout says (146.52, High, true), without JSON's quotes where that is
// unambiguous: a label, a printable character, a printable text that does
// not start with " or [. Other characters and texts take the data
// document's forms ("" for an empty text, [200, 65], "\u0005").
#ifndef QX_CODEC_CSV_H_
#define QX_CODEC_CSV_H_

#include <string>
#include <string_view>

#include "qx/codec/codeplug.h"

namespace qx {

// The block's table, with CRLF line ends. Throws Error (Usage) when the
// layout has no such block.
std::string ExportCsv(const Codeplug& codeplug, std::string_view block);

// Replaces the block's entries (or lists) with the table's rows, every cell
// checked as the data document checks its values. The header may name the
// fields in any order, each once, with or without its unit; LF line ends are
// read as well as CRLF. source names the table in errors. Throws Error
// (Document) naming the row (the header is row 1) and column
// ("channels.csv: row 4, column rx_freq: ..."), and leaves codeplug as it
// was; Usage when the layout has no such block.
void ImportCsv(Codeplug& codeplug, std::string_view block, std::string_view csv,
               std::string_view source);

}  // namespace qx

#endif  // QX_CODEC_CSV_H_
