/*
 * Writes a one-dimensional packed block through CqxPkFraming, which handles the description,
 * count, spacing and checksums. ObjectEntries adapts the entry list to the framing's entry
 * interface. The framing calls Begin with the entry layout and slot size before any Write, so the
 * plan is compiled once per block write and shared by every entry.
 */
#include "qx/blocks/pk_one_dim_block.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "qx/blocks/internal/entry_access.h"
#include "qx/blocks/internal/pk_framing.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/internal/entry_plan.h"

namespace {

// The block's entries as the framing writes them: each entry's fields
// through the entry layout compiled once per write.
class ObjectEntries {
 public:
  ObjectEntries(const CqxPkEntryList& entries, const CqxLayoutOptions& options,
                const CqxBlockLayout& layout)
      : m_entries(entries), m_options(options), m_layout(layout) {}

  size_t Count() const { return m_entries.GetCount(); }
  bool Begin(const CqxEntryLayout& entryLayout, uint32_t slotBits) {
    // Write dereferences this plan, so it must not be called before Begin.
    m_plan.emplace(&entryLayout);
    m_slotBits = slotBits;
    return true;
  }
  // Each entry writes its own fields.
  bool WriteRun(CqxMevImage&, uint32_t, uint32_t, uint32_t) const { return false; }
  int Write(CqxMevImage& image, uint32_t byte, uint8_t msb, size_t index) const {
    const CqxPkEntry* entry = m_entries.begin()[static_cast<std::ptrdiff_t>(index)];
    // A null entry in the list fails the block write.
    if (entry == nullptr) return 0;
    CqxValueMisfit misfit;
    const int result = CqxPkEntryAccess::WriteToImage(*entry, image, byte, msb, *m_plan, m_options,
                                                      m_slotBits, &misfit);
    // A misfit throws instead of returning 0, so the caller learns which field failed.
    if (misfit.value != nullptr) {
      // Entries are numbered from 1 in the message, e.g. index 2 is "entry 3".
      CqxThrowValueMisfit(m_layout.GetBlockName(), "entry " + std::to_string(index + 1), misfit);
    }
    return result;
  }

 private:
  // These references must not outlive the write: WriteToImage builds the object on its stack.
  const CqxPkEntryList& m_entries;
  const CqxLayoutOptions& m_options;
  const CqxBlockLayout& m_layout;
  std::optional<CqxEntryPlan> m_plan;
  uint32_t m_slotBits = 0;
};

}  // namespace

CqxPkOneDimBlock::CqxPkOneDimBlock(const CqxBlockID& blockID,
                                   CqxPkEntryDescription* entryDescription, CqxPkEntryList* entries,
                                   std::string blockName)
    : CqxPkStdBlock(blockID, entryDescription, std::move(blockName)) {
  // Checked before the list is taken over: on a throw the caller keeps it.
  if (entries != nullptr) CqxPkFraming::CheckEntryCount(GetBlockName(), entries->GetCount());
  // A null list is replaced by an empty one, so m_entries is never null afterwards.
  m_entries.reset(entries != nullptr ? entries : new CqxPkEntryList);
}

CqxPkOneDimBlock::~CqxPkOneDimBlock() = default;

uint8_t CqxPkOneDimBlock::GetComponentQuantity() const {
  // Exact while the list holds at most 255 entries, as the constructor checks.
  return static_cast<uint8_t>(m_entries->GetCount());
}

uint32_t CqxPkOneDimBlock::GetComponentDataSizeInBits(const CqxLayoutOptions& options,
                                                      const CqxBlockLayout* layout) const {
  return CqxPkFraming::OneDimDataBits(*this, options, layout);
}

int CqxPkOneDimBlock::WriteToImage(CqxMevImage& image, uint32_t& offset,
                                   const CqxLayoutOptions& options,
                                   const CqxBlockLayout* layout) const {
  // Checked here because ObjectEntries keeps a reference to the layout.
  if (layout == nullptr) return 0;
  ObjectEntries entries(*m_entries, options, *layout);
  return CqxPkFraming::WriteOneDim(*this, entries, image, offset, options, layout);
}

uint32_t CqxPkOneDimBlock::GetBlockSize(const CqxBlockLayout* layout) const {
  return CqxPkFraming::OneDimBlockSize(*this, m_entries->GetCount(), layout);
}

uint32_t CqxPkOneDimBlock::GetNumberOfFields(const CqxBlockLayout*) const {
  return GetNumFieldsOfFirstEntry(m_entries.get()) * static_cast<uint32_t>(m_entries->GetCount());
}
