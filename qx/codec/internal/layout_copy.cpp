/*
 * Deep-copies a codeplug layout. CopyLayout rebuilds the layout from its version, model, maximum
 * size, config layout and access rights, then copies the read-only and the read-write region. Each
 * region copies its blocks, and each block copies its field layouts. Every copy is built in a
 * unique_ptr and released only after a container has been handed it, so a copy that no container
 * took is freed.
 */
#include "qx/codec/internal/layout_copy.h"

#include "qx/layout/block_layout.h"
#include "qx/layout/entry_desc_layout.h"
#include "qx/layout/entry_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/records/config_layout.h"

namespace qx {
namespace codec_internal {
namespace {

// Field layouts are rebuilt by kind. String and character layouts keep their character type, and a
// string also keeps its character count. Any other kind is rebuilt as a numeric layout from its
// byte offset, bit length and most significant bit.
std::unique_ptr<CqxFieldLayout> CopyFieldLayout(const CqxFieldLayout& field) {
  if (field.IsKindOf(CqxStrFieldLayout::GetThisClass())) {
    const auto& str = static_cast<const CqxStrFieldLayout&>(field);
    return std::make_unique<CqxStrFieldLayout>(str.GetByteOffset(), str.GetMsbStart(),
                                               str.GetCharType(), str.GetNumberOfChars());
  }
  if (field.IsKindOf(CqxCharFieldLayout::GetThisClass())) {
    const auto& chr = static_cast<const CqxCharFieldLayout&>(field);
    return std::make_unique<CqxCharFieldLayout>(chr.GetByteOffset(), chr.GetMsbStart(),
                                                chr.GetCharType());
  }
  return std::make_unique<CqxNumFieldLayout>(field.GetByteOffset(), field.GetLengthInBits(),
                                             field.GetMsbStart());
}

std::unique_ptr<CqxBlockLayout> CopyBlockLayout(const CqxBlockLayout& block) {
  auto entryLayout = std::make_unique<CqxEntryLayout>();
  // Field copies go in under the same keys. Slots that hold a null field layout are skipped rather
  // than copied.
  for (const auto& item : *block.GetEntryLayout()) {
    if (item.second == nullptr) continue;
    entryLayout->SetAt(item.first, CopyFieldLayout(*item.second).release());
  }
  // A two-dimensional block takes its unit type and maximum entry size from its inner entry
  // description, and keeps its same-size flag and list item limit. Any other block is rebuilt as
  // one-dimensional from its own entry description and multi-entry flag.
  if (const auto* twoDim = dynamic_cast<const CqxTwoDimBlockLayout*>(&block)) {
    const CqxEntryDescLayout* inner = twoDim->GetInnerEntryDescLayout();
    return std::make_unique<CqxTwoDimBlockLayout>(
        block.GetAbsoluteBlockID(), entryLayout.release(), block.GetBlockFormat(),
        inner->GetUnitType(), twoDim->SameSizeComponentData(), twoDim->GetMaxNumberOfListItems(),
        inner->GetMaxPossibleEntrySize(), block.GetBlockName(), block.GetStartAddress());
  }
  const CqxEntryDescLayout* desc = block.GetEntryDescLayout();
  return std::make_unique<CqxOneDimBlockLayout>(
      block.GetAbsoluteBlockID(), entryLayout.release(), block.GetBlockFormat(),
      desc->GetUnitType(), block.IsMultiEntry(), desc->GetMaxPossibleEntrySize(),
      block.GetBlockName(), block.GetStartAddress());
}

std::unique_ptr<CqxRegionLayout> CopyRegionLayout(const CqxRegionLayout& region) {
  auto copy = std::make_unique<CqxRegionLayout>(region.GetStartAddress(), region.GetEndAddress(),
                                                region.GetLayoutOption(), region.IsReadOnly());
  for (const CqxBlockLayout* block : region) {
    std::unique_ptr<CqxBlockLayout> blockCopy = CopyBlockLayout(*block);
    copy->AddBlockLayout(blockCopy.get());  // the region owns it now
    // The copy is released only after AddBlockLayout returns, so it is still freed if adding
    // throws.
    blockCopy.release();
  }
  return copy;
}

}  // namespace

std::unique_ptr<CqxCpLayout> CopyLayout(const CqxCpLayout& layout) {
  auto copy = std::make_unique<CqxCpLayout>(layout.GetVersionIndex(), layout.GetModelIndex(),
                                            layout.GetMaxPossibleSize(),
                                            *layout.GetCpConfigLayout(), layout.GetAccessRights());
  if (const CqxRegionLayout* region = layout.GetReadOnlyRegionLayout()) {
    std::unique_ptr<CqxRegionLayout> regionCopy = CopyRegionLayout(*region);
    // The copy is released only when the layout accepts the region. If AddReadOnlyRegionLayout
    // returns false, regionCopy frees it at the end of this block.
    if (copy->AddReadOnlyRegionLayout(regionCopy.get())) regionCopy.release();
  }
  if (const CqxRegionLayout* region = layout.GetReadWriteRegionLayout()) {
    std::unique_ptr<CqxRegionLayout> regionCopy = CopyRegionLayout(*region);
    if (copy->AddReadWriteRegionLayout(regionCopy.get())) regionCopy.release();
  }
  return copy;
}

}  // namespace codec_internal
}  // namespace qx
