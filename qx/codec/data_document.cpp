// The data document: its reader, which checks every value against the
// layout before it reaches the library, and its writer.
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include "qx/blocks/pk_one_dim_block.h"
#include "qx/blocks/pk_two_dim_block.h"
#include "qx/codec/internal/access.h"
#include "qx/codec/internal/block_builder.h"
#include "qx/codec/internal/documents.h"
#include "qx/codec/internal/hex_text.h"
#include "qx/codec/internal/json_reader.h"
#include "qx/codec/internal/presentation.h"
#include "qx/format/internal/block_framing.h"
#include "qx/format/internal/byte_count.h"
#include "qx/image/layout_options.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/entry_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/records/field.h"

namespace qx {
namespace codec_internal {
namespace {

// One block as the reader fills it: its facts, its library layout and the
// uncovered mask of its slots, made when an entry first gives such bits (its
// size follows the slot, not the text, and a document may name many blocks
// of large slots).
struct BlockReading {
  const BlockInfo* info = nullptr;
  const CqxBlockLayout* layout = nullptr;
  const std::unordered_map<std::string, size_t>* byName = nullptr;

  const qx::ByteArray& UncoveredMask() const {
    if (!maskMade_) {
      mask_ = layout->GetEntryLayout()->GetUncoveredMask(info->slotBits);
      maskMade_ = true;
    }
    return mask_;
  }

 private:
  mutable qx::ByteArray mask_;
  mutable bool maskMade_ = false;
};

bool AllZero(const qx::ByteArray& bytes) {
  for (size_t i = 0; i < bytes.GetSize(); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// "$uncovered": the slot's bits as hex, set only where no field lies.
qx::ByteArray UncoveredBits(const json& value, const BlockReading& block, const std::string& path) {
  if (!value.is_string()) Fail(path, "expected a text of hex digits");
  const std::string& hex = value.get_ref<const std::string&>();
  const uint32_t slotBits = block.info->slotBits;
  const size_t bytes = qx::BytesForBits(slotBits);
  if (hex.size() != 2 * bytes) {
    Fail(path, "expected " + std::to_string(2 * bytes) + " hex digits (the entry's slot of " +
                   UnitText(slotBits, "bit") + "), not " + std::to_string(hex.size()));
  }
  qx::ByteArray bits;
  bits.SetSize(bytes);
  for (size_t i = 0; i < hex.size(); ++i) {
    const char c = hex[i];
    const int digit = HexDigitValue(c);
    if (digit < 0) Fail(path, "expected hex digits, not " + Quoted(std::string(1, c)));
    bits[i / 2] = static_cast<uint8_t>(bits[i / 2] | (digit << (i % 2 == 0 ? 4 : 0)));
  }
  for (size_t i = 0; i < bytes; ++i) {
    const uint8_t stray = static_cast<uint8_t>(bits[i] & ~block.UncoveredMask()[i]);
    if (stray == 0) continue;
    uint32_t bit = static_cast<uint32_t>(8 * i);
    for (uint8_t flag = 0x80; (stray & flag) == 0; flag = static_cast<uint8_t>(flag >> 1)) ++bit;
    Fail(path,
         bit >= slotBits
             ? "sets bit " + std::to_string(bit) + ", past the slot's " + UnitText(slotBits, "bit")
             : "sets bit " + std::to_string(bit) + ", which a field covers: it would be lost");
  }
  if (AllZero(bits)) return qx::ByteArray();  // keeps nothing, as if left out
  return bits;
}

class DataLoader {
 public:
  explicit DataLoader(CodeplugData& cp) : cp_(cp), layout_(Access::Of(cp.layout)) {}

  void Load(const json& doc) {
    CheckFormat(doc, "qx_data", kDataFormat, "qx data");
    CheckKeys(doc, "$", {"qx_data", "layout", "blocks"});
    if (doc.contains("layout")) GetString(doc, "layout", "$");
    const json& blocks = Require(doc, "blocks", "$");
    if (!blocks.is_object()) Fail("$.blocks", "expected an object of blocks by name");
    for (const auto& item : blocks.items()) {
      const std::string path = Member("$.blocks", item.key());
      const auto found = layout_.blockByName.find(item.key());
      if (found == layout_.blockByName.end()) Fail(path, "the layout has no block of this name");
      BlockReading block;
      block.info = &layout_.blocks[found->second];
      block.layout = &BlockLayoutOf(layout_, *block.info);
      block.byName = &layout_.fieldByName[found->second];
      LoadBlock(item.value(), block, path);
    }
    CheckRegionsHoldTheirContent();
  }

 private:
  void LoadBlock(const json& block, const BlockReading& reading, const std::string& path) {
    if (reading.info->twoDim) {
      if (block.is_object() && block.contains("entries"))
        Fail(path, "a two-dimensional block holds \"lists\", not \"entries\"");
      CheckKeys(block, path, {"lists"});
      LoadLists(block, reading, path);
    } else {
      if (block.is_object() && block.contains("lists"))
        Fail(path, "a one-dimensional block holds \"entries\", not \"lists\"");
      CheckKeys(block, path, {"entries"});
      LoadEntries(block, reading, path);
    }
  }

  // One packed entry from {"field name": value, ...}. Every field of the
  // block takes a value, so that no field of an entry is packed with a value
  // the document never gave.
  static std::unique_ptr<CqxPkEntry> LoadEntry(const json& entry, const BlockReading& block,
                                               const std::string& path) {
    if (!entry.is_object()) Fail(path, "expected an object of field values");
    auto packed = std::make_unique<CqxPkEntry>();
    size_t given = 0;
    for (const auto& item : entry.items()) {
      const std::string at = Member(path, item.key());
      if (item.key() == kUncoveredKey) {
        packed->SetUncoveredBits(UncoveredBits(item.value(), block, at));
        continue;
      }
      const auto found = block.byName->find(item.key());
      if (found == block.byName->end()) Fail(at, "the block has no field of this name");
      const FieldInfo& field = block.info->fields[found->second];
      Value value;
      const std::string why = StoredValue(JsonValue(item.value(), field, at), field, value);
      if (!why.empty()) Fail(at, why);
      std::unique_ptr<CqxField> made = MakeField(value, field.key);
      // The checks above say the same in the user's terms; this one is the
      // library's own word on it.
      CqxFieldLayout* fieldLayout = nullptr;
      block.layout->GetEntryLayout()->Lookup(field.key, fieldLayout);
      if (!made->CanValueFitAsPerLayout(fieldLayout, CqxLayoutOptions(0))) {
        Fail(at, "the value does not fit the field");
      }
      packed->SetAt(field.key, new CqxPkField(made.release()));  // the entry owns it now
      ++given;
    }
    // Every value named a field of its own (keys are unique), so a shortfall
    // means a field without a value.
    if (given < block.info->fields.size()) {
      for (const FieldInfo& field : block.info->fields) {
        if (!entry.contains(field.name)) Fail(path, "missing the field " + Quoted(field.name));
      }
    }
    return packed;
  }

  static CqxPkEntryListPtr LoadEntryList(const json& entries, const BlockReading& block,
                                         const std::string& path) {
    if (!entries.is_array()) Fail(path, "expected a list of entries");
    if (entries.size() > qx::kMaxCount) {
      Fail(path, "a list holds at most " + std::to_string(qx::kMaxCount) + " entries");
    }
    CqxPkEntryListPtr list(new CqxPkEntryList);
    for (size_t i = 0; i < entries.size(); ++i) {
      list->AddTail(LoadEntry(entries[i], block, Item(path, i)).release());
    }
    return list;
  }

  void LoadEntries(const json& block, const BlockReading& reading, const std::string& path) {
    const auto it = block.find("entries");
    CqxPkEntryListPtr list(new CqxPkEntryList);
    if (it != block.end()) list = LoadEntryList(*it, reading, Member(path, "entries"));
    if (!reading.info->multiEntry && list->GetCount() > 1) {
      Fail(Member(path, "entries"), "a single-entry block holds one entry");
    }
    if (list->GetCount() > reading.info->maxEntries) {
      Fail(Member(path, "entries"), "at most " + std::to_string(reading.info->maxEntries) +
                                        " entries, the block's max_entries");
    }
    std::unique_ptr<CqxPkStdBlock> packed =
        MakeOneDimBlock(static_cast<const CqxOneDimBlockLayout&>(*reading.layout), std::move(list));
    if (packed != nullptr) AddBlock(cp_, std::move(packed));  // none: no data
  }

  void LoadLists(const json& block, const BlockReading& reading, const std::string& path) {
    std::vector<CqxPkEntryListPtr> lists;
    const auto it = block.find("lists");
    if (it != block.end()) {
      const std::string listsPath = Member(path, "lists");
      if (!it->is_array()) Fail(listsPath, "expected a list of lists");
      if (it->size() > qx::kMaxCount) {
        Fail(listsPath, "a block holds at most " + std::to_string(qx::kMaxCount) + " lists");
      }
      for (size_t i = 0; i < it->size(); ++i) {
        const std::string at = Item(listsPath, i);
        lists.push_back(LoadEntryList((*it)[i], reading, at));
        if (lists.back()->GetCount() > reading.info->maxItems) {
          Fail(at, "holds more than the block's " + UnitText(reading.info->maxItems, "item"));
        }
      }
    }
    const size_t count = lists.size();
    std::unique_ptr<CqxPkStdBlock> packed = MakeTwoDimBlock(
        static_cast<const CqxTwoDimBlockLayout&>(*reading.layout), std::move(lists));
    if (packed != nullptr) {
      AddBlock(cp_, std::move(packed));
    } else if (count > 0) {
      cp_.emptyLists[reading.info->id] = count;
    }
  }

  // Content that takes more bytes than lie between its region's start and
  // end would be packed past the region.
  void CheckRegionsHoldTheirContent() const {
    const std::unique_ptr<CqxCpLayout> copy = SpaceLayout(cp_);
    const CqxCpLayout& layout = *copy;
    const uint32_t cpROStart = layout_.cpROStart;
    const uint32_t readOnlySize = layout.GetReadOnlyRegionMaxSize();
    if (layout.GetReadOnlyRegionLayout() != nullptr) {
      const uint32_t used = layout.OccupiedRORegion(cpROStart, CqxCpLayout::UseSpaceMap, nullptr);
      if (used > readOnlySize) {
        Fail("$.blocks", "the read-only region's content takes " + std::to_string(used) +
                             " bytes, more than the region's " + std::to_string(readOnlySize));
      }
    }
    if (const CqxRegionLayout* region = layout.GetReadWriteRegionLayout()) {
      uint32_t end = 0;
      layout.OccupiedRWRegion(cpROStart, readOnlySize, end, CqxCpLayout::UseSpaceMap, nullptr);
      if (end > region->GetMaxPossibleSize()) {
        Fail("$.blocks", "the read-write region's content takes " + std::to_string(end) +
                             " bytes, more than the region's " +
                             std::to_string(region->GetMaxPossibleSize()));
      }
    }
  }

  CodeplugData& cp_;
  const LayoutData& layout_;
};

// ------------------------------------------------------------ data writer

std::string EntryText(const CqxPkEntry& entry, const BlockInfo& block, const std::string& where) {
  std::string text = "{";
  bool first = true;
  for (const FieldInfo& field : block.fields) {
    CqxPkField* packed = nullptr;
    if (!entry.Lookup(field.key, packed) || packed == nullptr || packed->GetData() == nullptr) {
      throw Error(ErrorKind::Usage, where + " has no value for the field " + Quoted(field.name));
    }
    text += (first ? "" : ", ") + Quoted(field.name) + ": " +
            Shown(ToValue(*packed->GetData()), field).ToString();
    first = false;
  }
  if (!AllZero(entry.GetUncoveredBits())) {
    text += std::string(first ? "" : ", ") + "\"" + kUncoveredKey + "\": \"" +
            HexText(entry.GetUncoveredBits()) + "\"";
  }
  return text + "}";
}

// The entries of a list, one a line, at the given indent.
std::string ListText(const CqxPkEntryList* list, const BlockInfo& block, const std::string& indent,
                     const std::string& where) {
  if (list == nullptr || list->IsEmpty()) return "[]";
  std::string text = "[\n";
  size_t i = 0;
  for (const CqxPkEntry* entry : *list) {
    if (entry == nullptr) throw Error(ErrorKind::Usage, Item(where, i) + " is missing");
    text += indent + "  " + EntryText(*entry, block, Item(where, i)) +
            (i + 1 < list->GetCount() ? ",\n" : "\n");
    ++i;
  }
  return text + indent + "]";
}

}  // namespace

std::string DataDocumentLayout(std::string_view text, std::string_view source) {
  std::string layout;
  WithErrors(text, source, [&](const json& doc) {
    CheckFormat(doc, "qx_data", kDataFormat, "qx data");
    if (doc.contains("layout")) layout = GetString(doc, "layout", "$");
  });
  return layout;
}

void ReadDataDocument(std::string_view text, std::string_view source, CodeplugData& cp) {
  WithErrors(text, source, [&](const json& doc) { DataLoader(cp).Load(doc); });
}

std::string WriteDataDocument(const CodeplugData& cp, std::string_view layoutRef) {
  std::string text = "{\n  \"qx_data\": " + std::to_string(kDataFormat) + ",\n";
  if (!layoutRef.empty()) text += "  \"layout\": " + Quoted(std::string(layoutRef)) + ",\n";
  std::string blocks;
  for (const BlockInfo& info : cp.layout.blocks()) {
    const CqxPkStdBlock* block = FindBlock(cp, info.id);
    if (block == nullptr) continue;
    const std::string where = Member("$.blocks", info.name);
    std::string body;
    if (info.twoDim) {
      const auto* twoDim = dynamic_cast<const CqxPkTwoDimBlock*>(block);
      if (twoDim == nullptr) throw Error(ErrorKind::Usage, where + ": not a two-dimensional block");
      const CqxPkEntryListArray& lists = *twoDim->GetPackEntryListArray();
      body = "\"lists\": [\n";
      for (size_t i = 0; i < lists.GetSize(); ++i) {
        body += "        " + ListText(lists.GetAt(i), info, "        ", Item(where + ".lists", i)) +
                (i + 1 < lists.GetSize() ? ",\n" : "\n");
      }
      body += "      ]";
    } else {
      const auto* oneDim = dynamic_cast<const CqxPkOneDimBlock*>(block);
      if (oneDim == nullptr) throw Error(ErrorKind::Usage, where + ": not a one-dimensional block");
      body = "\"entries\": " +
             ListText(oneDim->GetPackEntryList(), info, "      ", where + ".entries");
    }
    blocks += std::string(blocks.empty() ? "" : ",\n") + "    " + Quoted(info.name) +
              ": {\n      " + body + "\n    }";
  }
  text += blocks.empty() ? "  \"blocks\": {}\n" : "  \"blocks\": {\n" + blocks + "\n  }\n";
  return text + "}\n";
}

}  // namespace codec_internal

void Codeplug::setFromDocument(const SlotRef& slot, std::string_view field, std::string_view text) {
  const FieldInfo* info = layout().findField(slot.block, field);
  if (info == nullptr) {
    (void)get(slot, field);  // throws Usage, naming the block or field that does not exist
  }
  std::string where = slot.list < 0 ? slot.block + " entry " + std::to_string(slot.index + 1)
                                    : slot.block + " list " + std::to_string(slot.list + 1) +
                                          " item " + std::to_string(slot.index + 1);
  where += " " + info->name;
  ErrorPlace place;
  place.block = slot.block;
  place.entry = slot.list < 0 ? static_cast<long>(slot.index) + 1 : -1;
  place.list = slot.list < 0 ? -1 : slot.list + 1;
  place.item = slot.list < 0 ? -1 : static_cast<long>(slot.index) + 1;
  place.field = info->name;
  // A value as a data file writes it is short; the longest is a text of
  // character codes. The limit keeps a pasted document from being parsed.
  constexpr size_t kMaxValueText = 1u << 16;
  using nlohmann::json;
  const json value = text.size() > kMaxValueText ? json(json::value_t::discarded)
                                                 : json::parse(text, nullptr, false);
  if (value.is_discarded()) {
    throw Error(ErrorKind::DoesNotFit,
                where +
                    ": expected a value as a data file writes it (a number, a \"text\" or "
                    "a list of character codes)",
                place);
  }
  Value parsed;
  try {
    parsed = codec_internal::JsonValue(value, *info, "");
  } catch (const codec_internal::DocumentFault& fault) {
    throw Error(ErrorKind::DoesNotFit, where + ": " + fault.what, place);
  }
  set(slot, field, parsed);
}

}  // namespace qx
