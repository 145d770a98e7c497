#include "qx/codec/codeplug.h"

#include <iterator>
#include <utility>

#include "qx/blocks/pk_one_dim_block.h"
#include "qx/blocks/pk_two_dim_block.h"
#include "qx/codec/error.h"
#include "qx/codec/internal/access.h"
#include "qx/codec/internal/block_builder.h"
#include "qx/codec/internal/codeplug_data.h"
#include "qx/codec/internal/documents.h"
#include "qx/codec/internal/layout_copy.h"
#include "qx/codec/internal/presentation.h"
#include "qx/format/internal/byte_count.h"
#include "qx/format/internal/char_encoding.h"
#include "qx/image/block_id.h"
#include "qx/image/layout_options.h"
#include "qx/layout/blk_space.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/entry_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/records/field.h"
#include "qx/records/internal/field_name.h"

namespace qx {
namespace codec_internal {

// ------------------------------------------------------------ shared helpers

const CqxBlockLayout& BlockLayoutOf(const LayoutData& layout, const BlockInfo& block) {
  return *layout.cpLayout->GetBlockLayout(block.id);
}

const CqxPkStdBlock* FindBlock(const CodeplugData& cp, uint16_t id) {
  CqxPkStdBlock* block = nullptr;
  if (!cp.map.Lookup(id, block)) return nullptr;
  return block;
}

std::vector<const CqxPkEntryList*> ListsOf(const CodeplugData& cp, const BlockInfo& block) {
  std::vector<const CqxPkEntryList*> lists;
  const CqxPkStdBlock* packed = FindBlock(cp, block.id);
  if (block.twoDim) {
    const auto* twoDim = dynamic_cast<const CqxPkTwoDimBlock*>(packed);
    if (twoDim != nullptr && twoDim->GetPackEntryListArray() != nullptr) {
      for (size_t i = 0; i < twoDim->GetPackEntryListArray()->GetSize(); ++i) {
        lists.push_back(twoDim->GetPackEntryListArray()->GetAt(i));
      }
    } else {
      const auto empty = cp.emptyLists.find(block.id);
      if (empty != cp.emptyLists.end()) lists.resize(empty->second, nullptr);
    }
    return lists;
  }
  const auto* oneDim = dynamic_cast<const CqxPkOneDimBlock*>(packed);
  lists.push_back(oneDim != nullptr ? oneDim->GetPackEntryList() : nullptr);
  return lists;
}

std::unique_ptr<CqxField> CopyField(const CqxField& field) {
  if (field.IsString())
    return std::make_unique<CqxStrField>(static_cast<const CqxStrField&>(field));
  if (field.IsChar())
    return std::make_unique<CqxCharField>(static_cast<const CqxCharField&>(field));
  return std::make_unique<CqxNumField>(static_cast<const CqxNumField&>(field));
}

std::unique_ptr<CqxPkEntry> CopyEntry(const CqxPkEntry& entry) {
  auto copy = std::make_unique<CqxPkEntry>();
  for (const auto& item : entry) {
    if (item.second == nullptr || item.second->GetData() == nullptr) continue;
    copy->SetAt(item.first, new CqxPkField(CopyField(*item.second->GetData()).release()));
  }
  copy->SetUncoveredBits(entry.GetUncoveredBits());
  return copy;
}

std::vector<CqxPkEntryListPtr> CopyLists(const CodeplugData& cp, const BlockInfo& block) {
  std::vector<CqxPkEntryListPtr> lists;
  for (const CqxPkEntryList* list : ListsOf(cp, block)) {
    CqxPkEntryListPtr copy(new CqxPkEntryList);
    if (list != nullptr) {
      for (const CqxPkEntry* entry : *list) {
        if (entry != nullptr) copy->AddTail(CopyEntry(*entry).release());
      }
    }
    lists.push_back(std::move(copy));
  }
  return lists;
}

void AddBlock(CodeplugData& cp, std::unique_ptr<CqxPkStdBlock> block) {
  cp.map.SetAt(block->GetBlockID().GetAbsoluteBitNum(), block.get());
  cp.blocks.push_back(std::move(block));
}

namespace {

void RemoveBlock(CodeplugData& cp, uint16_t id) {
  cp.map.RemoveKey(id);
  cp.emptyLists.erase(id);
  for (auto it = cp.blocks.begin(); it != cp.blocks.end(); ++it) {
    if ((*it)->GetBlockID().GetAbsoluteBitNum() == id) {
      cp.blocks.erase(it);
      return;
    }
  }
}

}  // namespace

void SetLists(CodeplugData& cp, const BlockInfo& block, std::vector<CqxPkEntryListPtr> lists) {
  RemoveBlock(cp, block.id);
  const CqxBlockLayout& layout = BlockLayoutOf(Access::Of(cp.layout), block);
  std::unique_ptr<CqxPkStdBlock> packed;
  const size_t count = lists.size();
  if (block.twoDim) {
    packed = MakeTwoDimBlock(static_cast<const CqxTwoDimBlockLayout&>(layout), std::move(lists));
    if (packed == nullptr && count > 0) cp.emptyLists[block.id] = count;
  } else if (!lists.empty()) {
    packed = MakeOneDimBlock(static_cast<const CqxOneDimBlockLayout&>(layout), std::move(lists[0]));
  }
  if (packed != nullptr) AddBlock(cp, std::move(packed));
}

std::unique_ptr<CqxCpLayout> SpaceLayout(const CodeplugData& cp) {
  std::unique_ptr<CqxCpLayout> copy = CopyLayout(cp.layout.cpLayout());
  for (const BlockInfo& block : cp.layout.blocks()) {
    const CqxBlockLayout* layout = copy->GetBlockLayout(block.id);
    if (layout == nullptr) continue;
    const std::vector<const CqxPkEntryList*> lists = ListsOf(cp, block);
    CqxBlkSpace* space = nullptr;
    if (block.twoDim) {
      auto twoDim =
          std::make_unique<CqxTwoDimBlkSpace>(static_cast<const CqxTwoDimBlockLayout*>(layout), 0);
      for (size_t i = 0; i < lists.size(); ++i) {
        twoDim->SetNumberOfListItems(
            CqxBlkSpace::SpaceAdd, static_cast<uint8_t>(i + 1),
            static_cast<uint8_t>(lists[i] == nullptr ? 0 : lists[i]->GetCount()));
      }
      space = twoDim.release();
    } else {
      const size_t count = lists[0] == nullptr ? 0 : lists[0]->GetCount();
      space = new CqxOneDimBlkSpace(static_cast<const CqxOneDimBlockLayout*>(layout),
                                    static_cast<uint8_t>(count));
    }
    copy->GetCpSpaceMap()->SetAt(block.id, space);  // the space map owns it now
  }
  return copy;
}

Value ToValue(const CqxField& field) {
  if (field.IsNumber()) return Value::Number(static_cast<const CqxNumField&>(field).GetValue());
  if (field.IsChar()) {
    uint16_t code = 0;
    static_cast<const CqxCharField&>(field).GetValue(code);
    return Value::Char(code);
  }
  return Value::Text(static_cast<const CqxStrField&>(field).GetValue());
}

std::unique_ptr<CqxField> MakeField(const Value& value, uint32_t key) {
  switch (value.kind()) {
    case FieldKind::Number:
      return std::make_unique<CqxNumField>(value.number(), key);
    case FieldKind::Char:
      return std::make_unique<CqxCharField>(value.code(), key);
    case FieldKind::Text:
      break;
  }
  return std::make_unique<CqxStrField>(value.text().c_str(), key);
}

std::string WhyValueDoesNotFit(const Value& value, const FieldInfo& field) {
  const bool fourBit = field.charBits == 4;
  if (value.kind() != field.kind) {
    switch (field.kind) {
      case FieldKind::Number:
        return "expected a whole number";
      case FieldKind::Char:
        return "expected one character (or its code as a number)";
      case FieldKind::Text:
        return "expected a text or a list of character codes";
    }
  }
  switch (field.kind) {
    case FieldKind::Number:
      if (value.number() > field.maxValue) {
        return "too large: the field holds at most " + std::to_string(field.maxValue);
      }
      return std::string();
    case FieldKind::Char:
      if (fourBit && !IsFourBitChar(value.code())) {
        return std::string("a 4-bit character is one of ") + kFourBitChars;
      }
      if (value.code() > field.maxValue) {
        return "too large: the field holds character codes up to " + std::to_string(field.maxValue);
      }
      return std::string();
    case FieldKind::Text:
      break;
  }
  const std::string& text = value.text();
  if (text.find('\0') != std::string::npos) return "a text may not hold a zero character";
  if (text.size() > field.chars) {
    return "too long: at most " + std::to_string(field.chars) + " character" +
           (field.chars == 1 ? "" : "s");
  }
  if (fourBit) {
    for (const char c : text) {
      if (!IsFourBitChar(static_cast<unsigned char>(c))) {
        return std::string("a 4-bit text holds only the characters ") + kFourBitChars;
      }
    }
    // A 4-bit text has no end mark: the field's characters are all read
    // back, and those past a shorter text would come back as "0".
    if (text.size() < field.chars) {
      return "a 4-bit text fills its field: exactly " + std::to_string(field.chars) + " character" +
             (field.chars == 1 ? "" : "s") + " (a shorter one would read back with \"0\" after it)";
    }
  }
  return std::string();
}

void CodecHost::ShowMessage(const std::string& text, const std::string&) {
  messages.push_back(text);
}

std::string CodecHost::LoadText(uint32_t id) {
  // The codec's texts are field names: a message the library asks for by
  // number has none here, and the codec words that failure itself.
  if (layout_ == nullptr || !LoadingFieldName()) return std::string();
  const auto found = layout_->fieldNames.find(id);
  return found == layout_->fieldNames.end() ? std::string() : found->second;
}

}  // namespace codec_internal

// ------------------------------------------------------------------ Codeplug

using codec_internal::Access;
using codec_internal::CodeplugData;
using codec_internal::HostScope;
using codec_internal::LayoutData;

namespace {

const LayoutData& DataOf(const Layout& layout) { return Access::Of(layout); }

const BlockInfo& RequireBlock(const Layout& layout, std::string_view name) {
  const BlockInfo* block = layout.findBlock(name);
  if (block == nullptr) {
    ErrorPlace place;
    place.block = std::string(name);
    throw Error(ErrorKind::Usage, "the layout has no block \"" + std::string(name) + "\"", place);
  }
  return *block;
}

const BlockInfo& RequireDimension(const Layout& layout, std::string_view name, bool twoDim) {
  const BlockInfo& block = RequireBlock(layout, name);
  if (block.twoDim != twoDim) {
    throw Error(ErrorKind::Usage, block.name + (block.twoDim ? " holds lists, not entries"
                                                             : " holds entries, not lists"));
  }
  return block;
}

// "Channels entry 2" or "Zones list 1 item 3", counted from 1.
std::string SlotText(const SlotRef& slot) {
  if (slot.list < 0) return slot.block + " entry " + std::to_string(slot.index + 1);
  return slot.block + " list " + std::to_string(slot.list + 1) + " item " +
         std::to_string(slot.index + 1);
}

ErrorPlace SlotPlace(const SlotRef& slot, std::string_view field = {}) {
  ErrorPlace place;
  place.block = slot.block;
  if (slot.list < 0) {
    place.entry = static_cast<long>(slot.index) + 1;
  } else {
    place.list = slot.list + 1;
    place.item = static_cast<long>(slot.index) + 1;
  }
  place.field = std::string(field);
  return place;
}

const CqxPkEntry* FindEntry(const CodeplugData& cp, const BlockInfo& block, const SlotRef& slot) {
  if ((slot.list >= 0) != block.twoDim) {
    throw Error(
        ErrorKind::Usage,
        block.name + (block.twoDim ? " holds lists, not entries" : " holds entries, not lists"),
        SlotPlace(slot));
  }
  const std::vector<const CqxPkEntryList*> lists = codec_internal::ListsOf(cp, block);
  const size_t list = slot.list < 0 ? 0 : static_cast<size_t>(slot.list);
  const CqxPkEntryList* entries = list < lists.size() ? lists[list] : nullptr;
  if (entries == nullptr || slot.index >= entries->GetCount()) {
    throw Error(ErrorKind::Usage, SlotText(slot) + " does not exist", SlotPlace(slot));
  }
  return *std::next(entries->begin(), static_cast<std::ptrdiff_t>(slot.index));
}

const FieldInfo& RequireField(const Layout& layout, const SlotRef& slot, std::string_view field) {
  const FieldInfo* info = layout.findField(slot.block, field);
  if (info == nullptr) {
    throw Error(ErrorKind::Usage, slot.block + " has no field \"" + std::string(field) + "\"",
                SlotPlace(slot, field));
  }
  return *info;
}

// A new entry: every field zero (a 4-bit character's zero is "0", and a
// 4-bit text, which fills its field, is all "0").
std::unique_ptr<CqxPkEntry> ZeroEntry(const BlockInfo& block) {
  auto entry = std::make_unique<CqxPkEntry>();
  for (const FieldInfo& field : block.fields) {
    Value value = Value::Number(0);
    if (field.kind == FieldKind::Char) value = Value::Char(field.charBits == 4 ? '0' : 0);
    if (field.kind == FieldKind::Text) {
      value = Value::Text(field.charBits == 4 ? std::string(field.chars, '0') : std::string());
    }
    entry->SetAt(field.key, new CqxPkField(codec_internal::MakeField(value, field.key).release()));
  }
  return entry;
}

void CheckIndex(size_t index, size_t count, const std::string& what) {
  if (index >= count) throw Error(ErrorKind::Usage, what + " does not exist");
}

}  // namespace

Codeplug::Codeplug(Layout layout) : data_(std::make_unique<CodeplugData>(std::move(layout))) {}
Codeplug::~Codeplug() = default;
Codeplug::Codeplug(Codeplug&& other) noexcept = default;
Codeplug& Codeplug::operator=(Codeplug&& other) noexcept = default;

Codeplug::Codeplug(const Codeplug& other)
    : data_(std::make_unique<CodeplugData>(other.data_->layout)) {
  HostScope host(&DataOf(data_->layout));
  for (const BlockInfo& block : data_->layout.blocks()) {
    if (codec_internal::FindBlock(*other.data_, block.id) == nullptr) continue;
    codec_internal::SetLists(*data_, block, codec_internal::CopyLists(*other.data_, block));
  }
  data_->emptyLists = other.data_->emptyLists;
}

Codeplug& Codeplug::operator=(const Codeplug& other) {
  if (this != &other) *this = Codeplug(other);
  return *this;
}

Codeplug Codeplug::FromDocument(const Layout& layout, std::string_view text,
                                std::string_view source) {
  Codeplug cp(layout);
  HostScope host(&DataOf(layout));
  codec_internal::ReadDataDocument(text, source, *cp.data_);
  return cp;
}

bool Codeplug::IsDocument(ByteView bytes) {
  for (const uint8_t byte : bytes) {
    if (byte == 0) return false;
  }
  for (const uint8_t byte : bytes) {
    if (byte != ' ' && byte != '\t' && byte != '\r' && byte != '\n') return byte == '{';
  }
  return false;
}

std::string Codeplug::DocumentLayoutRef(std::string_view text, std::string_view source) {
  return codec_internal::DataDocumentLayout(text, source);
}

std::string Codeplug::ToDocument(std::string_view layoutRef) const {
  return codec_internal::WriteDataDocument(*data_, layoutRef);
}

const Layout& Codeplug::layout() const { return data_->layout; }

bool Codeplug::hasData(std::string_view block) const {
  return codec_internal::FindBlock(*data_, RequireBlock(data_->layout, block).id) != nullptr;
}

size_t Codeplug::entryCount(std::string_view block) const {
  const BlockInfo& info = RequireDimension(data_->layout, block, false);
  const CqxPkEntryList* list = codec_internal::ListsOf(*data_, info)[0];
  return list == nullptr ? 0 : list->GetCount();
}

namespace {

// The entry list the block holds as list number list, for appending to in
// place, so that adding entry after entry does not copy the block each
// time; null when the block holds no such list and must be made anew. The
// codeplug owns the block, and a packed block counts its entries when it is
// written, so nothing else needs to know.
CqxPkEntryList* HeldList(CodeplugData& cp, const BlockInfo& info, size_t list) {
  const std::vector<const CqxPkEntryList*> lists = codec_internal::ListsOf(cp, info);
  return list < lists.size() ? const_cast<CqxPkEntryList*>(lists[list]) : nullptr;
}

void AppendZeroEntry(CqxPkEntryList& list, const BlockInfo& info) {
  std::unique_ptr<CqxPkEntry> entry = ZeroEntry(info);
  list.AddTail(entry.get());  // the list's block owns it from here on
  entry.release();
}

}  // namespace

size_t Codeplug::addEntry(std::string_view block) {
  const BlockInfo& info = RequireDimension(data_->layout, block, false);
  HostScope host(&DataOf(data_->layout));
  CqxPkEntryList* held = HeldList(*data_, info, 0);
  const size_t count = held != nullptr ? held->GetCount() : 0;
  if (count >= info.maxEntries) {
    throw Error(ErrorKind::DoesNotFit, info.name + " holds at most " +
                                           std::to_string(info.maxEntries) +
                                           (info.maxEntries == 1 ? " entry" : " entries"));
  }
  if (held != nullptr) {
    AppendZeroEntry(*held, info);
    return count;
  }
  auto lists = codec_internal::CopyLists(*data_, info);
  lists[0]->AddTail(ZeroEntry(info).release());
  codec_internal::SetLists(*data_, info, std::move(lists));
  return count;
}

void Codeplug::removeEntry(std::string_view block, size_t entry) {
  const BlockInfo& info = RequireDimension(data_->layout, block, false);
  HostScope host(&DataOf(data_->layout));
  auto lists = codec_internal::CopyLists(*data_, info);
  CheckIndex(entry, lists[0]->GetCount(), info.name + " entry " + std::to_string(entry + 1));
  const auto it = std::next(lists[0]->begin(), static_cast<std::ptrdiff_t>(entry));
  std::unique_ptr<CqxPkEntry> removed(*it);
  CqxPkEntryListPtr kept(new CqxPkEntryList);
  for (CqxPkEntry* e : *lists[0]) {
    if (e != removed.get()) kept->AddTail(e);
  }
  lists[0]->RemoveAll();
  lists[0] = std::move(kept);
  codec_internal::SetLists(*data_, info, std::move(lists));
}

size_t Codeplug::listCount(std::string_view block) const {
  return codec_internal::ListsOf(*data_, RequireDimension(data_->layout, block, true)).size();
}

size_t Codeplug::addList(std::string_view block) {
  const BlockInfo& info = RequireDimension(data_->layout, block, true);
  HostScope host(&DataOf(data_->layout));
  auto lists = codec_internal::CopyLists(*data_, info);
  if (lists.size() >= info.maxLists) {
    throw Error(ErrorKind::DoesNotFit,
                info.name + " holds at most " + std::to_string(info.maxLists) + " lists");
  }
  lists.emplace_back(new CqxPkEntryList);
  const size_t index = lists.size() - 1;
  codec_internal::SetLists(*data_, info, std::move(lists));
  return index;
}

void Codeplug::removeList(std::string_view block, size_t list) {
  const BlockInfo& info = RequireDimension(data_->layout, block, true);
  HostScope host(&DataOf(data_->layout));
  auto lists = codec_internal::CopyLists(*data_, info);
  CheckIndex(list, lists.size(), info.name + " list " + std::to_string(list + 1));
  lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(list));
  codec_internal::SetLists(*data_, info, std::move(lists));
}

size_t Codeplug::itemCount(std::string_view block, size_t list) const {
  const BlockInfo& info = RequireDimension(data_->layout, block, true);
  const auto lists = codec_internal::ListsOf(*data_, info);
  CheckIndex(list, lists.size(), info.name + " list " + std::to_string(list + 1));
  return lists[list] == nullptr ? 0 : lists[list]->GetCount();
}

size_t Codeplug::addItem(std::string_view block, size_t list) {
  const BlockInfo& info = RequireDimension(data_->layout, block, true);
  HostScope host(&DataOf(data_->layout));
  const std::vector<const CqxPkEntryList*> current = codec_internal::ListsOf(*data_, info);
  CheckIndex(list, current.size(), info.name + " list " + std::to_string(list + 1));
  const size_t count = current[list] != nullptr ? current[list]->GetCount() : 0;
  if (count >= info.maxItems) {
    throw Error(ErrorKind::DoesNotFit, info.name + " list " + std::to_string(list + 1) +
                                           " holds at most " + std::to_string(info.maxItems) +
                                           (info.maxItems == 1 ? " item" : " items"));
  }
  if (CqxPkEntryList* held = HeldList(*data_, info, list)) {
    AppendZeroEntry(*held, info);
    return count;
  }
  auto lists = codec_internal::CopyLists(*data_, info);
  lists[list]->AddTail(ZeroEntry(info).release());
  codec_internal::SetLists(*data_, info, std::move(lists));
  return count;
}

void Codeplug::removeItem(std::string_view block, size_t list, size_t item) {
  const BlockInfo& info = RequireDimension(data_->layout, block, true);
  HostScope host(&DataOf(data_->layout));
  auto lists = codec_internal::CopyLists(*data_, info);
  CheckIndex(list, lists.size(), info.name + " list " + std::to_string(list + 1));
  CheckIndex(item, lists[list]->GetCount(),
             info.name + " list " + std::to_string(list + 1) + " item " + std::to_string(item + 1));
  const auto it = std::next(lists[list]->begin(), static_cast<std::ptrdiff_t>(item));
  std::unique_ptr<CqxPkEntry> removed(*it);
  CqxPkEntryListPtr kept(new CqxPkEntryList);
  for (CqxPkEntry* e : *lists[list]) {
    if (e != removed.get()) kept->AddTail(e);
  }
  lists[list]->RemoveAll();
  lists[list] = std::move(kept);
  codec_internal::SetLists(*data_, info, std::move(lists));
}

void Codeplug::clearBlock(std::string_view block) {
  const BlockInfo& info = RequireBlock(data_->layout, block);
  codec_internal::SetLists(*data_, info, {});
}

Value Codeplug::getRaw(const SlotRef& slot, std::string_view field) const {
  const BlockInfo& block = RequireBlock(data_->layout, slot.block);
  const FieldInfo& info = RequireField(data_->layout, slot, field);
  const CqxPkEntry* entry = FindEntry(*data_, block, slot);
  CqxPkField* packed = nullptr;
  if (!entry->Lookup(info.key, packed) || packed == nullptr || packed->GetData() == nullptr) {
    throw Error(ErrorKind::Usage, SlotText(slot) + " has no value for " + info.name,
                SlotPlace(slot, field));
  }
  return codec_internal::ToValue(*packed->GetData());
}

Value Codeplug::get(const SlotRef& slot, std::string_view field) const {
  return codec_internal::Shown(getRaw(slot, field), RequireField(data_->layout, slot, field));
}

uint32_t Codeplug::getNumber(const SlotRef& slot, std::string_view field) const {
  const Value value = getRaw(slot, field);
  if (value.kind() != FieldKind::Number) {
    throw Error(ErrorKind::Usage, SlotText(slot) + " " + std::string(field) + " is not a number",
                SlotPlace(slot, field));
  }
  return value.number();
}

uint16_t Codeplug::getChar(const SlotRef& slot, std::string_view field) const {
  const Value value = getRaw(slot, field);
  if (value.kind() != FieldKind::Char) {
    throw Error(ErrorKind::Usage, SlotText(slot) + " " + std::string(field) + " is not a character",
                SlotPlace(slot, field));
  }
  return value.code();
}

std::string Codeplug::getText(const SlotRef& slot, std::string_view field) const {
  const Value value = getRaw(slot, field);
  if (value.kind() != FieldKind::Text) {
    throw Error(ErrorKind::Usage, SlotText(slot) + " " + std::string(field) + " is not a text",
                SlotPlace(slot, field));
  }
  return value.text();
}

void Codeplug::set(const SlotRef& slot, std::string_view field, const Value& shown) {
  const BlockInfo& block = RequireBlock(data_->layout, slot.block);
  const FieldInfo& info = RequireField(data_->layout, slot, field);
  const CqxPkEntry* entry = FindEntry(*data_, block, slot);
  Value value;
  const std::string why = codec_internal::StoredValue(shown, info, value);
  if (!why.empty()) {
    throw Error(ErrorKind::DoesNotFit, SlotText(slot) + " " + info.name + ": " + why,
                SlotPlace(slot, field));
  }
  HostScope host(&DataOf(data_->layout));
  std::unique_ptr<CqxField> made = codec_internal::MakeField(value, info.key);
  CqxFieldLayout* fieldLayout = nullptr;
  codec_internal::BlockLayoutOf(DataOf(data_->layout), block)
      .GetEntryLayout()
      ->Lookup(info.key, fieldLayout);
  if (!made->CanValueFitAsPerLayout(fieldLayout, CqxLayoutOptions(0))) {
    throw Error(ErrorKind::DoesNotFit,
                SlotText(slot) + " " + info.name + ": the value does not fit the field",
                SlotPlace(slot, field));
  }
  // The codeplug owns its blocks and their entries: changing a field in place
  // changes nothing another codeplug sees.
  const_cast<CqxPkEntry*>(entry)->SetAt(info.key, new CqxPkField(made.release()));
}

void Codeplug::setNumber(const SlotRef& slot, std::string_view field, uint32_t number) {
  set(slot, field, Value::Raw(number));
}
void Codeplug::setChar(const SlotRef& slot, std::string_view field, uint16_t code) {
  set(slot, field, Value::Char(code));
}
void Codeplug::setText(const SlotRef& slot, std::string_view field, std::string_view text) {
  set(slot, field, Value::Text(std::string(text)));
}

Bytes Codeplug::uncovered(const SlotRef& slot) const {
  const BlockInfo& block = RequireBlock(data_->layout, slot.block);
  const qx::ByteArray& bits = FindEntry(*data_, block, slot)->GetUncoveredBits();
  Bytes bytes(bits.begin(), bits.end());
  for (const uint8_t byte : bytes) {
    if (byte != 0) return bytes;
  }
  return Bytes();
}

void Codeplug::setUncovered(const SlotRef& slot, ByteView bits) {
  const BlockInfo& block = RequireBlock(data_->layout, slot.block);
  const CqxPkEntry* entry = FindEntry(*data_, block, slot);
  const size_t slotBytes = qx::BytesForBits(block.slotBits);
  const qx::ByteArray mask = codec_internal::BlockLayoutOf(DataOf(data_->layout), block)
                                 .GetEntryLayout()
                                 ->GetUncoveredMask(block.slotBits);
  bool any = false;
  for (size_t i = 0; i < bits.size(); ++i) {
    if (bits[i] == 0) continue;
    any = true;
    const uint8_t stray = i < slotBytes ? static_cast<uint8_t>(bits[i] & ~mask[i]) : bits[i];
    if (stray == 0) continue;
    uint32_t bit = static_cast<uint32_t>(8 * i);
    for (uint8_t flag = 0x80; (stray & flag) == 0; flag = static_cast<uint8_t>(flag >> 1)) ++bit;
    throw Error(ErrorKind::DoesNotFit,
                SlotText(slot) + " uncovered bits: " +
                    (bit >= block.slotBits ? "sets bit " + std::to_string(bit) + ", past the slot"
                                           : "sets bit " + std::to_string(bit) +
                                                 ", which a field covers: it would be lost"),
                SlotPlace(slot));
  }
  qx::ByteArray kept;
  if (any) {
    kept.SetSize(slotBytes);
    for (size_t i = 0; i < slotBytes && i < bits.size(); ++i) kept[i] = bits[i];
  }
  const_cast<CqxPkEntry*>(entry)->SetUncoveredBits(std::move(kept));
}

}  // namespace qx
