// Inspect and HexDump: the map of an image, walked with bounds checks so that
// a damaged image still maps up to its damage.
#include "qx/codec/inspect.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "qx/blocks/std_block.h"
#include "qx/codec/internal/access.h"
#include "qx/codec/internal/layout_data.h"
#include "qx/image/block_id.h"
#include "qx/format/internal/image_layout.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/entry_desc_layout.h"
#include "qx/records/cp_config_info.h"

namespace qx {
namespace {

using codec_internal::Access;
using codec_internal::LayoutData;

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// Finds the parts of one image; each step checks that what it reads lies in
// the image and records why it stops when not.
class Walker {
 public:
  Walker(ByteView bytes, const LayoutData& layout)
      : bytes_(bytes),
        image_(qx::ByteArray(std::vector<uint8_t>(bytes.begin(), bytes.end()))),
        layout_(layout) {}

  ImageMap Run() {
    Walk();
    Normalise();
    return std::move(map_);
  }

 private:
  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
  bool Holds(uint64_t offset, uint64_t length) const { return offset + length <= Size(); }

  uint32_t ReadBE(uint32_t offset, uint32_t length) const {
    uint32_t value = 0;
    for (uint32_t i = 0; i < length; ++i) {
      value = (value << 8) | static_cast<uint8_t>(bytes_[offset + i]);
    }
    return value;
  }

  // "checksum ok" or "checksum 0x12, the bytes give 0x34" for the byte at
  // offset covering count bytes from start.
  std::string ChecksumNote(uint32_t start, uint32_t count, uint32_t at) const {
    uint8_t computed = 0;
    if (!Holds(at, 1) || image_.GetChecksum(start, count, computed) == 0) return "checksum";
    const uint8_t stored = static_cast<uint8_t>(bytes_[at]);
    if (stored == computed) return "checksum (matches)";
    return "checksum " + Hex(stored) + " (the bytes give " + Hex(computed) + ")";
  }

  ImagePart* Add(uint64_t offset, uint64_t length, PartKind kind, std::string label) {
    if (length == 0 || offset >= Size()) return nullptr;
    const uint64_t end = std::min<uint64_t>(offset + length, Size());
    ImagePart part;
    part.offset = static_cast<uint32_t>(offset);
    part.length = static_cast<uint32_t>(end - offset);
    part.kind = kind;
    part.label = std::move(label);
    map_.parts.push_back(std::move(part));
    return &map_.parts.back();
  }

  // A checksum part: its note, and whether it matches.
  void AddChecksum(uint64_t at, uint32_t start, uint32_t count, const std::string& what) {
    ImagePart* part = Add(at, 1, PartKind::Checksum,
                          what + ChecksumNote(start, count, static_cast<uint32_t>(at)));
    uint8_t computed = 0;
    if (part != nullptr && image_.GetChecksum(start, count, computed) != 0) {
      part->checksumOk = static_cast<uint8_t>(bytes_[static_cast<uint32_t>(at)]) == computed;
    }
  }

  // An address read from the image as an image offset; false (and the walk
  // stops) when it lies before cpROStart or beyond the image.
  bool ToOffset(uint32_t address, const std::string& what, uint32_t& offset) {
    if (address < layout_.cpROStart || address - layout_.cpROStart >= Size()) {
      Stop(what + " address " + Hex(address) + " lies outside the image (cpROStart " +
           Hex(layout_.cpROStart) + ", " + std::to_string(Size()) + " bytes)");
      return false;
    }
    offset = address - layout_.cpROStart;
    return true;
  }

  void Stop(const std::string& why) {
    if (map_.stopped.empty()) map_.stopped = why;
  }

  std::string BlockName(uint16_t id) const {
    const CqxBlockLayout* layout = layout_.cpLayout->GetBlockLayout(id);
    if (layout == nullptr) return "block " + std::to_string(id) + " (not in the layout)";
    return "block " + std::to_string(id) + " " + layout->GetBlockName();
  }

  // The bytes of the block at start as its own size fields and counts give
  // them, by the block format's size rules; 0 when they cannot be read.
  uint64_t BlockSize(uint32_t start, uint16_t id) const {
    const CqxBlockLayout* layout = layout_.cpLayout->GetBlockLayout(id);
    if (const auto* one = dynamic_cast<const CqxOneDimBlockLayout*>(layout)) {
      const uint32_t l = one->GetEntryDescLayout()->GetSizeLength();
      if (l == 0 || l > 2 || !Holds(start, 2 + l)) return 0;
      const uint32_t entrySize = ReadBE(start + 1, l);
      const uint8_t count = static_cast<uint8_t>(bytes_[start + 1 + l]);
      return CqxStdBlock::GetOneDimBlockSizeInBytes(static_cast<uint16_t>(entrySize), count, one);
    }
    const auto* two = dynamic_cast<const CqxTwoDimBlockLayout*>(layout);
    if (two == nullptr) return 0;
    const uint32_t lo = two->GetEntryDescLayout()->GetSizeLength();
    const uint32_t li = two->GetInnerEntryDescLayout()->GetSizeLength();
    if (lo == 0 || lo > 2 || li == 0 || li > 2 || !Holds(start, 3 + lo + li)) return 0;
    const bool oneLength = ReadBE(start + 1, lo) != 0;
    const uint8_t lists = static_cast<uint8_t>(bytes_[start + 1 + lo]);
    const uint16_t itemSize = static_cast<uint16_t>(ReadBE(start + 3 + lo, li));
    uint64_t at = uint64_t{start} + 3 + lo + li;
    if (oneLength) {
      if (!Holds(at, 1)) return 0;
      return CqxStdBlock::GetTwoDimBlockSizeInBytes(itemSize, static_cast<uint8_t>(bytes_[at]),
                                                    lists, two);
    }
    // Each list slot starts with its own count: walk them.
    const int individual = two->GetEntryDescLayout()->IsIndividualCheckSum();
    const int unitIsByte = two->GetInnerEntryDescLayout()->IsUnitByte();
    qx::ByteArray counts;
    for (uint32_t i = 0; i < lists; ++i) {
      if (!Holds(at, 1)) return 0;
      const uint8_t count = static_cast<uint8_t>(bytes_[at]);
      counts.Add(count);
      at += CqxStdBlock::GetTwoDimComponentDataSize(itemSize, count, individual, 0, unitIsByte);
    }
    return CqxStdBlock::GetTwoDimBlockSizeInBytes(itemSize, counts, two);
  }

  // The read-only region, when the image starts with one; gives where the
  // read-write region starts.
  uint32_t WalkReadOnlyRegion() {
    if (!Holds(qx::kRoRegionSizeOffset, qx::kRoRegionSizeLength)) return 0;
    const uint32_t size = ReadBE(qx::kRoRegionSizeOffset, qx::kRoRegionSizeLength);
    uint8_t computed = 0;
    // A region is there when its size fits the image and its checksum holds;
    // otherwise the image is taken as one written without a read-only
    // region (export).
    if (size < qx::kRoPlaceholderSize || !Holds(0, size) ||
        image_.GetChecksum(0, qx::RoChecksumLastCovered(size) + 1, computed) == 0 ||
        static_cast<uint8_t>(bytes_[qx::RoChecksumOffset(size)]) != computed) {
      notes_.push_back("no read-only region found at the start: read as an image without one");
      return 0;
    }
    const bool placeholder = size == qx::kRoPlaceholderSize;
    Add(qx::kRoRegionSizeOffset, qx::kRoRegionSizeLength,
        placeholder ? PartKind::Placeholder : PartKind::ReadOnlyRegionSize,
        std::string(placeholder ? "read-only placeholder" : "read-only region") + ": size " +
            std::to_string(size));
    roEnd_ = qx::RoChecksumOffset(size);
    AddChecksum(qx::RoChecksumOffset(size), 0, qx::RoChecksumLastCovered(size) + 1, "read-only ");
    return size;
  }

  void Walk() {
    const uint32_t rw = WalkReadOnlyRegion();
    if (!Holds(rw, 1)) return Stop("the image ends before the read-write region");
    const CqxCpConfigInfo config(image_, rw);
    const uint32_t configLength = config.GetConfigInfoLength();
    const uint32_t v = config.GetVectorSizeInBytes();
    if (configLength == 0 || !Holds(rw, configLength)) {
      return Stop("the configuration record at " + Hex(rw) + " is unknown or cut short");
    }
    Add(rw, configLength, PartKind::ConfigRecord,
        "configuration record: " + std::to_string(v) + "-byte vectors, " +
            (config.IsFixedVectorBlk() ? "fixed" : "variable") + " vector block, " +
            (config.IsImageRWCs() ? "read-write checksum" : "no read-write checksum") +
            ", version " +
            (config.GetCpStdVersion().empty() ? "unknown" : config.GetCpStdVersion()));
    const qx::RwRegionHeader header(rw, v, configLength);
    if (!Holds(header.RegionSizeSlot(), 3 * v)) return Stop("the image ends inside the header");
    const uint32_t regionSize = ReadBE(header.RegionSizeSlot(), v);
    const uint32_t tcbAddress = ReadBE(header.TypeControlBlockSlot(), v);
    const uint32_t vbAddress = ReadBE(header.VectorBlockSlot(), v);
    Add(header.RegionSizeSlot(), v, PartKind::RegionSizeSlot,
        "read-write region size: " + std::to_string(regionSize));
    Add(header.TypeControlBlockSlot(), v, PartKind::AddressSlot,
        "type control block address: " + Hex(tcbAddress));
    Add(header.VectorBlockSlot(), v, PartKind::AddressSlot,
        "vector block address: " + Hex(vbAddress));
    rwEnd_ = static_cast<uint64_t>(rw) + regionSize;
    if (config.IsImageRWCs()) {
      const uint64_t at = header.ChecksumOffset(regionSize);
      if (Holds(at, 1)) {
        AddChecksum(at, rw, regionSize, "read-write ");
      } else {
        notes_.push_back("the read-write checksum at " + Hex(at) + " lies beyond the image");
      }
    }

    // Type control block: its size, then one bit per block type.
    uint32_t tcb = 0;
    if (!ToOffset(tcbAddress, "the type control block", tcb)) return;
    if (!Holds(tcb, 2)) return Stop("the image ends inside the type control block");
    const uint32_t tcbSize = ReadBE(tcb, 2);
    if (tcbSize < 3 || !Holds(tcb, tcbSize)) {
      return Stop("the type control block's size " + std::to_string(tcbSize) +
                  " is below 3 or reaches past the image");
    }
    std::vector<uint16_t> present;
    for (uint32_t i = 0; i + 3 < tcbSize; ++i) {
      const uint8_t byte = static_cast<uint8_t>(bytes_[tcb + 2 + i]);
      for (uint32_t bit = 0; bit < 8; ++bit) {
        if ((byte >> bit) & 1u) present.push_back(static_cast<uint16_t>(i * 8 + bit));
      }
    }
    std::string ids;
    for (const uint16_t id : present) ids += (ids.empty() ? "" : " ") + std::to_string(id);
    Add(tcb, tcbSize - 1, PartKind::TypeControlBlock,
        "type control block: " + std::to_string(tcbSize) +
            " bytes, block ids present: " + (ids.empty() ? "none" : ids));
    AddChecksum(tcb + tcbSize - 1, tcb, tcbSize - 1, "type control block ");

    // Vector block: its count, then the vectors.
    uint32_t vb = 0;
    if (!ToOffset(vbAddress, "the vector block", vb)) return;
    if (!Holds(vb, 2)) return Stop("the image ends inside the vector block");
    const uint32_t count = ReadBE(vb, 2);
    const uint64_t vbSize = uint64_t{v} * count + 3;
    if (!Holds(vb, vbSize)) {
      return Stop("the vector block's " + std::to_string(count) + " vectors reach past the image");
    }
    std::vector<uint32_t> vectors;  // non-null, in slot order
    for (uint32_t j = 0; j < count; ++j) {
      const uint32_t raw = ReadBE(vb + 2 + j * v, v);
      if (raw != 0) vectors.push_back(raw);
    }
    Add(vb, vbSize - 1, PartKind::VectorBlock,
        "vector block: " + std::to_string(count) + " vectors, " + std::to_string(vectors.size()) +
            " not null");
    AddChecksum(vb + vbSize - 1, vb, static_cast<uint32_t>(vbSize - 1), "vector block ");

    // Blocks: the k-th present id has the k-th non-null vector.
    if (present.size() != vectors.size()) {
      notes_.push_back(std::to_string(present.size()) + " block ids are present but " +
                       std::to_string(vectors.size()) + " vectors are not null");
    }
    std::map<uint32_t, uint16_t> blocks;  // by offset
    for (size_t k = 0; k < present.size() && k < vectors.size(); ++k) {
      uint32_t start = 0;
      if (!ToOffset(vectors[k], BlockName(present[k]) + "'s", start)) return;
      blocks.emplace(start, present[k]);
    }
    // A block reaches as far as its sizes and counts say, but never past the
    // next part: the next block, the type control block, the vector block or
    // the end of its region.
    std::vector<uint64_t> ends = {tcb, vb, rwEnd_, Size()};
    if (roEnd_ != 0) ends.push_back(roEnd_);
    for (const auto& block : blocks) ends.push_back(block.first);
    std::sort(ends.begin(), ends.end());
    for (const auto& block : blocks) {
      const auto next = std::upper_bound(ends.begin(), ends.end(), block.first);
      const uint64_t limit = next == ends.end() ? Size() : *next;
      const uint64_t size = BlockSize(block.first, block.second);
      std::string label = BlockName(block.second) + ": ";
      uint64_t length = limit - block.first;
      if (size == 0) {
        label += "size unreadable, ";
      } else if (size > length) {
        label += "says " + std::to_string(size) + " bytes but the next part starts after ";
      } else {
        length = size;
      }
      ImagePart* part = Add(block.first, length, PartKind::Block,
                            label + std::to_string(length) + " bytes at " +
                                Hex(uint64_t{block.first} + layout_.cpROStart));
      const CqxBlockLayout* known = layout_.cpLayout->GetBlockLayout(block.second);
      if (part != nullptr && known != nullptr) part->block = known->GetBlockName();
    }
  }

  // Sorts the parts and cuts each at the next one's start, so that a damaged
  // image whose parts overlap still prints every byte once; notes go last.
  void Normalise() {
    auto& parts = map_.parts;
    parts.erase(std::remove_if(parts.begin(), parts.end(),
                               [](const ImagePart& p) { return p.length == 0; }),
                parts.end());
    std::stable_sort(parts.begin(), parts.end(),
                     [](const ImagePart& a, const ImagePart& b) { return a.offset < b.offset; });
    std::vector<ImagePart> kept;
    for (ImagePart& part : parts) {
      if (!kept.empty() && kept.back().offset == part.offset) {
        kept.back().label += "; overlaps " + part.label;
        continue;
      }
      if (!kept.empty() && kept.back().offset + kept.back().length > part.offset) {
        kept.back().length = part.offset - kept.back().offset;
        kept.back().label += " (overlapped by the next part)";
      }
      kept.push_back(std::move(part));
    }
    parts = std::move(kept);
    for (const std::string& note : notes_) {
      map_.stopped += (map_.stopped.empty() ? "" : "; ") + note;
    }
  }

  const ByteView bytes_;
  const CqxMevImage image_;
  const LayoutData& layout_;
  ImageMap map_;
  std::vector<std::string> notes_;
  uint64_t roEnd_ = 0, rwEnd_ = 0;
};

void WriteHexRows(std::ostream& out, ByteView image, uint32_t from, uint32_t to) {
  char text[16];
  for (uint32_t row = from; row < to; row += 16) {
    std::snprintf(text, sizeof text, "%06x ", row);
    out << text;
    std::string chars;
    for (uint32_t i = row; i < row + 16; ++i) {
      if (i < to) {
        const uint8_t byte = static_cast<uint8_t>(image[i]);
        std::snprintf(text, sizeof text, " %02x", byte);
        out << text;
        chars += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
      } else {
        out << "   ";
      }
    }
    out << "  " << chars << '\n';
  }
}

std::string Range(uint32_t first, uint32_t last) {
  char text[32];
  std::snprintf(text, sizeof text, "%06x..%06x", first, last);
  return text;
}

}  // namespace

ImageMap Inspect(const Layout& layout, ByteView image) {
  if (image.size() > kMaxCodeplugBytes) {
    ImageMap map;
    map.stopped = "the image is larger than " + std::to_string(kMaxCodeplugBytes) + " bytes";
    map.stoppedAt = 0;
    return map;
  }
  return Walker(image, Access::Of(layout)).Run();
}

std::string HexDump(ByteView image, const ImageMap* map) {
  std::ostringstream out;
  const uint32_t size = static_cast<uint32_t>(image.size());
  if (map == nullptr) {
    WriteHexRows(out, image, 0, size);
    return out.str();
  }
  uint32_t at = 0;
  for (const ImagePart& part : map->parts) {
    if (part.offset > at) {
      out << "-- " << Range(at, part.offset - 1) << " bytes no part covers\n";
      WriteHexRows(out, image, at, part.offset);
    }
    out << "-- " << Range(part.offset, part.offset + part.length - 1) << ' ' << part.label << '\n';
    WriteHexRows(out, image, part.offset, part.offset + part.length);
    at = part.offset + part.length;
  }
  if (at < size) {
    out << "-- " << Range(at, size - 1) << " bytes no part covers\n";
    WriteHexRows(out, image, at, size);
  }
  if (!map->stopped.empty()) out << "-- " << map->stopped << '\n';
  return out.str();
}

}  // namespace qx
