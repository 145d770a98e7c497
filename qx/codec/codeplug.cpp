/*
 * Keeps a codeplug as raw slot bytes and gives the Codeplug API over them. CodeplugData holds one
 * BlockSlots per layout block, in the layout's block order. Each CqxSlotList is a byte vector of
 * fixed-size slots plus their count. Fields are read and written as bit fields at offsets the
 * layout gives. Bits that no field covers are kept through a per-block mask. PackedDatabaseOf and
 * SpaceLayout turn the slots into the library's packed blocks and space map. The public methods
 * find a block by name, check its dimension and indices, and throw Error with places counted from
 * 1.
 */
#include "qx/codec/codeplug.h"

#include <functional>
#include <iterator>
#include <utility>

#include "qx/codec/error.h"
#include "qx/codec/internal/access.h"
#include "qx/codec/internal/block_builder.h"
#include "qx/codec/internal/codeplug_data.h"
#include "qx/codec/internal/documents.h"
#include "qx/codec/internal/layout_copy.h"
#include "qx/codec/internal/presentation.h"
#include "qx/format/internal/byte_count.h"
#include "qx/format/internal/char_encoding.h"
#include "qx/image/bit_field.h"
#include "qx/image/block_id.h"
#include "qx/layout/blk_space.h"
#include "qx/layout/block_layout.h"
#include "qx/records/field.h"
#include "qx/records/internal/field_name.h"

namespace qx {
namespace codec_internal {

// ------------------------------------------------------------ shared helpers

CodeplugData::CodeplugData(Layout l) : layout(std::move(l)) {
  const std::vector<BlockInfo>& blocks = layout.blocks();
  slots.resize(blocks.size());
  // A one-dimensional block always has its one list of entries.
  for (size_t i = 0; i < blocks.size(); ++i) {
    // Two-dimensional blocks start with no lists; addList creates them.
    if (!blocks[i].twoDim) slots[i].resize(1);
  }
}

size_t BlockIndex(const LayoutData& layout, const BlockInfo& block) {
  // A block of this layout is found by its place; std::less orders any two
  // pointers, even when block lies in another layout's vector.
  const std::less<const BlockInfo*> before;
  // When block lies inside this layout's vector, its index is its distance from the front.
  // Otherwise the block is found by its id, which lets a BlockInfo from a copied layout still
  // select this layout's slot.
  if (!layout.blocks.empty() && !before(&block, &layout.blocks.front()) &&
      !before(&layout.blocks.back(), &block)) {
    return static_cast<size_t>(&block - &layout.blocks.front());
  }
  return layout.blockById.at(block.id);
}

BlockSlots& SlotsOf(CodeplugData& cp, const BlockInfo& block) {
  return cp.slots[BlockIndex(Access::Of(cp.layout), block)];
}

const BlockSlots& SlotsOf(const CodeplugData& cp, const BlockInfo& block) {
  return cp.slots[BlockIndex(Access::Of(cp.layout), block)];
}

bool HoldsData(const BlockSlots& lists) {
  for (const CqxSlotList& list : lists) {
    if (list.count != 0) return true;
  }
  return false;
}

const CqxBlockLayout& BlockLayoutOf(const LayoutData& layout, const BlockInfo& block) {
  return *layout.cpLayout->GetBlockLayout(block.id);
}

uint8_t* AppendSlot(CqxSlotList& list, const BlockInfo& block) {
  // Every field 0 is a slot of zeros: a 4-bit character's 0 is "0".
  const size_t at = list.bytes.size();
  // The new slot is appended after the others as SlotBytes zero bytes. The returned pointer stays
  // valid only until the list's bytes next grow or shrink.
  list.bytes.resize(at + SlotBytes(block), 0);
  ++list.count;
  return list.bytes.data() + at;
}

void EraseSlot(CqxSlotList& list, const BlockInfo& block, size_t index) {
  // Slots are packed end to end. With 6-byte slots, index 2 removes bytes 12 to 17, and later
  // slots move down one index. Callers check index against count first.
  const auto first = list.bytes.begin() + static_cast<std::ptrdiff_t>(index * SlotBytes(block));
  list.bytes.erase(first, first + static_cast<std::ptrdiff_t>(SlotBytes(block)));
  --list.count;
}

namespace {

// The stored code of a character of a field of charBits-bit characters (a
// 4-bit character is its code's distance from "0"), and back.
uint32_t StoredCode(uint32_t code, uint32_t charBits) {
  // For 4-bit characters, the stored value is the code's distance from the base, kept to 4 bits.
  // CodeOf adds the base back, so stored 3 reads as base + 3.
  return charBits == 4 ? (code - kFourBitCharBase) & 0xFu : code;
}
uint32_t CodeOf(uint32_t stored, uint32_t charBits) {
  return charBits == 4 ? (stored + kFourBitCharBase) & 0xFFu : stored;
}

// Texts of 4- and 8-bit characters are read and written; a field of wider
// characters holds no text the library reads.
bool NarrowText(const FieldInfo& field) { return field.charBits == 4 || field.charBits == 8; }

}  // namespace

Value ReadField(const uint8_t* slot, const FieldInfo& field) {
  switch (field.kind) {
    case FieldKind::Number:
      // A number wider than 32 bits or a character wider than 16 bits reads as 0 rather than being
      // read.
      return Value::Number(field.bits <= 32 ? ReadBitField(slot, field.bitOffset, field.bits) : 0);
    case FieldKind::Char:
      return Value::Char(static_cast<uint16_t>(CodeOf(
          field.bits <= 16 ? ReadBitField(slot, field.bitOffset, field.bits) : 0, field.charBits)));
    case FieldKind::Text:
      break;
  }
  std::string text;
  if (!NarrowText(field)) return Value::Text(text);
  text.reserve(field.chars);
  uint64_t bit = field.bitOffset;
  for (uint32_t i = 0; i < field.chars; ++i, bit += field.charBits) {
    const uint32_t code = CodeOf(ReadBitField(slot, bit, field.charBits), field.charBits);
    // The test is on the decoded code, so a 4-bit character reads as base + stored and never ends
    // the text here unless the base itself is 0.
    if (code == 0) break;  // nothing after a zero character is part of the text
    text.push_back(static_cast<char>(code));
  }
  return Value::Text(std::move(text));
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

// A number field wider than 32 bits or a character field wider than 16 bits is left unchanged.
void WriteField(uint8_t* slot, const FieldInfo& field, const Value& value) {
  switch (field.kind) {
    case FieldKind::Number:
      if (field.bits <= 32) WriteBitField(slot, field.bitOffset, field.bits, value.number());
      return;
    case FieldKind::Char:
      if (field.bits <= 16) {
        WriteBitField(slot, field.bitOffset, field.bits, StoredCode(value.code(), field.charBits));
      }
      return;
    case FieldKind::Text:
      break;
  }
  if (!NarrowText(field)) return;
  const std::string& text = value.text();
  uint64_t bit = field.bitOffset;
  for (uint32_t i = 0; i < field.chars; ++i, bit += field.charBits) {
    // Every character place of the field is written. Places past the text get stored 0, so an
    // earlier, longer text leaves nothing behind. For 4-bit fields, such a place reads back as the
    // base character.
    const uint32_t code = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    WriteBitField(slot, bit, field.charBits,
                  i < text.size() ? StoredCode(code, field.charBits) : 0);
  }
}

const std::vector<uint8_t>& UncoveredMask(const LayoutData& layout, const BlockInfo& block) {
  return layout.uncoveredMasks[BlockIndex(layout, block)];
}

// Returns an empty Bytes when no uncovered bit is set, else mask.size() bytes with only the
// uncovered bits kept. slot must hold at least mask.size() bytes.
Bytes UncoveredBitsOf(const uint8_t* slot, const std::vector<uint8_t>& mask) {
  Bytes bits(mask.size());
  bool any = false;
  for (size_t i = 0; i < mask.size(); ++i) {
    bits[i] = static_cast<uint8_t>(slot[i] & mask[i]);
    any = any || bits[i] != 0;
  }
  return any ? bits : Bytes();
}

int64_t FirstStrayBit(ByteView bits, const std::vector<uint8_t>& mask) {
  for (size_t i = 0; i < bits.size(); ++i) {
    // Any set bit where the mask is 0, or past the mask's end, is stray. Bits are counted from the
    // most significant bit of byte 0. For example, 0x20 in byte 1 with a mask byte of 0 gives bit
    // 10.
    const uint8_t stray = i < mask.size() ? static_cast<uint8_t>(bits[i] & ~mask[i]) : bits[i];
    if (stray == 0) continue;
    int64_t bit = static_cast<int64_t>(8 * i);
    for (uint8_t flag = 0x80; (stray & flag) == 0; flag = static_cast<uint8_t>(flag >> 1)) ++bit;
    return bit;
  }
  return -1;
}

void StoreUncoveredBits(uint8_t* slot, const std::vector<uint8_t>& mask, ByteView bits) {
  for (size_t i = 0; i < mask.size(); ++i) {
    const uint8_t given = i < bits.size() ? bits[i] : 0;
    // Covered bits keep their value, and only masked positions take the given bits. A short bits
    // counts as zeros.
    slot[i] = static_cast<uint8_t>((slot[i] & ~mask[i]) | (given & mask[i]));
  }
}

bool MakeCanonical(uint8_t* slot, const BlockInfo& block) {
  // Numbers and characters read back as stored, and a 4-bit text has no
  // end mark: only a text of 8-bit characters ends at its first zero, and
  // nothing after it is kept; a text of wider ones holds nothing the
  // library reads.
  bool canonical = true;
  for (const FieldInfo& field : block.fields) {
    if (field.kind != FieldKind::Text || field.charBits == 4) continue;
    // Wider texts start as already ended, so each non-zero character in them is cleared.
    bool ended = field.charBits != 8;
    uint64_t bit = field.bitOffset;
    for (uint32_t i = 0; i < field.chars; ++i, bit += field.charBits) {
      const uint32_t code = ReadBitField(slot, bit, field.charBits);
      if (code == 0) {
        ended = true;
      } else if (ended) {
        // For example, an 8-bit field holding "AB", a zero, then "C" has its "C" cleared, and the
        // slot is reported as not canonical. The return value tells whether the slot was already
        // canonical before this call.
        canonical = false;
        WriteBitField(slot, bit, field.charBits, 0);
      }
    }
  }
  return canonical;
}

std::unique_ptr<PackedDatabase> PackedDatabaseOf(const CodeplugData& cp) {
  const LayoutData& layout = Access::Of(cp.layout);
  auto db = std::make_unique<PackedDatabase>();
  for (size_t index = 0; index < layout.blocks.size(); ++index) {
    const BlockInfo& block = layout.blocks[index];
    const BlockSlots& lists = cp.slots[index];
    // Blocks whose lists hold no item get no packed block and do not appear in the map.
    if (!HoldsData(lists)) continue;
    std::unique_ptr<CqxPkStdBlock> packed;
    const CqxBlockLayout& blockLayout = BlockLayoutOf(layout, block);
    const auto fields = static_cast<uint32_t>(block.fields.size());
    if (block.twoDim) {
      packed =
          MakeSlotTwoDimBlock(static_cast<const CqxTwoDimBlockLayout&>(blockLayout), lists, fields);
    } else {
      packed = MakeSlotOneDimBlock(static_cast<const CqxOneDimBlockLayout&>(blockLayout), lists[0],
                                   fields);
    }
    // The map keeps a plain pointer to the same block that the blocks vector owns, so db must
    // outlive any use of the map.
    db->map.SetAt(block.id, packed.get());
    db->blocks.push_back(std::move(packed));
  }
  return db;
}

std::unique_ptr<CqxCpLayout> SpaceLayout(const CodeplugData& cp) {
  // Works on a copy of the layout, so the codeplug's own layout keeps its space map.
  std::unique_ptr<CqxCpLayout> copy = CopyLayout(cp.layout.cpLayout());
  for (const BlockInfo& block : cp.layout.blocks()) {
    const CqxBlockLayout* layout = copy->GetBlockLayout(block.id);
    if (layout == nullptr) continue;
    const BlockSlots& lists = SlotsOf(cp, block);
    CqxBlkSpace* space = nullptr;
    if (block.twoDim) {
      auto twoDim =
          std::make_unique<CqxTwoDimBlkSpace>(static_cast<const CqxTwoDimBlockLayout*>(layout), 0);
      for (size_t i = 0; i < lists.size(); ++i) {
        // Lists are numbered from 1 for the space, and each count is passed as one byte.
        twoDim->SetNumberOfListItems(CqxBlkSpace::SpaceAdd, static_cast<uint8_t>(i + 1),
                                     static_cast<uint8_t>(lists[i].count));
      }
      space = twoDim.release();
    } else {
      space = new CqxOneDimBlkSpace(static_cast<const CqxOneDimBlockLayout*>(layout),
                                    static_cast<uint8_t>(lists.empty() ? 0 : lists[0].count));
    }
    copy->GetCpSpaceMap()->SetAt(block.id, space);  // the space map owns it now
  }
  return copy;
}

std::string WhyValueDoesNotFit(const Value& value, const FieldInfo& field) {
  const bool fourBit = field.charBits == 4;
  // A kind mismatch is reported before any range check. An empty reason means the value fits.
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
  // The zero check comes before the length check, so a text with a zero character is refused for
  // that reason even when it is also too long.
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
      // For example, a 4-bit field of 4 characters given "12" is refused here.
      return "a 4-bit text fills its field: exactly " + std::to_string(field.chars) + " character" +
             (field.chars == 1 ? "" : "s") + " (a shorter one would read back with \"0\" after it)";
    }
  }
  return std::string();
}

void CodecHost::ShowMessage(const std::string& text, const std::string&) {
  messages.push_back(text);
}

// Returns an empty text when there is no layout, when no field name is being loaded, or when the
// id has no name.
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

// The error's place names only the block.
const BlockInfo& RequireBlock(const Layout& layout, std::string_view name) {
  const BlockInfo* block = layout.findBlock(name);
  if (block == nullptr) {
    ErrorPlace place;
    place.block = std::string(name);
    throw Error(ErrorKind::Usage, "the layout has no block \"" + std::string(name) + "\"", place);
  }
  return *block;
}

// Throws Usage when the block exists but has the other dimension.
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
  // A negative list marks a slot of a one-dimensional block.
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

// The list a slot lies in and the slot's bytes; throws Usage when it does
// not exist.
const CqxSlotList& FindList(const CodeplugData& cp, const BlockInfo& block, const SlotRef& slot) {
  // A slot with a list must name a two-dimensional block, and one without a list a one-dimensional
  // block.
  if ((slot.list >= 0) != block.twoDim) {
    throw Error(
        ErrorKind::Usage,
        block.name + (block.twoDim ? " holds lists, not entries" : " holds entries, not lists"),
        SlotPlace(slot));
  }
  const codec_internal::BlockSlots& lists = codec_internal::SlotsOf(cp, block);
  // One-dimensional blocks keep their entries in list 0.
  const size_t list = slot.list < 0 ? 0 : static_cast<size_t>(slot.list);
  if (list >= lists.size() || slot.index >= lists[list].count) {
    throw Error(ErrorKind::Usage, SlotText(slot) + " does not exist", SlotPlace(slot));
  }
  return lists[list];
}

const uint8_t* FindSlot(const CodeplugData& cp, const BlockInfo& block, const SlotRef& slot) {
  return codec_internal::SlotAt(FindList(cp, block, slot), block, slot.index);
}

// The codeplug owns its slot lists: changing a slot in place changes
// nothing another codeplug sees.
uint8_t* FindSlot(CodeplugData& cp, const BlockInfo& block, const SlotRef& slot) {
  // Reuses the const lookup. cp is not const in this overload, so the returned bytes may be
  // written.
  return const_cast<uint8_t*>(FindSlot(static_cast<const CodeplugData&>(cp), block, slot));
}

const FieldInfo& RequireField(const Layout& layout, const SlotRef& slot, std::string_view field) {
  const FieldInfo* info = layout.findField(slot.block, field);
  if (info == nullptr) {
    throw Error(ErrorKind::Usage, slot.block + " has no field \"" + std::string(field) + "\"",
                SlotPlace(slot, field));
  }
  return *info;
}

void CheckIndex(size_t index, size_t count, const std::string& what) {
  if (index >= count) throw Error(ErrorKind::Usage, what + " does not exist");
}

}  // namespace

Codeplug::Codeplug(Layout layout) : data_(std::make_unique<CodeplugData>(std::move(layout))) {}
Codeplug::~Codeplug() = default;
Codeplug::Codeplug(Codeplug&& other) noexcept = default;
Codeplug& Codeplug::operator=(Codeplug&& other) noexcept = default;

// Copies the whole CodeplugData, so the two codeplugs share no slot bytes afterwards.
Codeplug::Codeplug(const Codeplug& other) : data_(std::make_unique<CodeplugData>(*other.data_)) {}

Codeplug& Codeplug::operator=(const Codeplug& other) {
  // Builds the copy first and then moves it in, so a copy that throws leaves *this unchanged.
  // Self-assignment does nothing.
  if (this != &other) *this = Codeplug(other);
  return *this;
}

Codeplug Codeplug::FromDocument(const Layout& layout, std::string_view text,
                                std::string_view source) {
  Codeplug cp(layout);
  // The host scope is held for the whole time the document is read.
  HostScope host(&DataOf(layout));
  codec_internal::ReadDataDocument(text, source, *cp.data_);
  return cp;
}

// Any zero byte marks the bytes as not a document. Otherwise the first byte that is not a space,
// tab, carriage return or newline must be "{". Empty or all-blank input is not a document.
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
  return codec_internal::HoldsData(
      codec_internal::SlotsOf(*data_, RequireBlock(data_->layout, block)));
}

size_t Codeplug::entryCount(std::string_view block) const {
  const BlockInfo& info = RequireDimension(data_->layout, block, false);
  return codec_internal::SlotsOf(*data_, info)[0].count;
}

size_t Codeplug::addEntry(std::string_view block) {
  const BlockInfo& info = RequireDimension(data_->layout, block, false);
  CqxSlotList& entries = codec_internal::SlotsOf(*data_, info)[0];
  const size_t count = entries.count;
  // The new entry's index is the old count, so a block with 3 entries returns 3. A block that is
  // already full is refused with DoesNotFit.
  if (count >= info.maxEntries) {
    throw Error(ErrorKind::DoesNotFit, info.name + " holds at most " +
                                           std::to_string(info.maxEntries) +
                                           (info.maxEntries == 1 ? " entry" : " entries"));
  }
  codec_internal::AppendSlot(entries, info);
  return count;
}

void Codeplug::removeEntry(std::string_view block, size_t entry) {
  const BlockInfo& info = RequireDimension(data_->layout, block, false);
  CqxSlotList& entries = codec_internal::SlotsOf(*data_, info)[0];
  CheckIndex(entry, entries.count, info.name + " entry " + std::to_string(entry + 1));
  codec_internal::EraseSlot(entries, info, entry);
}

size_t Codeplug::listCount(std::string_view block) const {
  return codec_internal::SlotsOf(*data_, RequireDimension(data_->layout, block, true)).size();
}

size_t Codeplug::addList(std::string_view block) {
  const BlockInfo& info = RequireDimension(data_->layout, block, true);
  codec_internal::BlockSlots& lists = codec_internal::SlotsOf(*data_, info);
  if (lists.size() >= info.maxLists) {
    throw Error(ErrorKind::DoesNotFit,
                info.name + " holds at most " + std::to_string(info.maxLists) + " lists");
  }
  // The new list is empty and gets the next index.
  lists.emplace_back();
  return lists.size() - 1;
}

void Codeplug::removeList(std::string_view block, size_t list) {
  const BlockInfo& info = RequireDimension(data_->layout, block, true);
  codec_internal::BlockSlots& lists = codec_internal::SlotsOf(*data_, info);
  CheckIndex(list, lists.size(), info.name + " list " + std::to_string(list + 1));
  // Later lists move down by one index.
  lists.erase(lists.begin() + static_cast<std::ptrdiff_t>(list));
}

size_t Codeplug::itemCount(std::string_view block, size_t list) const {
  const BlockInfo& info = RequireDimension(data_->layout, block, true);
  const codec_internal::BlockSlots& lists = codec_internal::SlotsOf(*data_, info);
  CheckIndex(list, lists.size(), info.name + " list " + std::to_string(list + 1));
  return lists[list].count;
}

size_t Codeplug::addItem(std::string_view block, size_t list) {
  const BlockInfo& info = RequireDimension(data_->layout, block, true);
  codec_internal::BlockSlots& lists = codec_internal::SlotsOf(*data_, info);
  CheckIndex(list, lists.size(), info.name + " list " + std::to_string(list + 1));
  const size_t count = lists[list].count;
  // Each list is limited to maxItems items.
  if (count >= info.maxItems) {
    throw Error(ErrorKind::DoesNotFit, info.name + " list " + std::to_string(list + 1) +
                                           " holds at most " + std::to_string(info.maxItems) +
                                           (info.maxItems == 1 ? " item" : " items"));
  }
  codec_internal::AppendSlot(lists[list], info);
  return count;
}

void Codeplug::removeItem(std::string_view block, size_t list, size_t item) {
  const BlockInfo& info = RequireDimension(data_->layout, block, true);
  codec_internal::BlockSlots& lists = codec_internal::SlotsOf(*data_, info);
  CheckIndex(list, lists.size(), info.name + " list " + std::to_string(list + 1));
  CheckIndex(item, lists[list].count,
             info.name + " list " + std::to_string(list + 1) + " item " + std::to_string(item + 1));
  codec_internal::EraseSlot(lists[list], info, item);
}

void Codeplug::clearBlock(std::string_view block) {
  const BlockInfo& info = RequireBlock(data_->layout, block);
  codec_internal::BlockSlots& lists = codec_internal::SlotsOf(*data_, info);
  lists.clear();
  // A one-dimensional block keeps its single empty list, because the entry methods always use list
  // 0.
  if (!info.twoDim) lists.resize(1);
}

Value Codeplug::getRaw(const SlotRef& slot, std::string_view field) const {
  const BlockInfo& block = RequireBlock(data_->layout, slot.block);
  const FieldInfo& info = RequireField(data_->layout, slot, field);
  // Returns the stored value. get converts it to the shown form for the field.
  return codec_internal::ReadField(FindSlot(*data_, block, slot), info);
}

Value Codeplug::get(const SlotRef& slot, std::string_view field) const {
  return codec_internal::Shown(getRaw(slot, field), RequireField(data_->layout, slot, field));
}

uint32_t Codeplug::getNumber(const SlotRef& slot, std::string_view field) const {
  const Value value = getRaw(slot, field);
  // Compares with the field's kind, so asking for a number from a character field is a Usage
  // error.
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
  // The slot is looked up before the value is converted, so a missing slot is reported as Usage
  // before any DoesNotFit.
  uint8_t* bits = FindSlot(*data_, block, slot);
  Value value;
  // StoredValue turns the shown value into the stored one and returns an empty reason when it
  // fits. Otherwise the slot is left unchanged.
  const std::string why = codec_internal::StoredValue(shown, info, value);
  if (!why.empty()) {
    throw Error(ErrorKind::DoesNotFit, SlotText(slot) + " " + info.name + ": " + why,
                SlotPlace(slot, field));
  }
  codec_internal::WriteField(bits, info, value);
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

// Returns an empty Bytes when the slot has no uncovered bit set.
Bytes Codeplug::uncovered(const SlotRef& slot) const {
  const BlockInfo& block = RequireBlock(data_->layout, slot.block);
  return codec_internal::UncoveredBitsOf(
      FindSlot(*data_, block, slot), codec_internal::UncoveredMask(DataOf(data_->layout), block));
}

void Codeplug::setUncovered(const SlotRef& slot, ByteView bits) {
  const BlockInfo& block = RequireBlock(data_->layout, slot.block);
  uint8_t* held = FindSlot(*data_, block, slot);
  const std::vector<uint8_t>& mask = codec_internal::UncoveredMask(DataOf(data_->layout), block);
  const int64_t bit = codec_internal::FirstStrayBit(bits, mask);
  // Bits are refused before anything is stored. The message tells a bit past the slot's bits apart
  // from one that a field covers.
  if (bit >= 0) {
    throw Error(ErrorKind::DoesNotFit,
                SlotText(slot) + " uncovered bits: sets bit " + std::to_string(bit) +
                    (bit >= block.slotBits ? ", past the slot"
                                           : ", which a field covers: it would be lost"),
                SlotPlace(slot));
  }
  // The uncovered bits are replaced as a whole: those not given are 0.
  codec_internal::StoreUncoveredBits(held, mask, bits);
}

}  // namespace qx
