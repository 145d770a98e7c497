// Inspect and HexDump: the map of an image, walked with bounds checks so that
// a damaged image still maps up to its damage.
#include "qx/codec/inspect.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "qx/blocks/up_entry.h"
#include "qx/blocks/up_one_dim_block.h"
#include "qx/blocks/up_two_dim_block.h"
#include "qx/codec/internal/access.h"
#include "qx/codec/internal/codeplug_data.h"
#include "qx/codec/internal/image_walk.h"
#include "qx/codec/internal/layout_data.h"
#include "qx/codec/internal/presentation.h"
#include "qx/format/internal/byte_count.h"
#include "qx/format/internal/header_records.h"
#include "qx/format/internal/image_layout.h"
#include "qx/format/internal/image_walker.h"
#include "qx/image/block_id.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/entry_desc_layout.h"
#include "qx/records/cp_config_info.h"

namespace qx {

namespace codec_internal {

// A label such as "block 7 Name", or "block 7 (not in the layout)" for an id the layout does not
// know.
std::string BlockLabel(const LayoutData& layout, uint16_t id) {
  const CqxBlockLayout* block = layout.cpLayout->GetBlockLayout(id);
  if (block == nullptr) return "block " + std::to_string(id) + " (not in the layout)";
  return "block " + std::to_string(id) + " " + block->GetBlockName();
}

// Both callbacks capture layout by reference. layoutDescription returns false for an unknown block
// or one without an entry description. Otherwise it fills outer, and fills inner only for a
// two-dimensional block that has an inner description, leaving inner untouched for any other
// block.
ImageWalk WalkOver(const LayoutData& layout, ByteView image, ReadOnlyForm form,
                   bool computeChecksums) {
  WalkParams params;
  params.computeChecksums = computeChecksums;
  params.cpROStart = layout.cpROStart;
  params.readOnly = form;
  params.blockName = [&layout](uint16_t id) { return BlockLabel(layout, id); };
  params.layoutDescription = [&layout](uint16_t id, uint8_t& outer, uint8_t& inner) {
    const CqxBlockLayout* block = layout.cpLayout->GetBlockLayout(id);
    if (block == nullptr || block->GetEntryDescLayout() == nullptr) return false;
    block->GetEntryDescLayout()->FillByte(outer);
    const auto* twoDim = dynamic_cast<const CqxTwoDimBlockLayout*>(block);
    if (twoDim != nullptr && twoDim->GetInnerEntryDescLayout() != nullptr) {
      twoDim->GetInnerEntryDescLayout()->FillByte(inner);
    }
    return true;
  };
  return WalkImage(image.data(), image.size(), params);
}

}  // namespace codec_internal

namespace {

using codec_internal::Access;
using codec_internal::LayoutData;

// "checksum (matches)", "checksum 0x12 (the bytes give 0x34)", or
// "checksum" when that cannot be told.
std::string ChecksumNote(const WalkedChecksum& checksum) {
  // Ok() gives 1 for a match and 0 for a mismatch; any other value means the checksum could not be
  // judged.
  switch (checksum.Ok()) {
    case 1:
      return "checksum (matches)";
    case 0:
      return "checksum " + HexNumber(checksum.stored) + " (the bytes give " +
             HexNumber(checksum.expected) + ")";
    default:
      return "checksum";
  }
}

// Builds the map of one image from the walk: the parts with their labels,
// then each block's entries or list items read by the library's block
// readers.
class MapBuilder {
 public:
  MapBuilder(ByteView bytes, const LayoutData& layout) : bytes_(bytes), layout_(layout) {}

  // The order matters. Normalise must sort and trim the parts before AddSlots compares part
  // lengths with the walked sizes. The walk's own stop is copied first, so StopAt, which keeps
  // only the first reason, never replaces it. The walk's notes are appended last, joined by "; ".
  ImageMap Run() {
    walk_ = codec_internal::WalkOver(layout_, bytes_, ReadOnlyForm::Detect);
    AddParts();
    map_.stopped = walk_.stopped;
    map_.stoppedAt = walk_.stoppedAt;
    Normalise();
    AddSlots();
    for (const std::string& note : walk_.notes) {
      map_.stopped += (map_.stopped.empty() ? "" : "; ") + note;
    }
    return std::move(map_);
  }

 private:
  // The cast is exact only because Inspect turns away images larger than kMaxCodeplugBytes before
  // building.
  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }

  // A part of zero length, or one starting at or past the image's end, is dropped and gives
  // nullptr. A part running past the end is clipped: with size 0x100, offset 0xF0 and length 0x20,
  // the length becomes 0x10. The returned pointer is into map_.parts and is valid only until the
  // next push.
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

  // checksumOk is set only when the checksum's bytes lie inside the image.
  void AddChecksum(const WalkedChecksum& checksum, const std::string& what) {
    ImagePart* part =
        Add(checksum.offset, kChecksumLength, PartKind::Checksum, what + ChecksumNote(checksum));
    if (part != nullptr) part->checksumOk = checksum.Ok();
  }

  // The parts in the order the walk meets them (which decides how parts
  // that share an offset are merged).
  void AddParts() {
    const ImageWalk& w = walk_;
    if (w.readOnly) {
      const bool placeholder = w.roSize == kRoPlaceholderSize;
      Add(kRoRegionSizeOffset, kRoRegionSizeLength,
          placeholder ? PartKind::Placeholder : PartKind::ReadOnlyRegionSize,
          std::string(placeholder ? "read-only placeholder" : "read-only region") + ": size " +
              std::to_string(w.roSize));
      AddChecksum(w.roChecksum, "read-only ");
    }
    if (!w.configRead) return;
    // The configuration byte goes into the high byte of the 16-bit value the record class takes.
    // An empty version prints as "unknown".
    const CqxCpConfigInfo config(static_cast<uint16_t>(w.configByte << 8));
    Add(w.rwStart, w.configLength, PartKind::ConfigRecord,
        "configuration record: " + std::to_string(w.vectorSize) + "-byte vectors, " +
            (w.fixedVectorBlock ? "fixed" : "variable") + " vector block, " +
            (w.rwChecksum ? "read-write checksum" : "no read-write checksum") + ", version " +
            (config.GetCpStdVersion().empty() ? "unknown" : config.GetCpStdVersion()));
    if (!w.headerRead) return;
    Add(w.regionSizeSlot, w.vectorSize, PartKind::RegionSizeSlot,
        "read-write region size: " + std::to_string(w.regionSize));
    Add(w.typeControlBlockSlot, w.vectorSize, PartKind::AddressSlot,
        "type control block address: " + HexNumber(w.typeControlBlockAddress));
    Add(w.vectorBlockSlot, w.vectorSize, PartKind::AddressSlot,
        "vector block address: " + HexNumber(w.vectorBlockAddress));
    if (w.hasRwChecksum) AddChecksum(w.rwChecksumByte, "read-write ");
    if (!w.typeControlBlockRead) return;
    std::string ids;
    for (const uint16_t id : w.presentIds) ids += (ids.empty() ? "" : " ") + std::to_string(id);
    // The part is kChecksumLength bytes shorter than the structure's size, and the checksum gets a
    // part of its own.
    Add(w.typeControlBlockOffset, w.typeControlBlockSize - kChecksumLength,
        PartKind::TypeControlBlock,
        "type control block: " + std::to_string(w.typeControlBlockSize) +
            " bytes, block ids present: " + (ids.empty() ? "none" : ids));
    AddChecksum(w.typeControlBlockChecksum, "type control block ");
    if (!w.vectorBlockRead) return;
    Add(w.vectorBlockOffset, VectorBlockSize(w.vectorSize, w.vectorCount) - kChecksumLength,
        PartKind::VectorBlock,
        "vector block: " + std::to_string(w.vectorCount) + " vectors, " +
            std::to_string(w.vectors.size()) + " not null");
    AddChecksum(w.vectorBlockChecksum, "vector block ");
    for (const WalkedBlock& block : w.blocks) {
      std::string label = codec_internal::BlockLabel(layout_, block.id) + ": ";
      // A size of 0 means the size could not be read. A size above room means the block claims
      // more bytes than lie before the next part. The address shown adds cpROStart to the image
      // offset.
      if (block.size == 0) {
        label += "size unreadable, ";
      } else if (block.size > block.room) {
        label += "says " + std::to_string(block.size) + " bytes but the next part starts after ";
      }
      const uint32_t length = block.Length();
      label += std::to_string(length) + " bytes at " +
               HexNumber(uint64_t{block.offset} + layout_.cpROStart);
      // The layout's words on the block, on the label's one line.
      const auto description = layout_.blockDescriptions.find(block.id);
      if (description != layout_.blockDescriptions.end()) {
        std::string words = description->second;
        // Newlines and tabs become spaces, so the label stays on one line.
        std::replace_if(
            words.begin(), words.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
        label += " (" + words + ")";
      }
      ImagePart* part = Add(block.offset, length, PartKind::Block, std::move(label));
      // part is null for a block outside the image, and it is used before the next Add can move
      // it.
      if (part == nullptr) continue;
      part->checksumOk = block.ChecksumsOk();
      const CqxBlockLayout* known = layout_.cpLayout->GetBlockLayout(block.id);
      // Only a block the layout names gets part->block, and AddSlots reads entries only for such
      // parts.
      if (known != nullptr) part->block = known->GetBlockName();
    }
  }

  // Sorts the parts and cuts each at the next one's start, so that a damaged
  // image whose parts overlap still prints every byte once.
  void Normalise() {
    auto& parts = map_.parts;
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
  }

  // Why the block of part cannot be read entry by entry, and the walk of
  // its entries ends there.
  void StopAt(const ImagePart& part, const std::string& why) {
    // Only the first reason is kept. walked_ must already point at the part's block.
    if (!map_.stopped.empty()) return;
    map_.stopped = codec_internal::BlockLabel(layout_, walked_->id) + ": " + why;
    map_.stoppedAt = part.offset;
  }

  // Every block part the walk sized in full gets its entries or list items,
  // read by the library's block readers without checks of checksums or
  // descriptions (the map shows what the bytes hold; the checksums are
  // reported beside).
  void AddSlots() {
    // emplace keeps the first walked block for an offset that two blocks share. A part that
    // Normalise trimmed or Add clipped no longer matches its walked size, so its entries are not
    // read. The library's image copy is made once, and only when some block qualifies.
    std::map<uint32_t, const WalkedBlock*> byOffset;
    for (const WalkedBlock& block : walk_.blocks) byOffset.emplace(block.offset, &block);
    codec_internal::HostScope host(&layout_);
    for (ImagePart& part : map_.parts) {
      if (part.kind != PartKind::Block || part.block.empty()) continue;
      const auto found = byOffset.find(part.offset);
      if (found == byOffset.end()) continue;
      walked_ = found->second;
      if (walked_->size == 0) {
        StopAt(part, "its size fields and counts cannot be read");
        continue;
      }
      if (walked_->size != part.length) {
        StopAt(part, "it says " + std::to_string(walked_->size) + " bytes, and " +
                         std::to_string(part.length) + " lie before the next part");
        continue;
      }
      if (image_ == nullptr) {
        image_ = std::make_unique<CqxMevImage>(
            qx::ByteArray(std::vector<uint8_t>(bytes_.begin(), bytes_.end())));
      }
      ReadSlots(part);
    }
  }

  // Both the library's block layout and the BlockInfo are needed, or the part is left without
  // slots. Whether the block has lists is read from the image bytes at the part's offset.
  void ReadSlots(ImagePart& part) {
    const CqxBlockLayout* blockLayout = layout_.cpLayout->GetBlockLayout(walked_->id);
    const auto info = layout_.blockById.find(walked_->id);
    if (blockLayout == nullptr || info == layout_.blockById.end()) return;
    const BlockInfo& block = layout_.blocks[info->second];
    std::vector<InspectedSlot> slots;
    slotEndBits_.clear();
    try {
      const CqxBlockID id(walked_->id);
      if (CqxUpStdBlock::GetBlockDim(*image_, part.offset) == TwoDim) {
        const CqxUpTwoDimBlock read(id, *image_, part.offset, blockLayout, 0);
        for (uint32_t list = 1; list <= read.GetComponentQuantity(); ++list) {
          const CqxUpEntryList* items = read.GetUnPackedList(static_cast<uint8_t>(list));
          if (items == nullptr) continue;
          long item = 0;
          for (const CqxUpEntry* entry : *items) {
            // A list item's checksum is its list's, at index list - 1; a one-dimensional entry's
            // is its own, at the entry's index.
            InspectedSlot slot = Slot(*entry, block, list - 1);
            slot.list = static_cast<long>(list);
            slot.item = ++item;
            slots.push_back(std::move(slot));
          }
        }
      } else {
        const CqxUpOneDimBlock read(id, *image_, part.offset, blockLayout, 0);
        long number = 0;
        for (const CqxUpEntry* entry : *read.GetUnpackedEntryList()) {
          InspectedSlot slot = Slot(*entry, block, static_cast<size_t>(number));
          slot.entry = ++number;
          slots.push_back(std::move(slot));
        }
      }
    } catch (CqxMevException* e) {
      const std::string message = e->GetMessage();
      e->Delete();
      return StopAt(part, "its entries cannot be read: " + message);
    }
    // The library reads by the layout's description, the walk by the
    // image's: a slot outside the part means the two disagree.
    const uint64_t endBit = (uint64_t{part.offset} + part.length) * 8;
    for (const InspectedSlot& slot : slots) {
      // slotEndBits_ runs parallel to slots, so the pointer difference gives the slot's index. A
      // single slot out of range drops every slot of the block.
      if (slot.offset < part.offset || slotEndBits_[&slot - slots.data()] > endBit) {
        return StopAt(part, "its entries reach past its bytes");
      }
    }
    part.slots = std::move(slots);
  }

  // One entry or list item; checksum: the index of its own checksum (the
  // entry's, or its list's) among the block's.
  InspectedSlot Slot(const CqxUpEntry& entry, const BlockInfo& block, size_t checksum) {
    InspectedSlot slot;
    slot.offset = entry.GetSlotByte();
    slot.bits = entry.GetSlotBits();
    // With no checksum at that index, checksumOk keeps the slot's default.
    if (checksum < walked_->slotChecksums.size()) {
      slot.checksumOk = walked_->slotChecksums[checksum].Ok();
    }
    const uint64_t firstBit = uint64_t{entry.GetSlotByte()} * 8 + (7 - entry.GetSlotMsb());
    uint64_t endBit = firstBit + entry.GetSlotBits();
    for (const FieldInfo& info : block.fields) {
      const CqxUpField* field = entry[info.key];
      // A field that the entry lacks, or that holds no data, is left out of the slot.
      if (field == nullptr || field->GetData() == nullptr) continue;
      InspectedField out;
      out.name = info.name;
      out.offset = static_cast<uint32_t>((firstBit + info.bitOffset) / 8);
      out.bitOffset = info.bitOffset;
      out.bits = info.bits;
      out.value =
          codec_internal::Shown(codec_internal::ToValue(*field->GetData()), info).ToString();
      out.description = info.description;
      slot.fields.push_back(std::move(out));
      endBit = std::max<uint64_t>(endBit, firstBit + info.bitOffset + info.bits);
    }
    // A field the layout places past a slot that the image sizes smaller
    // reaches past the slot; the check of the block's bytes covers it too.
    slotEndBits_.push_back(endBit);
    return slot;
  }

  const ByteView bytes_;
  const LayoutData& layout_;
  ImageWalk walk_;
  ImageMap map_;
  std::unique_ptr<CqxMevImage> image_;
  const WalkedBlock* walked_ = nullptr;
  std::vector<uint64_t> slotEndBits_;  // of the slots being read, in order
};

// Each row gives a six-digit hex offset, up to 16 bytes as " xx", and three spaces for each
// position past to. It ends with the printable bytes from 0x20 to 0x7E, with '.' for any other
// byte. Rows start at from and are not aligned to 16: from 0x13 to 0x18 gives one row of 5 bytes
// and 11 pads.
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

// Both ends are inclusive, printed as six-digit hex.
std::string Range(uint32_t first, uint32_t last) {
  char text[32];
  std::snprintf(text, sizeof text, "%06x..%06x", first, last);
  return text;
}

}  // namespace

// An oversized image is not walked; its map has no parts, only the reason, stopped at offset 0.
ImageMap Inspect(const Layout& layout, ByteView image) {
  if (image.size() > kMaxCodeplugBytes) {
    ImageMap map;
    map.stopped = "the image is larger than " + std::to_string(kMaxCodeplugBytes) + " bytes";
    map.stoppedAt = 0;
    return map;
  }
  return MapBuilder(image, Access::Of(layout)).Run();
}

// Without a map, the whole image is dumped in rows. With a map, parts are taken in order and any
// gap before a part is printed as bytes no part covers. This relies on the parts being sorted and
// not overlapping, as Normalise leaves them. The reason the map stopped, if any, ends the dump.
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
