#include "qx/blocks/pk_one_dim_block.h"

#include <string>
#include <utility>

#include "qx/blocks/internal/entry_access.h"
#include "qx/format/internal/block_framing.h"
#include "qx/format/internal/byte_count.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/internal/entry_plan.h"
#include "qx/platform/format.h"
#include "qx/records/field.h"

namespace {

constexpr size_t kMaxEntries = qx::kMaxCount;

}  // namespace

CqxPkOneDimBlock::CqxPkOneDimBlock(const CqxBlockID& blockID,
                                   CqxPkEntryDescription* entryDescription, CqxPkEntryList* entries,
                                   std::string blockName)
    : CqxPkStdBlock(blockID, entryDescription, std::move(blockName)) {
  // Checked before the list is taken over: on a throw the caller keeps it.
  if (entries != nullptr && entries->GetCount() > kMaxEntries) {
    CqxMevException::Throw(qx::Format(
        " Block %s, Number of entries in the block is %d, but it can not be greater than 255",
        GetBlockName().c_str(), static_cast<int>(entries->GetCount())));
  }
  m_entries.reset(entries != nullptr ? entries : new CqxPkEntryList);
}

CqxPkOneDimBlock::~CqxPkOneDimBlock() = default;

uint8_t CqxPkOneDimBlock::GetComponentQuantity() const {
  return static_cast<uint8_t>(m_entries->GetCount());
}

uint32_t CqxPkOneDimBlock::GetComponentDataSizeInBits(const CqxLayoutOptions& options,
                                                      const CqxBlockLayout* layout) const {
  if (layout == nullptr) return 0;
  return GetNumBitsToWrite(layout->GetEntryLayout(), layout->GetEntryDescLayout(), options);
}

int CqxPkOneDimBlock::WriteToImage(CqxMevImage& image, uint32_t& offset,
                                   const CqxLayoutOptions& options,
                                   const CqxBlockLayout* layout) const {
  if (layout == nullptr) return 0;
  // The count byte holds at most 255 entries: a list that grew past that
  // after construction would be written with a cut count.
  if (m_entries->GetCount() > kMaxEntries) return 0;
  // Fields that share a bit would write over each other.
  if (layout->GetEntryLayout()->HasOverlappingFields()) return 0;
  // A reader refuses a block whose size field is 0, and with it the image.
  const CqxPkEntryDescription* description = GetEntryDescription();
  if (description != nullptr && description->GetSizeFieldValue() == 0) return 0;
  const CqxEntryLayout* entryLayout = layout->GetEntryLayout();
  const CqxEntryDescLayout* descLayout = layout->GetEntryDescLayout();
  const uint32_t entryBits = GetNumBitsToWrite(entryLayout, descLayout, options);
  // An entry's slot is its whole bytes: a field past them would write over
  // the next entry or its checksum.
  const auto slotBits = static_cast<uint32_t>(8 * qx::BytesForBits(entryBits));
  if (entryLayout->GetExtentInBits() > slotBits) return 0;
  const uint32_t blockStart = offset;
  if (CqxPkStdBlock::WriteToImage(image, offset, options, layout) == 0) return 0;

  const int individualCheckSum = descLayout->IsIndividualCheckSum();
  const CqxEntryPlan plan(entryLayout);
  CqxValueMisfit misfit;
  int position = 0;
  for (const CqxPkEntry* entry : *m_entries) {
    ++position;
    const uint32_t entryStart = offset;
    uint8_t msb = 7;
    const int result = entry != nullptr
                           ? CqxPkEntryAccess::WriteToImage(*entry, image, entryStart, 7, plan,
                                                            options, slotBits, &misfit)
                           : 0;
    if (misfit.value != nullptr) {
      CqxThrowValueMisfit(layout->GetBlockName(), "entry " + std::to_string(position), misfit);
    }
    qxUpdateAsPerByteSpread(offset, msb, entryBits);
    if (result == 0) return 0;
    ClearPadding(image, offset, msb);
    AfterWriteComponentData(image, entryStart, offset, msb, individualCheckSum);
  }
  if (descLayout->IsTotalCheckSum()) {
    WriteChecksumToImage(image, blockStart, offset - blockStart, offset);
  }
  return 1;
}

uint32_t CqxPkOneDimBlock::GetBlockSize(const CqxBlockLayout* layout) const {
  const auto* oneDimLayout = dynamic_cast<const CqxOneDimBlockLayout*>(layout);
  const CqxPkEntryDescription* description = GetEntryDescription();
  if (oneDimLayout == nullptr || description == nullptr) return 0;
  return GetOneDimBlockSizeInBytes(
      GetSizingEntrySize(description, oneDimLayout->GetEntryDescLayout()), GetComponentQuantity(),
      oneDimLayout);
}

uint32_t CqxPkOneDimBlock::GetNumberOfFields(const CqxBlockLayout*) const {
  return GetNumFieldsOfFirstEntry(m_entries.get()) * static_cast<uint32_t>(m_entries->GetCount());
}
