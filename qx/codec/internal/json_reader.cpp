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

// Parses text, refusing what the JSON library would accept but the tool
// must not: nesting deeper than kMaxJsonDepth, which the document shapes
// never need and which would otherwise take memory in proportion to a run
// of brackets, and a key given twice in one object, of which the library
// would silently keep the last. Time and memory stay linear in the text.
json Parse(std::string_view text) {
  // Where the parser is: one frame per open object or array, with the
  // current key of an object and the index of an array's next item.
  struct Frame {
    bool array;
    size_t index;
    std::string key;
    std::unordered_set<std::string> keys;
  };
  std::vector<Frame> frames;
  size_t open = 0;  // frames in use; closed ones are kept for reuse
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
    if (open > 0 && frames[open - 1].array) ++frames[open - 1].index;
  };
  const json::parser_callback_t callback = [&](int depth, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start: {
        if (depth >= kMaxJsonDepth) {
          throw SyntaxFault{0, 0, path(open),
                            "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"};
        }
        if (open == frames.size()) frames.emplace_back();
        Frame& frame = frames[open++];
        frame.array = event == json::parse_event_t::array_start;
        frame.index = 0;
        frame.key.clear();
        frame.keys.clear();
        break;
      }
      case json::parse_event_t::key: {
        Frame& frame = frames[open - 1];
        frame.key = parsed.get_ref<const std::string&>();
        if (!frame.keys.insert(frame.key).second) {
          const std::string key = frame.key;
          frame.key.clear();
          throw DocumentFault{path(open),
                              "the key " + Quoted(key) + " is given twice in one object"};
        }
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        --open;
        itemDone();
        break;
      case json::parse_event_t::value:
        itemDone();
        break;
    }
    return true;
  };
  try {
    // Comments (// to the end of the line, /* ... */) are allowed: layouts
    // are written by hand, and a note beside a field is worth keeping.
    return json::parse(text, callback, /*allow_exceptions=*/true, /*ignore_comments=*/true);
  } catch (const json::parse_error& e) {
    // e.byte counts the characters read, the offending one included.
    const size_t at = std::min<size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
    SyntaxFault fault;
    fault.line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
    const size_t lineStart = text.rfind('\n', at == 0 ? std::string::npos : at - 1);
    fault.column = at + 1 - (lineStart == std::string::npos || at == 0 ? 0 : lineStart + 1);
    fault.what = LibraryReason(e);
    throw fault;
  } catch (const json::exception& e) {
    // Numbers too large for any number type.
    throw SyntaxFault{0, 0, path(open), LibraryReason(e)};
  }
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
