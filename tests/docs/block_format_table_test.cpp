// The table of block formats in docs/layout-format.md says, row for row,
// what the library's format table says: a reader choosing a format by the
// document gets the framing the packer writes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qx/layout/block_fmt.h"

namespace {

// Splits one Markdown table row into its cells with surrounding spaces trimmed, e.g. "| 0 | `a` |"
// gives {"0", "`a`"}; getline yields no extra cell after the closing '|', so an eight-column row
// gives eight cells.
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  // Skips the row's leading '|', which would otherwise produce an empty first cell.
  std::stringstream in(line.substr(1));
  std::string cell;
  while (std::getline(in, cell, '|')) {
    const size_t first = cell.find_first_not_of(' ');
    const size_t last = cell.find_last_not_of(' ');
    // A cell of only spaces becomes "", since find_first_not_of returns npos there.
    cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
  }
  return cells;
}

// The rows of the table under "## Block formats" that start with a number.
std::vector<std::vector<std::string>> FormatRows() {
  std::ifstream in(std::string(QX_SOURCE_DIR) + "/docs/layout-format.md");
  std::vector<std::vector<std::string>> rows;
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    // Every "## " heading resets the flag, so rows are collected only until the next section
    // begins.
    if (line.rfind("## ", 0) == 0) inSection = line == "## Block formats";
    // Requiring a digit after "| " skips the header and separator rows of the table.
    if (inSection && line.size() > 2 && line[0] == '|' && line[2] >= '0' && line[2] <= '9') {
      rows.push_back(Cells(line));
    }
  }
  return rows;
}

// Renders a format's checksum layout in the document's wording: two-dimensional formats say "per
// list", the others "per entry".
std::string ChecksumText(const BlockFmtInfo& info) {
  const char* each = info.dimension == TwoDim ? "per list" : "per entry";
  switch (info.checkSumLayout) {
    case CsNone:
      return "none";
    case CsIndividual:
      return each;
    case CsTotal:
      return "per block";
    case CsIndividualAndTotal:
      return std::string(each) + " and per block";
  }
  // Reached only for a checksum layout value outside the four handled cases.
  return "?";
}

TEST(QxDocs, BlockFormatTableMatchesTheLibrary) {
  const std::vector<std::vector<std::string>> rows = FormatRows();
  // Rows are matched to formats by position, so the document must list every format, in the order
  // of the BlockFmt values.
  ASSERT_EQ(rows.size(), static_cast<size_t>(kNumBlockFormats));
  for (int32_t i = 0; i < kNumBlockFormats; ++i) {
    const std::vector<std::string>& row = rows[i];
    SCOPED_TRACE("row " + std::to_string(i) + ": " + (row.size() > 1 ? row[1] : ""));
    ASSERT_EQ(row.size(), 8u);
    // Casting the row index to BlockFmt assumes the format values run from 0 to kNumBlockFormats -
    // 1, which the row[0] check below also states.
    const BlockFmtInfo& info = *GetBlockFmtInfo(static_cast<BlockFmt>(i));
    const bool two = info.dimension == TwoDim;
    EXPECT_EQ(row[0], std::to_string(i));
    EXPECT_EQ(row[1], "`" + std::string(info.name) + "`");
    EXPECT_EQ(row[2], two ? "two" : "one");
    EXPECT_EQ(row[3], ChecksumText(info));
    EXPECT_EQ(row[4], std::to_string(info.sizeLength));
    // The inner size length and the per-list count apply only to two-dimensional formats;
    // one-dimensional rows show "-".
    EXPECT_EQ(row[5], two ? std::to_string(info.innerSizeLength) : "-");
    EXPECT_EQ(row[6], two ? (info.itemsPerListCounted ? "yes" : "no") : "-");
    const std::string suits = !two                       ? "entries"
                              : info.itemsPerListCounted ? "lists of one length (`same_size: true`)"
                                                         : "lists with their own counts "
                                                           "(`same_size: false`)";
    EXPECT_EQ(row[7], suits);
  }
}

}  // namespace
