#include "qx/drivers/mev_up.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "qx/blocks/up_one_dim_block.h"
#include "qx/blocks/up_std_block.h"
#include "qx/blocks/up_two_dim_block.h"
#include "qx/format/internal/block_framing.h"
#include "qx/format/internal/image_layout.h"
#include "qx/image/block_id.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/image/string_resources.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/entry_desc_layout.h"
#include "qx/platform/format.h"
#include "qx/platform/host.h"
#include "qx/records/cp_config_info.h"
#include "qx/records/internal/field_name.h"
#include "qx/records/type_control_block.h"
#include "qx/records/vector_block.h"

namespace {

// Runs its action on the way out of a scope unless Done() was called: a
// stage that must leave the object empty on every failure, a 0 result or
// any exception alike, arms one at its start and disarms it on success.
template <typename Action>
class UnlessDone {
 public:
  explicit UnlessDone(Action action) : action_(std::move(action)) {}
  ~UnlessDone() {
    if (!done_) action_();
  }
  UnlessDone(const UnlessDone&) = delete;
  UnlessDone& operator=(const UnlessDone&) = delete;
  void Done() { done_ = true; }

 private:
  Action action_;
  bool done_ = false;
};

// The header of the read-write region at rwStart, as the image's own
// configuration information sizes it.
qx::RwRegionHeader HeaderOf(uint32_t rwStart, const CqxCpConfigInfo& configInfo) {
  return qx::RwRegionHeader(rwStart, configInfo.GetVectorSizeInBytes(),
                            configInfo.GetConfigInfoLength());
}

[[noreturn]] void ThrowNoBlockLayout(uint16_t id) {
  CqxMevException::Throw(
      qx::Format("Image has a block with absBlkID %d, but the layout does not have this block",
                 static_cast<int>(id)));
}

// Throws "Block %s. <what> %u in image does not match %u in layout".
[[noreturn]] void ThrowSizeMismatch(const std::string& name, const char* what, uint32_t image,
                                    uint32_t layout) {
  CqxMevException::Throw(qx::Format("Block %s. %s %u in image does not match %u in layout",
                                    name.c_str(), what, image, layout));
}

// The sizes in the description of the block at offset must be the
// layout's: the entries, lists and items are placed by them, and any other
// size would read fields from a checksum byte, a count byte or the next
// entry. Checked before the block is read, so that the size is named
// rather than what reading by it runs into; a size field past the image's
// end, and a block whose dimension dim in the image is not the layout's, are
// left to the block's reader.
void CheckDescribedSizes(const CqxMevImage& image, uint32_t offset, BlockDim dim,
                         const CqxBlockLayout& layout) {
  const std::string name = layout.GetBlockName();
  const CqxEntryDescLayout* outer = layout.GetEntryDescLayout();
  const auto* twoDim = dynamic_cast<const CqxTwoDimBlockLayout*>(&layout);
  if ((dim == TwoDim) != (twoDim != nullptr)) return;
  uint16_t size = 0;
  if (!image.GetBytes(offset + qx::kDescByteLength, size, outer->GetSizeLength())) return;
  if (twoDim == nullptr) {
    if (size != outer->GetMaxPossibleEntrySize()) {
      ThrowSizeMismatch(name, "Entry size", size, outer->GetMaxPossibleEntrySize());
    }
    return;
  }
  const uint32_t listSize =
      twoDim->SameSizeComponentData() != 0 ? twoDim->GetMaxListSizeInBytes() : 0;
  if (size != listSize) ThrowSizeMismatch(name, "List size", size, listSize);
  const CqxEntryDescLayout* inner = twoDim->GetInnerEntryDescLayout();
  const uint64_t innerSizeAt =
      uint64_t{offset} + outer->GetLength() + qx::kCountByteLength + qx::kDescByteLength;
  uint16_t itemSize = 0;
  if (innerSizeAt >= image.GetSize() ||
      !image.GetBytes(static_cast<uint32_t>(innerSizeAt), itemSize, inner->GetSizeLength())) {
    return;
  }
  if (itemSize != inner->GetMaxPossibleEntrySize()) {
    ThrowSizeMismatch(name, "Item size", itemSize, inner->GetMaxPossibleEntrySize());
  }
}

// A block without data is never written, so one read from an image is
// refused; lists of one length hold the layout's number of items each.
void CheckBlockData(const CqxUpStdBlock& block) {
  const std::string name = block.GetBlockName();
  if (dynamic_cast<const CqxUpOneDimBlock*>(&block) != nullptr) {
    if (block.GetComponentQuantity() == 0) {
      CqxMevException::Throw(
          qx::Format("Block %s has no entries: a block without data is not written", name.c_str()));
    }
    return;
  }
  const auto* twoDim = dynamic_cast<const CqxUpTwoDimBlock*>(&block);
  const auto* layout = dynamic_cast<const CqxTwoDimBlockLayout*>(block.GetBlockLayout());
  if (twoDim == nullptr || layout == nullptr) return;
  if (twoDim->GetBlockSize() == 0) {
    CqxMevException::Throw(qx::Format(
        "Block %s has no list items: a block without data is not written", name.c_str()));
  }
  const CqxUpEntryList* first = twoDim->GetUnPackedList(1);
  if (layout->SameSizeComponentData() != 0 && first != nullptr &&
      first->GetCount() != layout->GetMaxNumberOfListItems()) {
    ThrowSizeMismatch(name, "Items per list", static_cast<uint32_t>(first->GetCount()),
                      layout->GetMaxNumberOfListItems());
  }
}

// One part of an image: bytes [start, end) and what they are.
struct Extent {
  uint64_t start;
  uint64_t end;
  std::string what;
};

// Every block lies inside the region that holds blocks, and no two parts
// share a byte: a block reaching into the next, two vectors naming the same
// bytes or a block running into the type control or vector block would have
// bytes read twice or written by something else.
void CheckPlacement(std::vector<Extent> parts, const std::vector<Extent>& regions) {
  for (const Extent& part : parts) {
    bool inside = false;
    for (const Extent& region : regions) {
      inside = inside || (part.start >= region.start && part.end <= region.end);
    }
    if (!inside) {
      CqxMevException::Throw(qx::Format("%s at offset %llu runs outside the region that holds it",
                                        part.what.c_str(),
                                        static_cast<unsigned long long>(part.start)));
    }
  }
  std::sort(parts.begin(), parts.end(),
            [](const Extent& a, const Extent& b) { return a.start < b.start; });
  for (size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].start < parts[i - 1].end) {
      CqxMevException::Throw(
          qx::Format("%s at offset %llu reaches into %s at offset %llu", parts[i - 1].what.c_str(),
                     static_cast<unsigned long long>(parts[i - 1].start), parts[i].what.c_str(),
                     static_cast<unsigned long long>(parts[i].start)));
    }
  }
}

// An empty image, for GetUnpackImage on an object that holds none.
const CqxMevImage& NoImage() {
  static const CqxMevImage image(0u);
  return image;
}

}  // namespace

CqxMevUp::CqxMevUp()
    : m_rwStart(0),
      m_maxPossibleSize(0),
      m_cpROStart(0),
      m_startMessage(0),
      m_stepMessage(0),
      m_endMessage(0),
      m_readInVersionIndex(-1),
      m_readInModelIndex(-1) {}

CqxMevUp::~CqxMevUp() { upCleanup(); }

// ---------------------------------------------------------------------------
// Initialisation and version agreement

int CqxMevUp::OnInitMevUp(const qx::ByteArray& bytes, int validate, uint32_t cpROStart) {
  // What an earlier unpack left on this object goes first.
  upCleanup();
  UnlessDone cleanup([this] { upCleanup(); });

  m_image = std::make_unique<CqxMevImage>(bytes);
  m_maxPossibleSize = 0;
  m_cpROStart = cpROStart;
  const CqxMevImage& image = *m_image;

  const uint32_t minimum = GetMinimumStartOfRoRegion();
  if (cpROStart < minimum) {
    CqxMevException::Throw(
        qx::Format("cpROStart must be at least %d. \t\t\t\t\tSomething wrong with the codeplug",
                   static_cast<int>(minimum)));
  }
  m_rwStart = GetStartOfRwRegion(&image);

  // An image with a real read-only region: its last byte is the checksum of
  // the bytes before it.
  if (validate && m_rwStart != minimum) {
    uint8_t stored = 0;
    if (m_rwStart == 0 || !image.GetByte(qx::RoChecksumOffset(m_rwStart), stored)) {
      CqxMevException::Throw("Unable to get checksum from image");
    }
    uint8_t computed = 0;
    if (!image.GetChecksum(0, qx::RoChecksumOffset(m_rwStart), computed)) {
      CqxMevException::Throw("Unable to calculate checksum");
    }
    if (stored != computed) {
      CqxMevException::Throw("Image is corrupted. Checksum for Read only region failed");
    }
  }

  // Everything up to the first block must lie in the image before any of
  // it is read.
  if (m_rwStart >= image.GetSize()) {
    CqxMevException::Throw(
        qx::Format("Image of %u bytes ends before its read-write region, which starts at %u",
                   image.GetSize(), m_rwStart));
  }
  m_configInfo = std::make_unique<CqxCpConfigInfo>(image, m_rwStart);
  const qx::RwRegionHeader header = HeaderOf(m_rwStart, *m_configInfo);
  const uint32_t vectorSize = m_configInfo->GetVectorSizeInBytes();
  if (uint64_t{m_rwStart} +
          qx::RwRegionHeader::Length(vectorSize, m_configInfo->GetConfigInfoLength()) >
      image.GetSize()) {
    CqxMevException::Throw(qx::Format(
        "Image of %u bytes is too short to hold the read-write region header (configuration "
        "information, region size and two addresses) at %u",
        image.GetSize(), m_rwStart));
  }

  // The record's reserved bits are always written 0: an image with any set
  // was not written by this format's rules, and a pack would drop them.
  if (validate) {
    uint16_t record = 0;
    image.GetBytes(header.ConfigInfoOffset(), record, qx::kConfigInfoLength);
    if ((record >> 8 & qx::kConfigReservedBits) != 0 || (record & 0xFF) != 0) {
      CqxMevException::Throw(qx::Format(
          "Image is corrupted. Reserved bits of the configuration information %04x are set",
          static_cast<unsigned>(record)));
    }
  }

  if (validate && m_configInfo->IsImageRWCs()) {
    uint32_t regionSize = 0;
    if (!image.GetBytes(header.RegionSizeSlot(), regionSize, static_cast<uint8_t>(vectorSize))) {
      return 0;
    }
    const uint64_t checksumAt = header.ChecksumOffset(regionSize);
    uint8_t stored = 0;
    if (checksumAt >= image.GetSize() ||
        !image.GetByte(static_cast<uint32_t>(checksumAt), stored)) {
      return 0;
    }
    uint8_t computed = 0;
    if (!image.GetChecksum(m_rwStart, regionSize, computed)) return 0;
    if (stored != computed) {
      CqxMevException::Throw("Image is corrupted. Checksum for R/W region failed");
    }
  }

  UnpackTypeCtrlAndVectorBlocks(image, m_configInfo->GetCpStdVersion(), validate);
  cleanup.Done();
  return 1;
}

void CqxMevUp::UnpackTypeCtrlAndVectorBlocks(const CqxMevImage& image, std::string cpStdVersion,
                                             int validate) {
  m_typeControlBlock = std::make_unique<CqxTypeControlBlock>(
      image, GetStartOfTypeCtrlBlk(image, cpStdVersion), m_configInfo.get(), validate);
  m_vectorBlock = std::make_unique<CqxVectorBlock>(image, GetStartOfVectorBlk(image, cpStdVersion),
                                                   m_configInfo.get(), validate, m_cpROStart,
                                                   m_typeControlBlock.get());
}

// An address below cpROStart gives an offset beyond any image, which the
// record's reader refuses.
uint32_t CqxMevUp::GetStartOfTypeCtrlBlk(const CqxMevImage& image, std::string) const {
  uint32_t address = 0;
  image.GetBytes(HeaderOf(m_rwStart, *m_configInfo).TypeControlBlockSlot(), address,
                 m_configInfo->GetVectorSizeInBytes());
  return address - m_cpROStart;
}

uint32_t CqxMevUp::GetStartOfVectorBlk(const CqxMevImage& image, std::string) const {
  uint32_t address = 0;
  image.GetBytes(HeaderOf(m_rwStart, *m_configInfo).VectorBlockSlot(), address,
                 m_configInfo->GetVectorSizeInBytes());
  return address - m_cpROStart;
}

CqxCpLayout* CqxMevUp::InitAppVersionInfo(int, uint32_t) {
  const std::string imageVersion = GetImageCpStdVersion();
  m_readInVersionIndex = AppGetVersionIndex();
  m_readInModelIndex = AppGetModelIndex();
  const std::string appVersion =
      AppGetMevCpLayoutStdVersion(m_readInVersionIndex, m_readInModelIndex);
  if (imageVersion != appVersion) {
    CqxMevException::Throw(qx::Format(
        "The image has mevCpLayoutStdVersion %s, but the \t\t\t\t\t\t  application is assuming %s",
        imageVersion.c_str(), appVersion.c_str()));
  }
  CqxCpLayout* layout = AppCreateCpLayout(m_readInVersionIndex, m_readInModelIndex, appVersion);
  if (layout == nullptr) {
    CqxMevException::Throw(
        qx::Format("Unable to create layout for modelIndex %d, versionIndex %d, cpStdVersion %s",
                   static_cast<int>(m_readInModelIndex), static_cast<int>(m_readInVersionIndex),
                   imageVersion.c_str()));
  }
  return layout;
}

void CqxMevUp::EmptyCpDb() { m_unpackedBlocks.RemoveAll(); }

void CqxMevUp::upCleanup() {
  // The blocks and the configuration information refer to the layout.
  EmptyCpDb();
  m_configInfo.reset();
  m_typeControlBlock.reset();
  m_vectorBlock.reset();
  m_cpLayout.reset();
  m_image.reset();
}

// ---------------------------------------------------------------------------
// Transfer

int CqxMevUp::FullUnpack(const qx::ByteArray& bytes, int validate, uint32_t cpROStart,
                         const CqxMevImportMap* importMap, uint32_t startMessage,
                         uint32_t stepMessage, uint32_t endMessage) {
  m_startMessage = startMessage;
  m_stepMessage = stepMessage;
  m_endMessage = endMessage;
  if (!OnInitMevUp(bytes, validate, cpROStart)) return 0;
  CqxCpLayout* layout = InitAppVersionInfo(validate, cpROStart);
  if (layout == nullptr) return 0;
  AdoptLayout(layout);
  return ImageToDbTransfer(layout, validate, importMap);
}

void CqxMevUp::AdoptLayout(CqxCpLayout* layout) {
  if (layout == m_cpLayout.get()) return;
  // Blocks read with the layout being replaced refer to it.
  EmptyCpDb();
  m_cpLayout.reset(layout);
}

int CqxMevUp::ImageToDbTransfer(CqxCpLayout* layout, int validate,
                                const CqxMevImportMap* importMap) {
  UnlessDone cleanup([this] { upCleanup(); });
  AdoptLayout(layout);
  if (layout == nullptr || !m_image || !m_configInfo || !m_typeControlBlock || !m_vectorBlock) {
    return 0;
  }
  if (!m_configInfo->VerifyAndSet(layout->GetCpConfigLayout())) return 0;
  m_maxPossibleSize = layout->GetMaxPossibleSize();
  if (validate && m_image->GetSize() > m_maxPossibleSize) {
    CqxMevException::Throw(
        qx::Format("Image of %u bytes is larger than the codeplug's maximum size of %u bytes",
                   m_image->GetSize(), m_maxPossibleSize));
  }

  qx::SendProgressUnderWaitCursor(
      m_startMessage,
      importMap != nullptr ? qx::kProgressImportFirstPass : qx::kProgressUnpackFirstPass,
      GetNumberOfBlocksInImage());
  int ok = 0;
  {
    const qx::WaitCursor cursor;
    {
      // Every field name is asked of the host once for all the blocks.
      const qx::FieldNameScope names;
      ReadBlocks(validate);
    }
    qx::SendProgressUnderWaitCursor(m_endMessage, 0, 0);

    const int8_t versionIndex = layout->GetVersionIndex();
    const int8_t modelIndex = layout->GetModelIndex();
    if (importMap == nullptr) {
      ok = AppInitToAcceptUnpackedData(m_readInVersionIndex, m_readInModelIndex);
      if (ok) ok = DoSecondPassOfUnpack(versionIndex, modelIndex);
    } else {
      ok = DoSecondPassOfImport(versionIndex, modelIndex, importMap);
    }
  }
  if (ok) cleanup.Done();
  return ok;
}

int CqxMevUp::GetBlockOffset(uint16_t order, uint32_t& offset) const {
  // A null vector names no block: the vector block keeps the non-null ones
  // first, in set order.
  if (order >= m_vectorBlock->GetNumberOfNonNullVectors()) return 0;
  return m_vectorBlock->GetVector(order, offset);
}

uint16_t CqxMevUp::GetNumberOfBlocksInImage() const {
  return m_vectorBlock ? m_vectorBlock->GetNumberOfNonNullVectors() : 0;
}

void CqxMevUp::ReadBlocks(int validate) {
  const CqxMevImage& image = *m_image;
  std::vector<Extent> parts;
  uint16_t order = 0;
  uint16_t id = 0;
  for (int more = m_typeControlBlock->GetFirstBitEqualsOne(id); more;
       more = m_typeControlBlock->GetNextBitEqualsOne(id, id)) {
    const CqxBlockID blockID(id);
    uint32_t offset = 0;
    if (!GetBlockOffset(order, offset)) {
      CqxMevException::Throw(
          qx::Format("Vector not found for typeCtrlBit %ld\n", static_cast<long>(id)));
    }
    ++order;
    const CqxBlockLayout* blockLayout = m_cpLayout->GetBlockLayout(id);
    // The block's first byte tells its dimension; a vector past the image
    // names a block that cannot be there.
    if (offset >= image.GetSize()) {
      if (blockLayout == nullptr) ThrowNoBlockLayout(id);
      CqxUpStdBlock::ThrowPastImageEnd(blockLayout->GetBlockName(), id, offset);
    }
    const BlockDim dim = CqxUpStdBlock::GetBlockDim(image, offset);
    if (blockLayout == nullptr) ThrowNoBlockLayout(id);
    if (validate) CheckDescribedSizes(image, offset, dim, *blockLayout);
    std::unique_ptr<CqxUpStdBlock> block;
    if (dim == TwoDim) {
      block = std::make_unique<CqxUpTwoDimBlock>(blockID, image, offset, blockLayout, validate);
    } else {
      block = std::make_unique<CqxUpOneDimBlock>(blockID, image, offset, blockLayout, validate);
    }
    if (validate) {
      CheckBlockData(*block);
      parts.push_back({offset, uint64_t{offset} + block->GetBlockSize(),
                       qx::Format("Block %s ( absolute blkID %d )", block->GetBlockName().c_str(),
                                  static_cast<int>(id))});
    }
    m_unpackedBlocks.SetAt(id, std::move(block));
    qx::SendProgressUnderWaitCursor(m_stepMessage, 0, 0);
  }
  if (!validate) return;
  // Every vector names a block: one that no present block id takes would
  // be dropped without a word.
  if (order != m_vectorBlock->GetNumberOfNonNullVectors()) {
    CqxMevException::Throw(qx::Format(
        "Unable to unpack. (Vector block and Type Control Block not in sync: %d block ids are "
        "present, %d vectors are not null)",
        static_cast<int>(order), static_cast<int>(m_vectorBlock->GetNumberOfNonNullVectors())));
  }
  if (!m_configInfo->IsFixedVectorBlk() &&
      m_vectorBlock->GetNumberOfVectors() != m_vectorBlock->GetNumberOfNonNullVectors()) {
    CqxMevException::Throw(qx::Format(
        "Unable to unpack. (Vector block and Type Control Block not in sync: a variable vector "
        "block of %d vectors holds %d null ones)",
        static_cast<int>(m_vectorBlock->GetNumberOfVectors()),
        static_cast<int>(m_vectorBlock->GetNumberOfVectors() -
                         m_vectorBlock->GetNumberOfNonNullVectors())));
  }
  const qx::RwRegionHeader header = HeaderOf(m_rwStart, *m_configInfo);
  uint32_t regionSize = 0;
  image.GetBytes(header.RegionSizeSlot(), regionSize, m_configInfo->GetVectorSizeInBytes());
  const std::string version = m_configInfo->GetCpStdVersion();
  const uint64_t typeCtrl = GetStartOfTypeCtrlBlk(image, version);
  const uint64_t vectors = GetStartOfVectorBlk(image, version);
  parts.push_back(
      {typeCtrl, typeCtrl + m_typeControlBlock->GetBlockSize(), "The type control block"});
  parts.push_back({vectors, vectors + m_vectorBlock->GetBlockSize(), "The vector block"});
  std::vector<Extent> regions;
  regions.push_back(
      {header.FirstBlockOffset(), header.ChecksumOffset(regionSize), "the read-write region"});
  if (m_rwStart > GetMinimunSizeOfRoRegion()) {
    regions.push_back(
        {qx::kRoRegionSizeLength, qx::RoChecksumOffset(m_rwStart), "the read-only region"});
  }
  CheckPlacement(std::move(parts), regions);
}

int CqxMevUp::DoSecondPassOfUnpack(int8_t versionIndex, int8_t modelIndex) {
  qx::SendProgressUnderWaitCursor(m_startMessage, qx::kProgressSecondPass,
                                  GetNumberOfBlocksInImage());
  const qx::WaitCursor cursor;
  for (const auto& item : m_unpackedBlocks) {
    DoSecondPassForABlock(item.second.get(), versionIndex, modelIndex, nullptr);
    qx::SendProgressUnderWaitCursor(m_stepMessage, 0, 0);
  }
  qx::SendProgressUnderWaitCursor(m_endMessage, 0, 0);
  return 1;
}

int CqxMevUp::DoSecondPassOfImport(int8_t versionIndex, int8_t modelIndex,
                                   const CqxMevImportMap* importMap) {
  qx::SendProgressUnderWaitCursor(m_startMessage, qx::kProgressSecondPass,
                                  GetNumberOfBlocksInImage());
  const qx::WaitCursor cursor;
  const auto importInfoOf = [importMap](uint16_t id) {
    CqxMevImportInfo* info = nullptr;
    importMap->Lookup(id, info);
    return info;
  };

  // The one-dimensional blocks that two-dimensional entries depend on, once
  // for each such entry.
  std::vector<uint16_t> firstBlocks;
  for (const auto& item : *importMap) {
    const auto* twoDim = dynamic_cast<const CqxTwoDimImportInfo*>(item.second);
    if (twoDim != nullptr && twoDim->IsTwoDimImport()) {
      firstBlocks.push_back(twoDim->GetOneDimBlockID().GetAbsoluteBitNum());
    }
  }

  // Pass A. A named block that the image lacks has nothing to hand over
  // and is skipped.
  std::vector<bool> done(size_t{UINT16_MAX} + 1, false);
  for (const uint16_t id : firstBlocks) {
    const CqxUpStdBlock* block = m_unpackedBlocks.Lookup(id);
    if (block != nullptr) DoSecondPassForABlock(block, versionIndex, modelIndex, importInfoOf(id));
    done[id] = true;
    qx::SendProgressUnderWaitCursor(m_stepMessage, 0, 0);
  }
  // Pass B: every other block.
  for (const auto& item : m_unpackedBlocks) {
    if (!done[item.first]) {
      DoSecondPassForABlock(item.second.get(), versionIndex, modelIndex, importInfoOf(item.first));
    }
    qx::SendProgressUnderWaitCursor(m_stepMessage, 0, 0);
  }
  qx::SendProgressUnderWaitCursor(m_endMessage, 0, 0);
  return 1;
}

int CqxMevUp::DoSecondPassForABlock(const CqxUpStdBlock* block, int8_t versionIndex,
                                    int8_t modelIndex, const CqxMevImportInfo* importInfo) {
  if (!CpDbToDb(block->GetBlockID(), versionIndex, modelIndex, importInfo)) {
    CqxMevException::Throw(qx::Format("PassII- Unable to transfer block %s from CpDb to Db",
                                      block->GetBlockName().c_str()));
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Queries

const CqxMevImage& CqxMevUp::GetUnpackImage() const { return m_image ? *m_image : NoImage(); }

std::string CqxMevUp::GetImageCpStdVersion() const {
  return m_configInfo ? m_configInfo->GetCpStdVersion() : std::string();
}

const CqxCpSpace* CqxMevUp::GetCpSpaceMap() const {
  return m_cpLayout ? m_cpLayout->GetCpSpaceMap() : nullptr;
}

const CqxUpStdBlock* CqxMevUp::GetUnpackedBlock(uint16_t absoluteBlockId) const {
  return m_unpackedBlocks.Lookup(absoluteBlockId);
}

const CqxUpStdBlock* CqxMevUp::GetUnpackedBlock(const CqxBlockID& blockID) const {
  return GetUnpackedBlock(blockID.GetAbsoluteBitNum());
}

const CqxUpStdBlock* CqxMevUp::GetUnpackedBlock(uint16_t byteOffset, uint8_t bitNumber) const {
  return GetUnpackedBlock(CqxBlockID(byteOffset, bitNumber));
}

int CqxMevUp::GetImageIndex(const CqxBlockID& blockID, uint32_t offset, uint32_t& index) const {
  if (!m_typeControlBlock || !m_vectorBlock || !m_image) return 0;
  const CqxMevImage& image = *m_image;
  uint16_t order = 0;
  if (!m_typeControlBlock->GetSetOrder(blockID, order)) return 0;
  uint32_t blockStart = 0;
  if (!GetBlockOffset(order, blockStart)) return 0;
  uint8_t description = 0;
  if (!image.GetByte(blockStart, description)) return 0;
  if (CqxUpStdBlock::GetBlockDim(image, blockStart) != OneDim) return 0;
  // The entry count follows the description byte and its size field.
  const uint64_t countAt = uint64_t{blockStart} + CqxEntryDescLayout::GetLength(description);
  uint8_t count = 0;
  if (countAt >= image.GetSize() || !image.GetByte(static_cast<uint32_t>(countAt), count)) {
    return 0;
  }
  if (count != 1) return 0;
  // 64 bits: an offset near 2^32 must not wrap back into the image.
  const uint64_t at = countAt + qx::kCountByteLength + offset;
  if (at >= image.GetSize()) return 0;
  index = static_cast<uint32_t>(at);
  return 1;
}

// ---------------------------------------------------------------------------
// The base hooks

int CqxMevUp::CpDbToDb(const CqxBlockID&, int8_t, int8_t, const CqxMevImportInfo*) {
  qx::MessageBox("App must implement CpDbToDb");
  return 0;
}

int8_t CqxMevUp::AppGetVersionIndex() const { return -1; }

int8_t CqxMevUp::AppGetModelIndex() const { return -1; }

std::string CqxMevUp::AppGetMevCpLayoutStdVersion(int8_t, int8_t) const {
  const std::string text = "App must implement AppGetMevCpLayoutStdVersion method\n";
  qx::MessageBox(text);
  return text;
}

int CqxMevUp::AppInitToAcceptUnpackedData(int8_t, int8_t) {
  qx::MessageBox("Application must implement AppInitToAcceptUnpackedData.");
  return 0;
}

CqxCpLayout* CqxMevUp::AppCreateCpLayout(int8_t, int8_t, std::string) const { return nullptr; }

std::string CqxMevUp::AppGetBlockName(const CqxBlockID& blockID) const {
  return qx::Format("%d-%d", static_cast<int>(blockID.GetByteOffset()),
                    static_cast<int>(blockID.GetBitNumber()));
}

// ---------------------------------------------------------------------------
// The two variants

uint32_t CqxMevUpCp::GetMinimumStartOfRoRegion() const { return qx::kRoPlaceholderSize; }

uint32_t CqxMevUpCp::GetMinimunSizeOfRoRegion() const { return qx::kRoPlaceholderSize; }

uint32_t CqxMevUpCp::GetStartOfRwRegion(const CqxMevImage* image) const {
  uint32_t roSize = 0;
  if (image == nullptr || !qx::ReadRoRegionSize(*image, roSize)) {
    CqxMevException::Throw(
        qx::Format("Image of %u bytes is too short to hold the read-only region size",
                   image != nullptr ? image->GetSize() : 0u));
  }
  return roSize;
}

uint32_t CqxMevUpImpData::GetMinimumStartOfRoRegion() const { return 0; }

uint32_t CqxMevUpImpData::GetMinimunSizeOfRoRegion() const { return 0; }

uint32_t CqxMevUpImpData::GetStartOfRwRegion(const CqxMevImage*) const { return 0; }
