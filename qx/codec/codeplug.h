// One user's codeplug over a shared Layout: the entries of each
// one-dimensional block and the lists of items of each two-dimensional one,
// with their field values by name and the bits of each slot that no field
// covers. Read from and written to a data document (docs/data-format.md),
// packed into and unpacked from images (qx/codec/operations.h).
//
// Indexes count from 0 here; the texts the layer writes (errors, diff
// lines) count entries, lists and items from 1, as users read them.
// A Codeplug is a value: copies are deep, moves are cheap. Separate
// codeplugs may be used on separate threads at once, even over one Layout.
#ifndef QX_CODEC_CODEPLUG_H_
#define QX_CODEC_CODEPLUG_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "qx/codec/bytes.h"
#include "qx/codec/layout.h"
#include "qx/codec/value.h"

namespace qx {

namespace codec_internal {
struct CodeplugData;
struct Access;
}  // namespace codec_internal

// An entry of a one-dimensional block (list < 0) or an item of a list of a
// two-dimensional block.
struct SlotRef {
  std::string block;
  long list = -1;    // 0-based list of a two-dimensional block; -1 for a one-dimensional block
  size_t index = 0;  // 0-based entry or item

  static SlotRef Entry(std::string block, size_t entry) { return {std::move(block), -1, entry}; }
  static SlotRef Item(std::string block, size_t list, size_t item) {
    return {std::move(block), static_cast<long>(list), item};
  }
};

class Codeplug {
 public:
  // An empty codeplug: no block holds data.
  explicit Codeplug(Layout layout);
  ~Codeplug();
  Codeplug(const Codeplug& other);
  Codeplug& operator=(const Codeplug& other);
  Codeplug(Codeplug&& other) noexcept;
  Codeplug& operator=(Codeplug&& other) noexcept;

  // Reads a data document over layout; source names it in errors. Throws
  // Error (ErrorKind::Document) with the JSON path of what is wrong.
  static Codeplug FromDocument(const Layout& layout, std::string_view text,
                               std::string_view source);
  // The layout a data document names (as written in it), "" when it names
  // none. Throws Error when text is not a data document.
  static std::string DocumentLayoutRef(std::string_view text, std::string_view source);

  // Whether bytes hold a document rather than an image: JSON text holds no
  // zero byte and starts (after blanks) with "{", while every image holds
  // zero bytes (its configuration record's second byte).
  static bool IsDocument(ByteView bytes);

  // The data document of this codeplug, naming layoutRef as its layout
  // (no "layout" key when empty). FromDocument of it gives an equal codeplug.
  std::string ToDocument(std::string_view layoutRef = {}) const;

  const Layout& layout() const;

  // Whether the block holds data (an entry, or a list with an item).
  bool hasData(std::string_view block) const;
  // One-dimensional blocks.
  size_t entryCount(std::string_view block) const;
  // Appends an entry of zeros and returns its index; refused (DoesNotFit)
  // beyond the layout's limit.
  size_t addEntry(std::string_view block);
  void removeEntry(std::string_view block, size_t entry);
  // Two-dimensional blocks. Lists are added up to the layout's limit.
  size_t listCount(std::string_view block) const;
  size_t addList(std::string_view block);
  void removeList(std::string_view block, size_t list);
  size_t itemCount(std::string_view block, size_t list) const;
  size_t addItem(std::string_view block, size_t list);
  void removeItem(std::string_view block, size_t list, size_t item);
  // Removes all data of the block.
  void clearBlock(std::string_view block);

  // A field's value as people see it: presented as its layout says (a label,
  // true/false, a signed number, an exact decimal; docs/layout-format.md),
  // the form the data document writes. Throws Error (Usage) for a block,
  // slot or field that does not exist.
  Value get(const SlotRef& slot, std::string_view field) const;
  // The value as stored, whatever the field's presentation: a plain number
  // (its bits), character or text. getNumber, getChar and getText give the
  // same, checked to be of that kind.
  Value getRaw(const SlotRef& slot, std::string_view field) const;
  uint32_t getNumber(const SlotRef& slot, std::string_view field) const;
  uint16_t getChar(const SlotRef& slot, std::string_view field) const;
  std::string getText(const SlotRef& slot, std::string_view field) const;

  // Sets a field, with the checks of the data document: a value of the
  // field's kind that the field can hold (DoesNotFit otherwise, naming the
  // block, slot and field). A number field takes the forms get gives, a
  // plain number as the shown number (146 on a field scaled to MHz is
  // 146 MHz), and Value::Raw as its bits. Nothing is rounded: a value that
  // is not a whole number of the field's steps is refused.
  void set(const SlotRef& slot, std::string_view field, const Value& value);
  // setNumber sets a number field's bits (Value::Raw), whatever its
  // presentation.
  void setNumber(const SlotRef& slot, std::string_view field, uint32_t number);
  void setChar(const SlotRef& slot, std::string_view field, uint16_t code);
  void setText(const SlotRef& slot, std::string_view field, std::string_view text);
  // Sets a field from its value as the data document writes it, as JSON text
  // (145, "H", "PMR1", [200, 65]), read with the data document's reader and
  // checks, so an editor accepts exactly what a data file may hold. Refused
  // (DoesNotFit, naming the slot and field, with the reader's reason) with
  // the codeplug unchanged.
  void setFromDocument(const SlotRef& slot, std::string_view field, std::string_view json);

  // The bits of a slot that no field covers: the whole slot's bytes, bits
  // under a field zero; empty when none is set.
  Bytes uncovered(const SlotRef& slot) const;
  // Refused (DoesNotFit) when a set bit lies under a field or past the slot.
  void setUncovered(const SlotRef& slot, ByteView bits);

 private:
  friend struct codec_internal::Access;
  std::unique_ptr<codec_internal::CodeplugData> data_;
};

}  // namespace qx

#endif  // QX_CODEC_CODEPLUG_H_
