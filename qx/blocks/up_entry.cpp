/*
 * Reads the field values of one unpacked entry at an entry start, and gives back the raw bits of
 * the entry's slot. CqxUpEntryAccess::Read builds an empty entry, then ReadFields walks the entry
 * plan. Each value is made with Make, in the current arena when there is one and on the heap
 * otherwise, and is wrapped in a CqxUpField that records which of the two it came from.
 * GetSlotContent and GetUncoveredBits read the slot again from the image, using the slot bits that
 * the block reader set with SetSlotBits. CqxUpEntryListDeleter deletes each entry before the list
 * that holds them.
 */
#include "qx/blocks/up_entry.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "qx/blocks/internal/entry_access.h"
#include "qx/format/internal/byte_count.h"
#include "qx/image/mev_image.h"
#include "qx/layout/entry_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/layout/internal/entry_plan.h"
#include "qx/platform/internal/arena.h"
#include "qx/platform/internal/slab.h"
#include "qx/records/field.h"

namespace {

// A T made from args in the pool, or on the heap when there is none.
template <typename T, typename... Args>
T* Make(qx::Arena* pool, Args&&... args) {
  // The arena only hands out memory aligned to kAlign, so a type that needs more alignment would
  // be built misaligned.
  static_assert(alignof(T) <= qx::Arena::kAlign, "pooled values must fit the pool's alignment");
  if (pool == nullptr) return new T(std::forward<Args>(args)...);
  // The value is built in place in arena memory, so it must never reach delete; CqxUpField only
  // runs its destructor, and the memory goes with the arena.
  return ::new (pool->Allocate(sizeof(T))) T(std::forward<Args>(args)...);
}

// The field value of the field's kind, read at the entry start, in the pool
// when there is one; null for a field of no known kind.
CqxField* ReadField(qx::Arena* pool, const CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                    const CqxEntryPlan::Field& field) {
  // The plan's kind picks the field class. The casts are static, so they rely on the kind matching
  // the layout's run-time class.
  switch (field.kind) {
    case CqxEntryPlan::kNumber:
      return Make<CqxNumField>(pool, image, entryByte, entryMsb, field.layout, field.key);
    case CqxEntryPlan::kChar:
      return Make<CqxCharField>(pool, image, entryByte, entryMsb,
                                static_cast<const CqxCharFieldLayout*>(field.layout), field.key);
    case CqxEntryPlan::kString:
      return Make<CqxStrField>(pool, image, entryByte, entryMsb,
                               static_cast<const CqxStrFieldLayout*>(field.layout), field.key);
    case CqxEntryPlan::kOther:
      break;
  }
  // kOther, or any other kind value, gives null, and ReadFields skips that field.
  return nullptr;
}

}  // namespace

CqxUpField::CqxUpField(CqxField* value, const CqxFieldLayout* layout)
    : CqxUpField(value, layout, false) {}

CqxUpField::CqxUpField(CqxField* value, const CqxFieldLayout* layout, bool valueInPool)
    : m_value(value),
      m_layout(reinterpret_cast<uintptr_t>(layout) | (valueInPool ? kValueInPool : 0)) {}

CqxUpField::~CqxUpField() {
  // The pointer is released before the destructor runs, so that unique_ptr never deletes arena
  // memory. A heap value is instead deleted by m_value's own destructor after this body.
  if ((m_layout & kValueInPool) != 0 && m_value != nullptr) m_value.release()->~CqxField();
}

void* CqxUpField::operator new(size_t size) { return qx::SlabAllocate(size); }

// This is the sized form, so the slab gets back the same size it handed out.
void CqxUpField::operator delete(void* field, size_t size) noexcept { qx::SlabFree(field, size); }

CqxUpEntry::CqxUpEntry(const CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                       const CqxEntryLayout* entryLayout)
    : CqxUpEntry(entryLayout, entryByte, entryMsb) {
  // The delegated constructor sets the layout and the slot start first, because ReadFields takes
  // the start position from those members.
  CqxUpEntryAccess::ReadFields(*this, image, CqxEntryPlan(entryLayout));
}

CqxUpEntry::CqxUpEntry(const CqxEntryLayout* entryLayout, uint32_t entryByte, uint8_t entryMsb)
    : m_entryLayout(entryLayout), m_slotByte(entryByte), m_slotMsb(entryMsb) {}

CqxUpEntry* CqxUpEntryAccess::Read(const CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                                   const CqxEntryPlan& plan) {
  // The entry is held until it is filled, so a throw in ReadFields destroys it together with the
  // fields it already stores.
  std::unique_ptr<CqxUpEntry> entry(new CqxUpEntry(plan.GetEntryLayout(), entryByte, entryMsb));
  ReadFields(*entry, image, plan);
  return entry.release();
}

void CqxUpEntryAccess::ReadFields(CqxUpEntry& entry, const CqxMevImage& image,
                                  const CqxEntryPlan& plan) {
  const uint32_t entryByte = entry.m_slotByte;
  const uint8_t entryMsb = entry.m_slotMsb;
  // One slot is reserved per planned field; skipped kinds leave the entry with fewer.
  entry.Reserve(plan.GetFields().size());
  // The pool is fetched once, so every value of the entry comes from the same place as the flag
  // handed to its CqxUpField.
  qx::Arena* const pool = qx::CurrentArena();
  for (const CqxEntryPlan::Field& item : plan.GetFields()) {
    CqxField* value = ReadField(pool, image, entryByte, entryMsb, item);
    if (value == nullptr) continue;
    CqxUpField* field = nullptr;
    try {
      // The value is not owned by anything yet, so if new throws, the catch frees it the way it
      // was made: in place for the pool, with delete for the heap.
      field = new CqxUpField(value, item.layout, pool != nullptr);
    } catch (...) {
      if (pool != nullptr) {
        value->~CqxField();
      } else {
        delete value;
      }
      throw;
    }
    // This guards the field until SetAt has stored it; after that the entry owns it.
    std::unique_ptr<CqxUpField> owned(field);
    entry.SetAt(item.key, field);
    owned.release();
  }
}

CqxUpEntry::~CqxUpEntry() = default;

void* CqxUpEntry::operator new(size_t size) { return qx::SlabAllocate(size); }

void CqxUpEntry::operator delete(void* entry, size_t size) noexcept { qx::SlabFree(entry, size); }

qx::ByteArray CqxUpEntry::GetSlotContent(const CqxMevImage& image) const {
  qx::ByteArray bits;
  // The byte count is rounded up to whole bytes; for example, 13 slot bits give 2 bytes.
  bits.SetSize(qx::BytesForBits(m_slotBits));
  uint32_t byte = m_slotByte;
  uint8_t msb = m_slotMsb;
  for (size_t i = 0; i < bits.GetSize(); ++i) {
    // The last byte of a slot may hold fewer than 8 of its bits.
    const uint32_t count = std::min<uint32_t>(8, m_slotBits - 8 * static_cast<uint32_t>(i));
    uint8_t value = 0;  // past the image's end
    image.GetBytes(byte, msb, count, value);
    // This left-aligns a short last byte. With 13 bits, byte 1 has count 5, so its 5 bits are
    // shifted up by 3 into bits 7-3, which matches the order "slot bit i is bit 7 - i % 8".
    bits[i] = static_cast<uint8_t>(value << (8 - count));
    // Moves the read position on by the bits just taken.
    qxUpdateAsPerByteSpread(byte, msb, count);
  }
  return bits;
}

qx::ByteArray CqxUpEntry::GetUncoveredBits(const CqxMevImage& image) const {
  if (m_entryLayout == nullptr || m_slotBits == 0) return qx::ByteArray();
  qx::ByteArray bits = GetSlotContent(image);
  // The loop below relies on the mask having at least as many bytes as the slot content.
  const qx::ByteArray mask = m_entryLayout->GetUncoveredMask(m_slotBits);
  for (size_t i = 0; i < bits.GetSize(); ++i) bits[i] &= mask[i];
  return bits;
}

void CqxUpEntryListDeleter::operator()(CqxUpEntryList* list) const {
  if (list == nullptr) return;
  // The list holds raw pointers, so each entry has to be deleted here before the list itself.
  for (CqxUpEntry* entry : *list) delete entry;
  list->RemoveAll();
  delete list;
}
