#include "qx/image/checksum.h"

#include <array>

namespace qx {
namespace {

constexpr uint8_t kPolynomial = 0x2F;
constexpr uint8_t kInitial = 0xFF;
constexpr uint8_t kFinalXor = 0xFF;

constexpr std::array<uint8_t, 256> MakeTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint8_t crc = static_cast<uint8_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint8_t>((crc & 0x80) ? (crc << 1) ^ kPolynomial : (crc << 1));
    }
    table[static_cast<size_t>(i)] = crc;
  }
  return table;
}

constexpr std::array<uint8_t, 256> kTable = MakeTable();

}  // namespace

uint8_t Checksum(const uint8_t* bytes, size_t count) {
  uint8_t crc = kInitial;
  for (size_t i = 0; i < count; ++i) crc = kTable[crc ^ bytes[i]];
  return static_cast<uint8_t>(crc ^ kFinalXor);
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
