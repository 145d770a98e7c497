// Field-level differences between two codeplugs over the same layout, for
// `qx diff`: each block, entry (one-dimensional blocks) or list and item
// (two-dimensional blocks) is compared field by field, and so are the bits
// of each slot that no field covers.
#ifndef QX_TOOLS_QX_CODEPLUG_DIFF_H_
#define QX_TOOLS_QX_CODEPLUG_DIFF_H_

#include <string>
#include <vector>

#include "tools/qx/codeplug_json.h"

namespace qx_tool {

// One line per difference, in block id order, then entry or list and item
// order, then field key order. Entries, lists and items are counted from 1:
//   Channels entry 2 alias: "PMR1" -> "PMR2"
//   Zones list 1 item 3 channel: 4 -> 5
//   Channels entry 4: only in B
//   Radio: only in A                               (a whole block)
//   Channels entry 2 uncovered bits: 00 80 -> 00 00
// Names come from `b`'s field names where `a` has none; texts are made safe
// to print. Empty when the two databases are equal.
std::vector<std::string> DiffCodeplugs(const Codeplug& a, const Codeplug& b);

}  // namespace qx_tool

#endif  // QX_TOOLS_QX_CODEPLUG_DIFF_H_
