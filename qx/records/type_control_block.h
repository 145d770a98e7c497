// The type control block: one bit per absolute block id, set when the image
// holds a block of that type. The packer writes it after the last block of the
// read-write region; the unpacker reads it, walks its set bits to find every
// present block and takes each block's set order (its rank among the set
// bits) as the index of its address in the vector block.
//
// Byte layout, S the block size:
//   0      2      S, big-endian: the whole block, these two bytes and the
//                 checksum included (at least 3)
//   2      S - 3  control bytes: absolute block id a is present when bit
//                 (a mod 8) of control byte a / 8 is 1, bit 0 being the least
//                 significant bit (unlike the field bit order of the image)
//   S - 1  1      checksum of the S - 1 bytes before it
//
// The object holds the control bytes read from an image (its byte-array base)
// and, computed once when it is read, the number of set bits before each
// control byte, so that a set order is answered in constant time. The control
// bytes are not to be changed after construction.
#ifndef QX_RECORDS_TYPE_CONTROL_BLOCK_H_
#define QX_RECORDS_TYPE_CONTROL_BLOCK_H_

#include <cstdint>
#include <vector>

#include "qx/blocks/pk_block_map.h"
#include "qx/platform/array.h"

class CqxBlockID;
class CqxConfigLayout;
class CqxCpConfigInfo;
class CqxMevImage;

class CqxTypeControlBlock : public qx::ByteArray {
 public:
  // Reads the block at offset. With validate non-zero also checks its
  // checksum and that its control bits are within the limit for configInfo's
  // vector size (configInfo is consulted only then, and must not be null).
  // Throws CqxMevException* with the application's text 28554 when the size
  // cannot be read or is below 3, a check fails, or a control byte lies
  // beyond the image's end.
  CqxTypeControlBlock(const CqxMevImage& image, uint32_t offset, const CqxCpConfigInfo* configInfo,
                      int validate);
  ~CqxTypeControlBlock() override;
  CqxTypeControlBlock(const CqxTypeControlBlock&) = delete;
  CqxTypeControlBlock& operator=(const CqxTypeControlBlock&) = delete;

  // The block size S stored in the image.
  uint16_t GetBlockSize() const { return m_blockSize; }
  // The size of the block whose highest present absolute block id is
  // highestAbsBlockId: ceil((id + 1) / 8) + 3.
  static uint16_t GetBlockSize(uint16_t highestAbsBlockId);
  // 3: a block without control bytes. The writer never writes fewer than 4.
  static uint32_t GetMinimumSizeOfTypeCtrlBlock();
  // 1 when numBits control bits are allowed with vectorSize-byte vectors: at
  // most 2000 with 2, at most 65528 with 4; no other vector size allows any.
  static int VerifyNumberOfTypeCtrlBits(uint16_t numBits, uint8_t vectorSize);

  // The walk over the present absolute block ids, in ascending order: the
  // first set bit, then the first set bit after current. Each returns 0 with
  // found 0 when there is no further set bit. Bits beyond id 65535 name no
  // block and are never found.
  int GetFirstBitEqualsOne(uint16_t& found) const;
  int GetNextBitEqualsOne(uint16_t current, uint16_t& found) const;
  // 1 when the bit of id (its absolute bit number) is set, with order = the
  // number of set bits of smaller absolute block ids; otherwise 0. O(1).
  int GetSetOrder(const CqxBlockID& id, uint16_t& order) const;

  // Writes the block for the absolute block ids that key packedBlocks (the
  // blocks themselves are not touched; null values are allowed) at offset
  // and advances offset past it. Returns 0, writes nothing and leaves offset
  // unchanged when configLayout is null, there are more blocks or control
  // bits than its vector size allows, or the image does not hold the block.
  static int WriteToImage(CqxMevImage& image, uint32_t& offset, const CqxPkBlockMap& packedBlocks,
                          const CqxConfigLayout* configLayout);

 private:
  // S - 3.
  uint16_t GetNumBytesWithCtrlBits() const;
  // The control bytes whose bits absolute block ids can name.
  uint32_t AddressableBytes() const;
  // The first set bit at or after bit startBit of control byte startByte
  // (startBit 8 scans nothing of that byte).
  int GetBitEqualsOne(uint16_t startByte, uint8_t startBit, uint16_t& found) const;

  uint16_t m_blockSize;
  // Entry i: the number of set bits in control bytes 0 to i - 1, for the
  // control bytes that absolute block ids can address.
  std::vector<uint16_t> m_setBitsBefore;
};

#endif  // QX_RECORDS_TYPE_CONTROL_BLOCK_H_
