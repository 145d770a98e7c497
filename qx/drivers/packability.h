// Whether a codeplug layout, and a packer's database, can be packed into an
// image that reads back as it was written; when not, every reason, each
// naming the part of the layout it concerns.
//
// Typical use:
//   CqxMevPkCp packer(&blocks);
//   for (const CqxPackProblem& problem : CqxPackProblems(layout, cpROStart, &packer))
//     Report(problem.blockId, problem.property, problem.reason);
//
// The layout readers, the packers' up-front checks and the codec all ask
// this one query, which in turn asks the image format's limits of the format
// layer: no rule of what can be packed is written anywhere else.
#ifndef QX_DRIVERS_PACKABILITY_H_
#define QX_DRIVERS_PACKABILITY_H_

#include <cstdint>
#include <string>
#include <vector>

class CqxCpLayout;
class CqxMevPk;

// One reason a layout or database cannot be packed.
struct CqxPackProblem {
  // What the reason concerns.
  enum Subject {
    Layout,           // the codeplug layout as a whole
    Config,           // its configuration layout
    ReadOnlyRegion,   // the read-only region layout
    ReadWriteRegion,  // the read-write region layout
    Block,            // the block layout of blockId
    Database          // the packer's database
  };
  // The rules a problem breaks, so that a caller can ask for some only.
  enum Rules : unsigned {
    // What no packer gets past: the configuration record's version, the
    // full packer's read-only region and that region's size.
    PackerRules = 1u << 0,
    // What the image format's fields and records can hold: addresses,
    // block ids, vectors, size fields.
    FormatRules = 1u << 1,
    // What a packer would write but the image would not read back as
    // written: lists whose items-per-list byte disagrees with their size
    // field, an image start its unpacker refuses, overlapping regions.
    ReadBackRules = 1u << 2,
    // With a packer: whether the packer's database fits the codeplug.
    DatabaseRules = 1u << 3,
    AllRules = PackerRules | FormatRules | ReadBackRules | DatabaseRules
  };

  Subject subject;
  // The block of a Block problem; 0 otherwise.
  uint16_t blockId;
  // The layout property at fault, as a layout document spells it
  // ("cp_ro_start", "max_size", "standard_version", "start", "id",
  // "entry_size", "same_size", "max_items"); "" for the part as a whole.
  std::string property;
  // Why, in a sentence without a trailing full stop.
  std::string reason;
};

// Every reason the layout cannot be packed into an image that reads back,
// in layout order: the top level, the configuration, the read-only region,
// then the read-write region, each region's blocks in its order. packer
// null: any packer that writes a whole image (full or cp) must be able to
// pack it; otherwise the rules of that packer, and its database's size
// (DatabaseRules). Empty when nothing stands in the way. rules: a mask of
// CqxPackProblem::Rules.
std::vector<CqxPackProblem> CqxPackProblems(const CqxCpLayout& layout, uint32_t cpROStart,
                                            const CqxMevPk* packer = nullptr,
                                            unsigned rules = CqxPackProblem::AllRules);

#endif  // QX_DRIVERS_PACKABILITY_H_
