/*
 * Turns a JSON codeplug document into a Codeplug: the layout (config, rights, regions, blocks and
 * fields), the packed blocks holding the entry values, the block map, and the table of field
 * names. Parse reads the text first and refuses nesting beyond kMaxJsonDepth and keys given twice.
 * Loader then walks the document from the top down (Load, LoadRegion, LoadBlock, LoadFields, then
 * LoadEntries or LoadLists, then LoadEntry), checking keys, types and ranges. It throws JsonError
 * with a dotted path such as "codeplug.read_only_region.blocks[0].fields[2].key". Each built
 * object stays in a unique_ptr until its owner takes it, so a throw part way through frees it.
 * LoadCodeplug turns library and JSON exceptions into JsonError.
 */
#include "tools/qx/codeplug_json.h"

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "qx/blocks/pk_one_dim_block.h"
#include "qx/blocks/pk_two_dim_block.h"
#include "qx/image/layout_options.h"
#include "qx/image/mev_exception.h"
#include "qx/layout/blk_space.h"
#include "qx/layout/block_fmt.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/records/config_layout.h"
#include "qx/records/field.h"

namespace qx_tool {
namespace {

using nlohmann::json;

// Every message reads "where: what", for example "codeplug.config: expected an object".
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw JsonError(where + ": " + what);
}

// Refuses keys that the document shape does not know, so that a misspelt
// key is reported instead of silently ignored.
void CheckKeys(const json& object, const std::string& where,
               std::initializer_list<const char*> allowed) {
  // Because it first checks that the value is an object, callers may look keys up safely
  // afterwards.
  if (!object.is_object()) Fail(where, "expected an object");
  for (const auto& item : object.items()) {
    bool known = false;
    // A plain linear scan, since the longest allowed list has twelve keys.
    for (const char* key : allowed) known = known || item.key() == key;
    if (!known) Fail(where, "unknown key \"" + item.key() + "\"");
  }
}

const json& Require(const json& object, const char* key, const std::string& where) {
  const auto it = object.find(key);
  // The reference returned points into object, so it is valid only while the document lives.
  if (it == object.end()) Fail(where, std::string("missing \"") + key + "\"");
  return *it;
}

uint64_t ToUnsigned(const json& value, uint64_t max, const std::string& where) {
  // A value such as 3.0 is refused here even though it is whole.
  if (!value.is_number_integer()) Fail(where, "expected a whole number");
  // Non-negative integers may be stored unsigned and negative ones signed, so both forms are
  // handled. For example, -1 gives "must not be negative" and 300 against a max of 255 gives "must
  // be at most 255".
  if (value.is_number_unsigned()) {
    const uint64_t v = value.get<uint64_t>();
    if (v > max) Fail(where, "must be at most " + std::to_string(max));
    return v;
  }
  const int64_t v = value.get<int64_t>();
  if (v < 0) Fail(where, "must not be negative");
  if (static_cast<uint64_t>(v) > max) Fail(where, "must be at most " + std::to_string(max));
  return static_cast<uint64_t>(v);
}

uint64_t GetUnsigned(const json& object, const char* key, uint64_t max, const std::string& where) {
  // A required value; errors point at the key itself, as in "codeplug.max_size".
  return ToUnsigned(Require(object, key, where), max, where + "." + key);
}

uint64_t GetUnsigned(const json& object, const char* key, uint64_t max, const std::string& where,
                     uint64_t fallback) {
  const auto it = object.find(key);
  // The fallback is returned without any range check, so callers pass one that is already in
  // range.
  return it == object.end() ? fallback : ToUnsigned(*it, max, where + "." + key);
}

bool GetBool(const json& object, const char* key, const std::string& where, bool fallback) {
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (!it->is_boolean()) Fail(where + "." + key, "expected true or false");
  return it->get<bool>();
}

std::string GetString(const json& object, const char* key, const std::string& where) {
  const json& value = Require(object, key, where);
  if (!value.is_string()) Fail(where + "." + key, "expected a text");
  return value.get<std::string>();
}

// A block or field name: the tool prints these, so they hold no control
// characters.
std::string GetName(const json& object, const std::string& where) {
  // Only bytes below 0x20 and the byte 0x7F are refused, so UTF-8 names with bytes of 0x80 and up
  // pass.
  std::string name = GetString(object, "name", where);
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      Fail(where + ".name", "a name may not hold control characters");
  }
  return name;
}

BlockFmt GetFormat(const json& block, const std::string& where) {
  const json& value = Require(block, "format", where);
  // A format may be given by its name or by its number.
  if (value.is_string()) {
    BlockFmt format = OneDimNoCs1;
    if (GetBlockFmtByName(value.get<std::string>(), format)) return format;
    Fail(where + ".format", "unknown block format \"" + value.get<std::string>() + "\"");
  }
  // The cap of kNumBlockFormats - 1 keeps the numbered form to formats that exist.
  return static_cast<BlockFmt>(ToUnsigned(value, kNumBlockFormats - 1, where + ".format"));
}

// One field of a block: its layout (owned by the entry layout once built)
// and what the database side needs to make values for it.
struct FieldSpec {
  uint32_t key = 0;
  std::string name;
  std::string type;  // "number", "char" or "string"
  // Not owned: it points at the layout that LoadFields handed to the entry layout.
  const CqxFieldLayout* layout = nullptr;
};

// The fields of a block, in document order, and where each name stands in
// that order, so that an entry finds its fields in one look-up per value.
struct BlockFields {
  std::vector<FieldSpec> specs;
  // Maps each name to its index in specs.
  std::unordered_map<std::string, size_t> byName;
};

// The only state it shares is out_. A throw leaves out_ partly filled, and LoadCodeplug then drops
// it.
class Loader {
 public:
  explicit Loader(Codeplug& out) : out_(out) {}

  void Load(const json& doc) {
    CheckKeys(doc, "codeplug",
              {"cp_ro_start", "version_index", "model_index", "max_size", "access_rights", "config",
               "read_only_region", "read_write_region"});
    // cp_ro_start, version_index and model_index default to 0; max_size is required and capped at
    // kMaxCodeplugBytes.
    out_.cpROStart =
        static_cast<uint32_t>(GetUnsigned(doc, "cp_ro_start", 0xFFFFFFFFu, "codeplug", 0));
    // The cap of 127 keeps the value intact through the cast to int8_t.
    const auto version = static_cast<int8_t>(GetUnsigned(doc, "version_index", 127, "codeplug", 0));
    const auto model = static_cast<int8_t>(GetUnsigned(doc, "model_index", 127, "codeplug", 0));
    const auto maxSize =
        static_cast<uint32_t>(GetUnsigned(doc, "max_size", kMaxCodeplugBytes, "codeplug"));
    // The layout has to exist before any region loads, since LoadRegion adds to it and LoadEntries
    // and LoadLists use its space map.
    out_.layout.reset(new CqxCpLayout(version, model, maxSize,
                                      LoadConfig(Require(doc, "config", "codeplug")),
                                      LoadAccessRights(doc)));
    if (doc.contains("read_only_region")) LoadRegion(doc["read_only_region"], true);
    if (doc.contains("read_write_region")) LoadRegion(doc["read_write_region"], false);
    // Runs last, once both regions and all their blocks are in the space map.
    CheckRegionsHoldTheirContent();
  }

 private:
  static CqxConfigLayout LoadConfig(const json& config) {
    const std::string where = "codeplug.config";
    CheckKeys(config, where,
              {"standard_version", "four_byte_vectors", "variable_vector_block", "rw_checksum"});
    // Unless the document says otherwise, four_byte_vectors is false, and variable_vector_block
    // and rw_checksum are true.
    return CqxConfigLayout(GetString(config, "standard_version", where),
                           GetBool(config, "four_byte_vectors", where, false) ? 1 : 0,
                           GetBool(config, "variable_vector_block", where, true) ? 1 : 0,
                           GetBool(config, "rw_checksum", where, true) ? 1 : 0);
  }

  static CpAccessRights LoadAccessRights(const json& doc) {
    const auto it = doc.find("access_rights");
    // With the key absent, both rights are granted. An empty list grants none, and a repeated
    // right only sets its bit again.
    if (it == doc.end()) return static_cast<CpAccessRights>(CpReadOnlyAccess | CpReadWriteAccess);
    if (!it->is_array())
      Fail("codeplug.access_rights", "expected a list of \"read_only\", \"read_write\"");
    int rights = 0;
    for (const json& right : *it) {
      // Non-text values compare unequal to both names and so reach Fail.
      if (right == "read_only") {
        rights |= CpReadOnlyAccess;
      } else if (right == "read_write") {
        rights |= CpReadWriteAccess;
      } else {
        Fail("codeplug.access_rights", "expected \"read_only\" or \"read_write\"");
      }
    }
    return static_cast<CpAccessRights>(rights);
  }

  // Content that takes more bytes than lie between its region's start and
  // end would be packed past the region.
  void CheckRegionsHoldTheirContent() const {
    const CqxCpLayout& layout = *out_.layout;
    // This read-only maximum also goes into the read-write measure below.
    const uint32_t readOnlySize = layout.GetReadOnlyRegionMaxSize();
    if (layout.GetReadOnlyRegionLayout() != nullptr) {
      const uint32_t used =
          layout.OccupiedRORegion(out_.cpROStart, CqxCpLayout::UseSpaceMap, nullptr);
      // For example, a region with a maximum of 32 and content taking 40 bytes fails with "the
      // content takes 40 bytes, more than the region's 32".
      if (used > readOnlySize) {
        Fail("codeplug.read_only_region", "the content takes " + std::to_string(used) +
                                              " bytes, more than the region's " +
                                              std::to_string(readOnlySize));
      }
    }
    if (const CqxRegionLayout* region = layout.GetReadWriteRegionLayout()) {
      uint32_t end = 0;
      layout.OccupiedRWRegion(out_.cpROStart, readOnlySize, end, CqxCpLayout::UseSpaceMap, nullptr);
      if (end > region->GetMaxPossibleSize()) {
        Fail("codeplug.read_write_region", "the content takes " + std::to_string(end) +
                                               " bytes, more than the region's " +
                                               std::to_string(region->GetMaxPossibleSize()));
      }
    }
  }

  void LoadRegion(const json& region, bool readOnly) {
    const std::string where = readOnly ? "codeplug.read_only_region" : "codeplug.read_write_region";
    CheckKeys(region, where, {"start", "end", "save_blocks", "blocks"});
    const auto start = static_cast<uint32_t>(GetUnsigned(region, "start", 0xFFFFFFFFu, where));
    const auto end = static_cast<uint32_t>(GetUnsigned(region, "end", 0xFFFFFFFFu, where));
    // start equal to end is accepted.
    if (end < start) Fail(where, "end lies before start");
    // Held by a unique_ptr while its blocks load, so that a throw in any block frees the region
    // together with the block layouts it already owns.
    auto layout = std::make_unique<CqxRegionLayout>(
        start, end, CqxLayoutOptions(GetBool(region, "save_blocks", where, false) ? 1 : 0),
        readOnly ? 1 : 0);
    const json& blocks = Require(region, "blocks", where);
    if (!blocks.is_array()) Fail(where + ".blocks", "expected a list of blocks");
    for (size_t i = 0; i < blocks.size(); ++i) {
      LoadBlock(blocks[i], *layout, where + ".blocks[" + std::to_string(i) + "]");
    }
    const int added = readOnly ? out_.layout->AddReadOnlyRegionLayout(layout.get())
                               : out_.layout->AddReadWriteRegionLayout(layout.get());
    if (!added) Fail(where, "the codeplug layout refused the region");
    // Released only after the add succeeds; on refusal, Fail throws and the unique_ptr still frees
    // the region.
    layout.release();  // the codeplug layout owns it now
  }

  void LoadBlock(const json& block, CqxRegionLayout& region, const std::string& where) {
    CheckKeys(block, where,
              {"id", "name", "format", "unit", "entry_size", "start_address", "multi_entry",
               "same_size", "max_items", "fields", "entries", "lists"});
    const auto id = static_cast<uint16_t>(GetUnsigned(block, "id", 0xFFFF, where));
    // ids_ is a member, so an id is unique across both regions and not just within one.
    if (!ids_.insert(id).second)
      Fail(where + ".id", "block id " + std::to_string(id) + " is used twice");
    const std::string name = GetName(block, where);
    const BlockFmt format = GetFormat(block, where);
    UnitType unit = UnitByte;
    if (block.contains("unit")) {
      const std::string text = GetString(block, "unit", where);
      if (text == "bit") {
        unit = UnitBit;
      } else if (text != "byte") {
        Fail(where + ".unit", "expected \"byte\" or \"bit\"");
      }
    }
    const auto entrySize = static_cast<uint16_t>(GetUnsigned(block, "entry_size", 0xFFFF, where));
    // entry_size is required; 0 is refused.
    if (entrySize == 0) Fail(where + ".entry_size", "must not be 0");
    const auto startAddress =
        static_cast<uint32_t>(GetUnsigned(block, "start_address", 0xFFFFFFFFu, where, 0));
    // Example: entry_size 6 gives 48 bits with the byte unit, and just 6 bits with "bit".
    const uint32_t entryBits = unit == UnitBit ? entrySize : 8u * entrySize;

    // The entry layout stays in a unique_ptr while the fields load, and passes to the block
    // layout's constructor through release.
    auto entryLayout = std::make_unique<CqxEntryLayout>();
    const BlockFields fields = LoadFields(block, *entryLayout, entryBits, where);

    // GetFormat gives only formats that the table has a row for.
    if (GetBlockFmtInfo(format)->dimension == TwoDim) {
      // Each shape refuses the other shape's key, so data put in the wrong place is reported
      // rather than ignored.
      if (block.contains("entries")) {
        Fail(where, "a two-dimensional block holds \"lists\", not \"entries\"");
      }
      const bool sameSize = GetBool(block, "same_size", where, false);
      // max_items is required for two-dimensional blocks and must fit in a uint8_t.
      const auto maxItems = static_cast<uint8_t>(GetUnsigned(block, "max_items", 255, where));
      auto* layout =
          new CqxTwoDimBlockLayout(id, entryLayout.release(), format, unit, sameSize ? 1 : 0,
                                   maxItems, entrySize, name, startAddress);
      // The region takes the layout before the lists load, so a throw in LoadLists still leaves it
      // with an owner.
      region.AddBlockLayout(layout);  // the region owns it now
      LoadLists(block, *layout, fields, where);
    } else {
      if (block.contains("lists")) {
        Fail(where, "a one-dimensional block holds \"entries\", not \"lists\"");
      }
      // multi_entry defaults to true.
      auto* layout = new CqxOneDimBlockLayout(id, entryLayout.release(), format, unit,
                                              GetBool(block, "multi_entry", where, true) ? 1 : 0,
                                              entrySize, name, startAddress);
      region.AddBlockLayout(layout);  // the region owns it now
      LoadEntries(block, *layout, fields, where);
    }
  }

  BlockFields LoadFields(const json& block, CqxEntryLayout& entryLayout, uint32_t entryBits,
                         const std::string& where) {
    BlockFields result;
    // The key and name checks apply within this block; the check against out_.fieldNames applies
    // across the whole codeplug.
    std::unordered_set<uint32_t> keys;
    const json& fields = Require(block, "fields", where);
    if (!fields.is_array()) Fail(where + ".fields", "expected a list of fields");
    for (size_t i = 0; i < fields.size(); ++i) {
      const json& field = fields[i];
      const std::string at = where + ".fields[" + std::to_string(i) + "]";
      CheckKeys(field, at, {"key", "name", "type", "byte", "msb", "bits", "char_type", "chars"});
      FieldSpec spec;
      spec.key = static_cast<uint32_t>(GetUnsigned(field, "key", 0xFFFFFFFFu, at));
      spec.name = GetName(field, at);
      spec.type = GetString(field, "type", at);
      if (!keys.insert(spec.key).second) Fail(at + ".key", "used twice in this block");
      if (!result.byName.emplace(spec.name, result.specs.size()).second)
        Fail(at + ".name", "used twice in this block");
      const auto known = out_.fieldNames.find(spec.key);
      // For example, key 7 named "volume" in one block and "level" in another fails here.
      if (known != out_.fieldNames.end() && known->second != spec.name) {
        Fail(at + ".key", "key " + std::to_string(spec.key) + " already names the field \"" +
                              known->second + "\"");
      }
      const auto byte = static_cast<uint32_t>(GetUnsigned(field, "byte", 0xFFFF, at));
      // byte is required; msb ranges from 0 to 7 and defaults to 7.
      const auto msb = static_cast<uint8_t>(GetUnsigned(field, "msb", 7, at, 7));
      CqxFieldLayout* layout = nullptr;
      if (spec.type == "number") {
        const auto bits = static_cast<uint32_t>(GetUnsigned(field, "bits", 32, at));
        if (bits == 0) Fail(at + ".bits", "must be 1 to 32");
        layout = new CqxNumFieldLayout(byte, bits, msb);
      } else if (spec.type == "char" || spec.type == "string") {
        // char_type defaults to 8 and accepts 4, 8 or 16; the same check covers char and string
        // fields.
        const auto charType = GetUnsigned(field, "char_type", 16, at, 8);
        if (charType != 4 && charType != 8 && charType != 16)
          Fail(at + ".char_type", "must be 4, 8 or 16");
        const auto type = static_cast<CqxCharFieldLayout::CharType>(charType);
        if (spec.type == "char") {
          layout = new CqxCharFieldLayout(byte, msb, type);
        } else {
          const auto chars = static_cast<uint32_t>(GetUnsigned(field, "chars", 255, at));
          if (chars == 0) Fail(at + ".chars", "must be 1 to 255");
          layout = new CqxStrFieldLayout(byte, msb, type, chars);
        }
      } else {
        Fail(at + ".type", "expected \"number\", \"char\" or \"string\"");
      }
      spec.layout = layout;
      // Handed over before the bounds check, so a failing check frees the field along with the
      // entry layout.
      entryLayout.SetAt(spec.key, layout);  // the entry layout owns it now
      // The sum is widened to 64 bits so that a large offset cannot wrap around. With a 48-bit
      // entry, a field whose offset plus length comes to 49 fails.
      if (uint64_t{layout->GetNumBitsOffsetFromEntryStart()} + layout->GetLengthInBits() >
          entryBits) {
        Fail(at, "the field reaches past the end of its entry (" + std::to_string(entryBits) +
                     " bits)");
      }
      // A name is recorded only once the field has passed its checks.
      out_.fieldNames[spec.key] = spec.name;
      result.specs.push_back(spec);
    }
    uint32_t firstKey = 0;
    uint32_t secondKey = 0;
    // Runs once all the fields are in, since an overlap involves two of them.
    if (entryLayout.FindOverlappingFields(firstKey, secondKey)) {
      Fail(where + ".fields", "the fields \"" + out_.fieldNames[firstKey] + "\" and \"" +
                                  out_.fieldNames[secondKey] + "\" overlap");
    }
    return result;
  }

  // One packed entry from {"field name": value, ...}.
  // Every field of the block takes a value, so that no field of an entry is
  // packed with a value the document never gave.
  std::unique_ptr<CqxPkEntry> LoadEntry(const json& entry, const BlockFields& fields,
                                        const CqxLayoutOptions& options, const std::string& where) {
    if (!entry.is_object()) Fail(where, "expected an object of field values");
    auto packed = std::make_unique<CqxPkEntry>();
    for (const auto& item : entry.items()) {
      const std::string at = where + "." + item.key();
      const auto found = fields.byName.find(item.key());
      // Keys are matched against field names, not against numeric keys.
      if (found == fields.byName.end()) Fail(at, "no such field in this block");
      const FieldSpec* spec = &fields.specs[found->second];
      std::unique_ptr<CqxField> value;
      if (spec->type == "number") {
        value = std::make_unique<CqxNumField>(
            static_cast<uint32_t>(ToUnsigned(item.value(), 0xFFFFFFFFu, at)), spec->key);
      } else if (spec->type == "char") {
        uint16_t code = 0;
        if (item.value().is_string()) {
          const std::string text = item.value().get<std::string>();
          // Text is measured in bytes, so "A" gives 65, while "é", which takes two bytes in UTF-8,
          // is refused.
          if (text.size() != 1) Fail(at, "expected one character");
          code = static_cast<uint8_t>(text[0]);
        } else {
          code = static_cast<uint16_t>(ToUnsigned(item.value(), 0xFFFF, at));
        }
        value = std::make_unique<CqxCharField>(code, spec->key);
      } else {
        if (!item.value().is_string()) Fail(at, "expected a text");
        const std::string text = item.value().get<std::string>();
        // The text is passed on as a C string, which would end at a zero byte and lose the rest.
        if (text.find('\0') != std::string::npos) Fail(at, "a text may not hold a zero character");
        value = std::make_unique<CqxStrField>(text.c_str(), spec->key);
      }
      // For example, with an 8-bit field this gives "the value does not fit the field's 8 bits".
      if (!value->CanValueFitAsPerLayout(spec->layout, options)) {
        Fail(at, "the value does not fit the field's " +
                     std::to_string(spec->layout->GetLengthInBits()) + " bits");
      }
      // Each unique_ptr releases right at its handover: the value to the packed field, then the
      // field to the entry.
      auto field = std::make_unique<CqxPkField>(value.release());
      packed->SetAt(spec->key, field.release());  // the entry owns it now
    }
    // Every value named a field of its own (keys are unique), so a shortfall
    // means a field without a value.
    if (entry.size() < fields.specs.size()) {
      for (const FieldSpec& spec : fields.specs) {
        // Reached only when something is missing, and reports the first missing field in document
        // order.
        if (!entry.contains(spec.name)) Fail(where, "missing the field \"" + spec.name + "\"");
      }
    }
    return packed;
  }

  CqxPkEntryListPtr LoadEntryList(const json& entries, const BlockFields& fields,
                                  const CqxLayoutOptions& options, const std::string& where) {
    if (!entries.is_array()) Fail(where, "expected a list of entries");
    // The cap of 255 matches the uint8_t to which the callers cast entry counts.
    if (entries.size() > 255) Fail(where, "a list holds at most 255 entries");
    CqxPkEntryListPtr list(new CqxPkEntryList);
    for (size_t i = 0; i < entries.size(); ++i) {
      list->AddTail(
          LoadEntry(entries[i], fields, options, where + "[" + std::to_string(i) + "]").release());
    }
    return list;
  }

  // The entries of a one-dimensional block, as a packed block (when there
  // are any) and as the block's space in the space map.
  void LoadEntries(const json& block, const CqxOneDimBlockLayout& layout, const BlockFields& fields,
                   const std::string& where) {
    const auto it = block.find("entries");
    CqxPkEntryListPtr list(new CqxPkEntryList);
    if (it != block.end())
      list = LoadEntryList(*it, fields, CqxLayoutOptions(0), where + ".entries");
    // A single-entry block may hold zero entries or one.
    if (!layout.IsMultiEntry() && list->GetCount() > 1) {
      Fail(where + ".entries", "a single-entry block holds one entry");
    }
    // The space is recorded before the empty check below, so even a block without data appears in
    // the space map.
    out_.layout->GetCpSpaceMap()->SetAt(
        layout.GetAbsoluteBlockID(),
        new CqxOneDimBlkSpace(&layout, static_cast<uint8_t>(list->GetCount())));
    if (list->IsEmpty()) return;  // no data: the block is left out of the image
    const CqxBlockID id(layout.GetAbsoluteBlockID());
    // The block takes over the list only once its constructor returns; a
    // throw leaves it here to be destroyed.
    std::unique_ptr<CqxPkStdBlock> packed(new CqxPkOneDimBlock(
        id, new CqxPkEntryDescription(layout.GetEntryDescLayout()->GetMaxPossibleEntrySize()),
        list.get(), layout.GetBlockName()));
    // Released only after the constructor returns, so the list is never freed twice and never
    // lost.
    list.release();
    Register(std::move(packed));
  }

  // The lists of a two-dimensional block, as a packed block (when any list
  // holds an entry) and as the block's space in the space map.
  void LoadLists(const json& block, const CqxTwoDimBlockLayout& layout, const BlockFields& fields,
                 const std::string& where) {
    // Registered before the lists load with a count of 0, then filled in one list at a time.
    auto* space = new CqxTwoDimBlkSpace(&layout, 0);
    out_.layout->GetCpSpaceMap()->SetAt(layout.GetAbsoluteBlockID(), space);
    const auto it = block.find("lists");
    if (it == block.end()) return;
    if (!it->is_array()) Fail(where + ".lists", "expected a list of lists");
    // Lists are numbered from 1 into a uint8_t, so at most 255 fit.
    if (it->size() > 255) Fail(where + ".lists", "a block holds at most 255 lists");
    std::vector<CqxPkEntryListPtr> lists;
    bool anyEntry = false;
    for (size_t i = 0; i < it->size(); ++i) {
      const std::string at = where + ".lists[" + std::to_string(i) + "]";
      lists.push_back(LoadEntryList((*it)[i], fields, CqxLayoutOptions(0), at));
      const size_t count = lists.back()->GetCount();
      if (count > layout.GetMaxNumberOfListItems()) {
        Fail(at, "holds more than the block's " + std::to_string(layout.GetMaxNumberOfListItems()) +
                     " items");
      }
      // Example: lists [[a, b], [b]] give the calls (add, 1, 2) and (add, 2, 1).
      space->SetNumberOfListItems(CqxBlkSpace::SpaceAdd, static_cast<uint8_t>(i + 1),
                                  static_cast<uint8_t>(count));
      anyEntry = anyEntry || count > 0;
    }
    // With only empty lists there is no packed block, but the space map keeps the list counts.
    if (!anyEntry) return;  // no data: the block is left out of the image
    std::unique_ptr<CqxPkEntryListArray> array(new CqxPkEntryListArray);
    // The array holds raw pointers, while the lists vector keeps ownership until the block is
    // built.
    for (auto& list : lists) array->Add(list.get());
    const CqxBlockID id(layout.GetAbsoluteBlockID());
    // Lists of one length carry the size of a full list in the outer size
    // field; lists with their own counts carry 0 there.
    const uint16_t outer = layout.SameSizeComponentData() ? layout.GetMaxListSizeInBytes() : 0;
    std::unique_ptr<CqxPkEntryDescription> inner(
        new CqxPkEntryDescription(layout.GetInnerEntryDescLayout()->GetMaxPossibleEntrySize()));
    // As for one-dimensional blocks, ownership passes only once the block
    // is built.
    std::unique_ptr<CqxPkStdBlock> packed(new CqxPkTwoDimBlock(
        id, array.get(), new CqxPkEntryDescription(outer), inner.get(), layout.GetBlockName()));
    array.release();
    inner.release();
    // All of these are released only after the block's constructor has returned, matching the
    // one-dimensional case.
    for (auto& list : lists) list.release();
    Register(std::move(packed));
  }

  void Register(std::unique_ptr<CqxPkStdBlock> block) {
    // The map keeps a raw pointer, and blocks owns the block; both point at the same object.
    out_.map.SetAt(block->GetBlockID().GetAbsoluteBitNum(), block.get());
    out_.blocks.push_back(std::move(block));
  }

  Codeplug& out_;
  std::set<uint16_t> ids_;
};

// Parses text, refusing what the JSON library would accept but the tool
// must not: nesting deeper than kMaxJsonDepth, which the document shape
// never needs and which would otherwise take memory in proportion to a run
// of brackets, and a key given twice in one object, of which the library
// would silently keep the last.
json Parse(const std::string& text) {
  // The keys of each object being parsed, innermost last; the sets of
  // closed objects are kept for reuse.
  std::vector<std::unordered_set<std::string>> keys;
  // The number of objects open right now, and so the index of the next key set to use.
  size_t open = 0;
  const json::parser_callback_t callback = [&](int depth, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        // Checked on the start of every array and every object, so a long run of "[" stops at the
        // limit instead of building deeper.
        if (depth >= kMaxJsonDepth) {
          throw JsonError("not valid JSON: nested deeper than " + std::to_string(kMaxJsonDepth) +
                          " levels");
        }
        if (event == json::parse_event_t::object_start) {
          // The set vector grows only to the deepest nesting seen; sibling objects clear and reuse
          // a set.
          if (open == keys.size()) keys.emplace_back();
          keys[open++].clear();
        }
        break;
      case json::parse_event_t::key:
        // Key events come only inside an object, so open is at least 1 here and keys[open - 1]
        // belongs to the innermost object.
        if (!keys[open - 1].insert(parsed.get_ref<const std::string&>()).second) {
          throw JsonError("not valid JSON: the key \"" + parsed.get_ref<const std::string&>() +
                          "\" is given twice in one object");
        }
        break;
      case json::parse_event_t::object_end:
        --open;
        break;
      default:
        break;
    }
    // Returning true keeps every value; the callback only checks, it never filters.
    return true;
  };
  return json::parse(text, callback);
}

}  // namespace

Codeplug LoadCodeplug(const std::string& text) {
  json doc;
  try {
    // Depth and duplicate-key errors come from Parse as JsonError; syntax errors arrive as
    // json::exception below.
    doc = Parse(text);
  } catch (const json::exception& e) {
    // Syntax errors, and numbers too large for any number type.
    throw JsonError(std::string("not valid JSON: ") + e.what());
  }
  Codeplug codeplug;
  try {
    Loader(codeplug).Load(doc);
  } catch (CqxMevException* e) {
    // The message is copied first, since Delete ends the exception object's life.
    const std::string message = e->GetMessage();
    e->Delete();
    throw JsonError("codeplug: " + message);
  } catch (const json::exception& e) {
    // The loader checks each value's type before it takes it; should one
    // slip through, it is still a fault of the document.
    throw JsonError(std::string("codeplug: ") + e.what());
  }
  // Only a codeplug that loaded in full is returned; any failure has already thrown.
  return codeplug;
}

}  // namespace qx_tool
