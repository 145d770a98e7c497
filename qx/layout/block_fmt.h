// The block formats and the enumerations that describe how a block is framed
// in the image: dimension, checksum layout, unit of sizes and the lengths of
// the size fields.
//
// A block format names all of these at once. The 28 formats are one table
// (block_fmt.cpp), which also gives each format its name; the
// entry-description byte, the inner format of a two-dimensional layout, the
// non-component size of a block and the names the tool reads and writes are
// all derived from its rows, and nothing else restates them.
//
// Two-dimensional formats run in four groups of five, one group per checksum
// layout; within a group the positions give (outer, inner) size lengths
// (1,1) (2,1) (2,2) (1,1) (1,2). Positions 0 and 3 differ only in whether the
// items-per-list byte is counted in the non-component size.
#ifndef QX_LAYOUT_BLOCK_FMT_H_
#define QX_LAYOUT_BLOCK_FMT_H_

#include <cstdint>
#include <string>

// All four enumerations are 32-bit, and any 32-bit value may be stored in
// them: the operations that take one say what a value outside the list means.
enum BlockFmt : int32_t {
  OneDimNoCs1 = 0,
  OneDimNoCs2 = 1,
  OneDimIndivCs1 = 2,
  OneDimIndivCs2 = 3,
  OneDimTotalCs1 = 4,
  OneDimTotalCs2 = 5,
  OneDimBothCs1 = 6,
  OneDimBothCs2 = 7,
  TwoDimNoCs1x1 = 8,
  TwoDimNoCs2x1 = 9,
  TwoDimNoCs2x2 = 10,
  TwoDimNoCs1x1b = 11,
  TwoDimNoCs1x2 = 12,
  TwoDimIndivCs1x1 = 13,
  TwoDimIndivCs2x1 = 14,
  TwoDimIndivCs2x2 = 15,
  TwoDimIndivCs1x1b = 16,
  TwoDimIndivCs1x2 = 17,
  TwoDimTotalCs1x1 = 18,
  TwoDimTotalCs2x1 = 19,
  TwoDimTotalCs2x2 = 20,
  TwoDimTotalCs1x1b = 21,
  TwoDimTotalCs1x2 = 22,
  TwoDimBothCs1x1 = 23,
  TwoDimBothCs2x1 = 24,
  TwoDimBothCs2x2 = 25,
  TwoDimBothCs1x1b = 26,
  TwoDimBothCs1x2 = 27,
};

// The unit in which entry sizes are counted. Any value other than UnitBit
// counts as bytes.
enum UnitType : int32_t {
  UnitByte = 0,
  UnitBit = 1,
};

// Bits 7-6 of the entry-description byte.
enum CheckSumLayout : int32_t {
  CsNone = 0,
  CsIndividual = 1,
  CsTotal = 2,
  CsIndividualAndTotal = 3,
};

enum BlockDim : int32_t {
  OneDim = 1,
  TwoDim = 2,
};

// Number of formats in the table: 0 to kNumBlockFormats - 1.
constexpr int32_t kNumBlockFormats = 28;

// One row of the format table.
struct BlockFmtInfo {
  // The format's name as written in code and in the tool's files: the
  // enumerator's name ("OneDimNoCs1").
  const char* name;
  BlockDim dimension;
  // Of the block (the outer description of a two-dimensional block).
  CheckSumLayout checkSumLayout;
  // Bytes of the (outer) size field: 1 or 2.
  uint8_t sizeLength;
  // Bytes of the inner size field of a two-dimensional block, 1 or 2; 0 for
  // a one-dimensional format.
  uint8_t innerSizeLength;
  // True when the non-component size counts an items-per-list byte
  // (positions 0 to 2 of a two-dimensional group).
  bool itemsPerListCounted;
};

// The row of format, or nullptr when format is outside 0..27.
const BlockFmtInfo* GetBlockFmtInfo(BlockFmt format);

// The format whose name is name, exactly (case and blanks count), in
// format. 0, leaving format alone, when no format has that name.
int GetBlockFmtByName(const std::string& name, BlockFmt& format);

// The format of the inner description that a two-dimensional layout of this
// format builds for its lists: OneDimNoCs1 for an inner size length of 1,
// OneDimNoCs2 for 2. OneDimNoCs1 for a format that is not two-dimensional.
BlockFmt GetBlockFmtInnerFormat(BlockFmt format);

#endif  // QX_LAYOUT_BLOCK_FMT_H_
