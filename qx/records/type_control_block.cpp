/*
 * Reads a type control block from a memory image into its byte-array base, and writes one from a
 * map of packed blocks. Reading takes the size field first and, with validate, checks the range,
 * the checksum and the control-bit limit. It then copies the control bytes and builds
 * m_setBitsBefore, a running count of set bits for each addressable byte. GetSetOrder and the bit
 * walk look only at those addressable bytes. Writing checks everything before it sets any byte, so
 * a refused block leaves the image and offset unchanged.
 */
#include "qx/records/type_control_block.h"

#include <algorithm>

#include "qx/format/internal/header_records.h"
#include "qx/image/block_id.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/image/string_resources.h"
#include "qx/records/config_layout.h"
#include "qx/records/cp_config_info.h"

namespace {

[[noreturn]] void ThrowUnreadable() {
  // Every read failure ends here with the same text, whichever check failed.
  CqxMevException::Throw(qx::LoadResourceText(qx::kTextTypeControlBlockUnreadable));
}

// The number of 1 bits in one control byte, used both for the prefix counts and for the bits below
// an id in GetSetOrder.
int CountSetBits(uint8_t byte) { return __builtin_popcount(byte); }

}  // namespace

CqxTypeControlBlock::CqxTypeControlBlock(const CqxMevImage& image, uint32_t offset,
                                         const CqxCpConfigInfo* configInfo, int validate)
    : m_blockSize(0) {
  uint16_t blockSize = 0;
  // The size field is read first because every later position, the checksum's included, is derived
  // from it.
  if (!image.GetBytes(offset, blockSize, static_cast<uint8_t>(qx::kTypeCtrlSizeLength))) {
    ThrowUnreadable();
  }
  // This check runs even without validate, since m_blockSize feeds every later length.
  if (blockSize < qx::kTypeCtrlMinSize) ThrowUnreadable();
  m_blockSize = blockSize;

  if (validate) {
    // The sum is taken in 64 bits so an offset near the top of the 32-bit range cannot wrap and
    // pass. The checksum is the last byte of the block and covers the bytes before it.
    if (static_cast<uint64_t>(offset) + blockSize > image.GetSize()) ThrowUnreadable();
    uint8_t stored = 0;
    if (!image.GetByte(offset + blockSize - qx::kChecksumLength, stored)) ThrowUnreadable();
    uint8_t computed = 0;
    if (!image.GetChecksum(offset, blockSize - qx::kChecksumLength, computed)) ThrowUnreadable();
    if (stored != computed) ThrowUnreadable();
  }

  // This is derived from m_blockSize, so m_blockSize must already be set.
  const uint16_t numCtrlBytes = GetNumBytesWithCtrlBits();
  if (validate) {
    // configInfo is dereferenced only on this validating path, so without validate it may be null.
    if (configInfo == nullptr) ThrowUnreadable();
    // Counted in 32 bits: 8 x n passes 16 bits from 8192 control bytes on,
    // far beyond every limit, and must not wrap back under one.
    const uint32_t numBits = 8u * numCtrlBytes;
    if (!qx::TypeCtrlBitsAllowed(numBits, configInfo->GetVectorSizeInBytes())) ThrowUnreadable();
  }

  // The size field was read, so offset + its length does not wrap.
  if (!image.GetBytes(offset + qx::kTypeCtrlSizeLength, numCtrlBytes,
                      static_cast<qx::ByteArray&>(*this)))
    ThrowUnreadable();

  // Only the bytes that absolute block ids can address get prefix counts. Control bytes beyond
  // them stay in the array but are never searched.
  const uint32_t addressable = std::min<uint32_t>(numCtrlBytes, qx::kAddressableCtrlBytes);
  m_setBitsBefore.resize(addressable);
  uint16_t setBits = 0;
  for (uint32_t i = 0; i < addressable; ++i) {
    // Entry i is stored before byte i is added: control bytes 0x03, 0x10, 0x01 give entries 0, 2,
    // 3.
    m_setBitsBefore[i] = setBits;
    // At most 8191 x 8 bits precede the last addressable byte: no overflow.
    setBits = static_cast<uint16_t>(setBits + CountSetBits((*this)[i]));
  }
}

CqxTypeControlBlock::~CqxTypeControlBlock() { RemoveAll(); }

uint16_t CqxTypeControlBlock::GetBlockSize(uint16_t highestAbsBlockId) {
  return static_cast<uint16_t>(qx::TypeCtrlBlockSize(highestAbsBlockId));
}

uint32_t CqxTypeControlBlock::GetMinimumSizeOfTypeCtrlBlock() { return qx::kTypeCtrlMinSize; }

int CqxTypeControlBlock::VerifyNumberOfTypeCtrlBits(uint16_t numBits, uint8_t vectorSize) {
  return qx::TypeCtrlBitsAllowed(numBits, vectorSize) ? 1 : 0;
}

uint32_t CqxTypeControlBlock::AddressableBytes() const {
  // Also bounded by the array, should a caller have changed it after reading.
  return static_cast<uint32_t>(std::min(m_setBitsBefore.size(), GetSize()));
}

uint16_t CqxTypeControlBlock::GetNumBytesWithCtrlBits() const {
  return static_cast<uint16_t>(m_blockSize - qx::kTypeCtrlFramingBytes);
}

int CqxTypeControlBlock::GetBitEqualsOne(uint16_t startByte, uint8_t startBit,
                                         uint16_t& found) const {
  found = 0;
  const uint32_t end = AddressableBytes();
  // startBit 3 gives mask 0xF8, dropping bits 0 to 2 of the first byte. startBit 8 gives 0, so
  // that byte is skipped and the scan goes on at the next byte with the full mask.
  uint32_t bitMask = startBit < 8 ? (0xFFu << startBit) & 0xFFu : 0u;
  for (uint32_t byte = startByte; byte < end; ++byte, bitMask = 0xFFu) {
    const uint32_t bits = (*this)[byte] & bitMask;
    if (bits != 0) {
      // The lowest set bit wins because bit 0 is the smallest id in each byte: byte 2 holding 0x48
      // yields 2 x 8 + 3 = 19.
      found = static_cast<uint16_t>(byte * 8 + static_cast<uint32_t>(__builtin_ctz(bits)));
      return 1;
    }
  }
  return 0;
}

int CqxTypeControlBlock::GetFirstBitEqualsOne(uint16_t& found) const {
  return GetBitEqualsOne(0, 0, found);
}

int CqxTypeControlBlock::GetNextBitEqualsOne(uint16_t current, uint16_t& found) const {
  // current 15 gives start byte 1 and start bit 8, so the search begins at byte 2, bit 0. current
  // 13 begins at byte 1, bit 6.
  return GetBitEqualsOne(static_cast<uint16_t>(current / 8), static_cast<uint8_t>(current % 8 + 1),
                         found);
}

int CqxTypeControlBlock::GetSetOrder(const CqxBlockID& id, uint16_t& order) const {
  const uint16_t absolute = id.GetAbsoluteBitNum();
  const uint32_t byte = absolute / 8u;
  const uint32_t bit = absolute % 8u;
  if (byte >= AddressableBytes()) return 0;
  const uint8_t control = (*this)[byte];
  if (((control >> bit) & 1u) == 0) return 0;
  // For example, id 13 is byte 1, bit 5. With control byte 0x2D, bit 5 is set and the bits below
  // it (0x0D) count 3, so order is m_setBitsBefore[1] + 3.
  const uint8_t below = static_cast<uint8_t>(control & ((1u << bit) - 1u));
  order = static_cast<uint16_t>(m_setBitsBefore[byte] + CountSetBits(below));
  return 1;
}

int CqxTypeControlBlock::WriteToImage(CqxMevImage& image, uint32_t& offset,
                                      const CqxPkBlockMap& packedBlocks,
                                      const CqxConfigLayout* configLayout) {
  if (configLayout == nullptr) return 0;
  const uint8_t vectorSize = configLayout->GetVectorSizeInBytes();
  // The number of blocks is checked against the same limit as the control bits, before any size is
  // computed.
  if (!qx::TypeCtrlBitsAllowed(packedBlocks.GetCount(), vectorSize)) return 0;

  uint16_t highest = 0;
  // An empty map leaves highest at 0 and sizes the block as for id 0 alone.
  for (const auto& entry : packedBlocks) highest = std::max(highest, entry.first);
  const uint16_t blockSize = GetBlockSize(highest);
  const uint16_t numCtrlBytes = static_cast<uint16_t>(blockSize - qx::kTypeCtrlFramingBytes);
  // The reader (with validate) limits the control bits, not the blocks: a
  // block it would refuse is not written.
  if (!qx::TypeCtrlBitsAllowed(8u * numCtrlBytes, vectorSize)) return 0;
  // The range is checked in 64 bits before any byte is written, so a failure returns with the
  // image and offset unchanged.
  if (static_cast<uint64_t>(offset) + blockSize > image.GetSize()) return 0;

  // The control bytes are built afresh, so whatever the image held there
  // cannot add block types that are not in the map.
  std::vector<uint8_t> control(numCtrlBytes, 0);
  for (const auto& entry : packedBlocks) {
    const CqxBlockID id(entry.first);
    control[id.GetByteOffset()] =
        static_cast<uint8_t>(control[id.GetByteOffset()] | (1u << id.GetBitNumber()));
  }

  const uint32_t start = offset;
  // The order is size field, control bytes, then checksum. The checksum is computed from the image
  // itself, so it must follow the bytes it covers.
  image.SetAt(start, blockSize, static_cast<uint8_t>(qx::kTypeCtrlSizeLength));
  for (uint32_t i = 0; i < numCtrlBytes; ++i) {
    image.SetAt(start + qx::kTypeCtrlSizeLength + i, control[i]);
  }
  const uint32_t checksumAt = start + blockSize - qx::kChecksumLength;
  uint8_t checksum = 0;
  image.GetChecksum(start, checksumAt - start, checksum);
  image.SetAt(checksumAt, checksum);
  // offset moves only on success, to the byte after the checksum.
  offset = start + blockSize;
  return 1;
}
