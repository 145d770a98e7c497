/*
 * Builds a block id from a byte offset and a bit number, or splits an absolute bit number back
 * into both parts.
 */
#include "qx/image/block_id.h"

#include "qx/image/mev_exception.h"

CqxBlockID::CqxBlockID(uint16_t byteOffset, uint8_t bitNumber)
    : m_byteOffset(byteOffset), m_bitNumber(bitNumber), m_absoluteBitNum(0) {
  if (bitNumber > 7) CqxMevException::Throw("Bitnumber can not be greater than 7 in blockID");
  // Offset 3 and bit 5 give 3 x 8 + 5 = 29.
  m_absoluteBitNum = static_cast<uint16_t>(byteOffset * 8u + bitNumber);
}

CqxBlockID::CqxBlockID(uint16_t absoluteBitNum)
    : m_byteOffset(static_cast<uint16_t>(absoluteBitNum / 8)),
      m_bitNumber(static_cast<uint8_t>(absoluteBitNum % 8)),
      m_absoluteBitNum(absoluteBitNum) {}
