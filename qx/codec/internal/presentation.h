// Internal to the library: not part of the public API (not in qx/qx.h).
//
// How a number field's bits are shown to people (qx::Presentation): labels,
// truth values, two's complement, BCD digits, and an exact decimal scale and
// offset. The one place that turns a field's stored value into what the data
// document, CSV, diff and Codeplug::get show, and a shown value back into the
// stored one, refusing what does not map to whole bits rather than rounding.
//
// Decimals are exact: a whole mantissa and a power-of-ten exponent, read from
// the literal text of the document, never through a double.
#ifndef QX_CODEC_INTERNAL_PRESENTATION_H_
#define QX_CODEC_INTERNAL_PRESENTATION_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "qx/codec/internal/json_reader.h"
#include "qx/codec/layout.h"
#include "qx/codec/value.h"

namespace qx {
namespace codec_internal {

__extension__ typedef __int128 Wide;

// mantissa * 10^exponent.
struct Decimal {
  Wide mantissa = 0;
  int exponent = 0;
};

// Reads a number in JSON's syntax ("-146.52", "1e3") exactly. False when text
// is not one, or holds more significant digits (36) or a larger exponent
// (1000) than any field's value can need.
bool ParseDecimal(std::string_view text, Decimal& out);
// The canonical text of d: no exponent, no zeros at the end of a fraction,
// no "-0" ("146.52", "-40", "0.00001", "1000").
std::string DecimalText(Decimal d);

// Reads a field's presentation keys from the layout document ("enum",
// "bool", "signed", "bcd", "scale", "offset", "unit"), checking each against
// the field's kind and bits and against each other. Throws DocumentFault.
Presentation ReadPresentation(const json& field, FieldKind kind, uint32_t bits,
                              const std::string& path);
// The keys as the layout document writes them, each after ", "; "" when the
// presentation is empty. ReadPresentation of them gives an equal one.
std::string PresentationKeys(const Presentation& presentation);

// What people see of a field's stored value (a plain number, character or
// text).
Value Shown(const Value& stored, const FieldInfo& field);

// The stored value of a shown one (any form Shown gives, a plain number for
// the shown number, or Raw for the bits), checked against the field: "" and
// stored set, or why the field cannot hold it, in the data document's words.
std::string StoredValue(const Value& shown, const FieldInfo& field, Value& stored);

// A field's shown value from a document's JSON value, in the forms
// Value::ToString writes. Throws DocumentFault at path for a value of the
// wrong shape; its range is StoredValue's to check.
Value JsonValue(const json& value, const FieldInfo& field, const std::string& path);

}  // namespace codec_internal
}  // namespace qx

#endif  // QX_CODEC_INTERNAL_PRESENTATION_H_
