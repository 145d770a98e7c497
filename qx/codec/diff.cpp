// Field-level differences between two codeplugs over layouts with the same
// blocks and fields.
#include <algorithm>

#include "qx/codec/error.h"
#include "qx/codec/internal/access.h"
#include "qx/codec/internal/codeplug_data.h"
#include "qx/codec/internal/hex_text.h"
#include "qx/codec/internal/presentation.h"
#include "qx/codec/operations.h"
#include "qx/records/field.h"

namespace qx {

using codec_internal::Access;
using codec_internal::CodeplugData;

namespace {

// Uncovered bits compare equal when they differ only in trailing zeros: an
// entry that keeps none is the same as one that keeps zeros.
bool SameBits(const qx::ByteArray& a, const qx::ByteArray& b) {
  const size_t n = a.size() > b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = i < a.size() ? a[i] : 0;
    const uint8_t y = i < b.size() ? b[i] : 0;
    if (x != y) return false;
  }
  return true;
}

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

  std::vector<Change> Run() {
    std::vector<const BlockInfo*> blocks;
    for (const BlockInfo& block : a_.layout.blocks()) blocks.push_back(&block);
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const BlockInfo* x, const BlockInfo* y) { return x->id < y->id; });
    for (const BlockInfo* block : blocks) {
      const bool inA = codec_internal::FindBlock(a_, block->id) != nullptr;
      const bool inB = codec_internal::FindBlock(b_, block->id) != nullptr;
      if (!inA && !inB) continue;
      if (!inA || !inB) {
        Change change = Make(Change::What::Block, *block);
        change.onlyInA = inA;
        changes_.push_back(std::move(change));
        continue;
      }
      DiffBlock(*block);
    }
    return std::move(changes_);
  }

 private:
  static Change Make(Change::What what, const BlockInfo& block) {
    Change change;
    change.what = what;
    change.block = block.name;
    return change;
  }

  void DiffBlock(const BlockInfo& block) {
    const auto xs = codec_internal::ListsOf(a_, block);
    const auto ys = codec_internal::ListsOf(b_, block);
    if (!block.twoDim) {
      DiffList(block, -1, xs[0], ys[0]);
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
      DiffList(block, static_cast<long>(i) + 1, xs[i], ys[i]);
    }
  }

  void DiffList(const BlockInfo& block, long list, const CqxPkEntryList* xs,
                const CqxPkEntryList* ys) {
    std::vector<const CqxPkEntry*> x, y;
    if (xs != nullptr) x.assign(xs->begin(), xs->end());
    if (ys != nullptr) y.assign(ys->begin(), ys->end());
    for (size_t i = 0; i < x.size() || i < y.size(); ++i) {
      Change slot = Make(Change::What::Slot, block);
      slot.list = list;
      (list < 0 ? slot.entry : slot.item) = static_cast<long>(i) + 1;
      if (i >= x.size() || i >= y.size()) {
        slot.onlyInA = i < x.size();
        changes_.push_back(std::move(slot));
        continue;
      }
      DiffEntries(block, slot, *x[i], *y[i]);
    }
  }

  // The field's value as the data document shows it; values compare by
  // their bits.
  static std::string ValueText(const CqxPkEntry& entry, const FieldInfo& info, bool& present,
                               Value& value) {
    CqxPkField* field = nullptr;
    present = entry.Lookup(info.key, field) && field != nullptr && field->GetData() != nullptr;
    if (!present) return std::string();
    value = codec_internal::ToValue(*field->GetData());
    return codec_internal::Shown(value, info).ToString();
  }

  void DiffEntries(const BlockInfo& block, const Change& slot, const CqxPkEntry& x,
                   const CqxPkEntry& y) {
    for (const FieldInfo& field : block.fields) {
      bool inX = false, inY = false;
      Value vx, vy;
      const std::string tx = ValueText(x, field, inX, vx);
      const std::string ty = ValueText(y, field, inY, vy);
      if (inX == inY && (!inX || vx == vy)) continue;
      Change change = slot;
      change.what = Change::What::Field;
      change.field = field.name;
      change.before = tx;
      change.after = ty;
      changes_.push_back(std::move(change));
    }
    if (!SameBits(x.GetUncoveredBits(), y.GetUncoveredBits())) {
      Change change = slot;
      change.what = Change::What::Uncovered;
      change.before = codec_internal::HexText(x.GetUncoveredBits(), ' ');
      change.after = codec_internal::HexText(y.GetUncoveredBits(), ' ');
      changes_.push_back(std::move(change));
    }
  }

  const CodeplugData& a_;
  const CodeplugData& b_;
  std::vector<Change> changes_;
};

}  // namespace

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
