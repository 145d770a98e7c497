/*
 * Holds an image's vectors in CqxVectorData, and reads or writes the block that stores them. The
 * reader takes the count and, with validate, checks the count limit and the checksum; it then
 * reads each slot. Non-null vectors are kept as image offsets (vector minus cpROStart), packed at
 * the front of the array. For a fixed block, each slot is matched against the type control block's
 * bit for the same absolute block id. Writers check everything they can before setting a byte, so
 * a 0 return leaves the image and offset unchanged.
 */
#include "qx/records/vector_block.h"

#include "qx/format/internal/byte_count.h"
#include "qx/format/internal/header_records.h"
#include "qx/image/block_id.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/image/string_resources.h"
#include "qx/platform/format.h"
#include "qx/platform/host.h"
#include "qx/records/config_layout.h"
#include "qx/records/cp_config_info.h"
#include "qx/records/type_control_block.h"

namespace {

[[noreturn]] void ThrowUnreadable() {
  CqxMevException::Throw(qx::LoadResourceText(qx::kTextVectorBlockUnreadable));
}

// Tells the user which slot disagrees with the type control block, then
// gives up on the image.
[[noreturn]] void ThrowOutOfSync(uint32_t slot, int bit, uint32_t vector) {
  // Slot and bit are shown in decimal and the vector, already minus cpROStart, in hex. The message
  // box comes before the throw.
  qx::MessageBox(qx::Format("Type control block bit for Vector #%d is %d but vector is %0x",
                            static_cast<int>(slot), bit, vector));
  CqxMevException::Throw("Unable to unpack. (Vector block and Type Control Block not in sync)");
}

}  // namespace

CqxVectorData::CqxVectorData(uint8_t vectorSize) : m_vectorSize(vectorSize) {}

int CqxVectorData::GetVector(uint32_t index, uint32_t& vector) const {
  if (index >= GetSize()) return 0;
  vector = (*this)[index];
  return 1;
}

int CqxVectorData::WriteToImage(CqxMevImage& image, uint32_t& offset) const {
  // Sizes outside 1 to 4 are refused before any arithmetic uses them.
  if (m_vectorSize < 1 || m_vectorSize > 4) return 0;
  // This is computed in 64 bits: 3 vectors of 2 bytes at offset 10 end at 16, which must not
  // exceed the image size.
  const uint64_t end = static_cast<uint64_t>(offset) + uint64_t{m_vectorSize} * GetSize();
  if (end > image.GetSize()) return 0;
  // Every vector is checked to fit before the first is written, so a refusal writes nothing.
  for (const uint32_t vector : *this) {
    if (!qx::VectorFits(vector, m_vectorSize)) return 0;
  }
  uint32_t cursor = offset;
  for (const uint32_t vector : *this) {
    image.SetAt(cursor, vector, m_vectorSize);
    cursor += m_vectorSize;
  }
  offset = cursor;
  return 1;
}

CqxVectorBlock::CqxVectorBlock(const CqxMevImage& image, uint32_t offset,
                               const CqxCpConfigInfo* configInfo, int validate, uint32_t cpROStart,
                               const CqxTypeControlBlock* typeControlBlock)
    : m_numVectors(0), m_numNonNullVectors(0) {
  // configInfo supplies both the vector size and whether the block is fixed, so it is needed even
  // without validate.
  if (configInfo == nullptr) ThrowUnreadable();
  const int fixed = configInfo->IsFixedVectorBlk();
  // A fixed block is compared slot by slot with the type control block, which must therefore be
  // present.
  if (fixed && typeControlBlock == nullptr) ThrowUnreadable();
  const uint8_t vectorSize = configInfo->GetVectorSizeInBytes();
  m_vectorData.reset(new CqxVectorData(vectorSize));

  uint16_t numVectors = 0;
  if (!image.GetBytes(offset, numVectors, static_cast<uint8_t>(qx::kVectorCountLength))) {
    ThrowUnreadable();
  }
  m_numVectors = numVectors;
  const uint64_t vectorsStart = static_cast<uint64_t>(offset) + qx::kVectorCountLength;
  // This is kept in 64 bits: with 4-byte vectors and N = 65535 the checksum lies 262142 bytes past
  // offset, which can pass the 32-bit range.
  const uint64_t checksumAt = vectorsStart + uint64_t{vectorSize} * numVectors;

  if (validate) {
    if (!VerifyNumVectors(numVectors, vectorSize)) ThrowUnreadable();
    // The checksum byte must lie inside the image. The sum covers the count and all vectors,
    // checksumAt - offset bytes.
    if (checksumAt >= image.GetSize()) ThrowUnreadable();
    uint8_t stored = 0;
    if (!image.GetByte(static_cast<uint32_t>(checksumAt), stored)) ThrowUnreadable();
    uint8_t computed = 0;
    if (!image.GetChecksum(offset, static_cast<uint32_t>(checksumAt - offset), computed))
      ThrowUnreadable();
    if (stored != computed) ThrowUnreadable();
  }

  // Entries are added only as vectors are read from the image, so the count
  // from the image cannot make the array larger than the image justifies.
  for (uint32_t slot = 0; slot < numVectors; ++slot) {
    const uint64_t cursor = vectorsStart + uint64_t{vectorSize} * slot;
    // Each slot is bounds-checked as it is read, since without validate nothing has checked the
    // count against the image.
    if (cursor + vectorSize > image.GetSize()) ThrowUnreadable();
    uint32_t raw = 0;
    if (!image.GetBytes(static_cast<uint32_t>(cursor), raw, vectorSize)) ThrowUnreadable();
    if (raw != 0) {
      // Null vectors are not stored, so entry k is the k-th non-null vector, whose block has set
      // order k.
      m_vectorData->Add(raw - cpROStart);
      ++m_numNonNullVectors;
    }
    if (fixed) {
      uint16_t order = 0;
      // For a fixed block the slot number is the absolute block id. A non-null vector needs its
      // bit set and a null one needs it clear; slot 4 with a 0 vector and a set bit throws with
      // slot 4, bit 1, vector 0.
      const int bitSet =
          typeControlBlock->GetSetOrder(CqxBlockID(static_cast<uint16_t>(slot)), order);
      if (bitSet != (raw != 0 ? 1 : 0))
        ThrowOutOfSync(slot, bitSet, raw != 0 ? raw - cpROStart : 0);
    }
  }
  // A present block type without a slot would get no address.
  if (fixed) {
    uint16_t found = 0;
    // This looks for set bits past the last slot. With N = 3 the walk starts after id 2, and a set
    // bit 5 throws naming 5; with N = 0, any set bit fails.
    const int beyond = numVectors == 0 ? typeControlBlock->GetFirstBitEqualsOne(found)
                                       : typeControlBlock->GetNextBitEqualsOne(
                                             static_cast<uint16_t>(numVectors - 1), found);
    if (beyond) ThrowOutOfSync(found, 1, 0);
  }
  // Extends the array from the non-null entries to numVectors entries.
  m_vectorData->SetSize(numVectors);
}

// A deep copy: the new block gets vector data of its own.
CqxVectorBlock::CqxVectorBlock(const CqxVectorBlock& other)
    : m_numVectors(other.m_numVectors),
      m_vectorData(new CqxVectorData(*other.m_vectorData)),
      m_numNonNullVectors(other.m_numNonNullVectors) {}

CqxVectorBlock& CqxVectorBlock::operator=(const CqxVectorBlock& other) {
  if (this != &other) {
    m_numVectors = other.m_numVectors;
    *m_vectorData = *other.m_vectorData;
    m_numNonNullVectors = other.m_numNonNullVectors;
  }
  return *this;
}

CqxVectorBlock::~CqxVectorBlock() = default;

int CqxVectorBlock::GetVector(uint16_t index, uint32_t& vector) const {
  // m_numVectors is checked first; the data's own check then covers entries the array may lack.
  if (index >= m_numVectors) return 0;
  return m_vectorData->GetVector(index, vector);
}

uint32_t CqxVectorBlock::GetBlockSize() const { return GetBlockSize(m_vectorData.get()); }

uint32_t CqxVectorBlock::GetBlockSize(const CqxVectorData* vectorData) {
  // Null data counts only the framing bytes.
  if (vectorData == nullptr) return qx::kVectorBlockFramingBytes;
  const uint64_t count = vectorData->GetSize();
  // The element count is saturated to 32 bits before the size is computed.
  return GetBlockSize(vectorData->GetVectorSize(), qx::SaturateToU32(count));
}

uint32_t CqxVectorBlock::GetBlockSize(uint8_t vectorSize, uint32_t numVectors) {
  return qx::SaturateToU32(qx::VectorBlockSize(vectorSize, numVectors));
}

int CqxVectorBlock::GetMinimumSizeOfVectorBlock() {
  return static_cast<int>(qx::kVectorBlockMinSize);
}

int CqxVectorBlock::VerifyNumVectors(uint16_t numVectors, uint8_t vectorSize) {
  return qx::VectorCountAllowed(numVectors, vectorSize) ? 1 : 0;
}

int CqxVectorBlock::WriteToImage(CqxMevImage& image, uint32_t& offset,
                                 const CqxVectorData* vectorData,
                                 const CqxConfigLayout* configLayout) {
  if (vectorData == nullptr || configLayout == nullptr) return 0;
  const size_t numVectors = vectorData->GetSize();
  const uint8_t vectorSize = vectorData->GetVectorSize();
  if (!qx::VectorCountAllowed(numVectors, vectorSize)) return 0;
  // The data's vector size sizes the block and its checksum, the layout's the
  // vectors; they must agree or the checksum would cover the wrong bytes.
  if (configLayout->GetVectorSizeInBytes() != vectorSize) return 0;
  const uint32_t blockSize = GetBlockSize(vectorData);
  // The range is checked in 64 bits with the full block size, checksum included.
  if (static_cast<uint64_t>(offset) + blockSize > image.GetSize()) return 0;

  const uint32_t start = offset;
  uint32_t cursor = start + qx::kVectorCountLength;
  // Vectors are written before the count, and CqxVectorData writes nothing on failure, so a 0 here
  // leaves the image untouched.
  if (!vectorData->WriteToImage(image, cursor)) return 0;
  image.SetAt(start, static_cast<uint16_t>(numVectors),
              static_cast<uint8_t>(qx::kVectorCountLength));
  uint8_t checksum = 0;
  // The checksum covers the count and vectors just written. cursor now points at the byte after
  // the last vector, where the checksum goes.
  image.GetChecksum(start, blockSize - qx::kChecksumLength, checksum);
  image.SetAt(cursor, checksum);
  offset = cursor + qx::kChecksumLength;
  return 1;
}
