// Builders shared by the packer, block file and occupancy tests: codeplug
// layouts of one-byte-entry blocks, the packed blocks that fill them, and a
// database that owns those blocks and holds the map a packer reads.
//
// A one-dimensional block of one-byte entries in format OneDimNoCs1 takes
// 3 + n bytes: description byte 0x00, size 0x01, count n, then the n values.
#ifndef QX_TESTS_SUPPORT_CODEPLUG_FIXTURES_H_
#define QX_TESTS_SUPPORT_CODEPLUG_FIXTURES_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qx/blocks/pk_block_map.h"
#include "qx/blocks/pk_one_dim_block.h"
#include "qx/image/block_id.h"
#include "qx/image/checksum.h"
#include "qx/image/layout_options.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/records/config_layout.h"
#include "tests/blocks/pk_fixtures.h"

namespace qx_test {

// The packed blocks of a database and the map from absolute block id to
// each; the database owns the blocks, the map does not.
class PackedDatabase {
 public:
  // Takes ownership of block and maps its absolute block id to it.
  CqxPkStdBlock* Add(CqxPkStdBlock* block) {
    blocks_.emplace_back(block);
    map.SetAt(block->GetBlockID().GetAbsoluteBitNum(), block);
    return block;
  }
  const CqxPkBlockMap* Map() const { return &map; }

  CqxPkBlockMap map;

 private:
  std::vector<std::unique_ptr<CqxPkStdBlock>> blocks_;
};

// A block layout of one-byte entries (field key 1, the whole byte).
inline CqxOneDimBlockLayout* ByteBlockLayout(uint16_t id, const std::string& name,
                                             uint32_t startAddress = 0, int multiEntry = 1) {
  return new CqxOneDimBlockLayout(id, MakeEntryLayout({{1, 0, 7, 8}}), OneDimNoCs1, UnitByte,
                                  multiEntry, 1, name, startAddress);
}

// A packed block of one-byte entries holding values, for ByteBlockLayout.
inline CqxPkOneDimBlock* ByteBlock(uint16_t id, const std::string& name,
                                   const std::vector<uint8_t>& values) {
  auto* entries = new CqxPkEntryList;
  for (const uint8_t value : values) entries->AddTail(MakeEntry({{1, value}}));
  return new CqxPkOneDimBlock(CqxBlockID(id), new CqxPkEntryDescription(1), entries, name);
}

// values first, first + 1, ... (count of them): a block of 3 + count bytes.
inline std::vector<uint8_t> Values(uint8_t first, size_t count) {
  std::vector<uint8_t> values;
  for (size_t i = 0; i < count; ++i) values.push_back(static_cast<uint8_t>(first + i));
  return values;
}

// The image bytes of a ByteBlock.
inline std::vector<uint8_t> ByteBlockBytes(const std::vector<uint8_t>& values) {
  std::vector<uint8_t> bytes = {0x00, 0x01, static_cast<uint8_t>(values.size())};
  bytes.insert(bytes.end(), values.begin(), values.end());
  return bytes;
}

// A region holding blocks in list order; it owns them.
inline CqxRegionLayout* Region(uint32_t start, uint32_t end, int readOnly,
                               std::initializer_list<CqxBlockLayout*> blocks,
                               int saveBlockInFile = 0) {
  auto* region = new CqxRegionLayout(start, end, CqxLayoutOptions(saveBlockInFile), readOnly);
  for (CqxBlockLayout* block : blocks) region->AddBlockLayout(block);
  return region;
}

// A codeplug layout of the regions (either may be null), which it takes.
inline std::unique_ptr<CqxCpLayout> MakeLayout(const CqxConfigLayout& config,
                                               CqxRegionLayout* readOnly,
                                               CqxRegionLayout* readWrite,
                                               CpAccessRights rights = CpReadWriteAccess) {
  auto layout = std::make_unique<CqxCpLayout>(0, 0, 0x100000, config, rights);
  if (readOnly != nullptr) layout->AddReadOnlyRegionLayout(readOnly);
  if (readWrite != nullptr) layout->AddReadWriteRegionLayout(readWrite);
  return layout;
}

// The checksum of bytes, through the checksum library.
inline uint8_t ChecksumOf(const std::vector<uint8_t>& bytes) {
  return jwCalculateChecksum(qx::ByteArray(bytes));
}

// Appends the checksum of everything in bytes so far.
inline void AppendChecksum(std::vector<uint8_t>& bytes) { bytes.push_back(ChecksumOf(bytes)); }

inline std::vector<uint8_t> AllBytes(const CqxMevImage& image) {
  return Bytes(image, 0, image.GetSize());
}

// A big-endian number of count bytes at offset.
inline uint32_t ReadNumber(const CqxMevImage& image, uint32_t offset, uint8_t count) {
  uint32_t value = 0;
  image.GetBytes(offset, value, count);
  return value;
}

}  // namespace qx_test

#endif  // QX_TESTS_SUPPORT_CODEPLUG_FIXTURES_H_
