// The flat byte image of a codeplug: the exact bytes written to or read from
// the radio. Every header record, block, entry, field and checksum goes in
// and out through these operations.
//
// Byte order and bit numbering, binding on every user:
//  - multi-byte numbers are big-endian;
//  - bit 7 is a byte's most significant bit;
//  - a bit field (byte, msb, nbits) occupies bit msb down to bit 0 of its
//    first byte, then each following byte from bit 7 down, most significant
//    bit first. 8 x n bits at msb 7 are an n-byte big-endian number.
//
// Reads never fail loudly: a read that needs a byte at or past the size
// returns 0. Writes whose bytes do not all lie below the size write nothing;
// the image never grows by writing.
#ifndef QX_IMAGE_MEV_IMAGE_H_
#define QX_IMAGE_MEV_IMAGE_H_

#include <cstdint>
#include <memory>

#include "qx/platform/array.h"
#include "qx/platform/object.h"

// The nbits bits of value whose topmost bit is bit msb, shifted down to bit 0.
// Defined for every msb and every nbits 0 to 32 (more is taken as 32):
// positions below bit 0 or above bit 31 read as 0.
uint32_t ExtractBits(uint32_t value, uint32_t msb, uint32_t nbits);

class CqxMevImage : public qx::Object {
 public:
  // size zero bytes.
  explicit CqxMevImage(uint32_t size);
  // A copy of bytes; an empty array gives an image of size 0 with no buffer.
  explicit CqxMevImage(const qx::ByteArray& bytes);
  ~CqxMevImage() override;
  CqxMevImage(const CqxMevImage&) = delete;
  CqxMevImage& operator=(const CqxMevImage&) = delete;

  // Shrinking keeps the buffer; growing keeps the bytes below the old size.
  void SetSize(uint32_t size);
  uint32_t GetSize() const { return m_size; }
  // The first byte; valid until the image grows or is destroyed.
  const uint8_t* GetBytesArray() const { return m_buffer.get(); }
  // The count (at least 1) bytes from offset on, for writing in place; null
  // when they do not all lie below the size. Valid until the image grows or
  // is destroyed.
  uint8_t* GetBytesToWrite(uint32_t offset, uint64_t count) {
    return count != 0 && Holds(offset, count) ? m_buffer.get() + offset : nullptr;
  }

  int GetByte(uint32_t offset, uint8_t& value) const;
  // count whole bytes as a big-endian number (count <= 2, resp. <= 4).
  int GetBytes(uint32_t offset, uint16_t& value, uint8_t count) const;
  int GetBytes(uint32_t offset, uint32_t& value, uint8_t count) const;
  // count bytes from offset into bytes (emptied first); untouched on failure.
  int GetBytes(uint32_t offset, uint32_t count, qx::ByteArray& bytes) const;
  // Bit-field reads; nbits <= 32, 16 and 8 respectively, msb <= 7. The 8- and
  // 16-bit forms leave value untouched on failure.
  int GetBytes(uint32_t offset, uint8_t msb, uint32_t nbits, uint32_t& value) const;
  int GetBytes(uint32_t offset, uint8_t msb, uint32_t nbits, uint16_t& value) const;
  int GetBytes(uint32_t offset, uint8_t msb, uint32_t nbits, uint8_t& value) const;

  void SetAt(uint32_t offset, uint8_t value);
  // Replaces the bit field (offset, msb, nbits) by the low nbits bits of
  // value, keeping every other bit; nbits <= 32, msb <= 7. Returns 0 and
  // writes nothing when a byte it needs lies at or past the size; with
  // nbits 0 nothing changes and the result is 1 when offset lies in the
  // image.
  int SetBits(uint32_t offset, uint8_t msb, uint32_t nbits, uint32_t value);
  // count 2: high byte then low byte; count 1: the low byte; else nothing.
  void SetAt(uint32_t offset, uint16_t value, uint8_t count);
  // count 1 to 4: the low count x 8 bits big-endian; else nothing.
  void SetAt(uint32_t offset, uint32_t value, uint8_t count);

  // checksum = 0, then the checksum of count bytes from offset on; 0 when
  // they do not lie in the image.
  int GetChecksum(uint32_t offset, uint32_t count, uint8_t& checksum) const;

 private:
  // True when the count bytes from offset on all lie below the size.
  bool Holds(uint32_t offset, uint64_t count) const {
    return static_cast<uint64_t>(offset) + count <= m_size;
  }
  // The bytes a bit field (offset, msb, nbits) of 1 to 32 bits touches, at
  // msb 0 to 7: 1 to 5.
  static uint32_t FieldBytes(uint8_t msb, uint32_t nbits) { return (7u - msb + nbits + 7) / 8; }
  // The count (at most 8) bytes from offset on as a big-endian number, and
  // back. REQUIRES: Holds(offset, count).
  uint64_t LoadWindow(uint32_t offset, uint32_t count) const;
  void StoreWindow(uint32_t offset, uint32_t count, uint64_t window);

  std::unique_ptr<uint8_t[]> m_buffer;
  uint32_t m_size;
  uint32_t m_capacity;
};

#endif  // QX_IMAGE_MEV_IMAGE_H_
