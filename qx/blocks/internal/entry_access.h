// Internal to the library: not part of the public API (not in qx/qx.h).
//
// The block writers and readers handle many entries of one entry layout, so
// they compile the layout once into a CqxEntryPlan (entry_plan.h) and write
// or read every entry with it. The plan is internal, so these operations stay
// out of the public entry classes; the public ones that take an entry layout
// compile a plan and call them.
#ifndef QX_BLOCKS_INTERNAL_ENTRY_ACCESS_H_
#define QX_BLOCKS_INTERNAL_ENTRY_ACCESS_H_

#include <cstdint>
#include <string>

#include "qx/blocks/pk_entry.h"
#include "qx/blocks/up_entry.h"

class CqxEntryPlan;
class CqxField;
class CqxLayoutOptions;
class CqxMevImage;

// A value the pack path refused because its field cannot hold it whole.
struct CqxValueMisfit {
  // The value; null while every value fitted.
  const CqxField* value = nullptr;
  // The field's key in its entry layout.
  uint32_t key = 0;
  // Why (CqxField::WhyValueDoesNotFit).
  std::string reason;
};

// Fails the block being packed over misfit: throws CqxMevException* naming
// the block, where in it the entry lies ("entry 3", "list 2, item 1", from
// 1) and the field (its name, or its key when it has none).
[[noreturn]] void CqxThrowValueMisfit(const std::string& blockName, const std::string& entry,
                                      const CqxValueMisfit& misfit);

// CqxPkEntry::WriteToImage with the entry layout compiled into plan. The
// fields are written in the entry's own order, so a failure leaves the same
// bytes as the public form. Each value is checked against its field before
// it is written: one that does not fit fails the entry, and misfit (when
// not null) says which and why.
struct CqxPkEntryAccess {
  static int WriteToImage(const CqxPkEntry& entry, CqxMevImage& image, uint32_t entryByte,
                          uint8_t entryMsb, const CqxEntryPlan& plan,
                          const CqxLayoutOptions& options,
                          uint32_t slotBits = CqxPkEntry::kWholeSlot,
                          CqxValueMisfit* misfit = nullptr);
};

// CqxUpEntry's reading with the entry layout compiled into plan.
struct CqxUpEntryAccess {
  // A new entry read at (entryByte, entryMsb), from the current pool of the
  // thread when one is open; the caller owns it.
  static CqxUpEntry* Read(const CqxMevImage& image, uint32_t entryByte, uint8_t entryMsb,
                          const CqxEntryPlan& plan);
  // Reads one field value per field of plan into entry, which is empty and
  // was made for plan's entry layout at its slot start.
  static void ReadFields(CqxUpEntry& entry, const CqxMevImage& image, const CqxEntryPlan& plan);
};

#endif  // QX_BLOCKS_INTERNAL_ENTRY_ACCESS_H_
