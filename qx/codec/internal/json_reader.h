// Internal to the library: not part of the public API (not in qx/qx.h).
//
// Reading the codec layer's JSON documents: a parser that refuses what the
// documents never need (deep nesting, a key given twice), JSON paths for
// messages ("$.blocks.Channels.entries[2]"), the checks every value of a
// document goes through, and the one place that turns a fault of a document
// into qx::Error with the document's name, the path and, for syntax errors,
// the line and column ("handheld-data.json:56:71: not valid JSON: ...").
#ifndef QX_CODEC_INTERNAL_JSON_READER_H_
#define QX_CODEC_INTERNAL_JSON_READER_H_

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "qx/codec/error.h"
#include "qx/image/mev_exception.h"

namespace qx {
namespace codec_internal {

using nlohmann::json;

// Nesting of arrays and objects deeper than this is refused.
constexpr int kMaxJsonDepth = 64;

// A fault of a document at a JSON path; WithErrors adds the document's name.
struct DocumentFault {
  std::string path;
  std::string what;
};

// A fault of the text itself, before any value of it is looked at: at a line
// and column when the parser knows the position, else at the path it had
// reached.
struct SyntaxFault {
  size_t line = 0;  // 0: no position
  size_t column = 0;
  std::string path;
  std::string what;
};

[[noreturn]] void Fail(const std::string& path, const std::string& what);

// "text" as JSON, for messages and for member names that need quoting.
std::string Quoted(const std::string& text);
// The JSON path of member key of the object at path: $.a.b, or $.a["b c"]
// for a key that is not a plain name.
std::string Member(const std::string& path, const std::string& key);
std::string Item(const std::string& path, size_t index);
// "1 item", "3 items".
std::string UnitText(uint32_t n, const char* one);

// What the JSON library reports, without its own prefix and position.
std::string LibraryReason(const json::exception& e);

// A number with a fraction or an exponent ("146.52", "1e3") is held in the
// tree as its literal text, so that decimals are read exactly: these make
// and read such values. Such a value is neither is_number() nor is_string().
json DecimalLiteral(const std::string& literal);
bool IsDecimalLiteral(const json& value);
// The value as JSON text (a decimal literal as written), for messages.
std::string LiteralOf(const json& value);
// The document as JSON text again, decimal literals as written: what Parse
// reads back to the same tree.
std::string ToJsonText(const json& value);

// Parses text; // and /* */ comments count as blanks. Throws SyntaxFault, or DocumentFault for a
// key given twice. Time and memory stay linear in the text.
json Parse(std::string_view text);

// Runs load over the parsed text, turning every fault into qx::Error
// (ErrorKind::Document) that names source.
template <typename Load>
void WithErrors(std::string_view text, std::string_view sourceName, Load load) {
  const std::string source(sourceName);
  const std::string prefix = source.empty() ? std::string() : source + ": ";
  ErrorPlace place;
  place.file = source;
  try {
    load(Parse(text));
  } catch (const SyntaxFault& f) {
    if (f.line != 0) {
      throw Error(ErrorKind::Document,
                  (source.empty() ? std::string() : source + ":") + std::to_string(f.line) + ":" +
                      std::to_string(f.column) + ": not valid JSON: " + f.what,
                  place);
    }
    place.jsonPath = f.path;
    throw Error(ErrorKind::Document, prefix + "not valid JSON at " + f.path + ": " + f.what, place);
  } catch (const DocumentFault& f) {
    place.jsonPath = f.path;
    throw Error(ErrorKind::Document, prefix + f.path + ": " + f.what, place);
  } catch (CqxMevException* e) {
    const std::string message = e->GetMessage();
    e->Delete();
    throw Error(ErrorKind::Document, prefix + message, place);
  } catch (const json::exception& e) {
    // The readers check each value's type before they take it; should one
    // slip through, it is still a fault of the document.
    throw Error(ErrorKind::Document, prefix + LibraryReason(e), place);
  }
}

// Refuses keys that the document shape does not know, so that a misspelt key
// is reported instead of silently ignored.
void CheckKeys(const json& object, const std::string& path,
               std::initializer_list<const char*> allowed);
void CheckKeys(const json& object, const std::string& path,
               const std::vector<const char*>& allowed);
const json& Require(const json& object, const char* key, const std::string& path);
uint64_t ToUnsigned(const json& value, uint64_t max, const std::string& path);
uint64_t GetUnsigned(const json& object, const char* key, uint64_t max, const std::string& path);
uint64_t GetUnsigned(const json& object, const char* key, uint64_t max, const std::string& path,
                     uint64_t fallback);
bool GetBool(const json& object, const char* key, const std::string& path, bool fallback);
std::string GetString(const json& object, const char* key, const std::string& path);
// A document's format version key: present, and a version this layer reads.
void CheckFormat(const json& doc, const char* key, int version, const char* kind);
// A block or field name: not empty, no control characters.
std::string GetName(const json& object, const std::string& path);

}  // namespace codec_internal
}  // namespace qx

#endif  // QX_CODEC_INTERNAL_JSON_READER_H_
