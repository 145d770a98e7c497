/*
 * Reads a layout document's JSON into a CqxCpLayout plus side tables in LayoutData: field and
 * former names, descriptions, presentations and declared entry limits. It also writes that data
 * back out as document text. LayoutLoader walks the top level, the config, each region, its blocks
 * and their fields in that order, and reports a failure at the JSON path where it occurs.
 * IndexLayout then derives BlockInfo, FieldInfo and the name and id maps from the CqxCpLayout,
 * read-only region first. The writer emits the same keys from that index, with defaults left out
 * where the reader supplies them, so reading its output gives an equal layout.
 */
#include <algorithm>
#include <limits>
#include <set>
#include <unordered_set>
#include <utility>

#include "qx/codec/internal/documents.h"
#include "qx/codec/internal/json_reader.h"
#include "qx/codec/internal/presentation.h"
#include "qx/drivers/packability.h"
#include "qx/format/internal/block_framing.h"
#include "qx/format/internal/image_layout.h"
#include "qx/image/layout_options.h"
#include "qx/layout/blk_space.h"
#include "qx/layout/block_fmt.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/entry_desc_layout.h"
#include "qx/layout/entry_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/records/config_layout.h"

namespace qx {
namespace codec_internal {
namespace {

// ---------------------------------------------------------- layout reader

BlockFmt GetFormat(const json& block, const std::string& path) {
  // A format is given either by its table name or by its number, from 0 to kNumBlockFormats - 1.
  const json& value = Require(block, "format", path);
  if (value.is_string()) {
    // OneDimNoCs1 is only an initial value; GetBlockFmtByName overwrites it when the name is
    // known.
    BlockFmt format = OneDimNoCs1;
    if (GetBlockFmtByName(value.get<std::string>(), format)) return format;
    Fail(Member(path, "format"), "unknown block format " + Quoted(value.get<std::string>()));
  }
  return static_cast<BlockFmt>(ToUnsigned(value, kNumBlockFormats - 1, Member(path, "format")));
}

// The bound for block ids, entry sizes and field byte offsets, which the library stores in 16
// bits.
constexpr uint64_t kU16Max = std::numeric_limits<uint16_t>::max();

// A field's former name ("was"): a name like any other.
std::string GetFormerName(const json& field, const std::string& path) {
  const std::string name = GetString(field, "was", path);
  if (name.empty()) Fail(Member(path, "was"), "a name may not be empty");
  for (const char c : name) {
    // Bytes of 0x80 and above pass this check, so multi-byte UTF-8 names are accepted; only C0
    // controls and DEL are refused.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      Fail(Member(path, "was"), "a name may not hold control characters");
  }
  return name;
}

// Fills one LayoutData from a parsed layout document. It keeps per-document state: block ids and
// their paths, block names, and each block's field order. It also holds the current block's former
// names until that block is finished.
class LayoutLoader {
 public:
  LayoutLoader(LayoutData& out, bool checkPackability)
      : out_(out), checkPackability_(checkPackability) {}

  // Order matters here: vectorSize_ must be set before the regions are read, because MaxAddress
  // bounds their addresses, and cpLayout must exist before LoadRegion adds regions to it and
  // LoadBlock fills its space map.
  void Load(const json& doc) {
    CheckFormat(doc, "qx_layout", kLayoutFormat, "qx layout");
    CheckKeys(doc, "$", LayoutKeys(LayoutPart::Top));
    if (doc.contains("description")) out_.description = GetDescription(doc, "$");
    if (doc.contains("model_name")) out_.modelName = GetString(doc, "model_name", "$");
    if (doc.contains("version_name")) out_.versionName = GetString(doc, "version_name", "$");
    // cp_ro_start defaults to 0 and may take any 32-bit address.
    out_.cpROStart = static_cast<uint32_t>(GetUnsigned(doc, "cp_ro_start", 0xFFFFFFFFu, "$", 0));
    // The indexes are capped at 127 so the casts to int8_t keep their values.
    const auto version = static_cast<int8_t>(GetUnsigned(doc, "version_index", 127, "$", 0));
    const auto model = static_cast<int8_t>(GetUnsigned(doc, "model_index", 127, "$", 0));
    // max_size has no default and is capped at kMaxCodeplugBytes.
    const auto maxSize =
        static_cast<uint32_t>(GetUnsigned(doc, "max_size", kMaxCodeplugBytes, "$"));
    CqxConfigLayout config = LoadConfig(Require(doc, "config", "$"));
    vectorSize_ = config.GetVectorSizeInBytes();
    out_.cpLayout.reset(
        new CqxCpLayout(version, model, maxSize, std::move(config), LoadAccessRights(doc)));
    // Both regions are optional; the read-only one is loaded first.
    if (doc.contains("read_only_region")) LoadRegion(doc["read_only_region"], true);
    if (doc.contains("read_write_region")) LoadRegion(doc["read_write_region"], false);
    // What the image format cannot hold, and what a packer would write but
    // not read back, is the library's packability query to say; the first
    // reason, in layout order, is the document's error.
    if (!checkPackability_) return;
    // The packability query runs only after every block and field is in place, since its reasons
    // concern the whole layout.
    const std::vector<CqxPackProblem> problems = CqxPackProblems(*out_.cpLayout, out_.cpROStart);
    if (!problems.empty())
      Fail(PackProblemPath(problems.front(), blockPaths_), problems.front().reason);
  }

  // The keys of each block's fields in the document's order, by block id.
  const std::map<uint16_t, std::vector<uint32_t>>& FieldOrder() const { return fieldOrder_; }

 private:
  // The highest address a vector reaches: no region lies past it.
  uint64_t MaxAddress() const { return qx::MaxVectorValue(vectorSize_); }

  // Defaults when keys are absent: two-byte vectors, a variable vector block and a read-write
  // checksum, each passed to CqxConfigLayout as 0 or 1.
  static CqxConfigLayout LoadConfig(const json& config) {
    const std::string path = "$.config";
    CheckKeys(config, path, LayoutKeys(LayoutPart::Config));
    const std::string version = GetString(config, "standard_version", path);
    return CqxConfigLayout(version, GetBool(config, "four_byte_vectors", path, false) ? 1 : 0,
                           GetBool(config, "variable_vector_block", path, true) ? 1 : 0,
                           GetBool(config, "rw_checksum", path, true) ? 1 : 0);
  }

  static CpAccessRights LoadAccessRights(const json& doc) {
    const auto it = doc.find("access_rights");
    // An absent access_rights list grants both rights.
    if (it == doc.end()) return static_cast<CpAccessRights>(CpReadOnlyAccess | CpReadWriteAccess);
    if (!it->is_array())
      Fail("$.access_rights", "expected a list of \"read_only\", \"read_write\"");
    // An empty list leaves rights at 0, and a repeated entry only ORs in the same bit again.
    int rights = 0;
    for (size_t i = 0; i < it->size(); ++i) {
      const json& right = (*it)[i];
      if (right == "read_only") {
        rights |= CpReadOnlyAccess;
      } else if (right == "read_write") {
        rights |= CpReadWriteAccess;
      } else {
        Fail(Item("$.access_rights", i), "expected \"read_only\" or \"read_write\"");
      }
    }
    return static_cast<CpAccessRights>(rights);
  }

  void LoadRegion(const json& region, bool readOnly) {
    const std::string path = readOnly ? "$.read_only_region" : "$.read_write_region";
    CheckKeys(region, path, LayoutKeys(LayoutPart::Region));
    // Both ends are capped at the highest address a vector of the config's size can reach; end
    // equal to start is accepted.
    const auto start = static_cast<uint32_t>(GetUnsigned(region, "start", MaxAddress(), path));
    const auto end = static_cast<uint32_t>(GetUnsigned(region, "end", MaxAddress(), path));
    if (end < start) Fail(Member(path, "end"), "lies before start");
    // The region stays in a unique_ptr while its blocks are read, so a failure in any block frees
    // it together with the blocks it already owns.
    auto layout = std::make_unique<CqxRegionLayout>(
        start, end, CqxLayoutOptions(GetBool(region, "save_blocks", path, false) ? 1 : 0),
        readOnly ? 1 : 0);
    const json& blocks = Require(region, "blocks", path);
    if (!blocks.is_array()) Fail(Member(path, "blocks"), "expected a list of blocks");
    for (size_t i = 0; i < blocks.size(); ++i) {
      LoadBlock(blocks[i], *layout, Item(Member(path, "blocks"), i));
    }
    const int added = readOnly ? out_.cpLayout->AddReadOnlyRegionLayout(layout.get())
                               : out_.cpLayout->AddReadWriteRegionLayout(layout.get());
    if (!added) Fail(path, "the codeplug layout refused the region");
    // Ownership passes only after the codeplug layout has accepted the region; releasing earlier
    // would leak it when the region is refused.
    layout.release();  // the codeplug layout owns it now
  }

  // Checks one block in order: id, name, format, unit, size and address. It builds the block
  // layout and registers it with the region and the space map, then files the block's field order
  // and former names under its id.
  void LoadBlock(const json& block, CqxRegionLayout& region, const std::string& path) {
    CheckKeys(block, path, LayoutKeys(LayoutPart::Block));
    const auto id = static_cast<uint16_t>(GetUnsigned(block, "id", kU16Max, path));
    // blockPaths_ serves both to reject a repeated id, anywhere in the document, and later to
    // point pack problems at the block.
    if (!blockPaths_.emplace(id, path).second)
      Fail(Member(path, "id"), "block id " + std::to_string(id) + " is used twice");
    if (block.contains("description")) out_.blockDescriptions[id] = GetDescription(block, path);
    // Must be set before LoadFields, which files presentations and field descriptions under
    // (blockId_, key).
    blockId_ = id;
    const std::string name = GetName(block, path);
    // names_ spans both regions, so two blocks may not share a name even across regions.
    if (!names_.insert(name).second)
      Fail(Member(path, "name"), "the block name " + Quoted(name) + " is used twice");
    const BlockFmt format = GetFormat(block, path);
    UnitType unit = UnitByte;
    if (block.contains("unit")) {
      const std::string text = GetString(block, "unit", path);
      if (text == "bit") {
        unit = UnitBit;
      } else if (text != "byte") {
        Fail(Member(path, "unit"), "expected \"byte\" or \"bit\"");
      }
    }
    // entry_size counts the block's unit: 10 with "unit": "bit" is 10 bits, while with "byte" it
    // is 80 bits (see entryBits below).
    const auto entrySize = static_cast<uint16_t>(GetUnsigned(block, "entry_size", kU16Max, path));
    if (entrySize == 0) Fail(Member(path, "entry_size"), "must not be 0");
    uint32_t startAddress = 0;
    if (block.contains("start_address")) {
      startAddress = static_cast<uint32_t>(GetUnsigned(block, "start_address", 0xFFFFFFFFu, path));
      // The bounds are inclusive, so an address equal to the region's end is accepted.
      if (startAddress < region.GetStartAddress() || startAddress > region.GetEndAddress()) {
        Fail(Member(path, "start_address"), "must lie in its region, " +
                                                std::to_string(region.GetStartAddress()) + " to " +
                                                std::to_string(region.GetEndAddress()));
      }
    }
    const uint32_t entryBits = unit == UnitBit ? entrySize : 8u * entrySize;

    auto entryLayout = std::make_unique<CqxEntryLayout>();
    // Fields are checked against entryBits before the block layout exists; until release below,
    // the unique_ptr frees the entry layout and its fields on a failure.
    std::vector<uint32_t> order = LoadFields(block, *entryLayout, entryBits, path);

    // GetFormat gives only formats that the table has a row for.
    const BlockFmtInfo& info = *GetBlockFmtInfo(format);
    // Keys belonging to the other dimension are refused rather than ignored, so a document cannot
    // carry settings that have no effect.
    if (info.dimension == TwoDim) {
      for (const char* key : {"multi_entry", "max_entries"}) {
        if (block.contains(key)) Fail(Member(path, key), "is for one-dimensional blocks");
      }
      const bool sameSize = GetBool(block, "same_size", path, false);
      const auto maxItems =
          static_cast<uint8_t>(GetUnsigned(block, "max_items", qx::kMaxCount, path));
      auto* layout =
          new CqxTwoDimBlockLayout(id, entryLayout.release(), format, unit, sameSize ? 1 : 0,
                                   maxItems, entrySize, name, startAddress);
      region.AddBlockLayout(layout);  // the region owns it now
      // The space map entry for the id is what the codeplug layout uses to find this block's
      // space.
      out_.cpLayout->GetCpSpaceMap()->SetAt(id, new CqxTwoDimBlkSpace(layout, 0));
    } else {
      for (const char* key : {"same_size", "max_items"}) {
        if (block.contains(key)) Fail(Member(path, key), "is for two-dimensional blocks");
      }
      const bool multiEntry = GetBool(block, "multi_entry", path, true);
      if (block.contains("max_entries")) {
        const auto maxEntries =
            static_cast<uint32_t>(GetUnsigned(block, "max_entries", qx::kMaxCount, path));
        // Zero is refused, and a single-entry block may declare only 1.
        if (maxEntries == 0) Fail(Member(path, "max_entries"), "must not be 0");
        if (!multiEntry && maxEntries != 1)
          Fail(Member(path, "max_entries"), "a single-entry block holds one entry");
        // Kept only when the document gives it; BlockText writes max_entries back only for ids
        // found here, so an implied limit stays implied.
        out_.declaredMaxEntries[id] = maxEntries;
      }
      auto* layout = new CqxOneDimBlockLayout(id, entryLayout.release(), format, unit,
                                              multiEntry ? 1 : 0, entrySize, name, startAddress);
      region.AddBlockLayout(layout);  // the region owns it now
      out_.cpLayout->GetCpSpaceMap()->SetAt(id, new CqxOneDimBlkSpace(layout, 0));
    }
    // The document's field order, which IndexLayout uses instead of ascending keys.
    fieldOrder_[id] = std::move(order);
    // Former names were collected by key alone while the fields were read; here they are filed
    // under (id, key), and the map is cleared for the next block.
    for (auto& former : formerNames_)
      out_.formerNames[{id, former.first}] = std::move(former.second);
    formerNames_.clear();
  }

  // Reads and checks each field, adds it to entryLayout and records its name, presentation,
  // description and former name. It returns the keys in document order. Keys and names must be
  // unique within the block, and a key must carry the same name in every block.
  std::vector<uint32_t> LoadFields(const json& block, CqxEntryLayout& entryLayout,
                                   uint32_t entryBits, const std::string& blockPath) {
    std::vector<uint32_t> order;
    std::unordered_set<uint32_t> keys;
    std::unordered_set<std::string> names;
    const std::string path = Member(blockPath, "fields");
    const json& fields = Require(block, "fields", blockPath);
    if (!fields.is_array()) Fail(path, "expected a list of fields");
    for (size_t i = 0; i < fields.size(); ++i) {
      const json& field = fields[i];
      const std::string at = Item(path, i);
      CheckKeys(field, at, LayoutKeys(LayoutPart::Field));
      const auto key = static_cast<uint32_t>(GetUnsigned(field, "key", 0xFFFFFFFFu, at));
      const std::string name = GetName(field, at);
      const std::string type = GetString(field, "type", at);
      // The leading "$" is reserved for kUncoveredKey.
      if (name[0] == '$') {
        Fail(Member(at, "name"),
             "a field name may not start with \"$\" (kept for " + std::string(kUncoveredKey) + ")");
      }
      if (!keys.insert(key).second) Fail(Member(at, "key"), "used twice in this block");
      if (!names.insert(name).second) Fail(Member(at, "name"), "used twice in this block");
      // fieldNames holds one name per key for the whole layout: if block A calls key 5 "power",
      // block B's key 5 must also be "power".
      const auto known = out_.fieldNames.find(key);
      if (known != out_.fieldNames.end() && known->second != name) {
        Fail(Member(at, "key"),
             "key " + std::to_string(key) + " already names the field " + Quoted(known->second));
      }
      const auto byte = static_cast<uint32_t>(GetUnsigned(field, "byte", kU16Max, at));
      // msb defaults to 7, the most significant bit of the start byte, and may be 0 to 7.
      const auto msb = static_cast<uint8_t>(GetUnsigned(field, "msb", 7, at, 7));
      CqxFieldLayout* layout = nullptr;
      if (type == "number") {
        for (const char* other : {"char_type", "chars"}) {
          if (field.contains(other))
            Fail(Member(at, other), "is for \"char\" and \"string\" fields");
        }
        // A number field takes 1 to 32 bits.
        const auto bits = static_cast<uint32_t>(GetUnsigned(field, "bits", 32, at));
        if (bits == 0) Fail(Member(at, "bits"), "must be 1 to 32");
        layout = new CqxNumFieldLayout(byte, bits, msb);
      } else if (type == "char" || type == "string") {
        if (field.contains("bits")) Fail(Member(at, "bits"), "is for \"number\" fields");
        // char_type defaults to 8 bits.
        const auto charType = GetUnsigned(field, "char_type", 16, at, 8);
        if (charType != 4 && charType != 8 && charType != 16)
          Fail(Member(at, "char_type"), "must be 4, 8 or 16");
        const auto kind = static_cast<CqxCharFieldLayout::CharType>(charType);
        if (type == "char") {
          if (field.contains("chars")) Fail(Member(at, "chars"), "is for \"string\" fields");
          layout = new CqxCharFieldLayout(byte, msb, kind);
        } else {
          // The library reads and writes strings of 4- and 8-bit
          // characters only.
          if (charType == 16) {
            Fail(Member(at, "char_type"),
                 "a string holds 4- or 8-bit characters; "
                 "16-bit strings cannot be packed");
          }
          const auto chars = static_cast<uint32_t>(GetUnsigned(field, "chars", 255, at));
          if (chars == 0) Fail(Member(at, "chars"), "must be 1 to 255");
          layout = new CqxStrFieldLayout(byte, msb, kind, chars);
        }
      } else {
        Fail(Member(at, "type"), "expected \"number\", \"char\" or \"string\"");
      }
      // Adding the field first lets the computed offset and length below come from the library's
      // own field layout; once added, the entry layout owns it, so a later failure does not leak
      // it.
      entryLayout.SetAt(key, layout);  // the entry layout owns it now
      // The sum is taken in 64 bits so a large offset plus length cannot wrap past the check; a
      // field may end exactly at entryBits.
      if (uint64_t{layout->GetNumBitsOffsetFromEntryStart()} + layout->GetLengthInBits() >
          entryBits) {
        Fail(at, "the field reaches past the end of its entry (" + std::to_string(entryBits) +
                     " bits)");
      }
      // Char and string fields both pass FieldKind::Char, so ReadPresentation treats any
      // non-number field the same way.
      const Presentation presentation =
          ReadPresentation(field, type == "number" ? FieldKind::Number : FieldKind::Char,
                           layout->GetLengthInBits(), at);
      // Only non-empty presentations are stored; IndexLayout leaves FieldInfo's default
      // presentation for every other field.
      if (!presentation.empty()) out_.presentations[{blockId_, key}] = presentation;
      if (field.contains("description")) {
        out_.fieldDescriptions[{blockId_, key}] = GetDescription(field, at);
      }
      // The name is recorded only after every check on the field has passed.
      out_.fieldNames[key] = name;
      if (field.contains("was")) formerNames_[key] = GetFormerName(field, at);
      order.push_back(key);
    }
    uint32_t firstKey = 0;
    uint32_t secondKey = 0;
    // Overlap is checked once every field is in the entry layout, since any two fields may collide
    // regardless of order; the message names both fields.
    if (entryLayout.FindOverlappingFields(firstKey, secondKey)) {
      Fail(path, "the fields " + Quoted(out_.fieldNames[firstKey]) + " and " +
                     Quoted(out_.fieldNames[secondKey]) + " overlap");
    }
    return order;
  }

  // A description: any text for people, but no control characters other
  // than line feeds and tabs (it is printed as it is).
  static std::string GetDescription(const json& object, const std::string& path) {
    std::string text = GetString(object, "description", path);
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte < 0x20 && c != '\n' && c != '\t') || byte == 0x7F) {
        Fail(Member(path, "description"), "a description may not hold control characters");
      }
    }
    return text;
  }

  LayoutData& out_;
  const bool checkPackability_;
  // The block whose fields are being read; LoadFields keys its side tables with it.
  uint16_t blockId_ = 0;  // the block whose fields are being read
  // Holds the short vector size until Load reads the config.
  uint8_t vectorSize_ = qx::kShortVectorSize;
  // The document path of each block, by id.
  std::map<uint16_t, std::string> blockPaths_;
  std::set<std::string> names_;
  std::map<uint16_t, std::vector<uint32_t>> fieldOrder_;
  // Filled by LoadFields and moved out, then cleared, at the end of each LoadBlock.
  std::map<uint32_t, std::string> formerNames_;  // of the block being read, by key
};

// ---------------------------------------------------------- layout writer

std::string Bool(bool value) { return value ? "true" : "false"; }

// Writes one field as a single-line JSON object, its keys in the order the reader lists them. bits
// is written only for numbers, char_type for chars and strings, and chars only for strings.
// PresentationKeys supplies its own leading ", ".
std::string FieldText(const FieldInfo& field, const CqxFieldLayout& layout) {
  std::string text =
      "{ \"key\": " + std::to_string(field.key) + ", \"name\": " + Quoted(field.name);
  if (!field.was.empty()) text += ", \"was\": " + Quoted(field.was);
  text += ", \"type\": ";
  const char* type = field.kind == FieldKind::Number ? "\"number\""
                     : field.kind == FieldKind::Char ? "\"char\""
                                                     : "\"string\"";
  text += std::string(type) + ", \"byte\": " + std::to_string(layout.GetByteOffset()) +
          ", \"msb\": " + std::to_string(layout.GetMsbStart());
  if (field.kind == FieldKind::Number) {
    text += ", \"bits\": " + std::to_string(field.bits);
  } else {
    text += ", \"char_type\": " + std::to_string(field.charBits);
    if (field.kind == FieldKind::Text) text += ", \"chars\": " + std::to_string(field.chars);
  }
  text += PresentationKeys(field.presentation);
  if (!field.description.empty()) text += ", \"description\": " + Quoted(field.description);
  return text + " }";
}

std::string BlockText(const LayoutData& layout, const BlockInfo& block) {
  // The entry size is recovered from slotBits in the block's unit: 80 slot bits in a byte-unit
  // block are written as 10.
  const CqxBlockLayout& blockLayout = BlockLayoutOf(layout, block);
  const uint32_t entrySize = block.byteUnit ? block.slotBits / 8 : block.slotBits;
  std::string text = "      {\n        \"id\": " + std::to_string(block.id) +
                     ", \"name\": " + Quoted(block.name) + ", \"format\": " + Quoted(block.format) +
                     ", \"unit\": " + (block.byteUnit ? "\"byte\"" : "\"bit\"") +
                     ",\n        \"entry_size\": " + std::to_string(entrySize);
  if (block.twoDim) {
    text += ", \"same_size\": " + Bool(block.sameSize) +
            ", \"max_items\": " + std::to_string(block.maxItems);
  } else {
    text += ", \"multi_entry\": " + Bool(block.multiEntry);
    if (layout.declaredMaxEntries.count(block.id) != 0) {
      text += ", \"max_entries\": " + std::to_string(block.maxEntries);
    }
  }
  // An address of 0 is left out, matching the reader's default of 0.
  if (blockLayout.GetStartAddress() != 0) {
    text += ", \"start_address\": " + std::to_string(blockLayout.GetStartAddress());
  }
  if (!block.description.empty()) {
    text += ",\n        \"description\": " + Quoted(block.description);
  }
  text += ",\n        \"fields\": [";
  const CqxEntryLayout& entryLayout = *blockLayout.GetEntryLayout();
  for (size_t i = 0; i < block.fields.size(); ++i) {
    CqxFieldLayout* fieldLayout = nullptr;
    // Each field in block.fields was taken from this entry layout by IndexLayout, so the lookup
    // finds a layout for every key.
    entryLayout.Lookup(block.fields[i].key, fieldLayout);
    text += std::string(i == 0 ? "\n" : ",\n") + "          " +
            FieldText(block.fields[i], *fieldLayout);
  }
  // An empty field list closes on the same line, as "[]".
  return text + (block.fields.empty() ? "]" : "\n        ]") + "\n      }";
}

// Writes a region's addresses, its save option and its blocks, in the region's own order. A block
// the index lacks is skipped.
std::string RegionText(const LayoutData& layout, const CqxRegionLayout& region) {
  std::string text =
      "{\n    \"start\": " + std::to_string(region.GetStartAddress()) +
      ",\n    \"end\": " + std::to_string(region.GetEndAddress()) +
      ",\n    \"save_blocks\": " + Bool(region.GetLayoutOption().SaveBlockInFile() != 0) +
      ",\n    \"blocks\": [";
  for (size_t i = 0; i < region.GetSize(); ++i) {
    const BlockInfo* block = nullptr;
    const auto found = layout.blockById.find(region.GetAt(i)->GetAbsoluteBlockID());
    if (found != layout.blockById.end()) block = &layout.blocks[found->second];
    if (block == nullptr) continue;
    text += std::string(i == 0 ? "\n" : ",\n") + BlockText(layout, *block);
  }
  return text + (region.GetSize() == 0 ? "]" : "\n    ]") + "\n  }";
}

}  // namespace

// Maps a pack problem's subject to a document path: layout and database problems point at "$", and
// so does a block whose id has no recorded path. A non-empty property is then added as a member of
// that path.
std::string PackProblemPath(const CqxPackProblem& problem,
                            const std::map<uint16_t, std::string>& blockPaths) {
  std::string path = "$";
  switch (problem.subject) {
    case CqxPackProblem::Layout:
    case CqxPackProblem::Database:
      break;
    case CqxPackProblem::Config:
      path = "$.config";
      break;
    case CqxPackProblem::ReadOnlyRegion:
      path = "$.read_only_region";
      break;
    case CqxPackProblem::ReadWriteRegion:
      path = "$.read_write_region";
      break;
    case CqxPackProblem::Block: {
      const auto found = blockPaths.find(problem.blockId);
      if (found != blockPaths.end()) path = found->second;
      break;
    }
  }
  return problem.property.empty() ? path : Member(path, problem.property);
}

// The keys CheckKeys allows in each part of the document; the field list must name every
// presentation key that ReadPresentation reads. LayoutPart::Field falls through to the final
// return.
const std::vector<const char*>& LayoutKeys(LayoutPart part) {
  static const std::vector<const char*> kTop = {
      "qx_layout",     "model_name",       "version_name",      "cp_ro_start",
      "version_index", "model_index",      "max_size",          "access_rights",
      "config",        "read_only_region", "read_write_region", "description"};
  static const std::vector<const char*> kConfig = {"standard_version", "four_byte_vectors",
                                                   "variable_vector_block", "rw_checksum"};
  static const std::vector<const char*> kRegion = {"start", "end", "save_blocks", "blocks"};
  static const std::vector<const char*> kBlock = {
      "id",          "name",        "format",    "unit",      "entry_size", "start_address",
      "multi_entry", "max_entries", "same_size", "max_items", "fields",     "description"};
  static const std::vector<const char*> kField = {
      "key",  "name", "was",    "type", "byte",  "msb",    "bits", "char_type",  "chars",
      "enum", "bool", "signed", "bcd",  "scale", "offset", "unit", "description"};
  switch (part) {
    case LayoutPart::Top:
      return kTop;
    case LayoutPart::Config:
      return kConfig;
    case LayoutPart::Region:
      return kRegion;
    case LayoutPart::Block:
      return kBlock;
    case LayoutPart::Field:
      break;
  }
  return kField;
}

std::shared_ptr<LayoutData> ReadLayoutDocument(std::string_view text, std::string_view source,
                                               bool checkPackability) {
  auto layout = std::make_shared<LayoutData>();
  // The loader and its field order live only inside this callback, so the index must be built
  // here, while FieldOrder is still valid.
  WithErrors(text, source, [&](const json& doc) {
    LayoutLoader loader(*layout, checkPackability);
    loader.Load(doc);
    IndexLayout(*layout, loader.FieldOrder());
  });
  return layout;
}

// Rebuilds every index from the CqxCpLayout alone, clearing the old indexes first so that it can
// run again on the same data. With no field order for a block, that block's fields are listed by
// ascending key.
void IndexLayout(LayoutData& layout, const std::map<uint16_t, std::vector<uint32_t>>& fieldOrder) {
  const CqxCpLayout& cp = *layout.cpLayout;
  layout.blocks.clear();
  layout.blockByName.clear();
  layout.blockById.clear();
  layout.fieldByName.clear();
  layout.uncoveredMasks.clear();
  // The read-only region comes first, giving blocks() the order the public header promises.
  for (const CqxRegionLayout* region :
       {cp.GetReadOnlyRegionLayout(), cp.GetReadWriteRegionLayout()}) {
    if (region == nullptr) continue;
    for (const CqxBlockLayout* blockLayout : *region) {
      BlockInfo block;
      block.name = blockLayout->GetBlockName();
      block.id = blockLayout->GetAbsoluteBlockID();
      block.readOnly = region->IsReadOnly() != 0;
      block.twoDim = blockLayout->GetBlockDimension() == TwoDim;
      block.format = GetBlockFmtInfo(blockLayout->GetBlockFormat())->name;
      const CqxEntryDescLayout* description = blockLayout->GetEntryDescLayout();
      if (block.twoDim) {
        // The dimension check makes this cast valid; item sizes come from the inner entry
        // description, not the outer one.
        const auto* twoDim = static_cast<const CqxTwoDimBlockLayout*>(blockLayout);
        description = twoDim->GetInnerEntryDescLayout();
        block.multiEntry = true;
        // A two-dimensional block's list count is always capped at kMaxCount.
        block.maxLists = qx::kMaxCount;
        block.maxItems = twoDim->GetMaxNumberOfListItems();
        block.sameSize = twoDim->SameSizeComponentData() != 0;
      } else {
        block.multiEntry = blockLayout->IsMultiEntry() != 0;
        const auto declared = layout.declaredMaxEntries.find(block.id);
        // A declared limit wins; otherwise a multi-entry block gets kMaxCount and a single-entry
        // block gets 1.
        block.maxEntries = declared != layout.declaredMaxEntries.end() ? declared->second
                           : block.multiEntry                          ? qx::kMaxCount
                                                                       : 1;
      }
      block.byteUnit = description->IsUnitByte() != 0;
      const auto blockDescription = layout.blockDescriptions.find(block.id);
      if (blockDescription != layout.blockDescriptions.end()) {
        block.description = blockDescription->second;
      }
      const uint32_t size = description->GetMaxPossibleEntrySize();
      // A byte-unit description of size 10 gives 80 slot bits; a bit-unit one of size 10 gives 10.
      block.slotBits = block.byteUnit ? 8 * size : size;

      std::vector<uint32_t> keys;
      const auto order = fieldOrder.find(block.id);
      if (order != fieldOrder.end()) {
        keys = order->second;
      } else {
        for (const auto& item : *blockLayout->GetEntryLayout()) keys.push_back(item.first);
        std::sort(keys.begin(), keys.end());
      }
      std::unordered_map<std::string, size_t> byName;
      for (const uint32_t key : keys) {
        CqxFieldLayout* fieldLayout = nullptr;
        // Keys with no field layout are skipped, so a field order naming such a key adds no field.
        if (!blockLayout->GetEntryLayout()->Lookup(key, fieldLayout) || fieldLayout == nullptr) {
          continue;
        }
        FieldInfo field;
        field.key = key;
        const auto name = layout.fieldNames.find(key);
        field.name = name != layout.fieldNames.end() ? name->second : "field" + std::to_string(key);
        const auto former = layout.formerNames.find({block.id, key});
        if (former != layout.formerNames.end()) field.was = former->second;
        field.bitOffset = fieldLayout->GetNumBitsOffsetFromEntryStart();
        field.byteOffset = fieldLayout->GetByteOffset();
        field.msbStart = fieldLayout->GetMsbStart();
        field.bits = fieldLayout->GetLengthInBits();
        if (fieldLayout->IsKindOf(CqxStrFieldLayout::GetThisClass())) {
          const auto* text = static_cast<const CqxStrFieldLayout*>(fieldLayout);
          field.kind = FieldKind::Text;
          field.charBits = static_cast<uint32_t>(text->GetCharType());
          field.chars = text->GetNumberOfChars();
          // A 16-bit character set allows codes up to 0xFFFF; 4- and 8-bit ones are both capped at
          // 0xFF.
          field.maxValue = field.charBits == 16 ? 0xFFFF : 0xFF;
        } else if (fieldLayout->IsKindOf(CqxCharFieldLayout::GetThisClass())) {
          field.kind = FieldKind::Char;
          field.charBits = static_cast<uint32_t>(
              static_cast<const CqxCharFieldLayout*>(fieldLayout)->GetCharType());
          field.chars = 1;
          field.maxValue = field.charBits == 16 ? 0xFFFF : 0xFF;
        } else {
          field.kind = FieldKind::Number;
          // The 32-bit case is taken apart because shifting by 32 is undefined; for example, bits
          // 5 gives (1 << 5) - 1 = 31.
          field.maxValue = field.bits >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << field.bits) - 1;
        }
        const auto presentation = layout.presentations.find({block.id, key});
        if (presentation != layout.presentations.end()) field.presentation = presentation->second;
        const auto fieldDescription = layout.fieldDescriptions.find({block.id, key});
        if (fieldDescription != layout.fieldDescriptions.end()) {
          field.description = fieldDescription->second;
        }
        // emplace keeps the first index if a name repeats.
        byName.emplace(field.name, block.fields.size());
        block.fields.push_back(std::move(field));
      }
      // blocks, blockByName, blockById, fieldByName and uncoveredMasks share one index: each map
      // entry takes blocks.size() before the push_back below.
      layout.blockByName.emplace(block.name, layout.blocks.size());
      layout.blockById.emplace(block.id, layout.blocks.size());
      layout.fieldByName.push_back(std::move(byName));
      // The entry layout's uncovered-bit mask over the slot is stored per block index, beside the
      // fields.
      const qx::ByteArray mask = blockLayout->GetEntryLayout()->GetUncoveredMask(block.slotBits);
      layout.uncoveredMasks.emplace_back(mask.begin(), mask.end());
      layout.blocks.push_back(std::move(block));
    }
  }
}

// Writes the top-level keys in a fixed order, leaving out the model name, version name and
// description when they are empty. access_rights is always written, even as an empty list.
// variable_vector_block is written as the inverse of the fixed-vector flag, just as LoadConfig
// reads it.
std::string WriteLayoutDocument(const LayoutData& layout) {
  const CqxCpLayout& cp = *layout.cpLayout;
  const CqxConfigLayout& config = *cp.GetCpConfigLayout();
  std::string text = "{\n  \"qx_layout\": " + std::to_string(kLayoutFormat) + ",\n";
  if (!layout.modelName.empty()) text += "  \"model_name\": " + Quoted(layout.modelName) + ",\n";
  if (!layout.versionName.empty()) {
    text += "  \"version_name\": " + Quoted(layout.versionName) + ",\n";
  }
  if (!layout.description.empty()) {
    text += "  \"description\": " + Quoted(layout.description) + ",\n";
  }
  text += "  \"cp_ro_start\": " + std::to_string(layout.cpROStart) + ",\n";
  text += "  \"version_index\": " + std::to_string(cp.GetVersionIndex()) + ",\n";
  text += "  \"model_index\": " + std::to_string(cp.GetModelIndex()) + ",\n";
  text += "  \"max_size\": " + std::to_string(cp.GetMaxPossibleSize()) + ",\n";
  std::string rights;
  if (cp.GetAccessRights() & CpReadOnlyAccess) rights += "\"read_only\"";
  if (cp.GetAccessRights() & CpReadWriteAccess) {
    rights += std::string(rights.empty() ? "" : ", ") + "\"read_write\"";
  }
  text += "  \"access_rights\": [" + rights + "],\n";
  text += "  \"config\": {\n    \"standard_version\": " + Quoted(cp.GetCpLayoutStdVersion()) +
          ",\n    \"four_byte_vectors\": " + Bool(config.GetVectorSizeInBytes() == 4) +
          ",\n    \"variable_vector_block\": " + Bool(config.IsFixedVectorBlk() == 0) +
          ",\n    \"rw_checksum\": " + Bool(config.IsImageRWCs() != 0) + "\n  }";
  if (const CqxRegionLayout* region = cp.GetReadOnlyRegionLayout()) {
    text += ",\n  \"read_only_region\": " + RegionText(layout, *region);
  }
  if (const CqxRegionLayout* region = cp.GetReadWriteRegionLayout()) {
    text += ",\n  \"read_write_region\": " + RegionText(layout, *region);
  }
  return text + "\n}\n";
}

}  // namespace codec_internal
}  // namespace qx
