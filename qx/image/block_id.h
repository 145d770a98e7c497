// Names a block type by the position of its bit in the type control block:
// byte offset and bit number, reduced to the absolute block id
// (byte offset x 8 + bit number, modulo 2^16) that keys every map of blocks.
#ifndef QX_IMAGE_BLOCK_ID_H_
#define QX_IMAGE_BLOCK_ID_H_

#include <cstdint>

class CqxBlockID {
 public:
  // Throws CqxMevException* when bitNumber > 7.
  CqxBlockID(uint16_t byteOffset, uint8_t bitNumber);
  explicit CqxBlockID(uint16_t absoluteBitNum);
  CqxBlockID(const CqxBlockID& other) = default;
  CqxBlockID& operator=(const CqxBlockID& other) = default;
  ~CqxBlockID() = default;

  uint16_t GetByteOffset() const { return m_byteOffset; }
  uint8_t GetBitNumber() const { return m_bitNumber; }
  uint16_t GetAbsoluteBitNum() const { return m_absoluteBitNum; }

 private:
  uint16_t m_byteOffset;
  uint8_t m_bitNumber;
  uint16_t m_absoluteBitNum;
};

#endif  // QX_IMAGE_BLOCK_ID_H_
