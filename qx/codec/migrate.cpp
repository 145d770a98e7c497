// Moving a codeplug to another version of its layout.
#include "qx/codec/migrate.h"

#include <algorithm>
#include <utility>

#include "qx/codec/error.h"
#include "qx/codec/internal/access.h"
#include "qx/codec/internal/codeplug_data.h"
#include "qx/codec/internal/hex_text.h"
#include "qx/format/internal/byte_count.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/entry_layout.h"

namespace qx {
namespace {

using What = MigrateNote::What;

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

const char* KindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::Number:
      return "a number";
    case FieldKind::Char:
      return "a character";
    case FieldKind::Text:
      return "a text";
  }
  return "";
}

// The value a new entry gives the field (see Codeplug::addEntry): zero, and
// for 4-bit characters, which have no zero code, "0".
Value DefaultValue(const FieldInfo& field) {
  switch (field.kind) {
    case FieldKind::Number:
      return Value::Number(0);
    case FieldKind::Char:
      return Value::Char(field.charBits == 4 ? '0' : 0);
    case FieldKind::Text:
      return Value::Text(field.charBits == 4 ? std::string(field.chars, '0') : std::string());
  }
  return Value();
}

// Every slot of a block that holds data: its entries, or its lists' items.
std::vector<SlotRef> SlotsOf(const Codeplug& cp, const BlockInfo& block) {
  std::vector<SlotRef> slots;
  if (!block.twoDim) {
    for (size_t e = 0; e < cp.entryCount(block.name); ++e)
      slots.push_back(SlotRef::Entry(block.name, e));
    return slots;
  }
  for (size_t l = 0; l < cp.listCount(block.name); ++l) {
    for (size_t i = 0; i < cp.itemCount(block.name, l); ++i) {
      slots.push_back(SlotRef::Item(block.name, l, i));
    }
  }
  return slots;
}

// The field's value in the slot as stored (a number's bits, whatever its
// presentation); its default when the slot holds none.
Value ValueIn(const Codeplug& cp, const SlotRef& slot, const FieldInfo& field) {
  try {
    if (field.kind == FieldKind::Number) return Value::Number(cp.getNumber(slot, field.name));
    return cp.get(slot, field.name);
  } catch (const Error&) {
    return DefaultValue(field);
  }
}

// The field's value in the slot as the data file writes it, for the report.
std::string ShownIn(const Codeplug& cp, const SlotRef& slot, const FieldInfo& field) {
  try {
    return cp.get(slot, field.name).ToString();
  } catch (const Error&) {
    return DefaultValue(field).ToString();
  }
}

// A number is carried by what it means when both versions present it, and
// differently (another scale, other labels): 146.52 MHz stays 146.52 MHz.
// Otherwise its bits are carried: a presentation added or dropped by the new
// version describes the same bits.
bool CarriedByMeaning(const FieldInfo& oldField, const FieldInfo& newField) {
  return oldField.kind == FieldKind::Number && newField.kind == FieldKind::Number &&
         !oldField.presentation.empty() && !newField.presentation.empty() &&
         !(oldField.presentation == newField.presentation);
}

// How many slots of the block hold the field at other than its default.
size_t SlotsHolding(const Codeplug& cp, const BlockInfo& block, const FieldInfo& field) {
  const Value zero = DefaultValue(field);
  size_t count = 0;
  for (const SlotRef& slot : SlotsOf(cp, block)) count += ValueIn(cp, slot, field) != zero;
  return count;
}

// What the block holds, in a few words: "3 entries", "2 lists, 5 items".
std::string Contents(const Codeplug& cp, const BlockInfo& block) {
  if (!block.twoDim) return Plural(cp.entryCount(block.name), "entry", "entries");
  size_t items = 0;
  const size_t lists = cp.listCount(block.name);
  for (size_t l = 0; l < lists; ++l) items += cp.itemCount(block.name, l);
  return Plural(lists, "list", "lists") + ", " + Plural(items, "item", "items");
}

bool BlockHoldsData(const Codeplug& cp, const BlockInfo& block) {
  return cp.hasData(block.name) || (block.twoDim && cp.listCount(block.name) > 0);
}

// A field of the new layout and the field of the old one it takes its values
// from (null: none, it keeps its default).
struct FieldPair {
  const FieldInfo* to = nullptr;
  const FieldInfo* from = nullptr;
};

// Moves the values of the old layout's blocks to one new block; appends its
// notes to the report.
class BlockMove {
 public:
  BlockMove(const Codeplug& from, const BlockInfo& oldBlock, Codeplug& to,
            const BlockInfo& newBlock, std::vector<MigrateNote>& notes)
      : from_(from), old_(oldBlock), to_(to), new_(newBlock), notes_(notes) {}

  void Run() {
    const size_t summary = notes_.size();
    notes_.push_back(Note(What::BlockCarried));
    PairFields();
    if (!old_.twoDim) {
      const size_t count = from_.entryCount(old_.name);
      const size_t kept = std::min<size_t>(count, new_.maxEntries);
      for (size_t e = 0; e < kept; ++e) {
        to_.addEntry(new_.name);
        MoveSlot(SlotRef::Entry(old_.name, e), SlotRef::Entry(new_.name, e));
      }
      if (kept < count) {
        MigrateNote note = Note(What::EntriesDropped);
        note.entry = static_cast<long>(kept + 1);
        note.last = static_cast<long>(count);
        note.reason = "the new layout holds at most " + Plural(new_.maxEntries, "entry", "entries");
        note.loss = true;
        notes_.push_back(std::move(note));
      }
    } else {
      const size_t lists = from_.listCount(old_.name);
      const size_t keptLists = std::min<size_t>(lists, new_.maxLists);
      for (size_t l = 0; l < keptLists; ++l) {
        to_.addList(new_.name);
        const size_t items = from_.itemCount(old_.name, l);
        const size_t kept = std::min<size_t>(items, new_.maxItems);
        for (size_t i = 0; i < kept; ++i) {
          to_.addItem(new_.name, l);
          MoveSlot(SlotRef::Item(old_.name, l, i), SlotRef::Item(new_.name, l, i));
        }
        // Every list of a same-size block takes its full length in the
        // image and reads back so: the items it gains are defaults.
        if (new_.sameSize) {
          for (size_t i = kept; i < new_.maxItems; ++i) to_.addItem(new_.name, l);
        }
        if (kept < items) {
          MigrateNote note = Note(What::EntriesDropped);
          note.list = static_cast<long>(l + 1);
          note.item = static_cast<long>(kept + 1);
          note.last = static_cast<long>(items);
          note.reason =
              "a list of the new layout holds at most " + Plural(new_.maxItems, "item", "items");
          note.loss = true;
          notes_.push_back(std::move(note));
        }
      }
      if (keptLists < lists) {
        MigrateNote note = Note(What::EntriesDropped);
        note.list = static_cast<long>(keptLists + 1);
        note.last = static_cast<long>(lists);
        note.reason = "the new layout holds at most " + Plural(new_.maxLists, "list", "lists");
        note.loss = true;
        notes_.push_back(std::move(note));
      }
    }
    notes_[summary].reason = BlockHoldsData(from_, old_)
                                 ? Contents(to_, new_) + ", " + Plural(carried_, "value", "values")
                                 : "no data";
  }

 private:
  MigrateNote Note(What what, const std::string& field = std::string()) const {
    MigrateNote note;
    note.what = what;
    note.block = new_.name;
    note.field = field;
    return note;
  }

  // A note that the old field's values are dropped, and whether that loses
  // anything.
  MigrateNote FieldDropped(const FieldInfo& field, std::string reason) const {
    MigrateNote note = Note(What::FieldDropped, field.name);
    const size_t holding = SlotsHolding(from_, old_, field);
    note.loss = holding > 0;
    note.reason = std::move(reason) + "; " +
                  (holding == 0  ? std::string("it held only defaults")
                   : old_.twoDim ? Plural(holding, "item", "items") + " held a value"
                                 : Plural(holding, "entry", "entries") + " held a value");
    return note;
  }

  // Matches the fields by name, a new field's former name where its own is
  // not in the old layout, and notes what is renamed, dropped or new.
  void PairFields() {
    std::vector<bool> used(old_.fields.size(), false);
    const auto indexOf = [&](const std::string& name) -> long {
      for (size_t i = 0; i < old_.fields.size(); ++i) {
        if (old_.fields[i].name == name) return static_cast<long>(i);
      }
      return -1;
    };
    std::vector<MigrateNote> newFields;
    for (const FieldInfo& field : new_.fields) {
      FieldPair pair{&field, nullptr};
      long index = indexOf(field.name);
      bool renamed = false;
      if (index < 0 && !field.was.empty()) {
        index = indexOf(field.was);
        renamed = index >= 0;
      }
      if (index < 0) {
        MigrateNote note = Note(What::FieldDefaulted, field.name);
        note.reason = "new field";
        newFields.push_back(std::move(note));
      } else {
        const FieldInfo& source = old_.fields[static_cast<size_t>(index)];
        used[static_cast<size_t>(index)] = true;
        if (source.kind != field.kind) {
          notes_.push_back(FieldDropped(source, std::string("was ") + KindName(source.kind) +
                                                    ", now " + KindName(field.kind)));
        } else {
          pair.from = &source;
          if (renamed) {
            MigrateNote note = Note(What::FieldRenamed, field.name);
            note.reason = "was " + source.name;
            notes_.push_back(std::move(note));
          }
        }
      }
      pairs_.push_back(pair);
    }
    for (size_t i = 0; i < old_.fields.size(); ++i) {
      if (used[i]) continue;
      notes_.push_back(FieldDropped(old_.fields[i], "not in the new layout"));
    }
    for (MigrateNote& note : newFields) notes_.push_back(std::move(note));
  }

  void MoveSlot(const SlotRef& source, const SlotRef& target) {
    for (const FieldPair& pair : pairs_) {
      if (pair.from == nullptr) continue;
      MoveValue(source, target, *pair.from, *pair.to);
    }
    MoveUncovered(source, target);
  }

  MigrateNote SlotNote(What what, const SlotRef& slot, const std::string& field) const {
    MigrateNote note = Note(what, field);
    if (slot.list < 0) {
      note.entry = static_cast<long>(slot.index + 1);
    } else {
      note.list = slot.list + 1;
      note.item = static_cast<long>(slot.index + 1);
    }
    return note;
  }

  void MoveValue(const SlotRef& source, const SlotRef& target, const FieldInfo& oldField,
                 const FieldInfo& newField) {
    const Value before = ValueIn(from_, source, oldField);
    const bool byMeaning = CarriedByMeaning(oldField, newField);
    Value value = byMeaning ? from_.get(source, oldField.name) : before;
    std::string why;
    bool cut = false;
    if (byMeaning) {
      // The new field's presentation says whether it holds the value.
    } else if (value.kind() == FieldKind::Number && value.number() > newField.maxValue) {
      why = "does not fit " + Plural(newField.bits, "bit", "bits");
    } else if (value.kind() == FieldKind::Text) {
      std::string text = value.text();
      if (text.size() > newField.chars) {
        text.resize(newField.chars);
        cut = true;
      } else if (newField.charBits == 4 && text.size() < newField.chars) {
        // A 4-bit text fills its field; the radio shows the rest as "0".
        text.append(newField.chars - text.size(), '0');
      }
      value = Value::Text(std::move(text));
    }
    if (why.empty() && !byMeaning) why = codec_internal::WhyValueDoesNotFit(value, newField);
    if (why.empty()) {
      try {
        const bool bits = !byMeaning && value.kind() == FieldKind::Number;
        to_.set(target, newField.name, bits ? Value::Raw(value.number()) : value);
      } catch (const Error& e) {
        why = e.what();
      }
    }
    if (!why.empty()) {
      // A default the new field cannot hold is replaced by the new default:
      // nothing the user set is lost.
      if (before == DefaultValue(oldField)) return;
      MigrateNote note = SlotNote(What::ValueDropped, source, newField.name);
      note.before = ShownIn(from_, source, oldField);
      note.reason = why;
      note.loss = true;
      notes_.push_back(std::move(note));
      return;
    }
    ++carried_;
    if (cut) {
      MigrateNote note = SlotNote(What::ValueCut, source, newField.name);
      note.before = ShownIn(from_, source, oldField);
      note.reason = "at most " + Plural(newField.chars, "character", "characters") + ": kept " +
                    value.ToString();
      note.loss = true;
      notes_.push_back(std::move(note));
    }
  }

  // Uncovered bits stay where they were in the slot; those a field of the new
  // layout covers, or that lie past its slot, are dropped.
  void MoveUncovered(const SlotRef& source, const SlotRef& target) {
    const Bytes bits = from_.uncovered(source);
    if (bits.empty()) return;
    const auto slotBytes = static_cast<size_t>(qx::BytesForBits(new_.slotBits));
    const qx::ByteArray mask =
        codec_internal::BlockLayoutOf(codec_internal::Access::Of(to_.layout()), new_)
            .GetEntryLayout()
            ->GetUncoveredMask(new_.slotBits);
    Bytes kept(slotBytes, 0);
    bool lost = false;
    bool any = false;
    for (size_t i = 0; i < bits.size(); ++i) {
      const uint8_t allowed = i < slotBytes && i < mask.size() ? mask[i] : 0;
      if ((bits[i] & ~allowed) != 0) lost = true;
      if (i < slotBytes) {
        kept[i] = static_cast<uint8_t>(bits[i] & allowed);
        any = any || kept[i] != 0;
      }
    }
    if (any) to_.setUncovered(target, kept);
    if (lost) {
      MigrateNote note = SlotNote(What::UncoveredDropped, source, std::string());
      note.before = codec_internal::HexText(bits, ' ');
      note.reason = "a field of the new layout covers them, or they lie past its slot";
      note.loss = true;
      notes_.push_back(std::move(note));
    }
  }

  const Codeplug& from_;
  const BlockInfo& old_;
  Codeplug& to_;
  const BlockInfo& new_;
  std::vector<MigrateNote>& notes_;
  std::vector<FieldPair> pairs_;
  size_t carried_ = 0;
};

std::string SlotText(const MigrateNote& note) {
  std::string text = note.block;
  if (note.list >= 0) text += " list " + std::to_string(note.list);
  if (note.entry >= 0) text += " entry " + std::to_string(note.entry);
  if (note.item >= 0) text += " item " + std::to_string(note.item);
  return text;
}

}  // namespace

std::string MigrateNote::ToString() const {
  const std::string why = reason.empty() ? std::string() : " (" + reason + ")";
  switch (what) {
    case What::BlockCarried:
      return "carried: " + block + why;
    case What::BlockDropped:
      return "dropped: block " + block + why;
    case What::BlockNew:
      return "new block: " + block;
    case What::FieldRenamed:
      return "renamed: " + block + "." + field + why;
    case What::FieldDropped:
      return "dropped: " + block + "." + field + why;
    case What::FieldDefaulted:
      return "defaulted: " + block + "." + field + why;
    case What::ValueDropped:
      return "dropped: " + SlotText(*this) + " " + field + ": " + before + why;
    case What::ValueCut:
      return "cut: " + SlotText(*this) + " " + field + ": " + before + why;
    case What::EntriesDropped: {
      // The first slot dropped, and the last when there are more.
      std::string text = "dropped: " + block;
      const char* one = item >= 0 ? "item" : entry >= 0 ? "entry" : "list";
      const char* many = item >= 0 ? "items" : entry >= 0 ? "entries" : "lists";
      if (item >= 0) text += " list " + std::to_string(list);
      const long first = item >= 0 ? item : entry >= 0 ? entry : list;
      text += first == last ? std::string(" ") + one + " " + std::to_string(first)
                            : std::string(" ") + many + " " + std::to_string(first) + " to " +
                                  std::to_string(last);
      return text + why;
    }
    case What::UncoveredDropped:
      return "dropped: " + SlotText(*this) + " uncovered bits: " + before + why;
  }
  return std::string();
}

bool MigrateResult::lossy() const {
  return std::any_of(notes.begin(), notes.end(), [](const MigrateNote& n) { return n.loss; });
}

MigrateResult Migrate(const Codeplug& from, const Layout& to) {
  MigrateResult result{Codeplug(to), {}};
  const Layout& old = from.layout();
  for (const BlockInfo& oldBlock : old.blocks()) {
    const BlockInfo* newBlock = to.findBlock(oldBlock.name);
    if (newBlock == nullptr || newBlock->twoDim != oldBlock.twoDim) {
      MigrateNote note;
      note.what = What::BlockDropped;
      note.block = oldBlock.name;
      note.reason = newBlock == nullptr ? "not in the new layout"
                    : oldBlock.twoDim   ? "two-dimensional before, one-dimensional now"
                                        : "one-dimensional before, two-dimensional now";
      note.loss = BlockHoldsData(from, oldBlock);
      if (note.loss) note.reason += "; it held " + Contents(from, oldBlock);
      result.notes.push_back(std::move(note));
      continue;
    }
    BlockMove(from, oldBlock, result.codeplug, *newBlock, result.notes).Run();
  }
  for (const BlockInfo& block : to.blocks()) {
    if (old.findBlock(block.name) != nullptr) continue;
    MigrateNote note;
    note.what = What::BlockNew;
    note.block = block.name;
    result.notes.push_back(std::move(note));
  }
  return result;
}

}  // namespace qx
