#include "qx/image/checksum.h"

#include <array>

namespace qx {
namespace {

constexpr uint8_t kPolynomial = 0x2F;
constexpr uint8_t kInitial = 0xFF;
constexpr uint8_t kFinalXor = 0xFF;

using Table = std::array<uint8_t, 256>;

// Slicing by 8: table k gives the checksum contribution of a byte followed by
// k zero bytes, so eight bytes take eight independent lookups instead of a
// chain of eight dependent ones. The checksum is linear (no reflection, and
// the initial value enters through the first byte), which makes the
// contributions of the eight bytes add up by XOR.
constexpr std::array<Table, 8> MakeTables() {
  std::array<Table, 8> tables{};
  for (int i = 0; i < 256; ++i) {
    uint8_t crc = static_cast<uint8_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ kPolynomial : (crc << 1));
    }
    tables[0][static_cast<size_t>(i)] = crc;
  }
  for (size_t k = 1; k < 8; ++k) {
    for (size_t i = 0; i < 256; ++i) tables[k][i] = tables[0][tables[k - 1][i]];
  }
  return tables;
}

constexpr std::array<Table, 8> kTables = MakeTables();

}  // namespace

uint8_t Checksum(const uint8_t* bytes, size_t count) {
  uint8_t crc = kInitial;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const uint8_t* b = bytes + i;
    crc = static_cast<uint8_t>(kTables[7][crc ^ b[0]] ^ kTables[6][b[1]] ^ kTables[5][b[2]] ^
                               kTables[4][b[3]] ^ kTables[3][b[4]] ^ kTables[2][b[5]] ^
                               kTables[1][b[6]] ^ kTables[0][b[7]]);
  }
  for (; i < count; ++i) crc = kTables[0][crc ^ bytes[i]];
  return static_cast<uint8_t>(crc ^ kFinalXor);
}

void ChecksumEachRange(uint8_t* bytes, size_t length, size_t stride, size_t count) {
  if (length >= 8) {
    for (size_t k = 0; k < count; ++k, bytes += stride) bytes[length] = Checksum(bytes, length);
    return;
  }
  // Short entries: the bytes one at a time, without a call each.
  for (size_t k = 0; k < count; ++k, bytes += stride) {
    uint8_t crc = kInitial;
    for (size_t i = 0; i < length; ++i) crc = kTables[0][crc ^ bytes[i]];
    bytes[length] = static_cast<uint8_t>(crc ^ kFinalXor);
  }
}

}  // namespace qx

uint8_t jwCalculateChecksum(const qx::ByteArray& bytes) {
  return qx::Checksum(bytes.data(), bytes.size());
}

int jwCalculateChecksum(const qx::ByteArray& bytes, int first, int last, uint8_t& checksum) {
  const long long size = static_cast<long long>(bytes.size());
  if (first < 0) return 0;
  if (static_cast<long long>(last) >= size) return 0;
  if (static_cast<long long>(first) > static_cast<long long>(last) + 1) return 0;
  const size_t count = static_cast<size_t>(static_cast<long long>(last) + 1 - first);
  checksum = qx::Checksum(bytes.data() + first, count);
  return 1;
}
