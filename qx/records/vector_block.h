// The vector block: the address (vector) of every block of the image, written
// right after the type control block. A vector is cpROStart (the address of
// the image's first byte in the radio's memory) plus the image offset of the
// block's first byte; 0 is a null vector, no block.
//
// Byte layout, V the vector size (2 or 4) and N the number of vectors:
//   0          2      N, big-endian (2 bytes whatever V is)
//   2          V x N  the vectors in slot order, each V bytes big-endian
//   2 + V x N  1      checksum of the bytes before it
//
// A fixed vector block has one slot per absolute block id from 0 up to the
// highest present one (null where a type is absent); a variable one holds one
// vector per present block in ascending order of absolute block id.
//
// CqxVectorData is the list of vectors that the packer fills and hands to
// CqxVectorBlock::WriteToImage. CqxVectorBlock is the block as read from an
// image; it owns its vector data.
#ifndef QX_RECORDS_VECTOR_BLOCK_H_
#define QX_RECORDS_VECTOR_BLOCK_H_

#include <cstdint>
#include <memory>

#include "qx/platform/array.h"

class CqxConfigLayout;
class CqxCpConfigInfo;
class CqxMevImage;
class CqxTypeControlBlock;

// Vectors in slot order, each meant to be written in GetVectorSize() bytes.
class CqxVectorData : public qx::DWordArray {
 public:
  // An empty list of vectors of vectorSize bytes each.
  explicit CqxVectorData(uint8_t vectorSize);
  CqxVectorData(const CqxVectorData& other) = default;
  CqxVectorData& operator=(const CqxVectorData& other) = default;
  ~CqxVectorData() override = default;

  uint8_t GetVectorSize() const { return m_vectorSize; }
  // 1 and the vector at index when index is below the number of vectors,
  // else 0.
  int GetVector(uint32_t index, uint32_t& vector) const;
  // Writes every vector as a GetVectorSize()-byte big-endian number from
  // offset on and advances offset past them; returns 1. Returns 0, writes
  // nothing and leaves offset unchanged when the vector size is not 1 to 4, a
  // vector does not fit in it, or the image does not hold them all.
  int WriteToImage(CqxMevImage& image, uint32_t& offset) const;

 private:
  uint8_t m_vectorSize;
};

class CqxVectorBlock {
 public:
  // Reads the vector block at offset with configInfo's vector size. After
  // reading, entry k (k below the number of non-null vectors) is the image
  // offset (vector - cpROStart) of the block of set order k; the other
  // entries up to the number of vectors are 0.
  //
  // Throws CqxMevException* with the application's text 28555 when configInfo
  // is null, the count cannot be read, with validate non-zero there are too
  // many vectors or the checksum fails, or a vector lies beyond the image's
  // end. A fixed vector block must agree with typeControlBlock (which must
  // then not be null): a set bit needs a non-null vector and a clear bit a
  // null one, and no bit may be set beyond the last slot. On a disagreement a
  // message box names the slot, its bit and its vector, and then "Unable to
  // unpack. (Vector block and Type Control Block not in sync)" is thrown.
  // A variable vector block is not compared with the type control block.
  CqxVectorBlock(const CqxMevImage& image, uint32_t offset, const CqxCpConfigInfo* configInfo,
                 int validate, uint32_t cpROStart, const CqxTypeControlBlock* typeControlBlock);
  // Copies both counts and the vectors into vector data of its own.
  CqxVectorBlock(const CqxVectorBlock& other);
  CqxVectorBlock& operator=(const CqxVectorBlock& other);
  ~CqxVectorBlock();

  // 1 and entry index for every index below the number of vectors (0 for
  // indexes at or beyond the number of non-null vectors), else 0.
  int GetVector(uint16_t index, uint32_t& vector) const;
  uint16_t GetNumberOfVectors() const { return m_numVectors; }
  uint16_t GetNumberOfNonNullVectors() const { return m_numNonNullVectors; }

  // The size of this block in the image.
  uint32_t GetBlockSize() const;
  // vector size x number of vectors + 3; 3 for null data.
  static uint32_t GetBlockSize(const CqxVectorData* vectorData);
  // vectorSize x numVectors + 3, saturating at UINT32_MAX.
  static uint32_t GetBlockSize(uint8_t vectorSize, uint32_t numVectors);
  // 3: a block without vectors.
  static int GetMinimumSizeOfVectorBlock();
  // 1 when numVectors vectors of vectorSize bytes are allowed: at most 1600
  // with 2, at most 65528 with 4; no other vector size allows any.
  static int VerifyNumVectors(uint16_t numVectors, uint8_t vectorSize);

  // Writes the block of vectorData at offset and advances offset past it;
  // returns 1. Returns 0, writes nothing and leaves offset unchanged when
  // either pointer is null, there are too many vectors for the data's vector
  // size, the data's vector size differs from configLayout's, a vector does
  // not fit in it, or the image does not hold the block.
  static int WriteToImage(CqxMevImage& image, uint32_t& offset, const CqxVectorData* vectorData,
                          const CqxConfigLayout* configLayout);

 private:
  uint16_t m_numVectors;
  std::unique_ptr<CqxVectorData> m_vectorData;
  uint16_t m_numNonNullVectors;
};

#endif  // QX_RECORDS_VECTOR_BLOCK_H_
