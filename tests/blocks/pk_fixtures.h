// Builders shared by the packed block tests: entry layouts of numeric fields,
// packed entries of numbers, and entries and descriptions that count their
// own destruction so that tests can tell who destroyed what.
#ifndef QX_TESTS_BLOCKS_PK_FIXTURES_H_
#define QX_TESTS_BLOCKS_PK_FIXTURES_H_

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "qx/blocks/pk_entry.h"
#include "qx/blocks/pk_entry_description.h"
#include "qx/image/checksum.h"
#include "qx/image/mev_image.h"
#include "qx/layout/entry_layout.h"
#include "qx/layout/field_layout.h"
#include "qx/records/field.h"

namespace qx_test {

struct NumFieldAt {
  uint32_t key;
  uint32_t byteOffset;
  uint8_t msb;
  uint32_t bits;
};

inline CqxEntryLayout* MakeEntryLayout(std::initializer_list<NumFieldAt> fields) {
  auto* layout = new CqxEntryLayout;
  for (const NumFieldAt& f : fields) {
    layout->SetAt(f.key, new CqxNumFieldLayout(f.byteOffset, f.bits, f.msb));
  }
  return layout;
}

// Counts its destruction in *destroyed (when given).
class TrackedEntry : public CqxPkEntry {
 public:
  explicit TrackedEntry(int* destroyed) : destroyed_(destroyed) {}
  ~TrackedEntry() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }

 private:
  int* destroyed_;
};

class TrackedDescription : public CqxPkEntryDescription {
 public:
  TrackedDescription(uint16_t value, int* destroyed)
      : CqxPkEntryDescription(value), destroyed_(destroyed) {}
  ~TrackedDescription() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

// A packed entry of numeric fields, (key, value) each.
inline CqxPkEntry* MakeEntry(std::initializer_list<std::pair<uint32_t, uint32_t>> fields,
                             int* destroyed = nullptr) {
  auto* entry = new TrackedEntry(destroyed);
  for (const auto& f : fields) entry->SetAt(f.first, new CqxPkField(new CqxNumField(f.second, 0)));
  return entry;
}

// count entries of one field (key 1, value 0).
inline CqxPkEntryList* MakeEntries(size_t count, int* destroyed = nullptr) {
  auto* list = new CqxPkEntryList;
  for (size_t i = 0; i < count; ++i) list->AddTail(MakeEntry({{1, 0}}, destroyed));
  return list;
}

// What a caller does with a list that a constructor refused.
inline void DestroyEntries(CqxPkEntryList* list) { CqxPkEntryListDeleter()(list); }

// The checksum the blocks store after a range of these bytes.
inline uint8_t Checksum(const std::vector<uint8_t>& bytes) {
  return qx::Checksum(bytes.data(), bytes.size());
}

inline std::vector<uint8_t> Bytes(const CqxMevImage& image, uint32_t from, uint32_t count) {
  const uint8_t* data = image.GetBytesArray();
  return std::vector<uint8_t>(data + from, data + from + count);
}

// An image of size bytes, every one fill.
inline qx::ByteArray Filled(uint32_t size, uint8_t fill) {
  return qx::ByteArray(std::vector<uint8_t>(size, fill));
}

}  // namespace qx_test

#endif  // QX_TESTS_BLOCKS_PK_FIXTURES_H_
