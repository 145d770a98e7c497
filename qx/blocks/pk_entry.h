// The application's data for one entry of a packed block: packed fields keyed
// by field key, each holding one field value.
//
// An entry is written at an entry start position (byte, msb): every field
// whose key the entry layout holds goes to its field layout's offset from
// that position, so the order in which fields are written never changes the
// image. Bits of the entry that no packed field covers keep what the image
// held.
//
// Ownership: a packed field owns its field value; a packed entry owns the
// packed fields stored in it; whoever owns an entry list (a packed block)
// owns the entries in it. Nothing here is copied.
#ifndef QX_BLOCKS_PK_ENTRY_H_
#define QX_BLOCKS_PK_ENTRY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "qx/platform/array.h"
#include "qx/platform/list.h"
#include "qx/platform/map.h"

class CqxField;
class CqxFieldLayout;
class CqxEntryLayout;
class CqxMevImage;
class CqxLayoutOptions;

// One field value of a packed entry.
class CqxPkField {
 public:
  // Takes ownership of value.
  explicit CqxPkField(CqxField* value);
  virtual ~CqxPkField();
  CqxPkField(const CqxPkField&) = delete;
  CqxPkField& operator=(const CqxPkField&) = delete;

  // From the library's small-object slabs, as field values are.
  static void* operator new(size_t size);
  static void operator delete(void* field, size_t size) noexcept;

  const CqxField* GetData() const { return m_value.get(); }
  // The field value's WriteToImage at the entry start (entryByte, entryMsb);
  // 0 for a null field value.
  int WriteToImage(CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                   const CqxFieldLayout* layout, const CqxLayoutOptions& options) const;

 private:
  std::unique_ptr<CqxField> m_value;
};

// The packed fields of one entry, keyed by the field key of the entry layout.
//
// The entry owns every packed field stored in it (see qx::OwningMap).
class CqxPkEntry : public qx::OwningMap<uint32_t, CqxPkField> {
 public:
  CqxPkEntry();
  ~CqxPkEntry() override;

  // From the library's small-object slabs, as packed fields are.
  static void* operator new(size_t size);
  static void operator delete(void* entry, size_t size) noexcept;

  // Writes the entry into its slot of slotBits bits at the entry start
  // (entryByte, entryMsb): first the uncovered bits (see SetUncoveredBits),
  // as far as both they and the slot reach, then every packed field whose
  // key the entry layout holds, so fields win over uncovered bits; stops at
  // the first field that cannot be written (0), a value its field cannot
  // hold whole included (CqxField::WhyValueDoesNotFit: it is not written
  // cut short). Keys the entry layout does
  // not hold are skipped; an entry without fields or uncovered bits writes
  // nothing and returns 1. 0 for a null entry layout, and when an uncovered
  // bit lies past the image's end. What was written before a failure stays
  // in the image.
  int WriteToImage(CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                   const CqxEntryLayout* entryLayout, const CqxLayoutOptions& options,
                   uint32_t slotBits = kWholeSlot) const;
  // A slot size that does not cut the uncovered bits.
  static constexpr uint32_t kWholeSlot = 0xFFFFFFFFu;

  // Bits of the entry's slot that no field covers, kept from an image so that
  // packing puts them back: the slot's bits counted from the entry start
  // (bit i of the slot is bit 7 - i % 8 of byte i / 8), zero where nothing
  // is kept. Every slot bit the array reaches is written, zeros included;
  // slot bits past it keep what the image held. Empty (the default) keeps
  // nothing.
  void SetUncoveredBits(qx::ByteArray bits);
  const qx::ByteArray& GetUncoveredBits() const;

 private:
  // Null while nothing is kept, as for most entries: one pointer per entry
  // instead of an empty array.
  std::unique_ptr<qx::ByteArray> m_uncoveredBits;
};

// The entries of a one-dimensional block, or the items of one list of a
// two-dimensional block, in image order. The list itself does not own them.
using CqxPkEntryList = qx::List<CqxPkEntry*>;

// Destroys every entry of a list, then the list: the one rule by which packed
// blocks dispose of the entry lists they own.
struct CqxPkEntryListDeleter {
  void operator()(CqxPkEntryList* list) const;
};
using CqxPkEntryListPtr = std::unique_ptr<CqxPkEntryList, CqxPkEntryListDeleter>;

#endif  // QX_BLOCKS_PK_ENTRY_H_
