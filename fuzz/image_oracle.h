// Reads a packed codeplug image back and tells whether it is a sound image of
// the database it was packed from: a second reading of the image, made apart
// from the packer's own code wherever it counts. The fuzz targets run every
// image they pack through it; the tests check that it catches broken images.
//
// Offsets of the whole image come from the image layout the packer and the
// unpacker share (qx/format/internal/image_layout.h), description bytes and size-field
// lengths from the layouts, byte rounding from qx/format/internal/byte_count.h. What
// the oracle finds out for itself from the bytes, and checks against the
// layout and the database: the read-only region (size and checksum, or the
// placeholder), the configuration-information record, the region size and
// the two address slots, the type control block (size, one bit for exactly
// the blocks written, checksum), the vector block (count, each vector
// pointing at its block, checksum), each block (description bytes, size
// fields, counts, items per list, every entry, list and total checksum), the
// place of each block (one after another in region list order, fixed blocks
// at their address), every field value of every entry and item, the
// read-write checksum, that no byte outside these was written, and that the
// image size the packer reported was not short.
//
// A block's entries (and a list's items) are spaced by the description
// layout's maximum entry size, as the packer places them; its size field must
// hold the value the database gave. The outer size field of a block of lists
// of one length must hold the size of a full list in bytes, and 0 when the
// lists carry their own counts.
#ifndef QX_FUZZ_IMAGE_ORACLE_H_
#define QX_FUZZ_IMAGE_ORACLE_H_

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qx/format/internal/byte_count.h"
#include "qx/format/internal/image_layout.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/entry_desc_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/platform/format.h"
#include "qx/records/config_layout.h"
#include "qx/records/cp_config_info.h"
#include "qx/records/field.h"

namespace qx_fuzz {

// The read-only region a packer writes: whole (CqxMevPk, and CqxMevPkCp for a
// layout with a read-only region), the three-byte placeholder (CqxMevPkCp
// without one) or none (CqxMevPkExp).
enum class ReadOnlyForm { kFull, kPlaceholder, kNone };

// The values of one entry (or list item), keyed by field key: each field's
// bits read as an unsigned number.
using FieldValues = std::map<uint32_t, uint32_t>;

// One block of the database as its builder made it.
struct ExpectedBlock {
  // The size field value of the entry description: the entry size of a
  // one-dimensional block, the item size (inner size field) of a
  // two-dimensional one.
  uint16_t sizeFieldValue = 0;
  // One-dimensional: the entries, in order.
  std::vector<FieldValues> entries;
  // Two-dimensional: the items of each list, in list order.
  std::vector<std::vector<FieldValues>> lists;
};

// The blocks handed to the packer, keyed by absolute block id; only blocks
// whose map entry is not null.
using ExpectedDatabase = std::map<uint16_t, ExpectedBlock>;

struct PackedImage {
  const CqxMevImage* image = nullptr;
  const CqxCpLayout* layout = nullptr;
  const ExpectedDatabase* database = nullptr;
  uint32_t cpROStart = 0;
  ReadOnlyForm form = ReadOnlyForm::kFull;
  // What the packer's GetSize reported; the image may be larger.
  uint32_t reportedSize = 0;
};

namespace oracle_detail {

class Checker {
 public:
  explicit Checker(const PackedImage& in) : in_(in), image_(*in.image) {}

  std::string Run() {
    if (CheckAll()) return std::string();
    return fault_.empty() ? std::string("unknown fault") : fault_;
  }

 private:
  // One block as the packer must have written it.
  struct Placed {
    const CqxBlockLayout* layout;
    uint32_t offset;
  };

  bool Fail(const std::string& what) {
    if (fault_.empty()) fault_ = what;
    return false;
  }

  // Marks bytes [first, first + count) as belonging to a known structure.
  bool Claim(uint64_t first, uint64_t count, const char* what) {
    if (first + count > image_.GetSize()) {
      return Fail(qx::Format("%s at %" PRIu64 "..%" PRIu64 " runs past the image (%u bytes)", what,
                             first, first + count, image_.GetSize()));
    }
    claimed_.emplace_back(first, first + count);
    return true;
  }

  // Every byte that no structure claimed must still be 0, as in a new image.
  bool UnclaimedBytesAreZero() {
    static const uint8_t kZeros[256] = {};
    std::sort(claimed_.begin(), claimed_.end());
    claimed_.emplace_back(image_.GetSize(), image_.GetSize());
    const uint8_t* bytes = image_.GetBytesArray();
    uint64_t cursor = 0;
    for (const auto& range : claimed_) {
      for (uint64_t at = cursor; at < range.first;) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(range.first - at, 256));
        if (std::memcmp(bytes + at, kZeros, chunk) != 0) {
          for (size_t i = 0; i < chunk; ++i) {
            if (bytes[at + i] != 0) {
              return Fail(qx::Format("byte %" PRIu64 " (0x%02X) belongs to no block or record",
                                     at + i, bytes[at + i]));
            }
          }
        }
        at += chunk;
      }
      cursor = std::max(cursor, range.second);
    }
    return true;
  }

  bool Number(uint64_t offset, uint32_t count, uint32_t& value, const char* what) {
    if (offset > UINT32_MAX || count == 0 || count > 4 ||
        !image_.GetBytes(static_cast<uint32_t>(offset), value, static_cast<uint8_t>(count))) {
      return Fail(qx::Format("%s at %" PRIu64 " lies beyond the image", what, offset));
    }
    return true;
  }

  bool Expect(uint64_t offset, uint32_t count, uint64_t expected, const char* what) {
    uint32_t value = 0;
    if (!Number(offset, count, value, what)) return false;
    if (value != expected) {
      return Fail(
          qx::Format("%s at %" PRIu64 " is %u, expected %" PRIu64, what, offset, value, expected));
    }
    return true;
  }

  // The checksum of bytes [first, first + count), stored in the byte after.
  bool Checksum(uint64_t first, uint64_t count, const char* what) {
    uint8_t computed = 0;
    uint8_t stored = 0;
    if (first + count + 1 > image_.GetSize() ||
        !image_.GetChecksum(static_cast<uint32_t>(first), static_cast<uint32_t>(count), computed) ||
        !image_.GetByte(static_cast<uint32_t>(first + count), stored)) {
      return Fail(qx::Format("%s of %" PRIu64 "..%" PRIu64 " lies beyond the image", what, first,
                             first + count));
    }
    if (computed != stored) {
      return Fail(qx::Format("%s at %" PRIu64 " is 0x%02X, bytes %" PRIu64 "..%" PRIu64
                             " give 0x%02X",
                             what, first + count, stored, first, first + count - 1, computed));
    }
    return Claim(first + count, 1, what);
  }

  bool CheckAll() {
    const CqxCpLayout& layout = *in_.layout;
    const CqxConfigLayout& config = *layout.GetCpConfigLayout();
    std::vector<Placed> placed;

    // The read-only region.
    uint32_t regionStart = 0;
    const CqxRegionLayout* readOnly = layout.GetReadOnlyRegionLayout();
    if (in_.form == ReadOnlyForm::kFull) {
      if (readOnly == nullptr) return Fail("a whole read-only region without its layout");
      const uint32_t size = readOnly->GetMaxPossibleSize();
      if (size < qx::kRoRegionOverhead) return Fail("a read-only region too small to pack");
      if (!Expect(qx::kRoRegionSizeOffset, qx::kRoRegionSizeLength, size, "read-only size") ||
          !Claim(qx::kRoRegionSizeOffset, qx::kRoRegionSizeLength, "read-only size") ||
          !Checksum(0, qx::RoChecksumOffset(size), "read-only checksum")) {
        return false;
      }
      uint64_t end = 0;
      if (!PlaceRegion(*readOnly, qx::kRoRegionSizeLength, placed, end)) return false;
      if (end > qx::RoChecksumOffset(size)) {
        return Fail(qx::Format("read-only blocks end at %" PRIu64 ", past the checksum at %u", end,
                               qx::RoChecksumOffset(size)));
      }
      regionStart = size;
    } else if (in_.form == ReadOnlyForm::kPlaceholder) {
      if (!Expect(qx::kRoRegionSizeOffset, qx::kRoRegionSizeLength, qx::kRoPlaceholderSize,
                  "placeholder size") ||
          !Claim(qx::kRoRegionSizeOffset, qx::kRoRegionSizeLength, "placeholder size") ||
          !Checksum(0, qx::RoChecksumOffset(qx::kRoPlaceholderSize), "placeholder checksum")) {
        return false;
      }
      regionStart = qx::kRoPlaceholderSize;
    }

    // The configuration-information record and the three address slots.
    const uint32_t vectorSize = config.GetVectorSizeInBytes();
    const uint32_t recordLength =
        CqxConfigLayout::GetConfigInfoLength(config.GetCpLayoutStdVersion());
    const qx::RwRegionHeader header(regionStart, vectorSize, recordLength);
    uint16_t word = 0;
    config.Fill(word);
    if (!Expect(header.ConfigInfoOffset(), 2, word, "configuration record")) return false;
    CqxCpConfigInfo record(image_, header.ConfigInfoOffset());
    if (!record.VerifyAndSet(&config)) {
      return Fail("the configuration record does not verify against the layout");
    }
    uint32_t regionSize = 0;
    uint32_t typeControlAddress = 0;
    uint32_t vectorBlockAddress = 0;
    if (!Claim(header.ConfigInfoOffset(), qx::RwRegionHeader::Length(vectorSize, recordLength),
               "read-write header") ||
        !Number(header.RegionSizeSlot(), vectorSize, regionSize, "region size") ||
        !Number(header.TypeControlBlockSlot(), vectorSize, typeControlAddress,
                "type control block address") ||
        !Number(header.VectorBlockSlot(), vectorSize, vectorBlockAddress, "vector block address")) {
      return false;
    }

    // The read-write blocks, one after another from the first block offset.
    uint64_t blocksEnd = header.FirstBlockOffset();
    if (const CqxRegionLayout* readWrite = layout.GetReadWriteRegionLayout()) {
      if (!PlaceRegion(*readWrite, header.FirstBlockOffset(), placed, blocksEnd)) return false;
    }

    // The blocks written, by absolute block id.
    std::map<uint16_t, const Placed*> byId;
    for (const Placed& block : placed) {
      if (!byId.emplace(block.layout->GetAbsoluteBlockID(), &block).second) {
        return Fail(qx::Format("block id %u is written twice", block.layout->GetAbsoluteBlockID()));
      }
    }

    // The type control block, right after the last read-write block.
    const uint64_t typeControl = uint64_t{in_.cpROStart} + blocksEnd;
    if (typeControlAddress != typeControl) {
      return Fail(qx::Format("type control block address 0x%X, expected 0x%" PRIX64,
                             typeControlAddress, typeControl));
    }
    const uint32_t highest = byId.empty() ? 0 : byId.rbegin()->first;
    const uint32_t controlBytes = highest / 8 + 1;
    if (!Expect(blocksEnd, 2, controlBytes + 3, "type control block size")) return false;
    for (uint32_t i = 0; i < controlBytes; ++i) {
      uint32_t expected = 0;
      for (uint32_t bit = 0; bit < 8; ++bit) {
        if (byId.count(static_cast<uint16_t>(i * 8 + bit)) != 0) expected |= 1u << bit;
      }
      if (!Expect(blocksEnd + 2 + i, 1, expected, "type control byte")) return false;
    }
    if (!Claim(blocksEnd, 2 + controlBytes, "type control block") ||
        !Checksum(blocksEnd, 2 + controlBytes, "type control block checksum")) {
      return false;
    }

    // The vector block, right after the type control block.
    const uint64_t vectorsAt = blocksEnd + controlBytes + 3;
    if (vectorBlockAddress != uint64_t{in_.cpROStart} + vectorsAt) {
      return Fail(qx::Format("vector block address 0x%X, expected 0x%" PRIX64, vectorBlockAddress,
                             uint64_t{in_.cpROStart} + vectorsAt));
    }
    const bool fixed = config.IsFixedVectorBlk() != 0;
    const uint32_t slots =
        fixed ? (byId.empty() ? 0 : highest + 1) : static_cast<uint32_t>(byId.size());
    if (!Expect(vectorsAt, 2, slots, "vector count")) return false;
    auto next = byId.begin();
    for (uint32_t slot = 0; slot < slots; ++slot) {
      const Placed* block = nullptr;
      if (!fixed) {
        block = (next++)->second;
      } else {
        const auto found = byId.find(static_cast<uint16_t>(slot));
        if (found != byId.end()) block = found->second;
      }
      const uint64_t expected = block != nullptr ? uint64_t{in_.cpROStart} + block->offset : 0;
      if (!Expect(vectorsAt + 2 + uint64_t{slot} * vectorSize, vectorSize, expected, "vector")) {
        return false;
      }
    }
    const uint64_t vectorsLength = 2 + uint64_t{slots} * vectorSize;
    if (!Claim(vectorsAt, vectorsLength, "vector block") ||
        !Checksum(vectorsAt, vectorsLength, "vector block checksum")) {
      return false;
    }

    // The region size, the read-write checksum and the image size.
    const uint64_t regionEnd = vectorsAt + vectorsLength + 1;
    if (regionSize != regionEnd - regionStart) {
      return Fail(qx::Format("region size %u, the region runs %" PRIu64 " bytes", regionSize,
                             regionEnd - regionStart));
    }
    uint64_t imageEnd = regionEnd;
    if (config.IsImageRWCs()) {
      if (!Checksum(regionStart, regionSize, "read-write checksum")) return false;
      imageEnd = header.ChecksumOffset(regionSize) + qx::kRwChecksumLength;
    }
    if (imageEnd > in_.reportedSize) {
      return Fail(qx::Format("the image needs %" PRIu64 " bytes, GetSize reported %u", imageEnd,
                             in_.reportedSize));
    }
    return UnclaimedBytesAreZero();
  }

  // Walks the region's blocks in list order from offset start, as the packer
  // lays them out, and checks each one written. end: after the last.
  bool PlaceRegion(const CqxRegionLayout& region, uint64_t start, std::vector<Placed>& placed,
                   uint64_t& end) {
    end = start;
    for (const CqxBlockLayout* block : region) {
      if (block->IsFixedBlock()) {
        const uint64_t at = block->GetStartAddress();
        if (at < uint64_t{in_.cpROStart} + end) {
          return Fail(qx::Format("fixed block %s at 0x%" PRIX64 " lies behind offset %" PRIu64,
                                 block->GetBlockName().c_str(), at, end));
        }
        end = at - in_.cpROStart;
      }
      const auto found = in_.database->find(block->GetAbsoluteBlockID());
      if (found == in_.database->end()) continue;
      if (end > UINT32_MAX) return Fail("a block offset beyond 32 bits");
      placed.push_back({block, static_cast<uint32_t>(end)});
      uint64_t blockEnd = 0;
      const auto* twoDim = dynamic_cast<const CqxTwoDimBlockLayout*>(block);
      const auto* oneDim = dynamic_cast<const CqxOneDimBlockLayout*>(block);
      const bool ok = twoDim != nullptr   ? CheckTwoDim(*twoDim, found->second, end, blockEnd)
                      : oneDim != nullptr ? CheckOneDim(*oneDim, found->second, end, blockEnd)
                                          : Fail("a block layout of neither dimension");
      if (!ok) {
        fault_ += qx::Format(" (block %s at %" PRIu64 ")", block->GetBlockName().c_str(), end);
        return false;
      }
      end = blockEnd;
    }
    return true;
  }

  // The description byte and size field of desc at offset; advances offset.
  bool Description(const CqxEntryDescLayout& desc, uint64_t& offset, uint64_t sizeFieldValue,
                   const char* what) {
    uint8_t byte = 0;
    desc.FillByte(byte);
    if (!Expect(offset, 1, byte, what) ||
        !Expect(offset + 1, desc.GetSizeLength(), sizeFieldValue, "size field")) {
      return false;
    }
    offset += desc.GetLength();
    return true;
  }

  bool CheckOneDim(const CqxOneDimBlockLayout& layout, const ExpectedBlock& expected,
                   uint64_t start, uint64_t& end) {
    const CqxEntryDescLayout& desc = *layout.GetEntryDescLayout();
    uint64_t at = start;
    if (!Description(desc, at, expected.sizeFieldValue, "description byte") ||
        !Expect(at, 1, expected.entries.size(), "entry count")) {
      return false;
    }
    at += 1;
    const uint64_t entryBytes =
        qx::UnitsToBytes(desc.GetMaxPossibleEntrySize(), desc.IsUnitByte() != 0);
    for (const FieldValues& entry : expected.entries) {
      if (!Fields(*layout.GetEntryLayout(), entry, at, 0)) return false;
      at += entryBytes;
      if (desc.IsIndividualCheckSum()) {
        if (!Checksum(at - entryBytes, entryBytes, "entry checksum")) return false;
        at += 1;
      }
    }
    return CloseBlock(desc, start, at, end);
  }

  // The fields of an entry that starts bitOffset bits after bit 7 of byte
  // entryByte.
  bool Fields(const CqxEntryLayout& layout, const FieldValues& values, uint64_t entryByte,
              uint64_t bitOffset) {
    for (const auto& value : values) {
      const CqxFieldLayout* field = layout[value.first];
      if (field == nullptr) {
        return Fail(qx::Format("field %u is not in the entry layout", value.first));
      }
      const uint64_t bit = entryByte * 8 + bitOffset + field->GetNumBitsOffsetFromEntryStart();
      uint32_t read = 0;
      if (bit / 8 > UINT32_MAX || field->GetLengthInBits() > 32 ||
          !image_.GetBytes(static_cast<uint32_t>(bit / 8), static_cast<uint8_t>(7 - bit % 8),
                           field->GetLengthInBits(), read)) {
        return Fail(
            qx::Format("field %u at bit %" PRIu64 " lies beyond the image", value.first, bit));
      }
      if (read != value.second) {
        return Fail(qx::Format("field %u at bit %" PRIu64 " is %u, expected %u", value.first, bit,
                               read, value.second));
      }
    }
    return true;
  }

  bool CheckTwoDim(const CqxTwoDimBlockLayout& layout, const ExpectedBlock& expected,
                   uint64_t start, uint64_t& end) {
    const CqxEntryDescLayout& outer = *layout.GetEntryDescLayout();
    const CqxEntryDescLayout& inner = *layout.GetInnerEntryDescLayout();
    const bool oneLength = layout.SameSizeComponentData() != 0;
    const uint8_t maxItems = layout.GetMaxNumberOfListItems();
    const bool innerBytes = inner.IsUnitByte() != 0;
    const uint64_t itemSize = inner.GetMaxPossibleEntrySize();
    const uint64_t fullList = qx::UnitsToBytes(itemSize * maxItems, innerBytes);
    uint64_t at = start;
    if (!Description(outer, at, oneLength ? fullList : 0, "outer description byte") ||
        !Expect(at, 1, expected.lists.size(), "list count")) {
      return false;
    }
    at += 1;
    if (!Description(inner, at, expected.sizeFieldValue, "inner description byte")) return false;
    if (oneLength) {
      if (!Expect(at, 1, maxItems, "items per list")) return false;
      at += 1;
    }
    const uint64_t itemBits = innerBytes ? itemSize * 8 : itemSize;
    for (const std::vector<FieldValues>& items : expected.lists) {
      if (!oneLength) {
        if (!Expect(at, 1, items.size(), "item count")) return false;
        at += 1;
      }
      for (size_t k = 0; k < items.size(); ++k) {
        if (!Fields(*layout.GetEntryLayout(), items[k], at, k * itemBits)) return false;
      }
      const uint64_t listBytes =
          oneLength ? fullList : qx::UnitsToBytes(itemSize * items.size(), innerBytes);
      at += listBytes;
      if (outer.IsIndividualCheckSum()) {
        if (!Checksum(at - listBytes, listBytes, "list checksum")) return false;
        at += 1;
      }
    }
    return CloseBlock(outer, start, at, end);
  }

  // The total checksum, when there is one, and the block's bytes claimed.
  bool CloseBlock(const CqxEntryDescLayout& desc, uint64_t start, uint64_t at, uint64_t& end) {
    if (desc.IsTotalCheckSum()) {
      if (!Checksum(start, at - start, "total checksum")) return false;
      at += 1;
    }
    end = at;
    return Claim(start, at - start, "block");
  }

  const PackedImage& in_;
  const CqxMevImage& image_;
  // [first, end) of every structure found.
  std::vector<std::pair<uint64_t, uint64_t>> claimed_;
  std::string fault_;
};

}  // namespace oracle_detail

// "" when in.image is a sound packing of in.database over in.layout; else a
// description of the first fault found.
inline std::string CheckPackedImage(const PackedImage& in) {
  return oracle_detail::Checker(in).Run();
}

}  // namespace qx_fuzz

#endif  // QX_FUZZ_IMAGE_ORACLE_H_
