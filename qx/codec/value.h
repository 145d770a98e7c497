// A field's value as the codec layer reads and writes it: a number, a
// character (its code) or a text (its bytes, which may be any codes 1-255).
// Values compare by kind and content, never by their printed form: the code
// 1 and the text "\x01" differ.
#ifndef QX_CODEC_VALUE_H_
#define QX_CODEC_VALUE_H_

#include <cstdint>
#include <string>
#include <utility>

namespace qx {

enum class FieldKind { Number, Char, Text };

class Value {
 public:
  // A number 0.
  Value() = default;

  static Value Number(uint32_t number) { return Value(FieldKind::Number, number, std::string()); }
  static Value Char(uint16_t code) { return Value(FieldKind::Char, code, std::string()); }
  static Value Text(std::string bytes) { return Value(FieldKind::Text, 0, std::move(bytes)); }

  FieldKind kind() const { return kind_; }
  // REQUIRES: kind() == Number.
  uint32_t number() const { return number_; }
  // REQUIRES: kind() == Char.
  uint16_t code() const { return static_cast<uint16_t>(number_); }
  // REQUIRES: kind() == Text.
  const std::string& text() const { return text_; }

  // The value as a data document writes it: 145, "H" (a printable ASCII
  // character) or 200 (any other code), "PMR1" (a text of printable ASCII)
  // or [200, 65] (any other text, as its codes).
  std::string ToString() const;

  friend bool operator==(const Value& a, const Value& b) {
    return a.kind_ == b.kind_ && a.number_ == b.number_ && a.text_ == b.text_;
  }
  friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

 private:
  Value(FieldKind kind, uint32_t number, std::string text)
      : kind_(kind), number_(number), text_(std::move(text)) {}

  FieldKind kind_ = FieldKind::Number;
  uint32_t number_ = 0;
  std::string text_;
};

}  // namespace qx

#endif  // QX_CODEC_VALUE_H_
