// The data document: its reader, which checks every value against the
// layout before it reaches the library, and its writer.
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include "qx/codec/internal/access.h"
#include "qx/codec/internal/codeplug_data.h"
#include "qx/codec/internal/documents.h"
#include "qx/codec/internal/hex_text.h"
#include "qx/codec/internal/json_reader.h"
#include "qx/codec/internal/presentation.h"
#include "qx/format/internal/block_framing.h"
#include "qx/format/internal/byte_count.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/region_layout.h"

namespace qx {
namespace codec_internal {
namespace {

// One block as the reader fills it: its facts and the uncovered mask of its
// slots.
struct BlockReading {
  // These point into the LayoutData of the codeplug's layout. Load fills them for each block the
  // document names.
  const BlockInfo* info = nullptr;
  const CqxBlockLayout* layout = nullptr;
  const std::unordered_map<std::string, size_t>* byName = nullptr;
  // The block's uncovered mask: LoadUncoveredBits checks the given bits against it and stores only
  // the bits it allows.
  const std::vector<uint8_t>* mask = nullptr;
};

// "$uncovered": the slot's bits as hex, set only where no field lies; stored
// in slot's uncovered bits.
void LoadUncoveredBits(const json& value, const BlockReading& block, const std::string& path,
                       uint8_t* slot) {
  if (!value.is_string()) Fail(path, "expected a text of hex digits");
  const std::string& hex = value.get_ref<const std::string&>();
  // The hex must give every byte of the slot, two digits a byte, even when slotBits is not a
  // multiple of 8.
  const uint32_t slotBits = block.info->slotBits;
  const size_t bytes = qx::BytesForBits(slotBits);
  if (hex.size() != 2 * bytes) {
    Fail(path, "expected " + std::to_string(2 * bytes) + " hex digits (the entry's slot of " +
                   UnitText(slotBits, "bit") + "), not " + std::to_string(hex.size()));
  }
  Bytes bits(bytes, 0);
  for (size_t i = 0; i < hex.size(); ++i) {
    const char c = hex[i];
    const int digit = HexDigitValue(c);
    if (digit < 0) Fail(path, "expected hex digits, not " + Quoted(std::string(1, c)));
    // An even index is the high nibble and an odd index the low one, so "a5" gives 0xa5.
    bits[i / 2] = static_cast<uint8_t>(bits[i / 2] | (digit << (i % 2 == 0 ? 4 : 0)));
  }
  // A non-negative result is the first set bit the mask does not allow. It lies either under a
  // field or past slotBits in the last byte, and the message tells which.
  const int64_t bit = FirstStrayBit(bits, *block.mask);
  if (bit >= 0) {
    Fail(path, "sets bit " + std::to_string(bit) +
                   (bit >= slotBits ? ", past the slot's " + UnitText(slotBits, "bit")
                                    : ", which a field covers: it would be lost"));
  }
  StoreUncoveredBits(slot, *block.mask, bits);
}

class DataLoader {
 public:
  // layout_ is the layout's internal data, reached through Access. It supplies the blocks, field
  // maps and masks.
  explicit DataLoader(CodeplugData& cp) : cp_(cp), layout_(Access::Of(cp.layout)) {}

  void Load(const json& doc) {
    CheckFormat(doc, "qx_data", kDataFormat, "qx data");
    CheckKeys(doc, "$", {"qx_data", "layout", "blocks"});
    // The layout name is only checked to be a text here. DataDocumentLayout is what returns it.
    if (doc.contains("layout")) GetString(doc, "layout", "$");
    const json& blocks = Require(doc, "blocks", "$");
    if (!blocks.is_object()) Fail("$.blocks", "expected an object of blocks by name");
    // Each named block has its slots replaced. Blocks the document does not name are not touched
    // by the loader.
    for (const auto& item : blocks.items()) {
      const std::string path = Member("$.blocks", item.key());
      const auto found = layout_.blockByName.find(item.key());
      if (found == layout_.blockByName.end()) Fail(path, "the layout has no block of this name");
      BlockReading block;
      block.info = &layout_.blocks[found->second];
      block.layout = &BlockLayoutOf(layout_, *block.info);
      block.byName = &layout_.fieldByName[found->second];
      block.mask = &layout_.uncoveredMasks[found->second];
      LoadBlock(item.value(), block, path);
    }
    // The check runs after every block is loaded, so each region's size counts all of its content.
    CheckRegionsHoldTheirContent();
  }

 private:
  void LoadBlock(const json& block, const BlockReading& reading, const std::string& path) {
    if (reading.info->twoDim) {
      // This test runs before CheckKeys so that a block of the wrong kind gets a message naming
      // the key it should hold.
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

  // One entry from {"field name": value, ...}, into a new slot of list.
  // Every field of the block takes a value, so that no field of an entry is
  // packed with a value the document never gave.
  static void LoadEntry(const json& entry, const BlockReading& block, const std::string& path,
                        CqxSlotList& list) {
    if (!entry.is_object()) Fail(path, "expected an object of field values");
    uint8_t* slot = AppendSlot(list, *block.info);
    size_t given = 0;
    for (const auto& item : entry.items()) {
      const std::string at = Member(path, item.key());
      if (item.key() == kUncoveredKey) {
        LoadUncoveredBits(item.value(), block, at, slot);
        continue;
      }
      const auto found = block.byName->find(item.key());
      if (found == block.byName->end()) Fail(at, "the block has no field of this name");
      const FieldInfo& field = block.info->fields[found->second];
      Value value;
      // JsonValue reads the value in the field's kind and presentation. StoredValue converts it to
      // what is stored and returns an empty reason when it fits.
      const std::string why = StoredValue(JsonValue(item.value(), field, at), field, value);
      if (!why.empty()) Fail(at, why);
      WriteField(slot, field, value);
      ++given;
    }
    // Every value named a field of its own (keys are unique), so a shortfall
    // means a field without a value.
    if (given < block.info->fields.size()) {
      for (const FieldInfo& field : block.info->fields) {
        if (!entry.contains(field.name)) Fail(path, "missing the field " + Quoted(field.name));
      }
    }
  }

  static CqxSlotList LoadEntryList(const json& entries, const BlockReading& block,
                                   const std::string& path) {
    if (!entries.is_array()) Fail(path, "expected a list of entries");
    // The count is checked before reserve, so a huge array is refused before any memory is
    // reserved for it.
    if (entries.size() > qx::kMaxCount) {
      Fail(path, "a list holds at most " + std::to_string(qx::kMaxCount) + " entries");
    }
    CqxSlotList list;
    list.bytes.reserve(entries.size() * SlotBytes(*block.info));
    for (size_t i = 0; i < entries.size(); ++i) {
      LoadEntry(entries[i], block, Item(path, i), list);
    }
    return list;
  }

  void LoadEntries(const json& block, const BlockReading& reading, const std::string& path) {
    const auto it = block.find("entries");
    CqxSlotList list;
    // A block without "entries" loads as an empty list.
    if (it != block.end()) list = LoadEntryList(*it, reading, Member(path, "entries"));
    // A single-entry block may hold at most one entry, whatever its max_entries.
    if (!reading.info->multiEntry && list.count > 1) {
      Fail(Member(path, "entries"), "a single-entry block holds one entry");
    }
    if (list.count > reading.info->maxEntries) {
      Fail(Member(path, "entries"), "at most " + std::to_string(reading.info->maxEntries) +
                                        " entries, the block's max_entries");
    }
    // A one-dimensional block keeps its entries as its only list, at index 0.
    SlotsOf(cp_, *reading.info)[0] = std::move(list);
  }

  void LoadLists(const json& block, const BlockReading& reading, const std::string& path) {
    BlockSlots lists;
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
        // Each list is checked against maxItems once it is loaded, so the fault names that list's
        // path.
        if (lists.back().count > reading.info->maxItems) {
          Fail(at, "holds more than the block's " + UnitText(reading.info->maxItems, "item"));
        }
      }
    }
    // All lists are replaced. A block without "lists" ends up with none.
    SlotsOf(cp_, *reading.info) = std::move(lists);
  }

  // Content that takes more bytes than lie between its region's start and
  // end would be packed past the region.
  void CheckRegionsHoldTheirContent() const {
    // The sizes are measured on a copy of the layout built from the loaded content.
    const std::unique_ptr<CqxCpLayout> copy = SpaceLayout(cp_);
    const CqxCpLayout& layout = *copy;
    const uint32_t cpROStart = layout_.cpROStart;
    const uint32_t readOnlySize = layout.GetReadOnlyRegionMaxSize();
    if (layout.GetReadOnlyRegionLayout() != nullptr) {
      // The bytes the read-only content occupies, counted from cpROStart.
      const uint32_t used = layout.OccupiedRORegion(cpROStart, CqxCpLayout::UseSpaceMap, nullptr);
      if (used > readOnlySize) {
        Fail("$.blocks", "the read-only region's content takes " + std::to_string(used) +
                             " bytes, more than the region's " + std::to_string(readOnlySize));
      }
    }
    if (const CqxRegionLayout* region = layout.GetReadWriteRegionLayout()) {
      uint32_t end = 0;
      // The read-write content is laid out after the read-only region's maximum size, and end
      // receives how far it reaches.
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

std::string EntryText(const uint8_t* slot, const BlockInfo& block,
                      const std::vector<uint8_t>& mask) {
  std::string text = "{";
  bool first = true;
  // Every field is written, in layout order, as presented. LoadEntry requires each of them back.
  for (const FieldInfo& field : block.fields) {
    text += (first ? "" : ", ") + Quoted(field.name) + ": " +
            Shown(ReadField(slot, field), field).ToString();
    first = false;
  }
  const Bytes uncovered = UncoveredBitsOf(slot, mask);
  if (!uncovered.empty()) {
    // "$uncovered" is written only when some uncovered bit is set, matching the loader, which
    // treats the key as optional.
    text += std::string(first ? "" : ", ") + "\"" + kUncoveredKey + "\": \"" + HexText(uncovered) +
            "\"";
  }
  return text + "}";
}

// The entries of a list, one a line, at the given indent.
std::string ListText(const CqxSlotList& list, const BlockInfo& block,
                     const std::vector<uint8_t>& mask, const std::string& indent) {
  // An empty list is written inline as [].
  if (list.count == 0) return "[]";
  std::string text = "[\n";
  for (size_t i = 0; i < list.count; ++i) {
    // Each entry sits two spaces deeper than the list's brackets, with a comma after every entry
    // but the last.
    text += indent + "  " + EntryText(SlotAt(list, block, i), block, mask) +
            (i + 1 < list.count ? ",\n" : "\n");
  }
  return text + indent + "]";
}

}  // namespace

// Only the format and the "layout" key are read; the blocks are not checked. The result is "" when
// the key is absent.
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
  // The format number comes first, then the layout name when one is given, then the blocks.
  std::string text = "{\n  \"qx_data\": " + std::to_string(kDataFormat) + ",\n";
  if (!layoutRef.empty()) text += "  \"layout\": " + Quoted(std::string(layoutRef)) + ",\n";
  std::string blocks;
  const LayoutData& layout = Access::Of(cp.layout);
  for (const BlockInfo& info : cp.layout.blocks()) {
    const BlockSlots& lists = SlotsOf(cp, info);
    // Blocks without data are left out, so an empty codeplug writes "blocks": {}.
    if (!HoldsData(lists)) continue;
    const std::vector<uint8_t>& mask = UncoveredMask(layout, info);
    std::string body;
    if (info.twoDim) {
      body = "\"lists\": [\n";
      for (size_t i = 0; i < lists.size(); ++i) {
        body += "        " + ListText(lists[i], info, mask, "        ") +
                (i + 1 < lists.size() ? ",\n" : "\n");
      }
      body += "      ]";
    } else {
      // A one-dimensional block writes its single list, index 0, as "entries".
      body = "\"entries\": " + ListText(lists[0], info, mask, "      ");
    }
    blocks += std::string(blocks.empty() ? "" : ",\n") + "    " + Quoted(info.name) +
              ": {\n      " + body + "\n    }";
  }
  text += blocks.empty() ? "  \"blocks\": {}\n" : "  \"blocks\": {\n" + blocks + "\n  }\n";
  return text + "}\n";
}

}  // namespace codec_internal

void Codeplug::setFromDocument(const SlotRef& slot, std::string_view field, std::string_view text) {
  // findField gives null for a missing block or field. get then throws the matching Usage error.
  const FieldInfo* info = layout().findField(slot.block, field);
  if (info == nullptr) {
    (void)get(slot, field);  // throws Usage, naming the block or field that does not exist
  }
  // Both the text and place count from 1. For example, Item("Zones", 1, 2) with field name gives
  // "Zones list 2 item 3 name".
  std::string where = slot.list < 0 ? slot.block + " entry " + std::to_string(slot.index + 1)
                                    : slot.block + " list " + std::to_string(slot.list + 1) +
                                          " item " + std::to_string(slot.index + 1);
  where += " " + info->name;
  ErrorPlace place;
  place.block = slot.block;
  // Numbers that do not apply to the slot's kind are -1.
  place.entry = slot.list < 0 ? static_cast<long>(slot.index) + 1 : -1;
  place.list = slot.list < 0 ? -1 : slot.list + 1;
  place.item = slot.list < 0 ? -1 : static_cast<long>(slot.index) + 1;
  place.field = info->name;
  // A value as a data file writes it is short; the longest is a text of
  // character codes. The limit keeps a pasted document from being parsed.
  constexpr size_t kMaxValueText = 1u << 16;
  using nlohmann::json;
  // A text over 64 KiB is treated as unparsable without being parsed. With exceptions off, a
  // syntax error also yields a discarded value.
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
    // The data document's reader checks the value's kind for the field. set then applies the fit
    // checks, and a refusal there throws before anything changes.
    parsed = codec_internal::JsonValue(value, *info, "");
  } catch (const codec_internal::DocumentFault& fault) {
    throw Error(ErrorKind::DoesNotFit, where + ": " + fault.what, place);
  }
  set(slot, field, parsed);
}

}  // namespace qx
