/*
 * Holds the single table of block formats and answers lookups into it by number, by exact name,
 * and for the inner format of a two-dimensional row. A compile-time check ties every row's
 * size-field widths to the image's narrow and wide widths. A row added with any other width
 * therefore fails to build, not at run time. Lookups by number reject values outside the table
 * instead of indexing past it.
 */
#include "qx/layout/block_fmt.h"

#include "qx/format/internal/block_framing.h"

namespace {

// Columns: name, dimension, checksum layout, (outer) size length, inner
// size length, items-per-list byte counted.
constexpr BlockFmtInfo kBlockFmtTable[kNumBlockFormats] = {
    {"OneDimNoCs1", OneDim, CsNone, 1, 0, false},
    {"OneDimNoCs2", OneDim, CsNone, 2, 0, false},
    {"OneDimIndivCs1", OneDim, CsIndividual, 1, 0, false},
    {"OneDimIndivCs2", OneDim, CsIndividual, 2, 0, false},
    {"OneDimTotalCs1", OneDim, CsTotal, 1, 0, false},
    {"OneDimTotalCs2", OneDim, CsTotal, 2, 0, false},
    {"OneDimBothCs1", OneDim, CsIndividualAndTotal, 1, 0, false},
    {"OneDimBothCs2", OneDim, CsIndividualAndTotal, 2, 0, false},
    {"TwoDimNoCs1x1", TwoDim, CsNone, 1, 1, true},
    {"TwoDimNoCs2x1", TwoDim, CsNone, 2, 1, true},
    {"TwoDimNoCs2x2", TwoDim, CsNone, 2, 2, true},
    {"TwoDimNoCs1x1b", TwoDim, CsNone, 1, 1, false},
    {"TwoDimNoCs1x2", TwoDim, CsNone, 1, 2, false},
    {"TwoDimIndivCs1x1", TwoDim, CsIndividual, 1, 1, true},
    {"TwoDimIndivCs2x1", TwoDim, CsIndividual, 2, 1, true},
    {"TwoDimIndivCs2x2", TwoDim, CsIndividual, 2, 2, true},
    {"TwoDimIndivCs1x1b", TwoDim, CsIndividual, 1, 1, false},
    {"TwoDimIndivCs1x2", TwoDim, CsIndividual, 1, 2, false},
    {"TwoDimTotalCs1x1", TwoDim, CsTotal, 1, 1, true},
    {"TwoDimTotalCs2x1", TwoDim, CsTotal, 2, 1, true},
    {"TwoDimTotalCs2x2", TwoDim, CsTotal, 2, 2, true},
    {"TwoDimTotalCs1x1b", TwoDim, CsTotal, 1, 1, false},
    {"TwoDimTotalCs1x2", TwoDim, CsTotal, 1, 2, false},
    {"TwoDimBothCs1x1", TwoDim, CsIndividualAndTotal, 1, 1, true},
    {"TwoDimBothCs2x1", TwoDim, CsIndividualAndTotal, 2, 1, true},
    {"TwoDimBothCs2x2", TwoDim, CsIndividualAndTotal, 2, 2, true},
    {"TwoDimBothCs1x1b", TwoDim, CsIndividualAndTotal, 1, 1, false},
    {"TwoDimBothCs1x2", TwoDim, CsIndividualAndTotal, 1, 2, false},
};

// The size-field widths of the rows are the image's two widths (an inner
// one only for a two-dimensional row): the table chooses among the format's
// framings, it does not add one.
constexpr bool RowsUseTheImageWidths() {
  for (const BlockFmtInfo& row : kBlockFmtTable) {
    const auto isWidth = [](uint8_t width) {
      return width == qx::kNarrowSizeLength || width == qx::kWideSizeLength;
    };
    if (!isWidth(row.sizeLength)) return false;
    // A two-dimensional row needs an inner width from the same pair, while a one-dimensional row
    // must leave its inner width at 0.
    if (row.dimension == TwoDim ? !isWidth(row.innerSizeLength) : row.innerSizeLength != 0) {
      return false;
    }
  }
  return true;
}
static_assert(RowsUseTheImageWidths(), "a block format names a size field the image lacks");

}  // namespace

const BlockFmtInfo* GetBlockFmtInfo(BlockFmt format) {
  // The negative test is needed because BlockFmt is a signed 32-bit type that may hold any value.
  if (format < 0 || format >= kNumBlockFormats) return nullptr;
  return &kBlockFmtTable[format];
}

int GetBlockFmtByName(const std::string& name, BlockFmt& format) {
  // This is a linear scan. The table's names are all distinct, so at most one row can match and
  // the order of the scan does not matter.
  for (int32_t i = 0; i < kNumBlockFormats; ++i) {
    if (name == kBlockFmtTable[i].name) {
      format = static_cast<BlockFmt>(i);
      return 1;
    }
  }
  return 0;
}

BlockFmt GetBlockFmtInnerFormat(BlockFmt format) {
  const BlockFmtInfo* info = GetBlockFmtInfo(format);
  // TwoDimNoCs2x2, with an inner width of 2, gives OneDimNoCs2. TwoDimNoCs2x1 gives OneDimNoCs1,
  // as does any one-dimensional format, whose inner width is 0.
  if (info == nullptr || info->innerSizeLength != qx::kWideSizeLength) return OneDimNoCs1;
  return OneDimNoCs2;
}
