// Moving a codeplug to another version of its layout, as a firmware update
// brings one: blocks and fields are matched by name (a field of the new
// layout may name its former name, "was" in the layout document), values
// are carried where the new field can hold them, and everything else is
// written down in a report, so that nothing is lost without a note saying so.
#ifndef QX_CODEC_MIGRATE_H_
#define QX_CODEC_MIGRATE_H_

#include <string>
#include <vector>

#include "qx/codec/codeplug.h"
#include "qx/codec/layout.h"

namespace qx {

// One line of a migration's report.
struct MigrateNote {
  enum class What {
    BlockCarried,      // a block of both layouts: its entries or lists and their values
    BlockDropped,      // a block the new layout lacks, or one whose dimension changed
    BlockNew,          // a block only the new layout has: it starts without data
    FieldRenamed,      // a field carried from its former name
    FieldDropped,      // a field the new layout lacks, or one whose kind changed
    FieldDefaulted,    // a field only the new layout has: zero (or "0" for 4-bit characters)
    ValueDropped,      // a value the new field cannot hold: the field keeps its default
    ValueCut,          // a text longer than the new field: its first characters are kept
    EntriesDropped,    // entries, lists or items past the new layout's limit
    UncoveredDropped,  // uncovered bits a field of the new layout covers, or past the slot
  };
  What what = What::BlockCarried;
  std::string block;
  std::string field;  // "" for a note about a block or slots
  // The slot, counted from 1 as users read it; -1 when the note is not
  // about a slot. EntriesDropped: the first entry, list or item dropped (an
  // item with its list), and last the last one.
  long entry = -1;
  long list = -1;
  long item = -1;
  long last = -1;
  std::string before;  // the value as the data document writes it, when one is dropped or cut
  // Why, in a few words ("does not fit 2 bits", "not in the new layout");
  // for BlockCarried, what was carried ("3 entries, 9 values", "no data").
  std::string reason;
  // Whether data is lost: a value dropped or cut, an entry dropped, a block
  // or field dropped that held anything but defaults.
  bool loss = false;

  // The note as `qx migrate` prints it, one line:
  //   carried: Channels (3 entries, 9 values)
  //   dropped: block Scan (not in the new layout)
  //   dropped: Channels entry 2 power: 9 (does not fit 2 bits)
  //   dropped: Channels entries 5 to 6 (the new layout holds at most 4 entries)
  //   defaulted: Channels.squelch (new field)
  //   new block: Zones
  std::string ToString() const;
};

struct MigrateResult {
  Codeplug codeplug;
  // Blocks of the old layout in its order, then the new layout's new blocks
  // in its order; within a block, its fields' notes, then its slots' notes
  // in slot order.
  std::vector<MigrateNote> notes;

  // Whether anything that held data was dropped or cut.
  bool lossy() const;
};

// The codeplug from, moved to layout to. Never throws for what the two
// layouts or the data hold (that is what the notes are for); std::bad_alloc
// when memory runs out.
MigrateResult Migrate(const Codeplug& from, const Layout& to);

}  // namespace qx

#endif  // QX_CODEC_MIGRATE_H_
