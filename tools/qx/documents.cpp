/*
 * Reads and writes the tool's JSON documents: a layout document builds a Codeplug's layout, a data
 * document fills its packed blocks and space map over that layout, a combined document does both,
 * and a Codeplug's data is written back as a data document. Parse wraps the JSON library to refuse
 * deep nesting and repeated keys while tracking the JSON path it has reached. Every loader reports
 * a fault by throwing with that path, and WithErrors turns each kind of fault into a JsonError
 * that names the source file. LayoutLoader records each block's field order and the codeplug-wide
 * field names in the Codeplug, and FieldsOf later reads them for DataLoader and the writer.
 * LoadDataDocument needs a layout already in place, and it clears all data both before loading and
 * after a failed load.
 */
#include "tools/qx/documents.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "qx/blocks/pk_entry_description.h"
#include "qx/blocks/pk_one_dim_block.h"
#include "qx/blocks/pk_two_dim_block.h"
#include "qx/blocks/std_block.h"
#include "qx/image/image_layout.h"
#include "qx/image/layout_options.h"
#include "qx/image/mev_exception.h"
#include "qx/layout/blk_space.h"
#include "qx/layout/block_fmt.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/records/config_layout.h"
#include "qx/records/cp_config_info.h"
#include "qx/records/field.h"
#include "qx/records/type_control_block.h"
#include "qx/records/vector_block.h"
#include "tools/qx/block_builder.h"
#include "tools/qx/tool_error.h"

namespace qx_tool {
namespace {

using nlohmann::json;

// A layout document must carry exactly this number under "qx_layout"; CheckFormat refuses any
// other value, higher or lower.
constexpr int kLayoutFormat = 1;
// A data document must carry exactly this number under "qx_data", and WriteDataDocument stamps it
// on what it writes.
constexpr int kDataFormat = 1;
// The key of an entry that holds the bits of its slot no field covers; field
// names may not start with its "$", so it never names a field.
constexpr const char* kUncoveredKey = "$uncovered";
// What a 4-bit character can be: the code of "0" plus 0 to 15.
constexpr const char* kFourBitChars = "0123456789:;<=>?";

// A fault of a document at a JSON path; the loader's caller adds the file.
struct DocumentFault {
  // A JSON path built from "$" by Member and Item, for example $.read_only_region.blocks[2].id.
  std::string path;
  std::string what;
};

// Throwing lets each check stand on one line without a return value; WithErrors catches the fault
// and adds the source name.
[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw DocumentFault{path, what};
}

// "text" as JSON, for messages and for member names that need quoting.
std::string Quoted(const std::string& text) {
  // No indent gives one line; ensure_ascii is off, so non-ASCII bytes are kept, and the replace
  // handler swaps bytes that are not valid UTF-8 instead of throwing, so a message can be built
  // from any name.
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The JSON path of member key of the object at path: $.a.b, or $.a["b c"]
// for a key that is not a plain name.
std::string Member(const std::string& path, const std::string& key) {
  // A key is plain when it is not empty, does not start with a digit and holds only letters,
  // digits, "_" or "$". For example Member("$", "blocks") gives $.blocks, while Member("$.blocks",
  // "rx list") gives $.blocks["rx list"].
  bool plain = !key.empty() && !(key[0] >= '0' && key[0] <= '9');
  for (const char c : key) {
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '$');
  }
  return plain ? path + "." + key : path + "[" + Quoted(key) + "]";
}

std::string Item(const std::string& path, size_t index) {
  // For example Item("$.fields", 2) gives $.fields[2].
  return path + "[" + std::to_string(index) + "]";
}

// ---------------------------------------------------------------- parsing

// What the JSON library reports, without its own "[json.exception...]"
// prefix and position.
std::string LibraryReason(const json::exception& e) {
  std::string what = e.what();
  const size_t tag = what.find("] ");
  if (tag != std::string::npos) what.erase(0, tag + 2);
  const size_t at = what.find("parse error");
  // Only a parse error carries the "parse error at ...: " position part, which is dropped because
  // Parse works out its own line and column.
  if (at == 0) {
    const size_t colon = what.find(": ");
    if (colon != std::string::npos) what.erase(0, colon + 2);
  }
  return what;
}

// A fault of the text itself, before any value of it is looked at: at a
// line and column when the JSON library knows the position, else at the
// path it had reached.
struct SyntaxFault {
  // When line is 0, WithErrors reports path instead of a line and column.
  size_t line = 0;  // 0: no position
  size_t column = 0;
  std::string path;
  std::string what;
};

// Parses text, refusing what the JSON library would accept but the tool
// must not: nesting deeper than kMaxJsonDepth, which the document shapes
// never need and which would otherwise take memory in proportion to a run
// of brackets, and a key given twice in one object, of which the library
// would silently keep the last. Time and memory stay linear in the text.
json Parse(const std::string& text) {
  // Where the parser is: one frame per open object or array, with the
  // current key of an object and the index of an array's next item.
  struct Frame {
    // Whether the frame is an array; an array uses index, an object uses key and keys.
    bool array;
    size_t index;
    std::string key;
    // Every key seen so far in this object, so that a second use of one is caught while parsing.
    std::unordered_set<std::string> keys;
  };
  std::vector<Frame> frames;
  // Frames are reused rather than popped, so frames grows only to the deepest nesting and key sets
  // keep their storage between objects.
  size_t open = 0;  // frames in use; closed ones are kept for reuse
  // The path of the innermost depth frames. An inner object frame always adds its current key, but
  // the innermost one adds its key only when it has one, so the path names the object itself
  // before its first key is read.
  const auto path = [&](size_t depth) {
    std::string result = "$";
    for (size_t i = 0; i < depth; ++i) {
      const Frame& frame = frames[i];
      if (frame.array) {
        result = Item(result, frame.index);
      } else if (i + 1 < depth || !frame.key.empty()) {
        result = Member(result, frame.key);
      }
    }
    return result;
  };
  // An item of the innermost open array is complete.
  const auto itemDone = [&] {
    // A member of an object does not advance anything: only arrays count items, and the key event
    // already set the object's position.
    if (open > 0 && frames[open - 1].array) ++frames[open - 1].index;
  };
  const json::parser_callback_t callback = [&](int depth, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start: {
        // depth counts the containers the library already has open, so a new object or array is
        // refused once kMaxJsonDepth of them are open, before any frame is taken for it.
        if (depth >= kMaxJsonDepth) {
          throw SyntaxFault{0, 0, path(open),
                            "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
        }
        if (open == frames.size()) frames.emplace_back();
        Frame& frame = frames[open++];
        frame.array = event == json::parse_event_t::array_start;
        frame.index = 0;
        // A reused frame may still hold the key and key set of an earlier, closed object.
        frame.key.clear();
        frame.keys.clear();
        break;
      }
      case json::parse_event_t::key: {
        Frame& frame = frames[open - 1];
        frame.key = parsed.get_ref<const std::string&>();
        // The key is cleared before the path is built so that the fault names the object holding
        // the repeated key, with the key itself given in the message.
        if (!frame.keys.insert(frame.key).second) {
          const std::string key = frame.key;
          frame.key.clear();
          // A repeated key is a fault of the document, not of the text, so it is reported at its
          // path like the loaders' own faults.
          throw DocumentFault{path(open),
                              "the key " + Quoted(key) + " is given twice in one object"};
        }
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        // The closed container is itself one item of the container around it, if that is an array.
        --open;
        itemDone();
        break;
      case json::parse_event_t::value:
        itemDone();
        break;
    }
    // Returning true keeps every value, so the parsed tree holds the whole document.
    return true;
  };
  try {
    return json::parse(text, callback);
  } catch (const json::parse_error& e) {
    // e.byte counts the characters read, the offending one included.
    const size_t at = std::min<size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
    SyntaxFault fault;
    fault.line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
    // The search starts just before the offending character, so a fault on a newline itself still
    // counts as part of the line it ends.
    const size_t lineStart = text.rfind('\n', at == 0 ? std::string::npos : at - 1);
    fault.column = at + 1 - (lineStart == std::string::npos || at == 0 ? 0 : lineStart + 1);
    fault.what = LibraryReason(e);
    throw fault;
  } catch (const json::exception& e) {
    // Numbers too large for any number type.
    throw SyntaxFault{0, 0, path(open), LibraryReason(e)};
  }
}

// Runs load over the parsed text, turning every fault into a JsonError that
// names source.
template <typename Load>
void WithErrors(const std::string& text, const std::string& source, Load load) {
  const std::string prefix = source.empty() ? std::string() : source + ": ";
  try {
    // Parse runs inside the try, so faults of the text and faults found by load all pass through
    // the same handlers below.
    load(Parse(text));
  } catch (const SyntaxFault& f) {
    // A fault with a position is reported as source:line:column, so that editors and terminals can
    // jump to it.
    if (f.line != 0) {
      throw JsonError((source.empty() ? std::string() : source + ":") + std::to_string(f.line) +
                      ":" + std::to_string(f.column) + ": not valid JSON: " + f.what);
    }
    throw JsonError(prefix + "not valid JSON at " + f.path + ": " + f.what);
  } catch (const DocumentFault& f) {
    throw JsonError(prefix + f.path + ": " + f.what);
  } catch (CqxMevException* e) {
    const std::string message = e->GetMessage();
    e->Delete();
    throw JsonError(prefix + message);
  } catch (const json::exception& e) {
    // The loaders check each value's type before they take it; should one
    // slip through, it is still a fault of the document.
    throw JsonError(prefix + LibraryReason(e));
  }
}

// ---------------------------------------------------------- value rules

// Refuses keys that the document shape does not know, so that a misspelt
// key is reported instead of silently ignored.
void CheckKeys(const json& object, const std::string& path,
               std::initializer_list<const char*> allowed) {
  // A value that is not an object is refused here, so callers may look keys up right after this
  // check.
  if (!object.is_object()) Fail(path, "expected an object");
  for (const auto& item : object.items()) {
    bool known = false;
    // A linear scan is enough: the allowed lists hold at most a dozen names.
    for (const char* key : allowed) known = known || item.key() == key;
    // Only the first unknown key, in the order the object iterates its keys, is reported.
    if (!known) Fail(Member(path, item.key()), "unknown key");
  }
}

const json& Require(const json& object, const char* key, const std::string& path) {
  const auto it = object.find(key);
  // A missing key is reported at the path of the object that lacks it, since the key's own path
  // does not exist.
  if (it == object.end()) Fail(path, std::string("missing \"") + key + "\"");
  return *it;
}

uint64_t ToUnsigned(const json& value, uint64_t max, const std::string& path) {
  // A number with a fraction or exponent, such as 1.5 or 1.0, is not a whole number here and is
  // refused.
  if (!value.is_number_integer()) Fail(path, "expected a whole number");
  if (value.is_number_integer() && !value.is_number_unsigned() && value.get<int64_t>() < 0)
    Fail(path, "must not be negative");
  // Negative values were refused above, so the conversion to unsigned cannot wrap.
  const uint64_t v = value.get<uint64_t>();
  // max is inclusive: with max 7 the value 7 passes and 8 fails with "must be at most 7".
  if (v > max) Fail(path, "must be at most " + std::to_string(max));
  return v;
}

uint64_t GetUnsigned(const json& object, const char* key, uint64_t max, const std::string& path) {
  return ToUnsigned(Require(object, key, path), max, Member(path, key));
}

// fallback is taken only when the key is absent; a key that is present is checked exactly as for
// the required form.
uint64_t GetUnsigned(const json& object, const char* key, uint64_t max, const std::string& path,
                     uint64_t fallback) {
  const auto it = object.find(key);
  return it == object.end() ? fallback : ToUnsigned(*it, max, Member(path, key));
}

bool GetBool(const json& object, const char* key, const std::string& path, bool fallback) {
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  // Numbers such as 0 or 1 are refused; only JSON true or false is taken.
  if (!it->is_boolean()) Fail(Member(path, key), "expected true or false");
  return it->get<bool>();
}

std::string GetString(const json& object, const char* key, const std::string& path) {
  const json& value = Require(object, key, path);
  if (!value.is_string()) Fail(Member(path, key), "expected a text");
  return value.get<std::string>();
}

// A document's format version key: present, and a version this tool reads.
void CheckFormat(const json& doc, const char* key, int version, const char* kind) {
  // A document without the version key is told as not being of this kind at all, instead of being
  // read as the wrong version.
  if (!doc.is_object() || !doc.contains(key)) {
    Fail("$", std::string("not a ") + kind + " document: missing \"" + key + "\"");
  }
  const json& value = doc[key];
  // dump shows the given value as written, whatever its type, so that a text "1" or the number 2
  // each appear in the message.
  if (!value.is_number_integer() || value.get<int64_t>() != version) {
    Fail(Member("$", key), "this qx reads " + std::string(kind) + " format " +
                               std::to_string(version) + ", not " + value.dump());
  }
}

// A block or field name: the tool prints these and data documents refer to
// them, so they are not empty and hold no control characters.
std::string GetName(const json& object, const std::string& path) {
  std::string name = GetString(object, "name", path);
  if (name.empty()) Fail(Member(path, "name"), "a name may not be empty");
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above pass, so names may hold UTF-8 text.
    if (byte < 0x20 || byte == 0x7F)
      Fail(Member(path, "name"), "a name may not hold control characters");
  }
  return name;
}

BlockFmt GetFormat(const json& block, const std::string& path) {
  const json& value = Require(block, "format", path);
  if (value.is_string()) {
    // The initial value is only something for the lookup to write into; it is used only when the
    // lookup succeeds.
    BlockFmt format = OneDimNoCs1;
    if (GetBlockFmtByName(value.get<std::string>(), format)) return format;
    Fail(Member(path, "format"), "unknown block format " + Quoted(value.get<std::string>()));
  }
  // A number is taken as a format's index and must lie between 0 and kNumBlockFormats - 1.
  return static_cast<BlockFmt>(ToUnsigned(value, kNumBlockFormats - 1, Member(path, "format")));
}

std::string FormatName(BlockFmt format) { return GetBlockFmtInfo(format)->name; }

// The bits an entry (or list item) of a block takes in the image, from its
// description: where the next one starts.
uint32_t SlotBits(const CqxEntryDescLayout& description) {
  // The size is in the description's unit: for a byte unit of 6 the slot is 48 bits, for a bit
  // unit it is taken as it stands.
  const uint32_t size = description.GetMaxPossibleEntrySize();
  return description.IsUnitByte() ? 8 * size : size;
}

const CqxEntryDescLayout& ItemDescription(const CqxBlockLayout& layout) {
  // In a two-dimensional block a list item is the repeated unit, so its inner description gives
  // the slot rather than the outer one of the whole list.
  if (layout.GetBlockDimension() == TwoDim) {
    return *static_cast<const CqxTwoDimBlockLayout&>(layout).GetInnerEntryDescLayout();
  }
  return *layout.GetEntryDescLayout();
}

// ---------------------------------------------------------- layout reader

class LayoutLoader {
 public:
  explicit LayoutLoader(Codeplug& out) : out_(out) {}

  // A layout document, or with combined set a document of the earlier
  // shape (no format key; blocks may hold entries, which are left to the
  // caller).
  void Load(const json& doc, bool combined) {
    // With combined set there is no version key to check; the allowed list below carries
    // cp_ro_start twice in its place, so a "qx_layout" key is then refused as unknown.
    if (!combined) CheckFormat(doc, "qx_layout", kLayoutFormat, "qx layout");
    CheckKeys(doc, "$",
              {combined ? "cp_ro_start" : "qx_layout", "model_name", "version_name", "cp_ro_start",
               "version_index", "model_index", "max_size", "access_rights", "config",
               "read_only_region", "read_write_region"});
    combined_ = combined;
    for (const char* key : {"model_name", "version_name"}) {
      // The model and version names are only checked to be texts; nothing here keeps them.
      if (doc.contains(key)) GetString(doc, key, "$");
    }
    out_.cpROStart = static_cast<uint32_t>(GetUnsigned(doc, "cp_ro_start", 0xFFFFFFFFu, "$", 0));
    // Both indexes are limited to 0 to 127 so that they fit the signed byte the layout takes.
    const auto version = static_cast<int8_t>(GetUnsigned(doc, "version_index", 127, "$", 0));
    const auto model = static_cast<int8_t>(GetUnsigned(doc, "model_index", 127, "$", 0));
    const auto maxSize =
        static_cast<uint32_t>(GetUnsigned(doc, "max_size", kMaxCodeplugBytes, "$"));
    // The vector size and vector-block kind are read before any region, because MaxAddress and
    // BlockIdFits, used while loading regions and blocks, depend on them.
    CqxConfigLayout config = LoadConfig(Require(doc, "config", "$"));
    vectorSize_ = config.GetVectorSizeInBytes();
    fixedVectors_ = config.IsFixedVectorBlk() != 0;
    out_.layout.reset(
        new CqxCpLayout(version, model, maxSize, std::move(config), LoadAccessRights(doc)));
    // Every address of the codeplug must fit a vector.
    const uint64_t lastAddress = uint64_t{out_.cpROStart} + maxSize - (maxSize > 0 ? 1 : 0);
    if (lastAddress > MaxAddress()) {
      Fail("$.max_size", "the codeplug reaches address " + std::to_string(lastAddress) +
                             " (cp_ro_start + max_size - 1), past the " +
                             std::to_string(MaxAddress()) + " that " + VectorsText() +
                             " can address");
    }
    // The read-only region is loaded first, which sets the order of blocks_, of names_ and of the
    // blocks LayoutBlocks returns.
    if (doc.contains("read_only_region")) LoadRegion(doc["read_only_region"], true);
    if (doc.contains("read_write_region")) LoadRegion(doc["read_write_region"], false);
    // With one vector per present block, the vector block must hold one
    // for every block.
    const size_t blocks = names_.size();
    // A fixed vector block was already checked block by block in BlockIdFits; a variable one needs
    // a vector for each block of both regions, counted by names_. More than 65535 blocks is
    // refused before the cast to 16 bits.
    if (!fixedVectors_ && (blocks > 0xFFFF || !CqxVectorBlock::VerifyNumVectors(
                                                  static_cast<uint16_t>(blocks), vectorSize_))) {
      Fail("$", "the layout has " + std::to_string(blocks) + " blocks, more than " + VectorsText() +
                    " can give vectors to");
    }
  }

  // The blocks loaded, with where each stands in the document, for the
  // caller of a combined document.
  const std::vector<std::pair<const CqxBlockLayout*, std::string>>& Blocks() const {
    return blocks_;
  }

 private:
  // Any vector size other than 2 is treated as a full 32-bit address.
  uint64_t MaxAddress() const { return vectorSize_ == 2 ? 0xFFFF : 0xFFFFFFFFu; }
  std::string VectorsText() const { return std::to_string(vectorSize_) + "-byte vectors"; }

  // The highest block id the type control block and the vector block can
  // hold with this configuration.
  uint32_t MaxBlockId() const {
    // A linear search up to 65535 ids; it runs only to build the message for an id that does not
    // fit.
    uint32_t id = 0;
    while (id < 0xFFFF && BlockIdFits(id + 1)) ++id;
    return id;
  }
  bool BlockIdFits(uint32_t id) const {
    // The type control bits cover ids 0 to id, rounded up to whole bytes: id 7 needs 8 bits, id 8
    // needs 16.
    const uint32_t controlBits = 8 * ((id + 8) / 8);
    if (controlBits > 0xFFFF || !CqxTypeControlBlock::VerifyNumberOfTypeCtrlBits(
                                    static_cast<uint16_t>(controlBits), vectorSize_)) {
      return false;
    }
    // A fixed vector block holds one vector for every id from 0 to id, so it needs id + 1 vectors.
    return !fixedVectors_ || (id + 1 <= 0xFFFF && CqxVectorBlock::VerifyNumVectors(
                                                      static_cast<uint16_t>(id + 1), vectorSize_));
  }

  static CqxConfigLayout LoadConfig(const json& config) {
    const std::string path = "$.config";
    CheckKeys(config, path,
              {"standard_version", "four_byte_vectors", "variable_vector_block", "rw_checksum"});
    // standard_version is required; the three flags fall back to 2-byte vectors, a variable vector
    // block and a read-write checksum.
    const std::string version = GetString(config, "standard_version", path);
    // The configuration record is stamped with the version; one it cannot
    // carry would make the image unreadable by its own layout.
    if (!CqxCpConfigInfo::CanStoreStdVersion(version)) {
      Fail(Member(path, "standard_version"),
           "the standard version can only be " + Quoted(CqxConfigLayout::GetCpLayoutStdVersion(0)));
    }
    // The flags are passed as 1 or 0.
    return CqxConfigLayout(version, GetBool(config, "four_byte_vectors", path, false) ? 1 : 0,
                           GetBool(config, "variable_vector_block", path, true) ? 1 : 0,
                           GetBool(config, "rw_checksum", path, true) ? 1 : 0);
  }

  static CpAccessRights LoadAccessRights(const json& doc) {
    const auto it = doc.find("access_rights");
    // With no access_rights key both kinds of access are given; an empty list gives none.
    if (it == doc.end()) return static_cast<CpAccessRights>(CpReadOnlyAccess | CpReadWriteAccess);
    if (!it->is_array())
      Fail("$.access_rights", "expected a list of \"read_only\", \"read_write\"");
    int rights = 0;
    for (size_t i = 0; i < it->size(); ++i) {
      const json& right = (*it)[i];
      // Comparing a JSON value with a text matches only JSON strings, so a number or object item
      // falls through to the fault; a right given twice does no harm because rights are ORed.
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
    CheckKeys(region, path, {"start", "end", "save_blocks", "blocks"});
    // Both bounds must be addresses the configured vectors can reach.
    const auto start = static_cast<uint32_t>(GetUnsigned(region, "start", MaxAddress(), path));
    const auto end = static_cast<uint32_t>(GetUnsigned(region, "end", MaxAddress(), path));
    if (end < start) Fail(Member(path, "end"), "lies before start");
    // The region's size is stored in two bytes, and it holds at least that
    // size and its checksum.
    if (readOnly &&
        (uint64_t{end} - start + 1 < qx::kRoRegionOverhead || uint64_t{end} - start + 1 > 0xFFFF)) {
      Fail(path, "a read-only region takes " + std::to_string(qx::kRoRegionOverhead) +
                     " to 65535 bytes, not " + std::to_string(uint64_t{end} - start + 1));
    }
    // The region stays owned here while its blocks load, so a fault in any block frees it together
    // with the blocks already added to it.
    auto layout = std::make_unique<CqxRegionLayout>(
        start, end, CqxLayoutOptions(GetBool(region, "save_blocks", path, false) ? 1 : 0),
        readOnly ? 1 : 0);
    const json& blocks = Require(region, "blocks", path);
    if (!blocks.is_array()) Fail(Member(path, "blocks"), "expected a list of blocks");
    for (size_t i = 0; i < blocks.size(); ++i) {
      LoadBlock(blocks[i], *layout, Item(Member(path, "blocks"), i));
    }
    const int added = readOnly ? out_.layout->AddReadOnlyRegionLayout(layout.get())
                               : out_.layout->AddReadWriteRegionLayout(layout.get());
    // A refused region is freed by the unique_ptr as the fault unwinds.
    if (!added) Fail(path, "the codeplug layout refused the region");
    layout.release();  // the codeplug layout owns it now
  }

  void LoadBlock(const json& block, CqxRegionLayout& region, const std::string& path) {
    if (combined_) {
      // Only a combined document may carry the block's data keys next to its layout keys;
      // LoadCodeplug reads them afterwards.
      CheckKeys(block, path,
                {"id", "name", "format", "unit", "entry_size", "start_address", "multi_entry",
                 "same_size", "max_items", "fields", "entries", "lists"});
    } else {
      CheckKeys(block, path,
                {"id", "name", "format", "unit", "entry_size", "start_address", "multi_entry",
                 "same_size", "max_items", "fields"});
    }
    const auto id = static_cast<uint16_t>(GetUnsigned(block, "id", 0xFFFF, path));
    // The id must fit both the type control bits and, with a fixed vector block, the vector count,
    // as BlockIdFits checks.
    if (!BlockIdFits(id)) {
      Fail(Member(path, "id"), "block id " + std::to_string(id) + " is more than " + VectorsText() +
                                   (fixedVectors_ ? " in a fixed vector block" : "") +
                                   " can address (at most " + std::to_string(MaxBlockId()) + ")");
    }
    // Ids and names must be unique across both regions, since data documents and the space map
    // find blocks by them.
    if (!ids_.insert(id).second)
      Fail(Member(path, "id"), "block id " + std::to_string(id) + " is used twice");
    const std::string name = GetName(block, path);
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
    // entry_size is in the block's unit, bytes unless "unit" is "bit", and may not be 0.
    const auto entrySize = static_cast<uint16_t>(GetUnsigned(block, "entry_size", 0xFFFF, path));
    if (entrySize == 0) Fail(Member(path, "entry_size"), "must not be 0");
    uint32_t startAddress = 0;
    if (block.contains("start_address")) {
      startAddress = static_cast<uint32_t>(GetUnsigned(block, "start_address", 0xFFFFFFFFu, path));
      // A start address given must lie inside its region, both ends included.
      if (startAddress < region.GetStartAddress() || startAddress > region.GetEndAddress()) {
        Fail(Member(path, "start_address"), "must lie in its region, " +
                                                std::to_string(region.GetStartAddress()) + " to " +
                                                std::to_string(region.GetEndAddress()));
      }
    }
    // The entry's size in bits, against which field ends are checked: 4 bytes give 32 bits, and 12
    // in a bit unit give 12.
    const uint32_t entryBits = unit == UnitBit ? entrySize : 8u * entrySize;

    // The entry layout stays owned here until a block layout takes it, so a fault among the fields
    // frees it.
    auto entryLayout = std::make_unique<CqxEntryLayout>();
    std::vector<uint32_t> order = LoadFields(block, *entryLayout, entryBits, path);

    // GetFormat gives only formats that the table has a row for.
    const BlockFmtInfo& info = *GetBlockFmtInfo(format);
    CqxBlockLayout* added = nullptr;
    if (info.dimension == TwoDim) {
      if (block.contains("entries")) {
        Fail(path, "a two-dimensional block holds \"lists\", not \"entries\"");
      }
      if (block.contains("multi_entry"))
        Fail(Member(path, "multi_entry"), "is for one-dimensional blocks");
      const bool sameSize = GetBool(block, "same_size", path, false);
      // max_items is required for a two-dimensional block and is at most 255, one byte.
      const auto maxItems = static_cast<uint8_t>(GetUnsigned(block, "max_items", 255, path));
      auto* layout =
          new CqxTwoDimBlockLayout(id, entryLayout.release(), format, unit, sameSize ? 1 : 0,
                                   maxItems, entrySize, name, startAddress);
      // The region owns the block from here on, so the checks that follow may fail without freeing
      // it themselves.
      region.AddBlockLayout(layout);  // the region owns it now
      // An item's size must fit the size field the format gives each item.
      CheckSizeField(entrySize, *layout->GetInnerEntryDescLayout(), format, unit, path,
                     "entry_size", "an item");
      if (sameSize) {
        // Lists of one length give the size of a whole list in the outer
        // size field, and carry the items-per-list byte.
        if (!info.itemsPerListCounted) {
          Fail(Member(path, "same_size"),
               "the format " + Quoted(info.name) + " cannot hold lists of one length");
        }
        // The whole list's size, from the item size and the item count, must fit the outer size
        // field.
        const uint32_t listSize = CqxStdBlock::GetListSize(entrySize, maxItems, unit == UnitByte);
        const uint32_t capacity =
            CqxPkEntryDescription::GetSizeFieldCapacity(layout->GetEntryDescLayout());
        if (listSize > capacity) {
          Fail(Member(path, "max_items"),
               "a list of one length takes " + std::to_string(listSize) + " bytes, more than the " +
                   std::to_string(info.sizeLength) + "-byte size field of the format " +
                   Quoted(info.name) + " holds (" + std::to_string(capacity) + ")");
        }
      }
      // Every block starts with an empty space of no data; a data document replaces it later.
      out_.layout->GetCpSpaceMap()->SetAt(id, new CqxTwoDimBlkSpace(layout, 0));
      added = layout;
    } else {
      if (block.contains("lists")) {
        Fail(path, "a one-dimensional block holds \"entries\", not \"lists\"");
      }
      for (const char* key : {"same_size", "max_items"}) {
        if (block.contains(key)) Fail(Member(path, key), "is for two-dimensional blocks");
      }
      // multi_entry defaults to true, so a one-dimensional block holds any number of entries
      // unless it is set to false.
      auto* layout = new CqxOneDimBlockLayout(id, entryLayout.release(), format, unit,
                                              GetBool(block, "multi_entry", path, true) ? 1 : 0,
                                              entrySize, name, startAddress);
      region.AddBlockLayout(layout);  // the region owns it now
      CheckSizeField(entrySize, *layout->GetEntryDescLayout(), format, unit, path, "entry_size",
                     "an entry");
      out_.layout->GetCpSpaceMap()->SetAt(id, new CqxOneDimBlkSpace(layout, 0));
      added = layout;
    }
    // The order in which fields were written, kept for FieldsOf so that data documents list fields
    // in the same order.
    out_.fieldOrder[id] = std::move(order);
    // The path lets LoadCodeplug find the block's own object again for its data.
    blocks_.emplace_back(added, path);
  }

  // The size of an entry or item is stored in its description's size field.
  static void CheckSizeField(uint16_t size, const CqxEntryDescLayout& description, BlockFmt format,
                             UnitType unit, const std::string& path, const char* key,
                             const char* what) {
    // The capacity is in the block's unit, and the message names bits or bytes to match.
    const uint32_t capacity = CqxPkEntryDescription::GetSizeFieldCapacity(&description);
    if (size > capacity) {
      Fail(Member(path, key), "the format " + Quoted(FormatName(format)) + " gives " + what +
                                  " a " + std::to_string(description.GetSizeLength()) +
                                  "-byte size field: at most " + std::to_string(capacity) +
                                  (unit == UnitBit ? " bits" : " bytes"));
    }
  }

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
      CheckKeys(field, at, {"key", "name", "type", "byte", "msb", "bits", "char_type", "chars"});
      const auto key = static_cast<uint32_t>(GetUnsigned(field, "key", 0xFFFFFFFFu, at));
      const std::string name = GetName(field, at);
      const std::string type = GetString(field, "type", at);
      if (name[0] == '$') {
        Fail(Member(at, "name"),
             "a field name may not start with \"$\" (kept for " + std::string(kUncoveredKey) + ")");
      }
      // Keys and names must be unique within one block; across blocks one key may repeat, but only
      // under the same name, as the check below requires.
      if (!keys.insert(key).second) Fail(Member(at, "key"), "used twice in this block");
      if (!names.insert(name).second) Fail(Member(at, "name"), "used twice in this block");
      const auto known = out_.fieldNames.find(key);
      // fieldNames maps keys to names for the whole codeplug, so a key reused in another block
      // with a different name would make that name ambiguous.
      if (known != out_.fieldNames.end() && known->second != name) {
        Fail(Member(at, "key"),
             "key " + std::to_string(key) + " already names the field " + Quoted(known->second));
      }
      // byte is the field's start byte, up to 65535; msb gives its highest bit within that byte, 0
      // to 7, and defaults to 7.
      const auto byte = static_cast<uint32_t>(GetUnsigned(field, "byte", 0xFFFF, at));
      const auto msb = static_cast<uint8_t>(GetUnsigned(field, "msb", 7, at, 7));
      CqxFieldLayout* layout = nullptr;
      if (type == "number") {
        for (const char* other : {"char_type", "chars"}) {
          if (field.contains(other))
            Fail(Member(at, other), "is for \"char\" and \"string\" fields");
        }
        // A number takes 1 to 32 bits, so its values fit 32 bits.
        const auto bits = static_cast<uint32_t>(GetUnsigned(field, "bits", 32, at));
        if (bits == 0) Fail(Member(at, "bits"), "must be 1 to 32");
        layout = new CqxNumFieldLayout(byte, bits, msb);
      } else if (type == "char" || type == "string") {
        if (field.contains("bits")) Fail(Member(at, "bits"), "is for \"number\" fields");
        // char_type defaults to 8-bit characters.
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
          // chars is required for a string and lies between 1 and 255.
          const auto chars = static_cast<uint32_t>(GetUnsigned(field, "chars", 255, at));
          if (chars == 0) Fail(Member(at, "chars"), "must be 1 to 255");
          layout = new CqxStrFieldLayout(byte, msb, kind, chars);
        }
      } else {
        Fail(Member(at, "type"), "expected \"number\", \"char\" or \"string\"");
      }
      // The entry layout owns the field from here on, so the checks below may fail without freeing
      // it.
      entryLayout.SetAt(key, layout);  // the entry layout owns it now
      // The sum is done in 64 bits so that a large start byte cannot wrap past the check.
      if (uint64_t{layout->GetNumBitsOffsetFromEntryStart()} + layout->GetLengthInBits() >
          entryBits) {
        Fail(at, "the field reaches past the end of its entry (" + std::to_string(entryBits) +
                     " bits)");
      }
      // The name is recorded only once the field passed every check above.
      out_.fieldNames[key] = name;
      order.push_back(key);
    }
    uint32_t firstKey = 0;
    uint32_t secondKey = 0;
    // Overlap is checked once all fields are in, and the fault names the two fields the layout
    // reports.
    if (entryLayout.FindOverlappingFields(firstKey, secondKey)) {
      Fail(path, "the fields " + Quoted(out_.fieldNames[firstKey]) + " and " +
                     Quoted(out_.fieldNames[secondKey]) + " overlap");
    }
    return order;
  }

  Codeplug& out_;
  bool combined_ = false;
  uint8_t vectorSize_ = 2;
  bool fixedVectors_ = false;
  std::set<uint16_t> ids_;
  std::set<std::string> names_;
  std::vector<std::pair<const CqxBlockLayout*, std::string>> blocks_;
};

// ------------------------------------------------------------ data reader

// One field of a block, as data documents name and fill it.
struct FieldInfo {
  // The field's key in the entry layout.
  uint32_t key = 0;
  // The layout's name of the field, or its key in decimal when no name is recorded.
  std::string name;
  const CqxFieldLayout* layout = nullptr;
  enum Kind { Number, Char, String } kind = Number;
  // Only meaningful for Char and String fields.
  CqxCharFieldLayout::CharType charType = CqxCharFieldLayout::EightBitChar;
};

// The fields of one block in the layout's order, and where each name
// stands in that order.
struct BlockFields {
  std::vector<FieldInfo> fields;
  // Maps each field name to its index in fields.
  std::unordered_map<std::string, size_t> byName;
  // The bits one entry or list item takes, from SlotBits.
  uint32_t slotBits = 0;
  const CqxEntryLayout* entryLayout = nullptr;
  // The entry layout's mask of the slot's uncovered bits, made when an
  // entry first gives such bits: its size follows the slot, not the text,
  // and a document may name many blocks of large slots.
  const qx::ByteArray& UncoveredMask() const {
    // The mask is built on first use and kept; the mutable members let this be done through a
    // const BlockFields.
    if (!maskMade_) {
      mask_ = entryLayout->GetUncoveredMask(slotBits);
      maskMade_ = true;
    }
    return mask_;
  }

 private:
  mutable qx::ByteArray mask_;
  mutable bool maskMade_ = false;
};

BlockFields FieldsOf(const Codeplug& cp, const CqxBlockLayout& block) {
  BlockFields result;
  const CqxEntryLayout& entryLayout = *block.GetEntryLayout();
  std::vector<uint32_t> keys;
  const auto order = cp.fieldOrder.find(block.GetAbsoluteBlockID());
  // Without a recorded order, fields follow the entry layout's own iteration order.
  if (order != cp.fieldOrder.end()) {
    keys = order->second;
  } else {
    for (const auto& item : entryLayout) keys.push_back(item.first);
  }
  for (const uint32_t key : keys) {
    CqxFieldLayout* layout = nullptr;
    // A key that has no field layout is skipped.
    if (!entryLayout.Lookup(key, layout) || layout == nullptr) continue;
    FieldInfo info;
    info.key = key;
    const auto name = cp.fieldNames.find(key);
    info.name = name != cp.fieldNames.end() ? name->second : std::to_string(key);
    info.layout = layout;
    // String is tested before Char, so a layout that is a kind of both counts as a string.
    if (layout->IsKindOf(CqxStrFieldLayout::GetThisClass())) {
      info.kind = FieldInfo::String;
      info.charType = static_cast<const CqxStrFieldLayout*>(layout)->GetCharType();
    } else if (layout->IsKindOf(CqxCharFieldLayout::GetThisClass())) {
      info.kind = FieldInfo::Char;
      info.charType = static_cast<const CqxCharFieldLayout*>(layout)->GetCharType();
    }
    // emplace keeps the first index should a name repeat.
    result.byName.emplace(info.name, result.fields.size());
    result.fields.push_back(std::move(info));
  }
  result.slotBits = SlotBits(ItemDescription(block));
  result.entryLayout = &entryLayout;
  return result;
}

// The blocks of cp's layout in layout order: read-only region first.
std::vector<const CqxBlockLayout*> LayoutBlocks(const CqxCpLayout& layout) {
  std::vector<const CqxBlockLayout*> blocks;
  for (const CqxRegionLayout* region :
       {layout.GetReadOnlyRegionLayout(), layout.GetReadWriteRegionLayout()}) {
    // A layout may lack either region; a missing one adds no blocks.
    if (region == nullptr) continue;
    for (size_t i = 0; i < region->GetSize(); ++i) blocks.push_back(region->GetAt(i));
  }
  return blocks;
}

std::string UnitText(uint32_t n, const char* one) {
  // UnitText(1, "bit") gives "1 bit" and UnitText(48, "bit") gives "48 bits".
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

// A text value's characters: a JSON text of ASCII characters, or a list of
// character codes for any others.
std::string TextValue(const json& value, const std::string& path) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
    for (const char c : text) {
      // Non-ASCII bytes are refused in a JSON text, so that no character code depends on how UTF-8
      // is read; such codes are given as a list instead.
      if (static_cast<unsigned char>(c) >= 0x80) {
        Fail(path,
             "a text holds ASCII characters only; give other character codes as a list of "
             "numbers");
      }
    }
  } else if (value.is_array()) {
    for (size_t i = 0; i < value.size(); ++i) {
      // Each listed code is one byte, 0 to 255.
      text.push_back(static_cast<char>(ToUnsigned(value[i], 255, Item(path, i))));
    }
  } else {
    Fail(path, "expected a text or a list of character codes");
  }
  // CqxStrField is given the text as a C string, where a zero character would end it early.
  if (text.find('\0') != std::string::npos) Fail(path, "a text may not hold a zero character");
  return text;
}

std::unique_ptr<CqxField> FieldValue(const json& value, const FieldInfo& field,
                                     const std::string& path) {
  const bool fourBit = field.charType == CqxCharFieldLayout::FourBitChar;
  switch (field.kind) {
    case FieldInfo::Number: {
      const uint32_t bits = field.layout->GetLengthInBits();
      // The field's largest value: 4 bits give 15, and 32 bits give 4294967295.
      const uint64_t max = bits >= 32 ? 0xFFFFFFFFu : (uint64_t{1} << bits) - 1;
      if (!value.is_number_integer()) Fail(path, "expected a whole number");
      if (!value.is_number_unsigned() && value.get<int64_t>() < 0)
        Fail(path, "must not be negative");
      if (value.get<uint64_t>() > max) {
        Fail(path, "too large: the field holds at most " + std::to_string(max));
      }
      // The value was checked to fit 32 bits above, so the cast keeps it whole.
      return std::make_unique<CqxNumField>(static_cast<uint32_t>(value.get<uint64_t>()), field.key);
    }
    case FieldInfo::Char: {
      uint32_t code = 0;
      if (value.is_string()) {
        const std::string text = value.get<std::string>();
        // A one-character text is taken as its ASCII code: "A" gives 65.
        if (text.size() != 1 || static_cast<unsigned char>(text[0]) >= 0x80) {
          Fail(path, "expected one character (or its code as a number)");
        }
        code = static_cast<unsigned char>(text[0]);
      } else {
        code = static_cast<uint32_t>(ToUnsigned(value, 0xFFFF, path));
      }
      // A 4-bit character is one of codes 48 to 63, the sixteen characters of kFourBitChars.
      if (fourBit && (code < '0' || code > '?')) {
        Fail(path, "a 4-bit character is one of " + std::string(kFourBitChars));
      }
      // A 16-bit field takes codes up to 65535; 8- and 4-bit fields take up to 255, and 4-bit ones
      // were narrowed further above.
      const uint32_t max = field.charType == CqxCharFieldLayout::SixteenBitChar ? 0xFFFF : 0xFF;
      if (code > max)
        Fail(path, "too large: the field holds character codes up to " + std::to_string(max));
      return std::make_unique<CqxCharField>(static_cast<uint16_t>(code), field.key);
    }
    case FieldInfo::String: {
      const std::string text = TextValue(value, path);
      const uint32_t chars =
          static_cast<const CqxStrFieldLayout*>(field.layout)->GetNumberOfChars();
      // A shorter text is taken as it is; only the upper limit is checked here.
      if (text.size() > chars) Fail(path, "too long: at most " + UnitText(chars, "character"));
      if (fourBit) {
        for (const char c : text) {
          // Each character must be one of the sixteen 4-bit characters, codes 48 to 63.
          if (c < '0' || c > '?')
            Fail(path, "a 4-bit text holds only the characters " + std::string(kFourBitChars));
        }
      }
      return std::make_unique<CqxStrField>(text.c_str(), field.key);
    }
  }
  // Reached only for a kind value outside the enum.
  Fail(path, "unknown field kind");
}

// The bits of a slot, as hex: two digits a byte, first byte first.
std::string ToHex(const qx::ByteArray& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.GetSize());
  for (size_t i = 0; i < bytes.GetSize(); ++i) {
    // The high nibble comes first: the bytes 0x0A and 0xF0 give "0af0".
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return hex;
}

bool AllZero(const qx::ByteArray& bytes) {
  for (size_t i = 0; i < bytes.GetSize(); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// "$uncovered": the slot's bits as hex, set only where no field lies.
qx::ByteArray UncoveredBits(const json& value, const BlockFields& block, const std::string& path) {
  if (!value.is_string()) Fail(path, "expected a text of hex digits");
  const std::string& hex = value.get_ref<const std::string&>();
  // Slot bits are rounded up to whole bytes: a 12-bit slot needs 2 bytes, so 4 hex digits.
  const size_t bytes = (uint64_t{block.slotBits} + 7) / 8;
  if (hex.size() != 2 * bytes) {
    Fail(path, "expected " + std::to_string(2 * bytes) + " hex digits (the entry's slot of " +
                   UnitText(block.slotBits, "bit") + "), not " + std::to_string(hex.size()));
  }
  qx::ByteArray bits;
  bits.SetSize(bytes);
  for (size_t i = 0; i < hex.size(); ++i) {
    const char c = hex[i];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      Fail(path, "expected hex digits, not " + Quoted(std::string(1, c)));
    }
    // An even index gives a byte's high nibble and an odd one its low nibble, matching ToHex.
    bits[i / 2] = static_cast<uint8_t>(bits[i / 2] | (digit << (i % 2 == 0 ? 4 : 0)));
  }
  for (size_t i = 0; i < bytes; ++i) {
    // A stray bit is one that is set where the mask does not mark an uncovered bit of the slot.
    const uint8_t stray = static_cast<uint8_t>(bits[i] & ~block.UncoveredMask()[i]);
    if (stray == 0) continue;
    uint32_t bit = static_cast<uint32_t>(8 * i);
    // Bits are counted from the slot's start, most significant first: a stray 0x20 in byte 1 is
    // bit 8 + 2 = 10.
    for (uint8_t flag = 0x80; (stray & flag) == 0; flag = static_cast<uint8_t>(flag >> 1)) ++bit;
    // A bit at or past slotBits lies in the padding of the last byte; any other stray bit lies
    // under a field, whose value would replace it.
    Fail(path, bit >= block.slotBits ? "sets bit " + std::to_string(bit) + ", past the slot's " +
                                           UnitText(block.slotBits, "bit")
                                     : "sets bit " + std::to_string(bit) +
                                           ", which a field covers: it would be lost");
  }
  if (AllZero(bits)) return qx::ByteArray();  // keeps nothing, as if left out
  return bits;
}

class DataLoader {
 public:
  explicit DataLoader(Codeplug& cp) : cp_(cp) {}

  void Load(const json& doc) {
    CheckFormat(doc, "qx_data", kDataFormat, "qx data");
    CheckKeys(doc, "$", {"qx_data", "layout", "blocks"});
    // The layout reference is only checked to be a text here; DataDocumentLayout is where it is
    // read.
    if (doc.contains("layout")) GetString(doc, "layout", "$");
    const json& blocks = Require(doc, "blocks", "$");
    if (!blocks.is_object()) Fail("$.blocks", "expected an object of blocks by name");
    std::unordered_map<std::string, const CqxBlockLayout*> byName;
    for (const CqxBlockLayout* block : LayoutBlocks(*cp_.layout)) {
      byName.emplace(block->GetBlockName(), block);
    }
    // Blocks the document does not name keep the empty space that Clear gave them.
    for (const auto& item : blocks.items()) {
      const std::string path = Member("$.blocks", item.key());
      const auto found = byName.find(item.key());
      if (found == byName.end()) Fail(path, "the layout has no block of this name");
      LoadBlock(item.value(), *found->second, path);
    }
    // Region sizes are checked only once every block named has its space, since they depend on all
    // of them.
    CheckRegionsHoldTheirContent();
  }

  // Sets every block of the layout to no data.
  static void Clear(Codeplug& cp) {
    // Both the map and the owning list of packed blocks are emptied, so no packed block of earlier
    // data stays.
    cp.map.RemoveAll();
    cp.blocks.clear();
    for (const CqxBlockLayout* block : LayoutBlocks(*cp.layout)) {
      CqxBlkSpace* space = nullptr;
      if (block->GetBlockDimension() == TwoDim) {
        space = new CqxTwoDimBlkSpace(static_cast<const CqxTwoDimBlockLayout*>(block), 0);
      } else {
        space = new CqxOneDimBlkSpace(static_cast<const CqxOneDimBlockLayout*>(block), 0);
      }
      // Every block gets a new empty space, whether or not it held data before.
      cp.layout->GetCpSpaceMap()->SetAt(block->GetAbsoluteBlockID(), space);
    }
  }

  // A block of a combined document: its "entries" or "lists" stand in the
  // block's own object of the layout.
  void LoadCombinedBlock(const json& block, const CqxBlockLayout& layout, const std::string& path) {
    // Only the data keys are copied, so LoadBlock's own key check sees neither the layout keys
    // already checked by LayoutLoader nor any other; with neither key present the block holds no
    // data.
    json data = json::object();
    for (const char* key : {"entries", "lists"}) {
      if (block.contains(key)) data[key] = block[key];
    }
    LoadBlock(data, layout, path);
  }
  void CheckContent() const { CheckRegionsHoldTheirContent(); }

 private:
  void LoadBlock(const json& block, const CqxBlockLayout& layout, const std::string& path) {
    const BlockFields fields = FieldsOf(cp_, layout);
    if (layout.GetBlockDimension() == TwoDim) {
      // The other dimension's key is caught first so that the message says which key belongs,
      // rather than just "unknown key".
      if (block.is_object() && block.contains("entries"))
        Fail(path, "a two-dimensional block holds \"lists\", not \"entries\"");
      CheckKeys(block, path, {"lists"});
      LoadLists(block, static_cast<const CqxTwoDimBlockLayout&>(layout), fields, path);
    } else {
      if (block.is_object() && block.contains("lists"))
        Fail(path, "a one-dimensional block holds \"entries\", not \"lists\"");
      CheckKeys(block, path, {"entries"});
      LoadEntries(block, static_cast<const CqxOneDimBlockLayout&>(layout), fields, path);
    }
  }

  // One packed entry from {"field name": value, ...}. Every field of the
  // block takes a value, so that no field of an entry is packed with a
  // value the document never gave.
  static std::unique_ptr<CqxPkEntry> LoadEntry(const json& entry, const BlockFields& fields,
                                               const std::string& path) {
    if (!entry.is_object()) Fail(path, "expected an object of field values");
    auto packed = std::make_unique<CqxPkEntry>();
    size_t given = 0;
    for (const auto& item : entry.items()) {
      const std::string at = Member(path, item.key());
      // The uncovered bits are not a field and do not count toward the values given.
      if (item.key() == kUncoveredKey) {
        packed->SetUncoveredBits(UncoveredBits(item.value(), fields, at));
        continue;
      }
      const auto found = fields.byName.find(item.key());
      if (found == fields.byName.end()) Fail(at, "the block has no field of this name");
      const FieldInfo& field = fields.fields[found->second];
      std::unique_ptr<CqxField> value = FieldValue(item.value(), field, at);
      // The checks above say the same in the user's terms; this one is the
      // library's own word on it.
      if (!value->CanValueFitAsPerLayout(field.layout, CqxLayoutOptions(0))) {
        Fail(at, "the value does not fit the field");
      }
      packed->SetAt(field.key, new CqxPkField(value.release()));  // the entry owns it now
      ++given;
    }
    // Every value named a field of its own (keys are unique), so a shortfall
    // means a field without a value.
    if (given < fields.fields.size()) {
      for (const FieldInfo& field : fields.fields) {
        if (!entry.contains(field.name)) Fail(path, "missing the field " + Quoted(field.name));
      }
    }
    return packed;
  }

  static CqxPkEntryListPtr LoadEntryList(const json& entries, const BlockFields& fields,
                                         const std::string& path) {
    if (!entries.is_array()) Fail(path, "expected a list of entries");
    // An entry count is at most 255, since a space stores it in one byte.
    if (entries.size() > 255) Fail(path, "a list holds at most 255 entries");
    CqxPkEntryListPtr list(new CqxPkEntryList);
    for (size_t i = 0; i < entries.size(); ++i) {
      list->AddTail(LoadEntry(entries[i], fields, Item(path, i)).release());
    }
    return list;
  }

  // The entries of a one-dimensional block, as a packed block (when there
  // are any) and as the block's space in the space map.
  void LoadEntries(const json& block, const CqxOneDimBlockLayout& layout, const BlockFields& fields,
                   const std::string& path) {
    const auto it = block.find("entries");
    CqxPkEntryListPtr list(new CqxPkEntryList);
    // An absent "entries" key means an empty block.
    if (it != block.end()) list = LoadEntryList(*it, fields, Member(path, "entries"));
    if (!layout.IsMultiEntry() && list->GetCount() > 1) {
      Fail(Member(path, "entries"), "a single-entry block holds one entry");
    }
    // The space records the entry count, which the check above keeps within one byte; the count is
    // read before the list is moved into the packed block below.
    cp_.layout->GetCpSpaceMap()->SetAt(
        layout.GetAbsoluteBlockID(),
        new CqxOneDimBlkSpace(&layout, static_cast<uint8_t>(list->GetCount())));
    std::unique_ptr<CqxPkStdBlock> packed = MakeOneDimBlock(layout, std::move(list));
    if (packed != nullptr) Register(std::move(packed));  // none: no data
  }

  // The lists of a two-dimensional block, as a packed block (when any list
  // holds an entry) and as the block's space in the space map.
  void LoadLists(const json& block, const CqxTwoDimBlockLayout& layout, const BlockFields& fields,
                 const std::string& path) {
    std::vector<CqxPkEntryListPtr> lists;
    const auto it = block.find("lists");
    if (it != block.end()) {
      const std::string listsPath = Member(path, "lists");
      if (!it->is_array()) Fail(listsPath, "expected a list of lists");
      // A block holds at most 255 lists, and each list at most the block's max_items items.
      if (it->size() > 255) Fail(listsPath, "a block holds at most 255 lists");
      for (size_t i = 0; i < it->size(); ++i) {
        const std::string at = Item(listsPath, i);
        lists.push_back(LoadEntryList((*it)[i], fields, at));
        if (lists.back()->GetCount() > layout.GetMaxNumberOfListItems()) {
          Fail(at,
               "holds more than the block's " + UnitText(layout.GetMaxNumberOfListItems(), "item"));
        }
      }
    }
    // The space is made from the lists before they are moved into the packed block.
    cp_.layout->GetCpSpaceMap()->SetAt(layout.GetAbsoluteBlockID(),
                                       MakeTwoDimSpace(layout, lists).release());
    std::unique_ptr<CqxPkStdBlock> packed = MakeTwoDimBlock(layout, std::move(lists));
    if (packed != nullptr) Register(std::move(packed));  // none: no data
  }

  void Register(std::unique_ptr<CqxPkStdBlock> block) {
    // The map is keyed by the block id's absolute bit number and holds a plain pointer; cp_.blocks
    // owns the block.
    cp_.map.SetAt(block->GetBlockID().GetAbsoluteBitNum(), block.get());
    cp_.blocks.push_back(std::move(block));
  }

  // Content that takes more bytes than lie between its region's start and
  // end would be packed past the region.
  void CheckRegionsHoldTheirContent() const {
    const CqxCpLayout& layout = *cp_.layout;
    // Region sizes are taken from the spaces set while loading, through UseSpaceMap, not from
    // packed bytes.
    const uint32_t readOnlySize = layout.GetReadOnlyRegionMaxSize();
    if (layout.GetReadOnlyRegionLayout() != nullptr) {
      const uint32_t used =
          layout.OccupiedRORegion(cp_.cpROStart, CqxCpLayout::UseSpaceMap, nullptr);
      if (used > readOnlySize) {
        Fail("$.blocks", "the read-only region's content takes " + std::to_string(used) +
                             " bytes, more than the region's " + std::to_string(readOnlySize));
      }
    }
    if (const CqxRegionLayout* region = layout.GetReadWriteRegionLayout()) {
      uint32_t end = 0;
      // end receives how far the read-write content reaches, measured past the read-only region's
      // size.
      layout.OccupiedRWRegion(cp_.cpROStart, readOnlySize, end, CqxCpLayout::UseSpaceMap, nullptr);
      if (end > region->GetMaxPossibleSize()) {
        Fail("$.blocks", "the read-write region's content takes " + std::to_string(end) +
                             " bytes, more than the region's " +
                             std::to_string(region->GetMaxPossibleSize()));
      }
    }
  }

  Codeplug& cp_;
};

// ------------------------------------------------------------ data writer

std::string ValueText(const CqxField& value) {
  // Numbers are written in decimal.
  if (value.IsNumber()) return std::to_string(static_cast<const CqxNumField&>(value).GetValue());
  if (value.IsChar()) {
    uint16_t code = 0;
    static_cast<const CqxCharField&>(value).GetValue(code);
    // A printable ASCII character is written as a one-character text; any other code as a number,
    // which FieldValue also reads back as a code.
    if (code >= 0x20 && code < 0x7F) return Quoted(std::string(1, static_cast<char>(code)));
    return std::to_string(code);
  }
  const std::string text = static_cast<const CqxStrField&>(value).GetValue();
  bool plain = true;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    plain = plain && byte >= 0x20 && byte < 0x7F;
  }
  // A text of printable ASCII is written as a JSON text; any other is a list of codes, as
  // TextValue reads: "AB" plus code 1 gives [65, 66, 1].
  if (plain) return Quoted(text);
  std::string codes = "[";
  for (size_t i = 0; i < text.size(); ++i) {
    codes += (i == 0 ? "" : ", ") + std::to_string(static_cast<unsigned char>(text[i]));
  }
  return codes + "]";
}

std::string EntryText(const CqxPkEntry& entry, const BlockFields& fields,
                      const std::string& where) {
  std::string text = "{";
  bool first = true;
  // Fields are written in FieldsOf order, so a written document lists them as the layout gives
  // them.
  for (const FieldInfo& field : fields.fields) {
    CqxPkField* packed = nullptr;
    if (!entry.Lookup(field.key, packed) || packed == nullptr || packed->GetData() == nullptr) {
      // An entry lacking a field's value cannot be written as a data document, since the loader
      // needs every field.
      throw ToolError(where + " has no value for the field " + Quoted(field.name));
    }
    text += (first ? "" : ", ") + Quoted(field.name) + ": " + ValueText(*packed->GetData());
    first = false;
  }
  // Uncovered bits are written only when some bit is set, matching UncoveredBits, which treats
  // all-zero bits as absent.
  if (!AllZero(entry.GetUncoveredBits())) {
    text += std::string(first ? "" : ", ") + "\"" + kUncoveredKey + "\": \"" +
            ToHex(entry.GetUncoveredBits()) + "\"";
  }
  return text + "}";
}

// The entries of a list, one a line, at the given indent.
std::string ListText(const CqxPkEntryList* list, const BlockFields& fields,
                     const std::string& indent, const std::string& where) {
  // A missing list and an empty one are both written as [].
  if (list == nullptr || list->IsEmpty()) return "[]";
  std::string text = "[\n";
  size_t i = 0;
  for (const CqxPkEntry* entry : *list) {
    if (entry == nullptr) throw ToolError(Item(where, i) + " is missing");
    // Each entry sits on its own line two spaces inside the indent, with a comma after every entry
    // but the last.
    text += indent + "  " + EntryText(*entry, fields, Item(where, i)) +
            (i + 1 < list->GetCount() ? ",\n" : "\n");
    ++i;
  }
  return text + indent + "]";
}

}  // namespace

Codeplug LoadLayoutDocument(const std::string& text, const std::string& source) {
  Codeplug cp;
  // The combined flag is false, so the document must carry the "qx_layout" version key.
  WithErrors(text, source, [&](const json& doc) { LayoutLoader(cp).Load(doc, false); });
  return cp;
}

std::string DataDocumentLayout(const std::string& text, const std::string& source) {
  std::string layout;
  // Only the format and the layout reference are read, so a caller can find the layout file before
  // it loads the data over it; the result is "" when the key is absent.
  WithErrors(text, source, [&](const json& doc) {
    CheckFormat(doc, "qx_data", kDataFormat, "qx data");
    if (doc.contains("layout")) layout = GetString(doc, "layout", "$");
  });
  return layout;
}

void LoadDataDocument(const std::string& text, const std::string& source, Codeplug& cp) {
  // The data can only be read over a layout already loaded into cp.
  if (!cp.layout) throw JsonError(source + ": no layout to load the data over");
  // Clearing first keeps data from an earlier load from mixing with this one.
  DataLoader::Clear(cp);
  try {
    WithErrors(text, source, [&](const json& doc) { DataLoader(cp).Load(doc); });
  } catch (...) {
    // After a failure, cp is left holding no data rather than a part of the document.
    DataLoader::Clear(cp);
    throw;
  }
}

Codeplug LoadCodeplug(const std::string& text) {
  Codeplug cp;
  // An empty source leaves messages without a file prefix.
  WithErrors(text, std::string(), [&](const json& doc) {
    LayoutLoader layout(cp);
    layout.Load(doc, true);
    DataLoader data(cp);
    // The layout loader already gave each block an empty space, so no Clear is needed before the
    // data is loaded block by block in layout order.
    for (const auto& block : layout.Blocks()) {
      // The block's own object, found again by the path the loader kept:
      // "$.<region>.blocks[<index>]".
      const std::string& path = block.second;
      const bool readOnly = path.rfind("$.read_only_region", 0) == 0;
      const json& blocks = doc[readOnly ? "read_only_region" : "read_write_region"]["blocks"];
      // The path's last "[" opens the block's index: "$.read_write_region.blocks[3]" gives 3.
      const size_t index = std::stoul(path.substr(path.rfind('[') + 1));
      data.LoadCombinedBlock(blocks[index], *block.first, path);
    }
    // Region sizes are checked once all blocks hold their data.
    data.CheckContent();
  });
  return cp;
}

std::string WriteDataDocument(const Codeplug& cp, const std::string& layoutRef) {
  if (!cp.layout) throw ToolError("no layout to write the data of");
  std::string text = "{\n  \"qx_data\": " + std::to_string(kDataFormat) + ",\n";
  // The layout reference is written only when one is given.
  if (!layoutRef.empty()) text += "  \"layout\": " + Quoted(layoutRef) + ",\n";
  std::string blocks;
  for (const CqxBlockLayout* layout : LayoutBlocks(*cp.layout)) {
    CqxPkStdBlock* block = nullptr;
    // A block without a packed block holds no data and is left out; loading the document back
    // gives it an empty space.
    if (!cp.map.Lookup(layout->GetAbsoluteBlockID(), block) || block == nullptr) continue;
    const BlockFields fields = FieldsOf(cp, *layout);
    const std::string where = Member("$.blocks", layout->GetBlockName());
    std::string body;
    if (layout->GetBlockDimension() == TwoDim) {
      // The packed block must match its layout's dimension, else the document cannot be written.
      const auto* twoDim = dynamic_cast<const CqxPkTwoDimBlock*>(block);
      if (twoDim == nullptr) throw ToolError(where + ": not a two-dimensional block");
      const CqxPkEntryListArray& lists = *twoDim->GetPackEntryListArray();
      body = "\"lists\": [\n";
      // Every list is written, an empty one as [], so each list keeps its position.
      for (size_t i = 0; i < lists.GetSize(); ++i) {
        body += "        " +
                ListText(lists.GetAt(i), fields, "        ", Item(where + ".lists", i)) +
                (i + 1 < lists.GetSize() ? ",\n" : "\n");
      }
      body += "      ]";
    } else {
      const auto* oneDim = dynamic_cast<const CqxPkOneDimBlock*>(block);
      if (oneDim == nullptr) throw ToolError(where + ": not a one-dimensional block");
      body = "\"entries\": " +
             ListText(oneDim->GetPackEntryList(), fields, "      ", where + ".entries");
    }
    blocks += std::string(blocks.empty() ? "" : ",\n") + "    " + Quoted(layout->GetBlockName()) +
              ": {\n      " + body + "\n    }";
  }
  // Blocks stand four spaces in, block keys six and list items eight, as ListText is given them.
  text += blocks.empty() ? "  \"blocks\": {}\n" : "  \"blocks\": {\n" + blocks + "\n  }\n";
  return text + "}\n";
}

}  // namespace qx_tool
