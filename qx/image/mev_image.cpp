#include "qx/image/mev_image.h"

#include <cstring>

#include "qx/image/checksum.h"

uint32_t ExtractBits(uint32_t value, uint32_t msb, uint32_t nbits) {
  if (nbits == 0) return 0;
  if (nbits > 32) nbits = 32;
  // Positions of the field are msb down to msb - nbits + 1; positions outside
  // 0..31 read as 0. Working in 64 bits keeps every shift below the width.
  const int64_t shift = static_cast<int64_t>(msb) - static_cast<int64_t>(nbits) + 1;
  const uint64_t wide = value;
  const uint64_t mask = (uint64_t{1} << nbits) - 1;
  if (shift >= 32) return 0;
  if (shift >= 0) return static_cast<uint32_t>((wide >> shift) & mask);
  return static_cast<uint32_t>((wide << -shift) & mask);
}

CqxMevImage::CqxMevImage(uint32_t size)
    : m_buffer(size ? new uint8_t[size]() : nullptr), m_size(size), m_capacity(size) {}

CqxMevImage::CqxMevImage(const qx::ByteArray& bytes)
    : m_buffer(nullptr), m_size(static_cast<uint32_t>(bytes.size())), m_capacity(m_size) {
  if (m_size != 0) {
    m_buffer.reset(new uint8_t[m_size]);
    std::memcpy(m_buffer.get(), bytes.data(), m_size);
  }
}

CqxMevImage::~CqxMevImage() = default;

void CqxMevImage::SetSize(uint32_t size) {
  if (size <= m_capacity) {
    // Bytes between the old and new size may be stale; clear them so that a
    // grown image never shows what lay there before a shrink.
    if (size > m_size) std::memset(m_buffer.get() + m_size, 0, size - m_size);
    m_size = size;
    return;
  }
  std::unique_ptr<uint8_t[]> grown(new uint8_t[size]());
  if (m_size != 0) std::memcpy(grown.get(), m_buffer.get(), m_size);
  m_buffer = std::move(grown);
  m_size = size;
  m_capacity = size;
}

int CqxMevImage::GetByte(uint32_t offset, uint8_t& value) const {
  if (offset >= m_size) return 0;
  value = m_buffer[offset];
  return 1;
}

int CqxMevImage::GetBytes(uint32_t offset, uint16_t& value, uint8_t count) const {
  return GetBytes(offset, 7, static_cast<uint32_t>(count) * 8, value);
}

int CqxMevImage::GetBytes(uint32_t offset, uint32_t& value, uint8_t count) const {
  return GetBytes(offset, 7, static_cast<uint32_t>(count) * 8, value);
}

int CqxMevImage::GetBytes(uint32_t offset, uint32_t count, qx::ByteArray& bytes) const {
  if (!Holds(offset, count)) return 0;
  bytes.RemoveAll();
  bytes.SetSize(count);
  if (count != 0) std::memcpy(bytes.data(), m_buffer.get() + offset, count);
  return 1;
}

namespace {

// A big-endian 64-bit number from 8 bytes and back. memcpy keeps the access
// free of alignment and aliasing faults; on a little-endian host with the
// byte-swap builtin the pair compiles to one load or store and one swap.
uint64_t LoadBigEndian8(const uint8_t* at) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t raw = 0;
  std::memcpy(&raw, at, sizeof raw);
  return __builtin_bswap64(raw);
#else
  uint64_t window = 0;
  for (int i = 0; i < 8; ++i) window = window << 8 | at[i];
  return window;
#endif
}

void StoreBigEndian8(uint8_t* at, uint64_t window) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const uint64_t raw = __builtin_bswap64(window);
  std::memcpy(at, &raw, sizeof raw);
#else
  for (int i = 7; i >= 0; --i) {
    at[i] = static_cast<uint8_t>(window);
    window >>= 8;
  }
#endif
}

}  // namespace

uint64_t CqxMevImage::LoadWindow(uint32_t offset, uint32_t count) const {
  const uint8_t* at = m_buffer.get() + offset;
  if (count == 8) return LoadBigEndian8(at);
  uint64_t window = 0;
  for (uint32_t i = 0; i < count; ++i) window = window << 8 | at[i];
  return window;
}

void CqxMevImage::StoreWindow(uint32_t offset, uint32_t count, uint64_t window) {
  uint8_t* at = m_buffer.get() + offset;
  if (count == 8) {
    StoreBigEndian8(at, window);
    return;
  }
  for (uint32_t i = count; i-- > 0;) {
    at[i] = static_cast<uint8_t>(window);
    window >>= 8;
  }
}

// Bit fields go through a 64-bit window: the field's whole bytes are checked
// against the size once, loaded big-endian, and the field is the bits from
// 8 x width - (7 - msb) - nbits up (a shift below 64, as nbits > 0). Where 8 bytes lie in the image
// the window is 8 bytes wide (a fixed width compiles to one load), else just the field's bytes.
int CqxMevImage::GetBytes(uint32_t offset, uint8_t msb, uint32_t nbits, uint32_t& value) const {
  value = 0;
  if (nbits > 32 || msb > 7) return 0;
  if (nbits == 0) return Holds(offset, 1) ? 1 : 0;
  const uint32_t count = FieldBytes(msb, nbits);
  if (!Holds(offset, count)) return 0;
  const uint32_t width = Holds(offset, 8) ? 8 : count;
  const uint64_t window = LoadWindow(offset, width);
  const uint32_t shift = 8 * width - (7u - msb) - nbits;
  value = static_cast<uint32_t>((window >> shift) & ((uint64_t{1} << nbits) - 1));
  return 1;
}

int CqxMevImage::GetBytes(uint32_t offset, uint8_t msb, uint32_t nbits, uint16_t& value) const {
  if (nbits > 16) return 0;
  uint32_t wide = 0;
  if (!GetBytes(offset, msb, nbits, wide)) return 0;
  value = static_cast<uint16_t>(wide);
  return 1;
}

int CqxMevImage::GetBytes(uint32_t offset, uint8_t msb, uint32_t nbits, uint8_t& value) const {
  if (nbits > 8) return 0;
  uint32_t wide = 0;
  if (!GetBytes(offset, msb, nbits, wide)) return 0;
  value = static_cast<uint8_t>(wide);
  return 1;
}

void CqxMevImage::SetAt(uint32_t offset, uint8_t value) {
  if (!Holds(offset, 1)) return;
  m_buffer[offset] = value;
}

int CqxMevImage::SetBits(uint32_t offset, uint8_t msb, uint32_t nbits, uint32_t value) {
  if (nbits > 32 || msb > 7) return 0;
  if (nbits == 0) return Holds(offset, 1) ? 1 : 0;
  const uint32_t count = FieldBytes(msb, nbits);
  if (!Holds(offset, count)) return 0;
  const uint32_t width = Holds(offset, 8) ? 8 : count;
  const uint32_t shift = 8 * width - (7u - msb) - nbits;
  const uint64_t mask = ((uint64_t{1} << nbits) - 1) << shift;
  const uint64_t window = LoadWindow(offset, width);
  StoreWindow(offset, width, (window & ~mask) | ((uint64_t{value} << shift) & mask));
  return 1;
}

void CqxMevImage::SetAt(uint32_t offset, uint16_t value, uint8_t count) {
  if (count != 1 && count != 2) return;
  if (!Holds(offset, count)) return;
  if (count == 2) {
    m_buffer[offset] = static_cast<uint8_t>(value >> 8);
    m_buffer[offset + 1] = static_cast<uint8_t>(value);
  } else {
    m_buffer[offset] = static_cast<uint8_t>(value);
  }
}

void CqxMevImage::SetAt(uint32_t offset, uint32_t value, uint8_t count) {
  if (count < 1 || count > 4) return;
  if (!Holds(offset, count)) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t shift = 8 * (count - 1 - i);
    m_buffer[offset + i] = static_cast<uint8_t>(value >> shift);
  }
}

int CqxMevImage::GetChecksum(uint32_t offset, uint32_t count, uint8_t& checksum) const {
  checksum = 0;
  if (!Holds(offset, count)) return 0;
  checksum = qx::Checksum(m_buffer.get() + offset, count);
  return 1;
}
