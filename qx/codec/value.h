// A field's value as the codec layer reads and writes it: a number, a
// character (its code) or a text (its bytes, which may be any codes 1-255).
// A number field whose layout gives it a presentation (docs/layout-format.md)
// is read in its presented form: a truth value, a label, a signed whole
// number, an exact decimal, or, when the bits cannot be presented (a BCD
// nibble above 9), the raw number marked as such.
// Values compare by kind, form and content, never by their printed form: the
// code 1 and the text "\x01" differ, and so do the number 1 and true.
#ifndef QX_CODEC_VALUE_H_
#define QX_CODEC_VALUE_H_

#include <cstdint>
#include <string>
#include <utility>

namespace qx {

enum class FieldKind { Number, Char, Text };

// How a number field's value is given. Characters and texts are always Plain.
enum class ValueForm {
  Plain,    // an unsigned whole number (the field's bits, or a presented number)
  Integer,  // a whole number that may be negative (signed fields)
  Bool,     // true or false (bool fields)
  Label,    // one of an enum field's labels
  Decimal,  // an exact decimal number, as text ("146.52"): scaled fields
  Raw,      // the field's bits as an unsigned number, whatever the presentation
};

class Value {
 public:
  // A number 0.
  Value() = default;

  static Value Number(uint32_t number) {
    return Value(FieldKind::Number, ValueForm::Plain, number, std::string());
  }
  static Value Char(uint16_t code) {
    return Value(FieldKind::Char, ValueForm::Plain, code, std::string());
  }
  static Value Text(std::string bytes) {
    return Value(FieldKind::Text, ValueForm::Plain, 0, std::move(bytes));
  }
  static Value Integer(int64_t number) {
    return Value(FieldKind::Number, ValueForm::Integer, number, std::string());
  }
  static Value Bool(bool truth) {
    return Value(FieldKind::Number, ValueForm::Bool, truth ? 1 : 0, std::string());
  }
  static Value Label(std::string label) {
    return Value(FieldKind::Number, ValueForm::Label, 0, std::move(label));
  }
  // decimal: a number in JSON's syntax ("146.52", "-0.5", "1e3"); it is
  // checked where it is used, and written as given.
  static Value Decimal(std::string decimal) {
    return Value(FieldKind::Number, ValueForm::Decimal, 0, std::move(decimal));
  }
  static Value Raw(uint32_t bits) {
    return Value(FieldKind::Number, ValueForm::Raw, bits, std::string());
  }

  FieldKind kind() const { return kind_; }
  ValueForm form() const { return form_; }
  // REQUIRES: kind() == Number and form() Plain or Raw.
  uint32_t number() const { return static_cast<uint32_t>(number_); }
  // REQUIRES: kind() == Char.
  uint16_t code() const { return static_cast<uint16_t>(number_); }
  // REQUIRES: kind() == Text.
  const std::string& text() const { return text_; }
  // REQUIRES: form() == Integer (any whole number form gives its number).
  int64_t integer() const { return number_; }
  // REQUIRES: form() == Bool.
  bool boolean() const { return number_ != 0; }
  // REQUIRES: form() == Label.
  const std::string& label() const { return text_; }
  // REQUIRES: form() == Decimal.
  const std::string& decimal() const { return text_; }

  // The value as a data document writes it: 145, "H" (a printable ASCII
  // character) or 200 (any other code), "PMR1" (a text of printable ASCII)
  // or [200, 65] (any other text, as its codes); -5, true, "High", 146.52,
  // or {"raw": 10} for the presented forms.
  std::string ToString() const;

  friend bool operator==(const Value& a, const Value& b) {
    return a.kind_ == b.kind_ && a.form_ == b.form_ && a.number_ == b.number_ && a.text_ == b.text_;
  }
  friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

 private:
  Value(FieldKind kind, ValueForm form, int64_t number, std::string text)
      : kind_(kind), form_(form), number_(number), text_(std::move(text)) {}

  FieldKind kind_ = FieldKind::Number;
  ValueForm form_ = ValueForm::Plain;
  int64_t number_ = 0;
  std::string text_;
};

}  // namespace qx

#endif  // QX_CODEC_VALUE_H_
