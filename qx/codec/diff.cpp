// Field-level differences between two codeplugs over layouts with the same
// blocks and fields.
#include <algorithm>

#include "qx/codec/error.h"
#include "qx/codec/internal/access.h"
#include "qx/codec/internal/codeplug_data.h"
#include "qx/codec/internal/hex_text.h"
#include "qx/codec/internal/presentation.h"
#include "qx/codec/operations.h"

namespace qx {

using codec_internal::Access;
using codec_internal::CodeplugData;

namespace {

// Only the name, id, dimension and, position by position, each field's name, key and kind are
// compared; bit placement is not, so the two layouts may place a field differently, and each side
// is read with its own FieldInfo.
bool SameShape(const BlockInfo& a, const BlockInfo& b) {
  if (a.name != b.name || a.id != b.id || a.twoDim != b.twoDim ||
      a.fields.size() != b.fields.size()) {
    return false;
  }
  for (size_t i = 0; i < a.fields.size(); ++i) {
    const FieldInfo& x = a.fields[i];
    const FieldInfo& y = b.fields[i];
    if (x.name != y.name || x.key != y.key || x.kind != y.kind) return false;
  }
  return true;
}

class Differ {
 public:
  Differ(const CodeplugData& a, const CodeplugData& b) : a_(a), b_(b) {}

  // Blocks are visited in order of id, and the stable sort keeps layout order among equal ids. B's
  // block is found by the same id, and the dereference relies on Diff's shape check. A block with
  // data on neither side is skipped. A block with data on one side gives a single Block change,
  // whose onlyInA says which side. Any other block is compared list by list.
  std::vector<Change> Run() {
    std::vector<const BlockInfo*> blocks;
    for (const BlockInfo& block : a_.layout.blocks()) blocks.push_back(&block);
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const BlockInfo* x, const BlockInfo* y) { return x->id < y->id; });
    for (const BlockInfo* block : blocks) {
      // The layouts have the same blocks and fields, each side read by its
      // own.
      const BlockInfo& other = *b_.layout.findBlock(block->id);
      const bool inA = codec_internal::HoldsData(codec_internal::SlotsOf(a_, *block));
      const bool inB = codec_internal::HoldsData(codec_internal::SlotsOf(b_, other));
      if (!inA && !inB) continue;
      if (!inA || !inB) {
        Change change = Make(Change::What::Block, *block);
        change.onlyInA = inA;
        changes_.push_back(std::move(change));
        continue;
      }
      DiffBlock(*block, other);
    }
    // Run moves changes_ out, so each Differ is run once, as Diff does.
    return std::move(changes_);
  }

 private:
  // Only the kind and block name are set; callers fill in list, entry, item and field.
  static Change Make(Change::What what, const BlockInfo& block) {
    Change change;
    change.what = what;
    change.block = block.name;
    return change;
  }

  // Both sides of a block: its facts in each layout, and each side's mask.
  struct Side {
    const BlockInfo* block;
    const std::vector<uint8_t>* mask;
  };

  // A one-dimensional block is compared as its single list xs[0] with list -1, so ToString prints
  // no list. A two-dimensional block is compared list by list up to the longer side, numbered from
  // 1. For example, if A has 3 lists and B has 2, lists 1 and 2 are compared and list 3 is
  // reported as only in A.
  void DiffBlock(const BlockInfo& block, const BlockInfo& other) {
    const codec_internal::BlockSlots& xs = codec_internal::SlotsOf(a_, block);
    const codec_internal::BlockSlots& ys = codec_internal::SlotsOf(b_, other);
    const Side x{&block, &codec_internal::UncoveredMask(Access::Of(a_.layout), block)};
    const Side y{&other, &codec_internal::UncoveredMask(Access::Of(b_.layout), other)};
    if (!block.twoDim) {
      DiffList(x, y, -1, xs[0], ys[0]);
      return;
    }
    for (size_t i = 0; i < xs.size() || i < ys.size(); ++i) {
      if (i >= xs.size() || i >= ys.size()) {
        Change change = Make(Change::What::List, block);
        change.list = static_cast<long>(i) + 1;
        change.onlyInA = i < xs.size();
        changes_.push_back(std::move(change));
        continue;
      }
      DiffList(x, y, static_cast<long>(i) + 1, xs[i], ys[i]);
    }
  }

  // Slots are compared by index up to the larger count and numbered from 1. The number goes to
  // entry in a one-dimensional block (list < 0) and to item in a list. For example, counts 5 and 3
  // give slots 4 and 5 as only in A.
  void DiffList(const Side& x, const Side& y, long list, const CqxSlotList& xs,
                const CqxSlotList& ys) {
    for (size_t i = 0; i < xs.count || i < ys.count; ++i) {
      Change slot = Make(Change::What::Slot, *x.block);
      slot.list = list;
      (list < 0 ? slot.entry : slot.item) = static_cast<long>(i) + 1;
      if (i >= xs.count || i >= ys.count) {
        slot.onlyInA = i < xs.count;
        changes_.push_back(std::move(slot));
        continue;
      }
      DiffEntries(x, y, slot, codec_internal::SlotAt(xs, *x.block, i),
                  codec_internal::SlotAt(ys, *y.block, i));
    }
  }

  // Values compare by their bits, and show as the data document shows them.
  void DiffEntries(const Side& x, const Side& y, const Change& slot, const uint8_t* sx,
                   const uint8_t* sy) {
    for (size_t i = 0; i < x.block->fields.size(); ++i) {
      const FieldInfo& fx = x.block->fields[i];
      const FieldInfo& fy = y.block->fields[i];
      const Value vx = codec_internal::ReadField(sx, fx);
      const Value vy = codec_internal::ReadField(sy, fy);
      if (vx == vy) continue;
      Change change = slot;
      change.what = Change::What::Field;
      change.field = fx.name;
      change.before = codec_internal::Shown(vx, fx).ToString();
      change.after = codec_internal::Shown(vy, fy).ToString();
      changes_.push_back(std::move(change));
    }
    // The bits no field covers are compared as a whole and give at most one Uncovered change,
    // shown as space-separated hex.
    const Bytes ux = codec_internal::UncoveredBitsOf(sx, *x.mask);
    const Bytes uy = codec_internal::UncoveredBitsOf(sy, *y.mask);
    if (ux != uy) {
      Change change = slot;
      change.what = Change::What::Uncovered;
      change.before = codec_internal::HexText(ux, ' ');
      change.after = codec_internal::HexText(uy, ' ');
      changes_.push_back(std::move(change));
    }
  }

  const CodeplugData& a_;
  const CodeplugData& b_;
  std::vector<Change> changes_;
};

}  // namespace

// The location keeps only non-negative parts. For example, block "Channels" with list -1 and entry
// 4 gives "Channels entry 4". An empty before or after prints as "none". Slot, List and Block
// changes fall through to "only in A" or "only in B".
std::string Change::ToString() const {
  std::string where = block;
  if (list >= 0) where += " list " + std::to_string(list);
  if (entry >= 0) where += " entry " + std::to_string(entry);
  if (item >= 0) where += " item " + std::to_string(item);
  const auto side = [](const std::string& text) {
    return text.empty() ? std::string("none") : text;
  };
  switch (what) {
    case What::Field:
      return where + " " + field + ": " + side(before) + " -> " + side(after);
    case What::Uncovered:
      return where + " uncovered bits: " + side(before) + " -> " + side(after);
    case What::Slot:
    case What::List:
    case What::Block:
      break;
  }
  return where + ": only in " + (onlyInA ? "A" : "B");
}

// Each block of A must be found by name in B with the same shape, and the block counts must match;
// otherwise a Usage error is thrown before anything is compared.
std::vector<Change> Diff(const Codeplug& a, const Codeplug& b) {
  const CodeplugData& x = Access::Of(a);
  const CodeplugData& y = Access::Of(b);
  const auto& xs = x.layout.blocks();
  const auto& ys = y.layout.blocks();
  bool same = xs.size() == ys.size();
  for (size_t i = 0; same && i < xs.size(); ++i) {
    const BlockInfo* other = y.layout.findBlock(xs[i].name);
    same = other != nullptr && SameShape(xs[i], *other);
  }
  if (!same) {
    throw Error(ErrorKind::Usage, "the two codeplugs' layouts differ in their blocks or fields");
  }
  return Differ(x, y).Run();
}

}  // namespace qx
