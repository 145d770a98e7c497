#include "qx/drivers/packability.h"

#include "qx/blocks/pk_entry_description.h"
#include "qx/blocks/std_block.h"
#include "qx/drivers/mev_pk.h"
#include "qx/format/internal/header_records.h"
#include "qx/format/internal/image_layout.h"
#include "qx/layout/block_fmt.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/entry_desc_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/records/config_layout.h"
#include "qx/records/cp_config_info.h"

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

class Checker {
 public:
  Checker(const CqxCpLayout& layout, uint32_t cpROStart, const CqxMevPk* packer, unsigned rules)
      : layout_(layout),
        cpROStart_(cpROStart),
        packer_(packer),
        rules_(rules),
        writing_(packer != nullptr ? packer->GetReadOnlyRegionWriting()
                                   : CqxMevPk::FullReadOnlyRegion),
        vectorSize_(layout.GetCpConfigLayout()->GetVectorSizeInBytes()),
        fixedVectors_(layout.GetCpConfigLayout()->IsFixedVectorBlk() != 0) {}

  std::vector<CqxPackProblem> Run() {
    CheckTopLevel();
    CheckConfig();
    const CqxRegionLayout* readOnly = layout_.GetReadOnlyRegionLayout();
    const CqxRegionLayout* readWrite = layout_.GetReadWriteRegionLayout();
    CheckReadOnlyRegion(readOnly);
    if (readOnly != nullptr && Writes(readOnly)) CheckBlocks(*readOnly);
    CheckReadWriteRegion(readOnly, readWrite);
    if (readWrite != nullptr) CheckBlocks(*readWrite);
    CheckVectorCount(readOnly, readWrite);
    CheckDatabase();
    return std::move(problems_);
  }

 private:
  bool Asked(CqxPackProblem::Rules rule) const { return (rules_ & rule) != 0; }
  // The packer writes a whole image: the read-only region or its
  // placeholder ahead of the read-write region.
  bool WritesWholeImage() const { return writing_ != CqxMevPk::NoReadOnlyRegion; }
  bool Writes(const CqxRegionLayout* region) const {
    return region != nullptr && (!region->IsReadOnly() || WritesWholeImage());
  }
  std::string VectorsText() const { return std::to_string(vectorSize_) + "-byte vectors"; }

  void Add(CqxPackProblem::Subject subject, uint16_t blockId, const char* property,
           std::string reason) {
    problems_.push_back({subject, blockId, property, std::move(reason)});
  }

  void CheckTopLevel() {
    // The unpacker of whole images takes the read-only region (or its
    // placeholder) to lie below cp_ro_start + its size, and refuses a
    // start that leaves no room for the placeholder.
    if (Asked(CqxPackProblem::ReadBackRules) && WritesWholeImage() &&
        cpROStart_ < qx::kRoPlaceholderSize) {
      Add(CqxPackProblem::Layout, 0, "cp_ro_start",
          "a whole image reads back only with cp_ro_start at least " +
              std::to_string(qx::kRoPlaceholderSize) + ", not " + std::to_string(cpROStart_));
    }
    // Every address of the codeplug must fit a vector.
    const uint32_t maxSize = layout_.GetMaxPossibleSize();
    const uint64_t lastAddress = uint64_t{cpROStart_} + maxSize - (maxSize > 0 ? 1 : 0);
    if (Asked(CqxPackProblem::FormatRules) && !qx::VectorFits(lastAddress, vectorSize_)) {
      Add(CqxPackProblem::Layout, 0, "max_size",
          "the codeplug reaches address " + std::to_string(lastAddress) +
              " (cp_ro_start + max_size - 1), past the " +
              std::to_string(qx::MaxVectorValue(vectorSize_)) + " that " + VectorsText() +
              " can address");
    }
  }

  void CheckConfig() {
    // The configuration record is stamped with the version; one it cannot
    // carry would make the image unreadable by its own layout.
    if (Asked(CqxPackProblem::PackerRules) &&
        !CqxCpConfigInfo::CanStoreStdVersion(layout_.GetCpLayoutStdVersion())) {
      Add(CqxPackProblem::Config, 0, "standard_version",
          "the standard version can only be " + Quoted(CqxConfigLayout::GetCpLayoutStdVersion(0)));
    }
  }

  void CheckReadOnlyRegion(const CqxRegionLayout* region) {
    if (region == nullptr) {
      if (Asked(CqxPackProblem::PackerRules) && packer_ != nullptr &&
          writing_ == CqxMevPk::FullReadOnlyRegion) {
        Add(CqxPackProblem::ReadOnlyRegion, 0, "",
            "the full packer writes a read-only region, and the layout has none (use the cp or "
            "exp packer)");
      }
      return;
    }
    if (!WritesWholeImage()) return;
    // The region's size is stored in two bytes, and the region holds at
    // least its size and its checksum.
    const uint64_t size = region->GetAddressCount();
    if (Asked(CqxPackProblem::PackerRules) && !qx::RoRegionSizeFits(size)) {
      Add(CqxPackProblem::ReadOnlyRegion, 0, "",
          "a read-only region takes " + std::to_string(qx::kRoRegionMinSize) + " to " +
              std::to_string(qx::kRoRegionMaxSize) + " bytes, not " + std::to_string(size));
    }
    // The region is written at the image's first byte, whose address is
    // cp_ro_start: its fixed blocks' addresses count from there.
    if (Asked(CqxPackProblem::ReadBackRules) && region->GetStartAddress() != cpROStart_) {
      Add(CqxPackProblem::ReadOnlyRegion, 0, "start",
          "a read-only region starts at cp_ro_start (" + std::to_string(cpROStart_) + "), not " +
              std::to_string(region->GetStartAddress()));
    }
  }

  void CheckReadWriteRegion(const CqxRegionLayout* readOnly, const CqxRegionLayout* readWrite) {
    if (!Asked(CqxPackProblem::ReadBackRules) || readOnly == nullptr || readWrite == nullptr ||
        !WritesWholeImage()) {
      return;
    }
    // Blocks at addresses both regions claim would be written over by the
    // other region's.
    const bool apart = readWrite->GetEndAddress() < readOnly->GetStartAddress() ||
                       readWrite->GetStartAddress() > readOnly->GetEndAddress();
    if (!apart) {
      Add(CqxPackProblem::ReadWriteRegion, 0, "start",
          "the read-write region (" + std::to_string(readWrite->GetStartAddress()) + " to " +
              std::to_string(readWrite->GetEndAddress()) + ") overlaps the read-only region (" +
              std::to_string(readOnly->GetStartAddress()) + " to " +
              std::to_string(readOnly->GetEndAddress()) + ")");
    }
  }

  void CheckBlocks(const CqxRegionLayout& region) {
    for (const CqxBlockLayout* block : region) {
      if (block != nullptr) CheckBlock(*block);
    }
  }

  void CheckBlock(const CqxBlockLayout& block) {
    const uint16_t id = block.GetAbsoluteBlockID();
    const int32_t maxId = qx::MaxBlockId(vectorSize_, fixedVectors_);
    if (Asked(CqxPackProblem::FormatRules) && int32_t{id} > maxId) {
      Add(CqxPackProblem::Block, id, "id",
          "block id " + std::to_string(id) + " is more than " + VectorsText() +
              (fixedVectors_ ? " in a fixed vector block" : "") + " can address (at most " +
              std::to_string(maxId) + ")");
    }
    const BlockFmtInfo* info = GetBlockFmtInfo(block.GetBlockFormat());
    if (info == nullptr) return;
    if (info->dimension != TwoDim) {
      CheckSizeField(block, *block.GetEntryDescLayout(), *info, "an entry");
      return;
    }
    const auto& twoDim = static_cast<const CqxTwoDimBlockLayout&>(block);
    const CqxEntryDescLayout& items = *twoDim.GetInnerEntryDescLayout();
    CheckSizeField(block, items, *info, "an item");
    const bool sameSize = twoDim.SameSizeComponentData() != 0;
    // Lists of one length give the size of a whole list in the outer size
    // field and write one items-per-list byte; lists with their own counts
    // write none. The format's size counts that byte or not, and a block
    // whose lists disagree with it is written a byte longer or shorter than
    // its size field says.
    if (Asked(CqxPackProblem::ReadBackRules) && sameSize != info->itemsPerListCounted) {
      Add(CqxPackProblem::Block, id, "same_size",
          sameSize ? "the format " + Quoted(info->name) + " cannot hold lists of one length"
                   : "the format " + Quoted(info->name) +
                         " counts an items-per-list byte: it holds lists of one length only");
      return;
    }
    if (!sameSize || !Asked(CqxPackProblem::FormatRules)) return;
    const uint32_t listSize = CqxStdBlock::GetListSize(
        items.GetMaxPossibleEntrySize(), twoDim.GetMaxNumberOfListItems(), items.IsUnitByte());
    const uint32_t capacity =
        CqxPkEntryDescription::GetSizeFieldCapacity(block.GetEntryDescLayout());
    if (listSize > capacity) {
      Add(CqxPackProblem::Block, id, "max_items",
          "a list of one length takes " + std::to_string(listSize) + " bytes, more than the " +
              std::to_string(info->sizeLength) + "-byte size field of the format " +
              Quoted(info->name) + " holds (" + std::to_string(capacity) + ")");
    }
  }

  // The size of an entry or item is stored in its description's size field.
  void CheckSizeField(const CqxBlockLayout& block, const CqxEntryDescLayout& description,
                      const BlockFmtInfo& info, const char* what) {
    if (!Asked(CqxPackProblem::FormatRules)) return;
    const uint32_t size = description.GetMaxPossibleEntrySize();
    const uint32_t capacity = CqxPkEntryDescription::GetSizeFieldCapacity(&description);
    if (size > capacity) {
      Add(CqxPackProblem::Block, block.GetAbsoluteBlockID(), "entry_size",
          "the format " + Quoted(info.name) + " gives " + what + " a " +
              std::to_string(description.GetSizeLength()) + "-byte size field: at most " +
              std::to_string(capacity) + (description.IsUnitByte() ? " bytes" : " bits"));
    }
  }

  // With one vector per present block, the vector block must hold one for
  // every block the packer may write.
  void CheckVectorCount(const CqxRegionLayout* readOnly, const CqxRegionLayout* readWrite) {
    if (!Asked(CqxPackProblem::FormatRules) || fixedVectors_) return;
    size_t blocks = 0;
    for (const CqxRegionLayout* region : {readOnly, readWrite}) {
      if (Writes(region)) blocks += region->GetSize();
    }
    if (!qx::VectorCountAllowed(blocks, vectorSize_)) {
      Add(CqxPackProblem::Layout, 0, "",
          "the layout has " + std::to_string(blocks) + " blocks, more than " + VectorsText() +
              " can give vectors to");
    }
  }

  void CheckDatabase() {
    if (packer_ == nullptr || !Asked(CqxPackProblem::DatabaseRules)) return;
    const uint32_t size = packer_->GetSize(&layout_, cpROStart_, CqxCpLayout::UsePackCpDb);
    if (size == 0) {
      Add(CqxPackProblem::Database, 0, "",
          "the image cannot be sized: it would not fit 32 bits, or a region ends before it "
          "starts");
    } else if (size > layout_.GetMaxPossibleSize()) {
      Add(CqxPackProblem::Database, 0, "max_size",
          "the image needs " + std::to_string(size) + " bytes, more than the codeplug's " +
              std::to_string(layout_.GetMaxPossibleSize()));
    }
  }

  const CqxCpLayout& layout_;
  const uint32_t cpROStart_;
  const CqxMevPk* const packer_;
  const unsigned rules_;
  const CqxMevPk::ReadOnlyRegionWriting writing_;
  const uint32_t vectorSize_;
  const bool fixedVectors_;
  std::vector<CqxPackProblem> problems_;
};

}  // namespace

std::vector<CqxPackProblem> CqxPackProblems(const CqxCpLayout& layout, uint32_t cpROStart,
                                            const CqxMevPk* packer, unsigned rules) {
  return Checker(layout, cpROStart, packer, rules).Run();
}
