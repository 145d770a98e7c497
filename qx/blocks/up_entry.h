// The entries and field values of an unpacked block, as read back out of a
// codeplug image.
//
// An unpacked entry is read at an entry start position (byte, msb): every
// field layout of the entry layout gives one field value, read at the field
// layout's offset from that position, with the field key as the value's name
// id. The entry keeps the entry layout it was read with.
//
// Ownership: an unpacked field owns its field value; an unpacked entry owns
// the unpacked fields stored in it; whoever owns an entry list (an unpacked
// block) owns the entries in it. Layouts are referred to, never owned: the
// codeplug layout must outlive what was read with it. Nothing here is copied.
#ifndef QX_BLOCKS_UP_ENTRY_H_
#define QX_BLOCKS_UP_ENTRY_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "qx/platform/array.h"
#include "qx/platform/list.h"
#include "qx/platform/map.h"

class CqxField;
class CqxFieldLayout;
class CqxEntryLayout;
class CqxMevImage;

// One field value of an unpacked entry, with the field layout it was read by.
//
// The values that an unpacked block reads come from the block's pool
// (qx::Arena) and are freed with it, and the fields themselves from the
// library's small-object slabs; new and delete still work as ever, as each
// field records where its value came from.
class CqxUpField {
 public:
  // Takes ownership of value; layout is not owned.
  CqxUpField(CqxField* value, const CqxFieldLayout* layout);
  virtual ~CqxUpField();
  CqxUpField(const CqxUpField&) = delete;
  CqxUpField& operator=(const CqxUpField&) = delete;

  // From the library's small-object slabs.
  static void* operator new(size_t size);
  static void operator delete(void* field, size_t size) noexcept;

  const CqxField* GetData() const { return m_value.get(); }
  const CqxFieldLayout* GetUnPackFieldLayout() const {
    return reinterpret_cast<const CqxFieldLayout*>(m_layout & ~kValueInPool);
  }

 private:
  friend class CqxUpEntry;
  friend struct CqxUpEntryAccess;
  // Bit 0 of m_layout: the value was made in a pool, so it is destroyed in
  // place, not deleted. Layouts are aligned, so the bit is free.
  static constexpr uintptr_t kValueInPool = 1;

  // The value lies in a pool.
  CqxUpField(CqxField* value, const CqxFieldLayout* layout, bool valueInPool);

  std::unique_ptr<CqxField> m_value;
  uintptr_t m_layout;
};

// The unpacked fields of one entry, keyed by the field key of the entry
// layout. The entry owns every unpacked field stored in it (see
// qx::OwningMap); the application reads it with Lookup and iteration.
//
// Like its fields, entries come from the library's small-object slabs.
class CqxUpEntry : public qx::OwningMap<uint32_t, CqxUpField> {
 public:
  static void* operator new(size_t size);
  static void operator delete(void* entry, size_t size) noexcept;

  // Reads one field value per field layout of entryLayout at the entry start
  // (entryByte, entryMsb): a number, character or string by the field
  // layout's run-time class. Bits past the image's end read as 0; a field
  // layout of no known kind is skipped. A null entry layout gives an empty
  // entry.
  CqxUpEntry(const CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
             const CqxEntryLayout* entryLayout);
  ~CqxUpEntry() override;

  const CqxEntryLayout* GetEntryLayout() const { return m_entryLayout; }

  // The entry's slot in the image it was read from: it starts at the entry
  // start and takes the bits by which the block spaces its entries (the
  // block reader sets them; 0 until then).
  uint32_t GetSlotByte() const { return m_slotByte; }
  uint8_t GetSlotMsb() const { return m_slotMsb; }
  uint32_t GetSlotBits() const { return m_slotBits; }
  void SetSlotBits(uint32_t bits) { m_slotBits = bits; }

  // The bits of the slot that no field of the entry layout covers, read
  // from image (the one the entry was read from), in the order of
  // CqxPkEntry::SetUncoveredBits: slot bit i is bit 7 - i % 8 of byte i / 8,
  // 0 where a field lies (CqxEntryLayout::GetUncoveredMask) and past the
  // slot. Bits past the image's end read as 0. Empty for a slot of 0 bits
  // or a null entry layout.
  qx::ByteArray GetUncoveredBits(const CqxMevImage& image) const;
  // Every bit of the slot, in the same order; bits past the image's end
  // read as 0. Empty when the slot's size is 0.
  qx::ByteArray GetSlotContent(const CqxMevImage& image) const;

 private:
  // The block readers read their entries through CqxUpEntryAccess.
  friend struct CqxUpEntryAccess;
  // An entry without fields, at the slot start (entryByte, entryMsb).
  CqxUpEntry(const CqxEntryLayout* entryLayout, uint32_t entryByte, uint8_t entryMsb);

  const CqxEntryLayout* m_entryLayout;
  uint32_t m_slotByte;
  uint8_t m_slotMsb;
  uint32_t m_slotBits = 0;
};

// The entries of a one-dimensional block, or the items of one list of a
// two-dimensional block, in image order. The list itself does not own them.
using CqxUpEntryList = qx::List<CqxUpEntry*>;

// Destroys every entry of a list, then the list: the one rule by which
// unpacked blocks dispose of the entry lists they own.
struct CqxUpEntryListDeleter {
  void operator()(CqxUpEntryList* list) const;
};
using CqxUpEntryListPtr = std::unique_ptr<CqxUpEntryList, CqxUpEntryListDeleter>;

#endif  // QX_BLOCKS_UP_ENTRY_H_
