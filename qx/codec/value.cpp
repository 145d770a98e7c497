/*
 * Renders a Value as the text a data document writes: a number by its form, a printable character
 * or text quoted, any other character as its code and any other text as an array of its byte
 * codes.
 */
#include "qx/codec/value.h"

namespace qx {
namespace {

// Only 0x20 (space) through 0x7E count; control codes and 0x7F do not.
bool Printable(unsigned code) { return code >= 0x20 && code < 0x7F; }

// text in double quotes, with the two characters JSON escapes in printable
// ASCII escaped.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // Only the quote and the backslash get a backslash before them, so a"b becomes "a\"b".
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

}  // namespace

std::string Value::ToString() const {
  switch (kind_) {
    case FieldKind::Number:
      switch (form_) {
        case ValueForm::Plain:
        case ValueForm::Integer:
          return std::to_string(number_);
        case ValueForm::Bool:
          return number_ != 0 ? "true" : "false";
        case ValueForm::Label:
          return Quoted(text_);
        case ValueForm::Decimal:
          return text_;
        case ValueForm::Raw:
          return "{\"raw\": " + std::to_string(number_) + "}";
      }
      // Reached only when form_ matches none of the cases above; the stored number is printed.
      return std::to_string(number_);
    case FieldKind::Char:
      if (Printable(number_)) return Quoted(std::string(1, static_cast<char>(number_)));
      return std::to_string(number_);
    case FieldKind::Text:
      break;
  }
  bool plain = true;
  // Each byte is cast to unsigned char, so a byte above 127 counts as not printable. An empty text
  // stays plain and prints as "".
  for (const char c : text_) plain = plain && Printable(static_cast<unsigned char>(c));
  if (plain) return Quoted(text_);
  std::string codes = "[";
  for (size_t i = 0; i < text_.size(); ++i) {
    // Each byte becomes its unsigned code, comma separated: bytes 200 and 65 give [200, 65].
    codes += (i == 0 ? "" : ", ") + std::to_string(static_cast<unsigned char>(text_[i]));
  }
  return codes + "]";
}

}  // namespace qx
