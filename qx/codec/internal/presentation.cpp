/*
 * Converts number fields between their stored bits and the value shown for them, following a
 * presentation read from the layout document: labels, bool, two's complement, BCD, a decimal scale
 * and offset, and a unit. ReadPresentation checks these keys and keeps the scale and offset as
 * canonical decimal text. StepsOf parses that text back into whole-number steps over one shared
 * exponent. Shown maps raw bits to a value, and StoredValue maps a value back or says why it does
 * not fit. The arithmetic is exact, on Decimal mantissa and exponent pairs. JsonValue turns a
 * document's JSON value into a Value of the field's kind.
 */
#include "qx/codec/internal/presentation.h"

#include <limits>
#include <set>
#include <utility>

#include "qx/codec/internal/codeplug_data.h"

namespace qx {
namespace codec_internal {
namespace {

// ParseDecimal refuses more than kMaxDigits significant digits and, for a nonzero number, an
// exponent beyond ±kMaxExponent. StoredValue also uses 10^kMaxDigits as the size at which it stops
// scaling a value up.
constexpr int kMaxDigits = 36;
constexpr int kMaxExponent = 1000;
// Scale and offset, written over one exponent, stay below 10^18, so that
// number * scale + offset fits Wide for every number a field holds.
constexpr int kMaxStepDigits = 18;

// Computes 10^n by repeated multiplication; any n of 0 or less gives 1.
Wide Pow10(int n) {
  Wide p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

Wide Abs(Wide v) { return v < 0 ? -v : v; }

// Each remainder is made positive on its own instead of negating v first, so the most negative
// Wide is written out as well. Digits are gathered lowest first and then reversed.
std::string WideText(Wide v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  std::string digits;
  while (v != 0) {
    int digit = static_cast<int>(v % 10);
    digits.push_back(static_cast<char>('0' + (digit < 0 ? -digit : digit)));
    v /= 10;
  }
  if (negative) digits.push_back('-');
  return std::string(digits.rbegin(), digits.rend());
}

// Zero counts as one digit.
int DigitCount(Wide v) {
  int n = 1;
  for (v = Abs(v); v >= 10; v /= 10) ++n;
  return n;
}

// Moves trailing zeros of the mantissa into the exponent, so each number has one form: {1500, -2}
// becomes {15, 0}, and zero is always {0, 0}.
Decimal Normalized(Decimal d) {
  if (d.mantissa == 0) return Decimal{0, 0};
  while (d.mantissa % 10 == 0) {
    d.mantissa /= 10;
    ++d.exponent;
  }
  return d;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The whole-number range a field's bits stand for, before scale and
// offset, and the decimal step and offset (over one exponent) that turn it
// into what is shown.
struct Steps {
  Wide low = 0;
  Wide high = 0;
  bool scaled = false;
  Wide scale = 1;
  Wide offset = 0;
  int exponent = 0;

  // Example: scale "0.5" and offset "10" give scale 5, offset 100 and exponent -1, so base 3 is
  // shown as (3 * 5 + 100) * 10^-1 = "11.5".
  std::string Text(Wide base) const {
    return DecimalText(Decimal{base * scale + offset, exponent});
  }
};

Decimal ParseCanonical(const std::string& text) {
  Decimal d;
  ParseDecimal(text, d);  // the layout reader wrote it: always a number
  return Normalized(d);
}

Steps StepsOf(const FieldInfo& field) {
  const Presentation& p = field.presentation;
  Steps s;
  // Signed fields span two's complement (8 bits give -128 to 127). BCD fields span bits/4 decimal
  // digits (8 bits give 0 to 99). Other fields span 0 to maxValue.
  if (p.isSigned) {
    s.low = -(Wide{1} << (field.bits - 1));
    s.high = (Wide{1} << (field.bits - 1)) - 1;
  } else if (p.bcd) {
    s.high = Pow10(static_cast<int>(field.bits / 4)) - 1;
  } else {
    s.high = field.maxValue;
  }
  if (p.scale.empty() && p.offset.empty()) return s;
  s.scaled = true;
  const Decimal scale = p.scale.empty() ? Decimal{1, 0} : ParseCanonical(p.scale);
  const Decimal offset = p.offset.empty() ? Decimal{0, scale.exponent} : ParseCanonical(p.offset);
  // A zero offset takes the scale's exponent so that it does not pull the common exponent down.
  // For example, scale "100" ({1, 2}) with offset "0" keeps exponent 2 and scale 1, rather than
  // exponent 0 and scale 100.
  const int offsetExponent = offset.mantissa == 0 ? scale.exponent : offset.exponent;
  s.exponent = std::min(scale.exponent, offsetExponent);
  s.scale = scale.mantissa * Pow10(scale.exponent - s.exponent);
  s.offset = offset.mantissa * Pow10(offsetExponent - s.exponent);
  return s;
}

// The number a field's bits stand for: two's complement, BCD digits or the
// bits as they are. False for BCD with a nibble above 9.
bool BaseOf(uint32_t raw, const FieldInfo& field, Wide& base) {
  const Presentation& p = field.presentation;
  if (p.isSigned) {
    // The shift is done in 64 bits so that a 32-bit field works. With 8 bits, raw 200 is at or
    // above half (128) and gives 200 - 256 = -56.
    const uint64_t half = uint64_t{1} << (field.bits - 1);
    base = raw >= half ? Wide(raw) - Wide(uint64_t{1} << field.bits) : Wide(raw);
    return true;
  }
  if (p.bcd) {
    base = 0;
    // Nibbles are read most significant first: raw 0x42 over 8 bits gives 4, then 42.
    for (int shift = static_cast<int>(field.bits) - 4; shift >= 0; shift -= 4) {
      const uint32_t digit = (raw >> shift) & 0xF;
      if (digit > 9) return false;
      base = base * 10 + digit;
    }
    return true;
  }
  base = raw;
  return true;
}

// REQUIRES: base lies in StepsOf(field)'s range.
uint32_t RawOf(Wide base, const FieldInfo& field) {
  const Presentation& p = field.presentation;
  if (p.isSigned) {
    // This is the inverse of BaseOf. A negative base wraps back into the field's bits (-56 over 8
    // bits gives 200), and BCD digits are written lowest first (42 gives 0x42).
    if (base < 0) base += Wide(uint64_t{1} << field.bits);
    return static_cast<uint32_t>(base);
  }
  if (p.bcd) {
    uint32_t raw = 0;
    for (uint32_t shift = 0; shift < field.bits; shift += 4) {
      raw |= static_cast<uint32_t>(base % 10) << shift;
      base /= 10;
    }
    return raw;
  }
  return static_cast<uint32_t>(base);
}

// What a field of this presentation expects, for messages.
const char* Expected(const Presentation& p) {
  if (!p.labels.empty()) return "expected a label or a whole number";
  if (p.boolean) return "expected true or false";
  if (!p.scale.empty() || !p.offset.empty()) return "expected a number";
  return "expected a whole number";
}

// The number of a numeric value; false for a malformed decimal text.
bool DecimalOf(const Value& value, Decimal& out) {
  // Plain and raw values carry a uint32 number and integers an int64. A decimal text is parsed and
  // then normalized. Bool and label values have no number.
  switch (value.form()) {
    case ValueForm::Plain:
    case ValueForm::Raw:
      out = Decimal{value.number(), 0};
      return true;
    case ValueForm::Integer:
      out = Decimal{value.integer(), 0};
      return true;
    case ValueForm::Decimal:
      if (!ParseDecimal(value.decimal(), out)) return false;
      out = Normalized(out);
      return true;
    case ValueForm::Bool:
    case ValueForm::Label:
      break;
  }
  return false;
}

// A whole number in 0..max from a numeric value, for enum and bool fields.
std::string WholeNumber(const Value& value, uint32_t max, const char* expected, uint32_t& out) {
  Decimal d;
  // After normalizing, a negative exponent means a fraction such as "2.5", while "2.0" and "1e3"
  // pass as 2 and 1000. The digit count is checked before the product is formed: more than 10
  // digits is at least 10^10, which is above any uint32 maximum.
  if (!DecimalOf(value, d) || d.exponent < 0) return expected;
  if (d.mantissa < 0) return "must not be negative";
  if (DigitCount(d.mantissa) + d.exponent > 10 || d.mantissa * Pow10(d.exponent) > max) {
    return "too large: the field holds at most " + std::to_string(max);
  }
  out = static_cast<uint32_t>(d.mantissa * Pow10(d.exponent));
  return std::string();
}

std::string LabelList(const Presentation& p) {
  std::string list;
  // Labels come in ascending order of their values, as the map holds them.
  for (const auto& item : p.labels) list += (list.empty() ? "" : ", ") + Quoted(item.second);
  return list;
}

Decimal NumberKey(const json& field, const char* key, const std::string& path) {
  // Both callers check field.contains(key) first. is_number_integer also holds for unsigned
  // values, so any whole JSON number or decimal literal is read from its literal text.
  const json& value = field[key];
  const std::string at = Member(path, key);
  std::string literal;
  if (value.is_number_integer() || IsDecimalLiteral(value)) {
    literal = LiteralOf(value);
  } else {
    Fail(at, "expected a number");
  }
  Decimal d;
  if (!ParseDecimal(literal, d)) Fail(at, "has more digits than a field's value can use");
  return Normalized(d);
}

bool HasControl(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

std::map<uint32_t, std::string> ReadLabels(const json& value, uint32_t maxValue, uint32_t bits,
                                           const std::string& path) {
  if (!value.is_object() || value.empty()) {
    Fail(path, "expected an object of labels by value: {\"0\": \"Low\", ...}");
  }
  std::map<uint32_t, std::string> labels;
  std::set<std::string> seen;
  for (const auto& item : value.items()) {
    const std::string& key = item.key();
    const std::string at = Member(path, key);
    // A key must be a decimal of at most 10 digits with no leading zero ("0" but not "07"). This
    // keeps stoull within range before the uint32 bound is checked.
    bool decimal = !key.empty() && key.size() <= 10 && (key == "0" || key[0] != '0');
    for (const char c : key) decimal = decimal && IsDigit(c);
    if (!decimal || std::stoull(key) > std::numeric_limits<uint32_t>::max()) {
      Fail(at, "a value is a whole number in decimal without leading zeros (\"0\", \"12\")");
    }
    const auto number = static_cast<uint32_t>(std::stoull(key));
    if (number > maxValue) Fail(at, "does not fit the field's " + UnitText(bits, "bit"));
    if (!item.value().is_string()) Fail(at, "expected a label text");
    const std::string label = item.value().get<std::string>();
    Decimal ignored;
    // A label must be nonempty and free of control characters. It must not read as a number or as
    // true or false, and must not start with {, [ or ".
    if (label.empty()) Fail(at, "a label may not be empty");
    if (HasControl(label)) Fail(at, "a label may not hold control characters");
    if (ParseDecimal(label, ignored) || label == "true" || label == "false") {
      Fail(at, "a label may not read as a number or as true or false");
    }
    if (label[0] == '{' || label[0] == '[' || label[0] == '"') {
      Fail(at, "a label may not start with {, [ or \"");
    }
    // Labels must be unique because StoredValue maps a label back to the first value that has it.
    if (!seen.insert(label).second) Fail(at, "the label " + Quoted(label) + " is given twice");
    labels.emplace(number, label);
  }
  return labels;
}

}  // namespace

// Accepts an optional minus, then digits, then an optional point that must be followed by at least
// one digit, then an optional exponent with a sign and at least one digit. So "-0.05" gives {-5,
// -2} and ".5" is taken, while "5." and "+5" are refused. Any text after the number makes parsing
// fail.
bool ParseDecimal(std::string_view text, Decimal& out) {
  size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  Wide mantissa = 0;
  int digits = 0;  // significant digits taken
  int exponent = 0;
  bool any = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    any = true;
    // Zeros before the first nonzero digit do not count toward kMaxDigits, but in the fraction
    // they still lower the exponent.
    if (mantissa == 0 && text[i] == '0') continue;
    if (++digits > kMaxDigits) return false;
    mantissa = mantissa * 10 + (text[i] - '0');
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    bool fraction = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      fraction = true;
      --exponent;
      if (mantissa == 0 && text[i] == '0') continue;
      if (++digits > kMaxDigits) return false;
      mantissa = mantissa * 10 + (text[i] - '0');
    }
    if (!fraction) return false;
    any = true;
  }
  if (!any) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool down = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    if (i == text.size()) return false;
    long power = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      power = power * 10 + (text[i] - '0');
      // Stops reading the exponent before power can overflow; the tighter ±kMaxExponent check
      // comes at the end.
      if (power > 100000) return false;
    }
    exponent += static_cast<int>(down ? -power : power);
  }
  if (i != text.size()) return false;
  if (mantissa != 0 && (exponent > kMaxExponent || exponent < -kMaxExponent)) return false;
  // Zero keeps exponent 0 whatever was written, so "0e5000" is accepted and "-0" is plain zero.
  out = Decimal{negative ? -mantissa : mantissa, mantissa == 0 ? 0 : exponent};
  return true;
}

// Writes no exponent. {15, 2} gives "1500", and {-5, -2} is padded to "005" before the point goes
// in, giving "-0.05".
std::string DecimalText(Decimal d) {
  d = Normalized(d);
  if (d.exponent >= 0) {
    return d.mantissa == 0 ? "0" : WideText(d.mantissa) + std::string(d.exponent, '0');
  }
  std::string digits = WideText(Abs(d.mantissa));
  const auto point = static_cast<size_t>(-d.exponent);
  if (digits.size() <= point) digits.insert(0, point + 1 - digits.size(), '0');
  digits.insert(digits.size() - point, ".");
  return (d.mantissa < 0 ? "-" : "") + digits;
}

Presentation ReadPresentation(const json& field, FieldKind kind, uint32_t bits,
                              const std::string& path) {
  // Every one of these keys is refused on a field that is not a number field.
  static const char* const kKeys[] = {"enum", "bool", "signed", "bcd", "scale", "offset", "unit"};
  Presentation p;
  for (const char* key : kKeys) {
    if (kind != FieldKind::Number && field.contains(key)) {
      Fail(Member(path, key), "is for \"number\" fields");
    }
  }
  if (kind != FieldKind::Number) return p;
  // Fields of 32 bits or more take all ones, since shifting a uint32_t by 32 is not defined.
  const uint32_t maxValue = bits >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << bits) - 1;
  if (field.contains("enum"))
    p.labels = ReadLabels(field["enum"], maxValue, bits, Member(path, "enum"));
  p.boolean = GetBool(field, "bool", path, false);
  p.isSigned = GetBool(field, "signed", path, false);
  p.bcd = GetBool(field, "bcd", path, false);
  Decimal scale{1, 0};
  if (field.contains("scale")) {
    scale = NumberKey(field, "scale", path);
    if (scale.mantissa <= 0) Fail(Member(path, "scale"), "must be greater than 0");
    // Scale and offset are kept as DecimalText's canonical text, which StepsOf later parses back
    // with ParseCanonical.
    p.scale = DecimalText(scale);
  }
  Decimal offset{0, scale.exponent};
  if (field.contains("offset")) {
    offset = NumberKey(field, "offset", path);
    // As in StepsOf, a zero offset takes the scale's exponent, so it does not lower the exponent
    // that the digit check below works over.
    if (offset.mantissa == 0) offset.exponent = scale.exponent;
    p.offset = DecimalText(offset);
  }
  if (field.contains("unit")) {
    p.unit = GetString(field, "unit", path);
    if (p.unit.empty() || HasControl(p.unit)) {
      Fail(Member(path, "unit"), "a unit is a text without control characters, not empty");
    }
  }

  // Which keys are given (a flag given as false is as good as absent).
  const auto given = [&](const char* key) {
    const std::string k = key;
    if (k == "bool") return p.boolean;
    if (k == "signed") return p.isSigned;
    if (k == "bcd") return p.bcd;
    return field.contains(key);
  };
  // "enum" and "bool" each exclude every other key. An enum with a unit fails at "unit", and an
  // enum with a bool fails at "bool".
  for (const char* alone : {"enum", "bool"}) {
    if (!given(alone)) continue;
    for (const char* other : kKeys) {
      if (std::string(other) != alone && given(other)) {
        Fail(Member(path, other), std::string("cannot be combined with \"") + alone + "\"");
      }
    }
  }
  if (p.boolean && bits != 1) {
    Fail(Member(path, "bool"), "is for one-bit fields; this one has " + UnitText(bits, "bit"));
  }
  if (p.isSigned && p.bcd) Fail(Member(path, "bcd"), "cannot be combined with \"signed\"");
  if (p.bcd && bits % 4 != 0) {
    Fail(Member(path, "bcd"),
         "a BCD field's bits are whole digits of 4 bits; this one has " + UnitText(bits, "bit"));
  }
  if (field.contains("scale") || field.contains("offset")) {
    // Example: scale 0.001 ({1, -3}) with offset 1000 ({1, 3}) is written over exponent -3, so the
    // offset needs 1 + 6 = 7 digits.
    const int exponent = std::min(scale.exponent, offset.exponent);
    for (const auto& item : {std::make_pair("scale", scale), std::make_pair("offset", offset)}) {
      const Decimal& d = item.second;
      if (d.mantissa != 0 && DigitCount(d.mantissa) + (d.exponent - exponent) > kMaxStepDigits) {
        Fail(Member(path, item.first), "scale and offset together need more than " +
                                           std::to_string(kMaxStepDigits) + " digits");
      }
    }
  }
  return p;
}

// Each key is written with a leading ", " so the text can follow other members of an object.
// Labels go in ascending value order, and scale and offset are unquoted numbers in their canonical
// text.
std::string PresentationKeys(const Presentation& p) {
  std::string text;
  if (!p.labels.empty()) {
    std::string labels;
    for (const auto& item : p.labels) {
      labels += (labels.empty() ? "" : ", ") + Quoted(std::to_string(item.first)) + ": " +
                Quoted(item.second);
    }
    text += ", \"enum\": {" + labels + "}";
  }
  if (p.boolean) text += ", \"bool\": true";
  if (p.isSigned) text += ", \"signed\": true";
  if (p.bcd) text += ", \"bcd\": true";
  if (!p.scale.empty()) text += ", \"scale\": " + p.scale;
  if (!p.offset.empty()) text += ", \"offset\": " + p.offset;
  if (!p.unit.empty()) text += ", \"unit\": " + Quoted(p.unit);
  return text;
}

Value Shown(const Value& stored, const FieldInfo& field) {
  const Presentation& p = field.presentation;
  // Values of other field kinds, and values that are not numbers, are passed through unchanged.
  if (field.kind != FieldKind::Number || stored.kind() != FieldKind::Number) return stored;
  const uint32_t raw = stored.number();
  if (!p.labels.empty()) {
    const auto found = p.labels.find(raw);
    // A raw value with no label is shown as its plain number.
    return found == p.labels.end() ? Value::Number(raw) : Value::Label(found->second);
  }
  if (p.boolean) return Value::Bool(raw != 0);
  if (!p.isSigned && !p.bcd && p.scale.empty() && p.offset.empty()) return Value::Number(raw);
  Wide base = 0;
  // A BCD nibble above 9 is not a digit, so such bits are shown as a Raw value. StoredValue stores
  // a Raw value back unchanged.
  if (!BaseOf(raw, field, base)) return Value::Raw(raw);
  const Steps steps = StepsOf(field);
  if (steps.scaled) return Value::Decimal(steps.Text(base));
  // A BCD field without scale or offset shows its digits as a number: raw 0x42 is shown as 42.
  if (p.isSigned) return Value::Integer(static_cast<int64_t>(base));
  return Value::Number(static_cast<uint32_t>(base));
}

std::string StoredValue(const Value& shown, const FieldInfo& field, Value& stored) {
  // stored always receives a value. The returned text is empty where this function accepts the
  // value itself; otherwise it is its own reason or what WhyValueDoesNotFit says of stored.
  stored = shown;
  if (field.kind != FieldKind::Number || shown.kind() != FieldKind::Number) {
    return WhyValueDoesNotFit(stored, field);
  }
  const Presentation& p = field.presentation;
  // A raw value skips the presentation, and its number is stored as written.
  if (shown.form() == ValueForm::Raw) {
    stored = Value::Number(shown.number());
    return WhyValueDoesNotFit(stored, field);
  }
  uint32_t number = 0;
  if (!p.labels.empty()) {
    if (shown.form() == ValueForm::Label) {
      // The label lookup compares texts across all labels. A number given for an enum field need
      // not have a label and is stored if it is at most maxValue.
      for (const auto& item : p.labels) {
        if (item.second == shown.label()) {
          stored = Value::Number(item.first);
          return std::string();
        }
      }
      return "unknown label " + Quoted(shown.label()) + "; the labels are " + LabelList(p);
    }
    const std::string why = WholeNumber(shown, field.maxValue, Expected(p), number);
    if (!why.empty()) return why;
    stored = Value::Number(number);
    return std::string();
  }
  if (p.boolean) {
    if (shown.form() == ValueForm::Bool) {
      stored = Value::Number(shown.boolean() ? 1 : 0);
      return std::string();
    }
    // Every failure here gets the same message, which names both forms a bool field takes.
    if (!WholeNumber(shown, 1, Expected(p), number).empty())
      return "expected true or false (or 0 or 1)";
    stored = Value::Number(number);
    return std::string();
  }

  Decimal d;
  // A decimal text that does not parse gets its own message. Bool and label forms have no number
  // and get the expected kind instead.
  if (shown.form() == ValueForm::Decimal && !DecimalOf(shown, d)) {
    return Quoted(shown.decimal()) + " is not a number";
  }
  if (!DecimalOf(shown, d)) return Expected(p);
  const Steps steps = StepsOf(field);
  const std::string unit = p.unit.empty() ? std::string() : " " + p.unit;
  const std::string range = steps.scaled || p.isSigned || p.bcd
                                ? "out of range: the field holds " + steps.Text(steps.low) +
                                      " to " + steps.Text(steps.high) + unit
                                : std::string();
  Wide m = d.mantissa;
  // Zero takes the steps' exponent, so it always lines up. A value with digits finer than the step
  // is refused here, such as "2.5" for an unscaled field, whose step exponent is 0.
  int exponent = m == 0 ? steps.exponent : d.exponent;
  if (exponent < steps.exponent) {
    if (!steps.scaled) return "expected a whole number";
    return shown.ToString() + " is not a whole number of steps of " +
           (p.scale.empty() ? "1" : p.scale) + (p.offset.empty() ? "" : " from " + p.offset);
  }
  bool huge = false;
  const Wide limit = Pow10(kMaxDigits);
  // Brings m to the steps' exponent by multiplying by 10. It stops once m passes 10^kMaxDigits so
  // that Wide cannot overflow, and such a value is then reported as out of range.
  for (; exponent > steps.exponent && !huge; --exponent) {
    huge = Abs(m) > limit;
    m *= 10;
  }
  const Wide diff = m - steps.offset;
  // Example with scale 0.5 and offset 10 (scale 5, offset 100, exponent -1): "11.5" gives diff 115
  // - 100 = 15 and base 3, while "11.2" gives 12, which is not a multiple of 5.
  if (!huge && diff % steps.scale != 0) {
    return shown.ToString() + " is not a whole number of steps of " + p.scale +
           (p.offset.empty() ? "" : " from " + p.offset);
  }
  const Wide base = diff / steps.scale;
  // Fields with scale, offset, signed or BCD report their full range in shown units. Plain fields
  // report a negative value or the maximum instead.
  if (huge || base < steps.low || base > steps.high) {
    if (!range.empty()) return range;
    if (base < 0 && !huge) return "must not be negative";
    return "too large: the field holds at most " + std::to_string(field.maxValue);
  }
  // The last check is left to WhyValueDoesNotFit on the raw number.
  stored = Value::Number(RawOf(base, field));
  return WhyValueDoesNotFit(stored, field);
}

// A text value's characters: a JSON text of ASCII characters, or a list of
// character codes for any others.
static std::string TextValue(const json& value, const std::string& path) {
  std::string text;
  if (value.is_string()) {
    text = value.get<std::string>();
    // A JSON text may hold only bytes below 0x80. Other codes come as a list of numbers from 0 to
    // 255, each checked at its own item path, and an empty list gives an empty text.
    for (const char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        Fail(path,
             "a text holds ASCII characters only; give other character codes as a list of "
             "numbers");
      }
    }
  } else if (value.is_array()) {
    for (size_t i = 0; i < value.size(); ++i) {
      text.push_back(static_cast<char>(ToUnsigned(value[i], 255, Item(path, i))));
    }
  } else {
    Fail(path, "expected a text or a list of character codes");
  }
  return text;
}

Value JsonValue(const json& value, const FieldInfo& field, const std::string& path) {
  switch (field.kind) {
    case FieldKind::Number: {
      // is_number_unsigned is tested before is_number_integer, which also holds for unsigned
      // values. A number beyond uint32 becomes decimal text, so StoredValue checks it against the
      // field instead of it being cut to 32 bits.
      if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        if (number <= std::numeric_limits<uint32_t>::max()) {
          return Value::Number(static_cast<uint32_t>(number));
        }
        return Value::Decimal(std::to_string(number));
      }
      if (value.is_number_integer()) return Value::Integer(value.get<int64_t>());
      if (IsDecimalLiteral(value)) return Value::Decimal(LiteralOf(value));
      if (value.is_boolean()) return Value::Bool(value.get<bool>());
      if (value.is_string()) return Value::Label(value.get<std::string>());
      // An object is taken only as {"raw": n} with no other key, where n is at most the uint32
      // maximum.
      if (value.is_object() && value.contains("raw")) {
        CheckKeys(value, path, {"raw"});
        return Value::Raw(static_cast<uint32_t>(
            ToUnsigned(value["raw"], std::numeric_limits<uint32_t>::max(), Member(path, "raw"))));
      }
      // Fail does not return, so this case never falls through to the text handling below.
      Fail(path, Expected(field.presentation));
    }
    case FieldKind::Char: {
      if (value.is_string()) {
        const std::string text = value.get<std::string>();
        // A character is given either as one ASCII character or as its code, up to 65535.
        if (text.size() != 1 || static_cast<unsigned char>(text[0]) >= 0x80) {
          Fail(path, "expected one character (or its code as a number)");
        }
        return Value::Char(static_cast<unsigned char>(text[0]));
      }
      return Value::Char(
          static_cast<uint16_t>(ToUnsigned(value, std::numeric_limits<uint16_t>::max(), path)));
    }
    case FieldKind::Text:
      break;
  }
  return Value::Text(TextValue(value, path));
}

}  // namespace codec_internal
}  // namespace qx
