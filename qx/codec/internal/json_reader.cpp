#include "qx/codec/internal/json_reader.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace qx {
namespace codec_internal {

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw DocumentFault{path, what};
}

// "text" as JSON, for messages and for member names that need quoting.
std::string Quoted(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The JSON path of member key of the object at path: $.a.b, or $.a["b c"]
// for a key that is not a plain name.
std::string Member(const std::string& path, const std::string& key) {
  bool plain = !key.empty() && !(key[0] >= '0' && key[0] <= '9');
  for (const char c : key) {
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '$');
  }
  return plain ? path + "." + key : path + "[" + Quoted(key) + "]";
}

std::string Item(const std::string& path, size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

// What the JSON library reports, without its own "[json.exception...]"
// prefix and position.
std::string LibraryReason(const json::exception& e) {
  std::string what = e.what();
  const size_t tag = what.find("] ");
  if (tag != std::string::npos) what.erase(0, tag + 2);
  const size_t at = what.find("parse error");
  if (at == 0) {
    const size_t colon = what.find(": ");
    if (colon != std::string::npos) what.erase(0, colon + 2);
  }
  return what;
}

namespace {

// The binary subtype that marks a number with a fraction or an exponent,
// held as its literal text: JSON documents never hold binary values, so the
// mark cannot clash with anything a document gives.
constexpr std::uint8_t kDecimalSubtype = 0x51;

// Builds the document tree from the parser's events, refusing what the JSON
// library would accept but the codec must not: nesting deeper than
// kMaxJsonDepth, which the document shapes never need and which would
// otherwise take memory in proportion to a run of brackets, and a key given
// twice in one object, of which the library would silently keep the last.
// Numbers with a fraction or an exponent keep their literal text, so that
// decimals are read exactly rather than through a double.
class TreeBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  json root;

  bool null() { return Put(json(nullptr)); }
  bool boolean(bool value) { return Put(json(value)); }
  bool number_integer(number_integer_t value) { return Put(json(value)); }
  bool number_unsigned(number_unsigned_t value) { return Put(json(value)); }
  bool number_float(number_float_t, const string_t& literal) {
    return Put(DecimalLiteral(literal));
  }
  bool string(string_t& value) { return Put(json(std::move(value))); }
  bool binary(binary_t& value) { return Put(json::binary(std::move(value))); }

  bool start_object(std::size_t) { return Open(json::object(), false); }
  bool start_array(std::size_t) { return Open(json::array(), true); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(string_t& key) {
    Frame& frame = frames_[open_ - 1];
    frame.key = key;
    if (!frame.keys.insert(key).second) {
      frame.key.clear();
      throw DocumentFault{Path(open_), "the key " + Quoted(key) + " is given twice in one object"};
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (const auto* parse = dynamic_cast<const json::parse_error*>(&e)) throw *parse;
    // Numbers too large for any number type.
    throw SyntaxFault{0, 0, Path(open_), LibraryReason(e)};
  }

 private:
  // One open object or array: where its value lies in the tree, the current
  // key of an object and the index of an array's next item.
  struct Frame {
    bool array = false;
    size_t index = 0;
    json* value = nullptr;
    std::string key;
    std::unordered_set<std::string> keys;
  };

  std::string Path(size_t depth) const {
    std::string result = "$";
    for (size_t i = 0; i < depth; ++i) {
      const Frame& frame = frames_[i];
      if (frame.array) {
        result = Item(result, frame.index);
      } else if (i + 1 < depth || !frame.key.empty()) {
        result = Member(result, frame.key);
      }
    }
    return result;
  }

  // Places value in the innermost open object or array (or as the root);
  // returns where it lies.
  json* Place(json value) {
    if (open_ == 0) {
      root = std::move(value);
      return &root;
    }
    Frame& frame = frames_[open_ - 1];
    if (frame.array) {
      frame.value->push_back(std::move(value));
      ++frame.index;
      return &frame.value->back();
    }
    json& slot = (*frame.value)[frame.key];
    slot = std::move(value);
    return &slot;
  }

  bool Put(json value) {
    Place(std::move(value));
    return true;
  }

  bool Open(json value, bool array) {
    if (open_ >= static_cast<size_t>(kMaxJsonDepth)) {
      throw SyntaxFault{0, 0, Path(open_),
                        "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
    }
    json* placed = Place(std::move(value));
    // An array's index counts items placed; the array being filled is its
    // parent's current item until it closes.
    if (open_ > 0 && frames_[open_ - 1].array) --frames_[open_ - 1].index;
    if (open_ == frames_.size()) frames_.emplace_back();
    Frame& frame = frames_[open_++];
    frame.array = array;
    frame.index = 0;
    frame.value = placed;
    frame.key.clear();
    frame.keys.clear();
    return true;
  }

  bool Close() {
    --open_;
    if (open_ > 0 && frames_[open_ - 1].array) ++frames_[open_ - 1].index;
    return true;
  }

  std::vector<Frame> frames_;
  size_t open_ = 0;  // frames in use; closed ones are kept for reuse
};

}  // namespace

json DecimalLiteral(const std::string& literal) {
  return json::binary(std::vector<std::uint8_t>(literal.begin(), literal.end()), kDecimalSubtype);
}

bool IsDecimalLiteral(const json& value) {
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == kDecimalSubtype;
}

std::string LiteralOf(const json& value) {
  if (IsDecimalLiteral(value)) {
    const auto& bytes = value.get_binary();
    return std::string(bytes.begin(), bytes.end());
  }
  if (value.is_binary()) return "<binary>";
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

void AppendJsonText(const json& value, std::string& out) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& member : value.items()) {
      if (!first) out += ',';
      first = false;
      out += json(member.key()).dump(-1, ' ', false, json::error_handler_t::replace);
      out += ':';
      AppendJsonText(member.value(), out);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i != 0) out += ',';
      AppendJsonText(value[i], out);
    }
    out += ']';
  } else {
    out += LiteralOf(value);
  }
}

}  // namespace

std::string ToJsonText(const json& value) {
  std::string out;
  AppendJsonText(value, out);
  return out;
}

// Parses text with TreeBuilder. Time and memory stay linear in the text:
// array items are appended, and object members go into the object's map.
json Parse(std::string_view text) {
  TreeBuilder builder;
  try {
    // Comments (// to the end of the line, /* ... */) are allowed: layouts
    // are written by hand, and a note beside a field is worth keeping.
    json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/true,
                    /*ignore_comments=*/true);
  } catch (const json::parse_error& e) {
    // e.byte counts the characters read, the offending one included.
    const size_t at = std::min<size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
    SyntaxFault fault;
    fault.line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
    const size_t lineStart = text.rfind('\n', at == 0 ? std::string::npos : at - 1);
    fault.column = at + 1 - (lineStart == std::string::npos || at == 0 ? 0 : lineStart + 1);
    fault.what = LibraryReason(e);
    throw fault;
  }
  return std::move(builder.root);
}

// Refuses keys that the document shape does not know, so that a misspelt
// key is reported instead of silently ignored.
void CheckKeys(const json& object, const std::string& path,
               std::initializer_list<const char*> allowed) {
  CheckKeys(object, path, std::vector<const char*>(allowed));
}

void CheckKeys(const json& object, const std::string& path,
               const std::vector<const char*>& allowed) {
  if (!object.is_object()) Fail(path, "expected an object");
  for (const auto& item : object.items()) {
    bool known = false;
    for (const char* key : allowed) known = known || item.key() == key;
    if (!known) Fail(Member(path, item.key()), "unknown key");
  }
}

const json& Require(const json& object, const char* key, const std::string& path) {
  const auto it = object.find(key);
  if (it == object.end()) Fail(path, std::string("missing \"") + key + "\"");
  return *it;
}

uint64_t ToUnsigned(const json& value, uint64_t max, const std::string& path) {
  if (!value.is_number_integer()) Fail(path, "expected a whole number");
  if (value.is_number_integer() && !value.is_number_unsigned() && value.get<int64_t>() < 0)
    Fail(path, "must not be negative");
  const uint64_t v = value.get<uint64_t>();
  if (v > max) Fail(path, "must be at most " + std::to_string(max));
  return v;
}

uint64_t GetUnsigned(const json& object, const char* key, uint64_t max, const std::string& path) {
  return ToUnsigned(Require(object, key, path), max, Member(path, key));
}

uint64_t GetUnsigned(const json& object, const char* key, uint64_t max, const std::string& path,
                     uint64_t fallback) {
  const auto it = object.find(key);
  return it == object.end() ? fallback : ToUnsigned(*it, max, Member(path, key));
}

bool GetBool(const json& object, const char* key, const std::string& path, bool fallback) {
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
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
  if (!doc.is_object() || !doc.contains(key)) {
    Fail("$", std::string("not a ") + kind + " document: missing \"" + key + "\"");
  }
  const json& value = doc[key];
  if (!value.is_number_integer() || value.get<int64_t>() != version) {
    Fail(Member("$", key), "this qx reads " + std::string(kind) + " format " +
                               std::to_string(version) + ", not " + LiteralOf(value));
  }
}

// A block or field name: the tool prints these and data documents refer to
// them, so they are not empty and hold no control characters.
std::string GetName(const json& object, const std::string& path) {
  std::string name = GetString(object, "name", path);
  if (name.empty()) Fail(Member(path, "name"), "a name may not be empty");
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      Fail(Member(path, "name"), "a name may not hold control characters");
  }
  return name;
}

std::string UnitText(uint32_t n, const char* one) {
  return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

}  // namespace codec_internal
}  // namespace qx
