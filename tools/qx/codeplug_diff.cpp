/*
 * Compares two loaded codeplugs and reports each difference as one text line. Differ gathers the
 * block ids of both maps into one ascending set, looks each id up on both sides, and passes blocks
 * found on both to DiffBlocks. DiffBlocks picks a path by the blocks' dynamic type:
 * one-dimensional blocks compare their entry lists, two-dimensional blocks compare list by list.
 * Entries are then compared field by field over the union of their keys, with values compared
 * through their printed text, and last their uncovered bits. Lines collect in lines_ and Run moves
 * them out, so each Differ serves one comparison.
 */
#include "tools/qx/codeplug_diff.h"

#include <cstdio>
#include <set>

#include "qx/blocks/pk_entry.h"
#include "qx/blocks/pk_one_dim_block.h"
#include "qx/blocks/pk_two_dim_block.h"
#include "qx/records/field.h"
#include "tools/qx/tool_input.h"

namespace qx_tool {
namespace {

// A field's value as the data file writes it: numbers in decimal, texts
// quoted, single characters as their code.
std::string ValueText(const CqxField* field) {
  // A missing field prints as "(none)", so a field present on one side only reads e.g. "volume:
  // (none) -> 7".
  if (field == nullptr) return "(none)";
  if (field->IsNumber()) {
    return std::to_string(static_cast<const CqxNumField*>(field)->GetValue());
  }
  if (field->IsChar()) {
    uint16_t value = 0;
    // The code is read into a uint16_t, so an 8-bit code such as 65 and a 16-bit one print the
    // same way.
    static_cast<const CqxCharField*>(field)->GetValue(value);
    return std::to_string(value);
  }
  if (field->IsString()) {
    // PrintableText escapes control bytes, so a stored text cannot move the terminal's cursor when
    // the line is printed.
    return "\"" + PrintableText(static_cast<const CqxStrField*>(field)->GetValue()) + "\"";
  }
  return "(unknown)";
}

bool SameValue(const CqxField* a, const CqxField* b) {
  // Two missing fields count as the same; a missing field and a present one never do.
  if (a == nullptr || b == nullptr) return a == b;
  // The kinds must match first: a number 65 and a char with code 65 both print "65" and would
  // otherwise compare equal.
  if (a->IsNumber() != b->IsNumber() || a->IsChar() != b->IsChar() ||
      a->IsString() != b->IsString()) {
    return false;
  }
  return ValueText(a) == ValueText(b);
}

std::string HexBytes(const qx::ByteArray& bytes) {
  // An empty array prints "none", so a side that keeps no bits still shows something after the
  // arrow.
  if (bytes.size() == 0) return "none";
  std::string text;
  // Two hex digits plus the terminating zero fit in four bytes.
  char hex[4];
  for (const uint8_t byte : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

// Uncovered bits compare equal when they differ only in trailing zeros: an
// entry that keeps none is the same as one that keeps zeros.
bool SameBits(const qx::ByteArray& a, const qx::ByteArray& b) {
  // Example: {00 80} and {00 80 00} compare equal, because the byte missing from the shorter side
  // reads as 0; {00} and {} are equal too.
  const size_t n = a.size() > b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = i < a.size() ? a[i] : 0;
    const uint8_t y = i < b.size() ? b[i] : 0;
    if (x != y) return false;
  }
  return true;
}

class Differ {
 public:
  Differ(const Codeplug& a, const Codeplug& b) : a_(a), b_(b) {}

  std::vector<std::string> Run() {
    // Being a set, it gives each id once and in ascending order, which is the order the lines come
    // out in.
    std::set<uint16_t> ids;
    for (const auto& item : a_.map) ids.insert(item.first);
    for (const auto& item : b_.map) ids.insert(item.first);
    for (const uint16_t id : ids) {
      CqxPkStdBlock* x = nullptr;
      CqxPkStdBlock* y = nullptr;
      a_.map.Lookup(id, x);
      b_.map.Lookup(id, y);
      if (x == nullptr || y == nullptr) {
        // Each id came from one of the two maps, so the block that exists gives the name for the
        // line.
        const CqxPkStdBlock* present = x != nullptr ? x : y;
        Add(BlockName(present) + ": only in " + (x != nullptr ? "A" : "B"));
        continue;
      }
      DiffBlocks(BlockName(x), *x, *y);
    }
    // Moving lines_ out leaves this Differ's list emptied; DiffCodeplugs builds a fresh Differ for
    // each call.
    return std::move(lines_);
  }

 private:
  static std::string BlockName(const CqxPkStdBlock* block) {
    return PrintableText(block->GetBlockName());
  }

  std::string FieldName(uint32_t key) const {
    auto it = a_.fieldNames.find(key);
    if (it == a_.fieldNames.end()) it = b_.fieldNames.find(key);
    if (it == b_.fieldNames.end() || it->second.empty()) return "field " + std::to_string(key);
    return PrintableText(it->second);
  }

  void Add(std::string line) { lines_.push_back(std::move(line)); }

  void DiffBlocks(const std::string& name, const CqxPkStdBlock& x, const CqxPkStdBlock& y) {
    const auto* x1 = dynamic_cast<const CqxPkOneDimBlock*>(&x);
    const auto* y1 = dynamic_cast<const CqxPkOneDimBlock*>(&y);
    if (x1 != nullptr && y1 != nullptr) {
      // The prefix produces labels such as "Channels entry 2".
      DiffLists(name + " entry ", x1->GetPackEntryList(), y1->GetPackEntryList());
      return;
    }
    const auto* x2 = dynamic_cast<const CqxPkTwoDimBlock*>(&x);
    const auto* y2 = dynamic_cast<const CqxPkTwoDimBlock*>(&y);
    // Reached when the two blocks do not both have one dimension and do not both have two.
    if (x2 == nullptr || y2 == nullptr) {
      Add(name + ": one-dimensional in one, two-dimensional in the other");
      return;
    }
    const CqxPkEntryListArray* xs = x2->GetPackEntryListArray();
    const CqxPkEntryListArray* ys = y2->GetPackEntryListArray();
    // A missing list array counts as zero lists, so every list on the other side reports "only
    // in".
    const size_t nx = xs != nullptr ? xs->GetSize() : 0;
    const size_t ny = ys != nullptr ? ys->GetSize() : 0;
    // Lists pair up by position. For example, if A has 3 lists and B has 2, then lists 1 and 2 are
    // compared and "list 3: only in A" is added.
    for (size_t i = 0; i < nx || i < ny; ++i) {
      const std::string list = name + " list " + std::to_string(i + 1);
      if (i >= nx || i >= ny) {
        Add(list + ": only in " + (i < nx ? "A" : "B"));
        continue;
      }
      DiffLists(list + " item ", xs->GetAt(i), ys->GetAt(i));
    }
  }

  // prefix names one entry once its number is added ("Channels entry ").
  void DiffLists(const std::string& prefix, const CqxPkEntryList* xs, const CqxPkEntryList* ys) {
    // Copying the pointers into vectors lets entries pair by index; a null list counts as empty.
    std::vector<const CqxPkEntry*> x, y;
    if (xs != nullptr) x.assign(xs->begin(), xs->end());
    if (ys != nullptr) y.assign(ys->begin(), ys->end());
    // Entries pair by position, so one entry inserted early shows up as changes in every later
    // entry plus a final "only in".
    for (size_t i = 0; i < x.size() || i < y.size(); ++i) {
      const std::string entry = prefix + std::to_string(i + 1);
      if (i >= x.size() || i >= y.size()) {
        Add(entry + ": only in " + (i < x.size() ? "A" : "B"));
        continue;
      }
      DiffEntries(entry, *x[i], *y[i]);
    }
  }

  void DiffEntries(const std::string& entry, const CqxPkEntry& x, const CqxPkEntry& y) {
    // The union of both key sets, in ascending order, catches fields that one side lacks.
    std::set<uint32_t> keys;
    for (const auto& field : x) keys.insert(field.first);
    for (const auto& field : y) keys.insert(field.first);
    for (const uint32_t key : keys) {
      CqxPkField* fx = nullptr;
      CqxPkField* fy = nullptr;
      x.Lookup(key, fx);
      y.Lookup(key, fy);
      const CqxField* vx = fx != nullptr ? fx->GetData() : nullptr;
      const CqxField* vy = fy != nullptr ? fy->GetData() : nullptr;
      if (!SameValue(vx, vy)) {
        Add(entry + " " + FieldName(key) + ": " + ValueText(vx) + " -> " + ValueText(vy));
      }
    }
    // Checked after the fields, so the uncovered-bits line follows that entry's field lines.
    if (!SameBits(x.GetUncoveredBits(), y.GetUncoveredBits())) {
      Add(entry + " uncovered bits: " + HexBytes(x.GetUncoveredBits()) + " -> " +
          HexBytes(y.GetUncoveredBits()));
    }
  }

  const Codeplug& a_;
  const Codeplug& b_;
  std::vector<std::string> lines_;
};

}  // namespace

// Builds a new Differ on each call, since Run empties the Differ's collected lines.
std::vector<std::string> DiffCodeplugs(const Codeplug& a, const Codeplug& b) {
  return Differ(a, b).Run();
}

}  // namespace qx_tool
