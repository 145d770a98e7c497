#include "qx/drivers/mev_pk.h"

#include <algorithm>

#include "qx/blocks/pk_std_block.h"
#include "qx/drivers/block_files.h"
#include "qx/drivers/packability.h"
#include "qx/format/internal/byte_count.h"
#include "qx/format/internal/header_records.h"
#include "qx/format/internal/image_layout.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/image/string_resources.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/platform/format.h"
#include "qx/platform/host.h"
#include "qx/records/config_layout.h"
#include "qx/records/cp_config_info.h"
#include "qx/records/type_control_block.h"
#include "qx/records/vector_block.h"

namespace {

constexpr const char* kPackingFailed = "CpDbToImage pass of packing failed";

// True when the image holds every byte below end. The packer writes
// forward, so checking where each step ended finds any write that the image
// dropped for lack of room.
bool Fits(const CqxMevImage& image, uint64_t end) { return end <= image.GetSize(); }

}  // namespace

CqxMevPk::CqxMevPk(const CqxPkBlockMap* blockMap)
    : m_blockMap(blockMap), m_startMessage(0), m_stepMessage(0), m_endMessage(0) {}

CqxMevPk::~CqxMevPk() = default;

int CqxMevPk::FillImage(const CqxCpLayout* layout, CqxMevImage* image, uint32_t cpROStart,
                        const char* fileName, uint32_t startMessage, uint32_t stepMessage,
                        uint32_t endMessage) const {
  m_startMessage = startMessage;
  m_stepMessage = stepMessage;
  m_endMessage = endMessage;
  m_blockFileNames.clear();
  const qx::WaitCursor cursor;  // removed on every way out, a throw included
  if (layout == nullptr || image == nullptr || m_blockMap == nullptr) {
    CqxMevException::Throw(kPackingFailed);
  }
  // What no write can get past fails before anything is written;
  // CqxPackProblems tells the caller why.
  if (!CqxPackProblems(*layout, cpROStart, this, CqxPackProblem::PackerRules).empty()) {
    CqxMevException::Throw(kPackingFailed);
  }

  const std::string blockDirectory = fileName != nullptr && *fileName != '\0'
                                         ? PrepareBlockDirectory(layout, fileName)
                                         : std::string();

  qx::SendProgressUnderWaitCursor(m_startMessage, qx::kProgressPacking,
                                  static_cast<uint16_t>(layout->GetNumberOfBlocks() + 2));

  const CqxConfigLayout* config = layout->GetCpConfigLayout();
  const uint32_t vectorSize = config->GetVectorSizeInBytes();
  uint32_t offset = 0;
  CqxIDVectorList idVectors;
  idVectors.reserve(layout->GetNumberOfBlocks());

  if (!WriteReadOnlyRegion(layout->GetReadOnlyRegionLayout(), layout, *image, offset, idVectors,
                           cpROStart, blockDirectory)) {
    CqxMevException::Throw(kPackingFailed);
  }
  const uint32_t regionStart = offset;
  const uint32_t configInfoLength =
      CqxConfigLayout::GetConfigInfoLength(config->GetCpLayoutStdVersion());
  const qx::RwRegionHeader header(regionStart, vectorSize, configInfoLength);

  if (!CqxCpConfigInfo::WriteToImage(*image, offset, config))
    CqxMevException::Throw(kPackingFailed);
  // The record and the three address slots must all lie in the image.
  if (!Fits(*image,
            uint64_t{regionStart} + qx::RwRegionHeader::Length(vectorSize, configInfoLength))) {
    CqxMevException::Throw(kPackingFailed);
  }
  offset = header.FirstBlockOffset();

  WriteBlocksInRegion(layout->GetReadWriteRegionLayout(), layout, *image, offset, idVectors,
                      cpROStart, blockDirectory);

  // The type control block marks exactly the blocks written, as the vector
  // block gives exactly them a vector: a block of the map that no region
  // wrote (a null entry, a block of no region, a read-only block under a
  // packer that writes no read-only region) would otherwise get a bit
  // without a vector, and the reader would take every later block's vector
  // for the one before it.
  // The type control block reads only the map's keys.
  CqxPkBlockMap written;
  for (const CqxIDVector& record : idVectors) written.SetAt(record.absoluteBlockId, nullptr);
  const uint64_t typeControlAddress = uint64_t{cpROStart} + offset;
  const bool typeControlAddressFits = qx::VectorFits(typeControlAddress, vectorSize);
  if (typeControlAddressFits) {
    image->SetAt(header.TypeControlBlockSlot(), static_cast<uint32_t>(typeControlAddress),
                 static_cast<uint8_t>(vectorSize));
  }
  const int typeControlWritten =
      typeControlAddressFits && CqxTypeControlBlock::WriteToImage(*image, offset, written, config);
  qx::SendProgressUnderWaitCursor(m_stepMessage, 0, 0);
  if (!typeControlWritten || !Fits(*image, offset)) CqxMevException::Throw(kPackingFailed);

  const uint64_t vectorBlockAddress = uint64_t{cpROStart} + offset;
  const bool vectorBlockAddressFits = qx::VectorFits(vectorBlockAddress, vectorSize);
  if (vectorBlockAddressFits) {
    image->SetAt(header.VectorBlockSlot(), static_cast<uint32_t>(vectorBlockAddress),
                 static_cast<uint8_t>(vectorSize));
  }
  bool imageTooSmall = false;
  const int vectorsWritten =
      vectorBlockAddressFits &&
      WriteVectorBlock(*image, idVectors, vectorSize, config, offset, cpROStart, imageTooSmall);
  idVectors.clear();
  qx::SendProgressUnderWaitCursor(m_stepMessage, 0, 0);
  // A vector block that does not fit the image is a truncated image like
  // any other; only vectors that the format refuses are the vector block's
  // own failure.
  if (!vectorBlockAddressFits || imageTooSmall) CqxMevException::Throw(kPackingFailed);
  if (!vectorsWritten) CqxMevException::Throw("Vector block packing failed");
  if (!Fits(*image, offset)) CqxMevException::Throw(kPackingFailed);

  const uint32_t regionSize = offset - regionStart;
  if (!qx::VectorFits(regionSize, vectorSize)) CqxMevException::Throw(kPackingFailed);
  image->SetAt(header.RegionSizeSlot(), regionSize, static_cast<uint8_t>(vectorSize));

  if (config->IsImageRWCs()) {
    uint8_t checksum = 0;
    if (!image->GetChecksum(regionStart, regionSize, checksum) ||
        !Fits(*image, header.ChecksumOffset(regionSize) + qx::kRwChecksumLength)) {
      CqxMevException::Throw(kPackingFailed);
    }
    image->SetAt(offset, checksum);
    offset += qx::kRwChecksumLength;
  }

  qx::SendProgressUnderWaitCursor(m_endMessage, 0, 0);
  return 1;
}

int CqxMevPk::WriteReadOnlyRegion(const CqxRegionLayout* region, const CqxCpLayout* layout,
                                  CqxMevImage& image, uint32_t& offset, CqxIDVectorList& idVectors,
                                  uint32_t cpROStart, const std::string& blockDirectory) const {
  return WriteFullReadOnlyRegion(region, layout, image, offset, idVectors, cpROStart,
                                 blockDirectory);
}

int CqxMevPk::WriteFullReadOnlyRegion(const CqxRegionLayout* region, const CqxCpLayout* layout,
                                      CqxMevImage& image, uint32_t& offset,
                                      CqxIDVectorList& idVectors, uint32_t cpROStart,
                                      const std::string& blockDirectory) const {
  // A packer that writes a real read-only region needs its layout.
  if (region == nullptr) return 0;
  const uint32_t start = offset;
  const uint32_t size = region->GetMaxPossibleSize();
  if (!qx::RoRegionSizeFits(size)) return 0;
  image.SetAt(start, static_cast<uint16_t>(size), static_cast<uint8_t>(qx::kRoRegionSizeLength));
  offset += qx::kRoRegionSizeLength;
  WriteBlocksInRegion(region, layout, image, offset, idVectors, cpROStart, blockDirectory);
  if (uint64_t{offset} + qx::kChecksumLength > uint64_t{start} + size) {
    // The blocks ran into the region's checksum byte or beyond.
    return 0;
  }
  uint8_t checksum = 0;
  if (!image.GetChecksum(start, qx::RoChecksumOffset(size), checksum)) return 0;
  offset = start + size;
  image.SetAt(start + qx::RoChecksumOffset(size), checksum);
  return 1;
}

uint64_t CqxMevPk::GetReadOnlySizeForImage(const CqxCpLayout* layout) const {
  const CqxRegionLayout* region = layout->GetReadOnlyRegionLayout();
  return region != nullptr ? region->GetAddressCount() : 0;
}

int CqxMevPkCp::WriteReadOnlyRegion(const CqxRegionLayout* region, const CqxCpLayout* layout,
                                    CqxMevImage& image, uint32_t& offset,
                                    CqxIDVectorList& idVectors, uint32_t cpROStart,
                                    const std::string& blockDirectory) const {
  if (region != nullptr) {
    return WriteFullReadOnlyRegion(region, layout, image, offset, idVectors, cpROStart,
                                   blockDirectory);
  }
  const uint32_t start = offset;
  image.SetAt(start, static_cast<uint16_t>(qx::kRoPlaceholderSize),
              static_cast<uint8_t>(qx::kRoRegionSizeLength));
  offset += qx::kRoRegionSizeLength;
  uint8_t checksum = 0;
  if (!image.GetChecksum(start, qx::RoChecksumOffset(qx::kRoPlaceholderSize), checksum)) return 0;
  if (!Fits(image, uint64_t{start} + qx::kRoPlaceholderSize)) return 0;
  offset = start + qx::kRoPlaceholderSize;
  image.SetAt(start + qx::RoChecksumOffset(qx::kRoPlaceholderSize), checksum);
  return 1;
}

uint64_t CqxMevPkCp::GetReadOnlySizeForImage(const CqxCpLayout* layout) const {
  return layout->GetReadOnlyRegionLayout() != nullptr ? CqxMevPk::GetReadOnlySizeForImage(layout)
                                                      : qx::kRoPlaceholderSize;
}

int CqxMevPkExp::WriteReadOnlyRegion(const CqxRegionLayout*, const CqxCpLayout*, CqxMevImage&,
                                     uint32_t&, CqxIDVectorList&, uint32_t,
                                     const std::string&) const {
  return 1;
}

int CqxMevPk::WriteBlocksInRegion(const CqxRegionLayout* region, const CqxCpLayout* layout,
                                  CqxMevImage& image, uint32_t& offset, CqxIDVectorList& idVectors,
                                  uint32_t cpROStart, const std::string& blockDirectory) const {
  static_cast<void>(layout);  // blocks take their own layouts from the region
  if (region == nullptr) return 1;
  const CqxLayoutOptions options = region->GetLayoutOption();
  const bool saving = !blockDirectory.empty() && options.SaveBlockInFile();
  const qx::WaitCursor cursor;
  for (size_t i = 0; i < region->GetSize(); ++i) {
    const CqxBlockLayout* blockLayout = region->GetAt(i);
    const std::string name = blockLayout->GetBlockName();
    if (blockLayout->IsFixedBlock()) {
      if (uint64_t{offset} + cpROStart > blockLayout->GetStartAddress()) {
        CqxMevException::Throw(
            qx::Format("Block %s is a fixed block. But the previous \t\t\t\t\t\t\t  block has "
                       "occupied its space",
                       name.c_str()));
      }
      offset = blockLayout->GetStartAddress() - cpROStart;
    }
    CqxPkStdBlock* block = nullptr;
    if (!m_blockMap->Lookup(blockLayout->GetAbsoluteBlockID(), block) || block == nullptr) continue;
    if (block->GetComponentQuantity() == 0) {
      CqxMevException::Throw(
          qx::Format("Block %s has no component data. It should be not be in the pack blocks list.",
                     name.c_str()));
    }
    const uint32_t blockStart = offset;
    idVectors.push_back({blockLayout->GetAbsoluteBlockID(), blockStart});
    if (!block->WriteToImage(image, offset, options, blockLayout) || !Fits(image, offset)) {
      CqxMevException::Throw(qx::Format("Failed to pack block %s", name.c_str()));
    }
    if (saving && offset > blockStart) {
      const bool safe = qx::IsSafeBlockFileName(name);
      const std::string path =
          safe ? blockDirectory + "/" + BlockFileName(name, blockLayout->GetAbsoluteBlockID())
               : std::string();
      if (!safe || !WriteBlockToFile(path.c_str(), blockStart, offset - 1, image)) {
        qx::MessageBox(qx::Format("Unable to save block ( absolute blkID %d ) ( name %s ) in file",
                                  static_cast<int>(blockLayout->GetAbsoluteBlockID()),
                                  name.c_str()));
      }
    }
    qx::SendProgressUnderWaitCursor(m_stepMessage, 0, 0);
  }
  return 1;
}

int CqxMevPk::WriteVectorBlock(CqxMevImage& image, const CqxIDVectorList& idVectors,
                               uint32_t vectorSize, const CqxConfigLayout* configLayout,
                               uint32_t& offset, uint32_t cpROStart, bool& imageTooSmall) const {
  imageTooSmall = false;
  CqxIDVectorList sorted(idVectors);
  std::sort(sorted.begin(), sorted.end(), [](const CqxIDVector& a, const CqxIDVector& b) {
    return a.absoluteBlockId < b.absoluteBlockId;
  });
  const bool fixed = configLayout->IsFixedVectorBlk() != 0;
  // A block written twice (its id listed twice by the regions) has one bit
  // in the type control block; a variable block would give it two vectors
  // and every later block the vector of the one before it.
  if (!fixed && std::adjacent_find(sorted.begin(), sorted.end(),
                                   [](const CqxIDVector& a, const CqxIDVector& b) {
                                     return a.absoluteBlockId == b.absoluteBlockId;
                                   }) != sorted.end()) {
    return 0;
  }
  // A fixed block has one slot per id up to the highest written, and none at
  // all when no block was written.
  const size_t slots =
      fixed ? (sorted.empty() ? 0 : size_t{sorted.back().absoluteBlockId} + 1) : sorted.size();
  // Refused before anything is built: the count decides, not the image.
  if (!qx::VectorCountAllowed(slots, vectorSize)) return 0;
  if (!Fits(image, uint64_t{offset} + qx::VectorBlockSize(vectorSize, slots))) {
    imageTooSmall = true;
    return 0;
  }
  // Every block lies below the vector block, whose address the caller has
  // found to fit a vector, so no vector below wraps.
  CqxVectorData vectors(static_cast<uint8_t>(vectorSize));
  if (fixed) {
    vectors.SetSize(slots);
    for (const CqxIDVector& record : sorted) {
      vectors[record.absoluteBlockId] = cpROStart + record.offset;
    }
  } else {
    for (const CqxIDVector& record : sorted) vectors.Add(cpROStart + record.offset);
  }
  return CqxVectorBlock::WriteToImage(image, offset, &vectors, configLayout);
}

uint32_t CqxMevPk::GetSize(const CqxCpLayout* layout, uint32_t cpROStart,
                           CqxCpLayout::SpaceUsingInfo spaceUsingInfo) const {
  if (layout == nullptr) return 0;
  return layout->GetSizeForImage(cpROStart, GetReadOnlySizeForImage(layout), m_blockMap,
                                 spaceUsingInfo);
}

uint32_t CqxMevPk::OccupiedRWRegion(const CqxCpLayout* layout, uint32_t cpROStart) const {
  if (layout == nullptr) return 0;
  uint32_t end = 0;
  return layout->OccupiedRWRegion(cpROStart, qx::SaturateToU32(GetReadOnlySizeForImage(layout)),
                                  end, CqxCpLayout::UsePackCpDb, m_blockMap);
}

uint32_t CqxMevPk::OccupiedRORegion(const CqxCpLayout* layout, uint32_t cpROStart) const {
  if (layout == nullptr) return 0;
  return layout->OccupiedRORegion(cpROStart, CqxCpLayout::UsePackCpDb, m_blockMap);
}
