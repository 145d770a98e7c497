// The layout of one radio model and version, as the codec layer shares it:
// regions, blocks and their fields, by name. A Layout is immutable once
// built and cheap to copy (copies share one description), so one Layout can
// serve many codeplugs on many threads at once.
//
// A Layout is read from a layout document (see docs/layout-format.md),
// written back to one, or made from a CqxCpLayout that an application built
// with the library's layout classes.
#ifndef QX_CODEC_LAYOUT_H_
#define QX_CODEC_LAYOUT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qx/codec/value.h"

class CqxCpLayout;

namespace qx {

// The most bytes a codeplug image may take: a layout's maximum size is at
// most this, so no document or image makes the layer allocate more for one.
constexpr uint32_t kMaxCodeplugBytes = 16u << 20;

namespace codec_internal {
struct LayoutData;
struct Access;
}  // namespace codec_internal

// How a number field's bits are shown to people: in data documents, CSV,
// diffs, Codeplug::get and set. It never changes the image's bits. Every
// member is optional; the layout reader refuses combinations that make no
// sense (an enum with a scale, bool on more than one bit, ...).
struct Presentation {
  std::map<uint32_t, std::string> labels;  // enum: a label for some values
  bool boolean = false;                    // a one-bit field shown as true / false
  bool isSigned = false;                   // two's complement in the field's bits
  bool bcd = false;                        // each nibble is a decimal digit
  // shown = number * scale + offset, exact decimals in canonical text
  // ("0.00001", "-40"); "" when not given (scale 1, offset 0).
  std::string scale;
  std::string offset;
  std::string unit;  // for people and table headers: "MHz"

  bool empty() const {
    return labels.empty() && !boolean && !isSigned && !bcd && scale.empty() && offset.empty() &&
           unit.empty();
  }
  friend bool operator==(const Presentation& a, const Presentation& b) {
    return a.labels == b.labels && a.boolean == b.boolean && a.isSigned == b.isSigned &&
           a.bcd == b.bcd && a.scale == b.scale && a.offset == b.offset && a.unit == b.unit;
  }
};

// One field of a block's entries (or list items).
struct FieldInfo {
  std::string name;
  uint32_t key = 0;  // the field's key in the library's entry layout
  FieldKind kind = FieldKind::Number;
  // Where the field lies in its entry's slot: its first bit counted from the
  // slot's first bit (the most significant bit of the slot's first byte),
  // and the byte and bit (7: most significant) it starts at.
  uint32_t bitOffset = 0;
  uint32_t byteOffset = 0;
  uint8_t msbStart = 7;
  uint32_t bits = 0;  // all bits the field takes
  // Numbers: the largest value (2^bits - 1). Characters: the largest code.
  uint32_t maxValue = 0;
  // Characters and texts: bits a character takes (4, 8 or 16); texts: the
  // most characters.
  uint32_t charBits = 0;
  uint32_t chars = 0;
  // The field's name in an earlier version of the layout ("was" in the
  // layout document), "" when none: Migrate carries a value from a field of
  // that name when the earlier layout has no field of this one's name.
  std::string was;
  Presentation presentation;  // number fields only
  std::string description;    // for people; "" when none
};

// One block of the layout.
struct BlockInfo {
  std::string name;
  uint16_t id = 0;        // absolute block id
  bool readOnly = false;  // in the read-only region
  bool twoDim = false;    // lists of items, rather than entries
  std::string format;     // the block format's name, as the layout document writes it
  bool byteUnit = true;   // sizes counted in bytes (else in bits)
  uint32_t slotBits = 0;  // bits of one entry or list item
  // One-dimensional blocks: whether more than one entry may be held, and
  // how many at most.
  bool multiEntry = true;
  uint32_t maxEntries = 0;
  // Two-dimensional blocks: at most this many lists of at most maxItems
  // items each; sameSize: every list keeps room for maxItems items.
  uint32_t maxLists = 0;
  uint32_t maxItems = 0;
  bool sameSize = false;
  std::vector<FieldInfo> fields;  // in the layout document's order
  std::string description;        // for people; "" when none
};

class Layout {
 public:
  // Reads a layout document; source names it in errors
  // ("handheld-layout.json: $.read_write_region...: ..."). Throws Error
  // (ErrorKind::Document).
  static Layout FromDocument(std::string_view text, std::string_view source);

  // A layout over a copy of layout, with fieldNames naming its fields by key
  // (a field without a name is called "field<key>") and cpROStart the
  // address of the image's first byte. Throws Error when the copy cannot be
  // written back as a layout document or two blocks share a name.
  static Layout FromCpLayout(const CqxCpLayout& layout,
                             const std::map<uint32_t, std::string>& fieldNames, uint32_t cpROStart);

  // The layout document of this layout: FromDocument of it gives an equal
  // layout.
  std::string ToDocument() const;

  const std::string& modelName() const;
  const std::string& versionName() const;
  const std::string& description() const;  // for people; "" when none
  uint32_t cpROStart() const;
  uint32_t maxSize() const;  // the most bytes an image may take

  // Every block, read-only region first, each region's blocks in its order.
  const std::vector<BlockInfo>& blocks() const;
  // null when the layout has no such block or field.
  const BlockInfo* findBlock(std::string_view name) const;
  const FieldInfo* findField(std::string_view block, std::string_view field) const;
  const BlockInfo* findBlock(uint16_t id) const;

  // The library's layout, for applications that use its classes directly.
  // It is shared: never change it.
  const CqxCpLayout& cpLayout() const;

  // The name of the field with key, or "" when there is none.
  const std::string& fieldName(uint32_t key) const;

 private:
  friend struct codec_internal::Access;
  explicit Layout(std::shared_ptr<const codec_internal::LayoutData> data)
      : data_(std::move(data)) {}

  std::shared_ptr<const codec_internal::LayoutData> data_;
};

}  // namespace qx

#endif  // QX_CODEC_LAYOUT_H_
