/*
 * Writes packed entries into an image. CqxPkEntryAccess::WriteToImage serves both the entry's own
 * write and the block writers. It lays the uncovered bits down with PutBits, then writes each
 * field the entry plan finds: plain numbers go straight through the bit window and other values
 * through their own WriteToImage. A value its field cannot hold becomes a misfit, which
 * CqxThrowValueMisfit turns into an exception.
 */
#include "qx/blocks/pk_entry.h"

#include <algorithm>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "qx/blocks/internal/entry_access.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/layout/entry_layout.h"
#include "qx/layout/internal/entry_plan.h"
#include "qx/platform/format.h"
#include "qx/platform/internal/slab.h"
#include "qx/records/field.h"

namespace {

// Writes the top count bits of bits (count <= 8) at (byte, msb), keeping
// every other bit of the image; false when a byte it needs lies past the
// image's end.
bool PutBits(CqxMevImage& image, uint32_t byte, uint8_t msb, uint8_t bits, uint32_t count) {
  // The count bits as they lie in a 16-bit window whose top byte is byte.
  const uint32_t shift = 16 - (7u - msb) - count;
  // Example: msb 3 and count 8 give shift 4 and mask 0x0FF0, the low four bits of byte and the top
  // four of byte + 1; msb 7 and count 8 give shift 8 and mask 0xFF00, one byte only.
  const uint32_t mask = ((1u << count) - 1u) << shift;
  // Only the top count bits of bits are used, since the last, partial byte of the uncovered bits
  // holds its slot bits at the top.
  const uint32_t value = (uint32_t{bits} >> (8 - count)) << shift;
  const bool second = (mask & 0xFFu) != 0;
  uint8_t first = 0;
  uint8_t next = 0;
  // Both bytes are read before either is written, so a byte past the end leaves the image
  // untouched.
  if (!image.GetByte(byte, first) || (second && !image.GetByte(byte + 1, next))) return false;
  image.SetAt(byte, static_cast<uint8_t>((first & ~(mask >> 8)) | (value >> 8)));
  if (second) image.SetAt(byte + 1, static_cast<uint8_t>((next & ~mask) | value));
  return true;
}

// Writes a plain number's bits straight through the image's bit window, as
// CqxNumField::WriteToImage would; false, having written nothing, for any
// other value and when the window cannot take the field whole (the value's
// own WriteToImage then decides what is written and whether it fails).
bool WriteNumber(CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                 const CqxEntryPlan::Field& field, const CqxField* value) {
  // The type must match exactly: a class derived from CqxNumField goes through its own
  // WriteToImage.
  if (value == nullptr || !field.reachable || field.layout == nullptr ||
      typeid(*value) != typeid(CqxNumField))
    return false;
  uint32_t byte = entryByte;
  uint8_t msb = entryMsb;
  qxUpdateAsPerByteSpread(byte, msb, field.bitOffset);
  return image.SetBits(byte, msb, field.width,
                       static_cast<const CqxNumField*>(value)->GetValue()) != 0;
}

}  // namespace

CqxPkField::CqxPkField(CqxField* value) : m_value(value) {}

CqxPkField::~CqxPkField() = default;

int CqxPkField::WriteToImage(CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                             const CqxFieldLayout* layout, const CqxLayoutOptions& options) const {
  if (m_value == nullptr) return 0;
  return m_value->WriteToImage(image, entryByte, entryMsb, layout, options);
}

void* CqxPkField::operator new(size_t size) { return qx::SlabAllocate(size); }

void CqxPkField::operator delete(void* field, size_t size) noexcept { qx::SlabFree(field, size); }

CqxPkEntry::CqxPkEntry() = default;

void* CqxPkEntry::operator new(size_t size) { return qx::SlabAllocate(size); }

void CqxPkEntry::operator delete(void* entry, size_t size) noexcept { qx::SlabFree(entry, size); }

CqxPkEntry::~CqxPkEntry() = default;

// An empty array drops the stored one, so GetUncoveredBits falls back to the shared empty array;
// otherwise an existing array is reused by move.
void CqxPkEntry::SetUncoveredBits(qx::ByteArray bits) {
  if (bits.GetSize() == 0) {
    m_uncoveredBits.reset();
  } else if (m_uncoveredBits != nullptr) {
    *m_uncoveredBits = std::move(bits);
  } else {
    m_uncoveredBits = std::make_unique<qx::ByteArray>(std::move(bits));
  }
}

const qx::ByteArray& CqxPkEntry::GetUncoveredBits() const {
  // Allocated once and never destroyed, so the returned reference stays valid for the rest of the
  // run.
  static const qx::ByteArray* const kNothing = new qx::ByteArray;
  return m_uncoveredBits != nullptr ? *m_uncoveredBits : *kNothing;
}

int CqxPkEntry::WriteToImage(CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                             const CqxEntryLayout* entryLayout, const CqxLayoutOptions& options,
                             uint32_t slotBits) const {
  if (entryLayout == nullptr) return 0;
  return CqxPkEntryAccess::WriteToImage(*this, image, entryByte, entryMsb,
                                        CqxEntryPlan(entryLayout), options, slotBits);
}

int CqxPkEntryAccess::WriteToImage(const CqxPkEntry& entry, CqxMevImage& image, uint32_t entryByte,
                                   uint8_t entryMsb, const CqxEntryPlan& plan,
                                   const CqxLayoutOptions& options, uint32_t slotBits,
                                   CqxValueMisfit* misfit) {
  if (plan.GetEntryLayout() == nullptr) return 0;
  const qx::ByteArray& uncovered = entry.GetUncoveredBits();
  // Example: 3 uncovered bytes in a 20-bit slot give reach 20, written as 8, 8 and 4 bits; with
  // kWholeSlot all 24 bits of the array are written.
  const uint64_t reach = std::min<uint64_t>(uint64_t{8} * uncovered.GetSize(), slotBits);
  if (reach > 0 && entryMsb > 7) return 0;
  uint32_t byte = entryByte;
  uint8_t msb = entryMsb;
  for (uint64_t bit = 0; bit < reach; bit += 8) {
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(8, reach - bit));
    if (!PutBits(image, byte, msb, uncovered[static_cast<size_t>(bit / 8)], count)) return 0;
    qxUpdateAsPerByteSpread(byte, msb, 8);
  }
  size_t cursor = 0;
  for (const auto& item : entry) {
    const CqxEntryPlan::Field* field = plan.Find(item.first, cursor);
    if (field == nullptr) continue;
    // A null packed field fails the write; a null value inside one fails later, in
    // CqxPkField::WriteToImage.
    if (item.second == nullptr) return 0;
    // A value its field cannot hold whole would be written cut short and
    // read back as another value.
    const CqxField* value = item.second->GetData();
    if (value != nullptr && field->layout != nullptr) {
      std::string why = value->WhyValueDoesNotFit(field->layout);
      if (!why.empty()) {
        // The misfit is reported only when the caller asks for it; the write fails either way.
        if (misfit != nullptr) *misfit = {value, item.first, std::move(why)};
        return 0;
      }
    }
    if (WriteNumber(image, entryByte, entryMsb, *field, item.second->GetData())) continue;
    if (item.second->WriteToImage(image, entryByte, entryMsb, field->layout, options) == 0) {
      return 0;
    }
  }
  return 1;
}

void CqxThrowValueMisfit(const std::string& blockName, const std::string& entry,
                         const CqxValueMisfit& misfit) {
  std::string field = misfit.value != nullptr ? misfit.value->GetFieldName() : std::string();
  // With no value or an unnamed field, the message names the key instead, e.g. "field key 5".
  if (field.empty()) field = "key " + std::to_string(misfit.key);
  CqxMevException::Throw(qx::Format("Block %s, %s, field %s: %s", blockName.c_str(), entry.c_str(),
                                    field.c_str(), misfit.reason.c_str()));
}

void CqxPkEntryListDeleter::operator()(CqxPkEntryList* list) const {
  if (list == nullptr) return;
  for (CqxPkEntry* entry : *list) delete entry;
  // The entries are deleted by hand because the list does not own them; the emptied list is then
  // deleted.
  list->RemoveAll();
  delete list;
}
