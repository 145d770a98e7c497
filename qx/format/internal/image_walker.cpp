// The lenient image walker: each step checks that what it reads lies in the
// image before reading it, and records why it stops when not.
#include "qx/format/internal/image_walker.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <utility>

#include "qx/format/internal/block_framing.h"
#include "qx/format/internal/byte_count.h"
#include "qx/format/internal/header_records.h"
#include "qx/image/checksum.h"

namespace qx {

// Writes value in lowercase hex with a 0x prefix, so 6699 gives "0x1a2b"; 24 chars hold "0x", the
// 16 digits of the largest 64-bit value and the terminator.
std::string HexNumber(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// Folds the slot checksums and then the total one: it starts at -1 (none told), a match lifts -1
// to 1, and a mismatch sets 0, which no later match undoes. For example, slots giving -1, 1, 0 end
// at 0, and -1, -1 stays -1.
int WalkedBlock::ChecksumsOk() const {
  int ok = -1;
  auto take = [&ok](const WalkedChecksum& checksum) {
    const int one = checksum.Ok();
    if (one == 0) ok = 0;
    if (one == 1 && ok == -1) ok = 1;
  };
  for (const WalkedChecksum& checksum : slotChecksums) take(checksum);
  if (hasTotal) take(total);
  return ok;
}

namespace {

// Holds the bytes, the clamped size and the caller's params, and fills walk_ step by step. Each
// step checks what it reads and calls Stop on failure, so walk_ keeps every part found before the
// damage.
class Walker {
 public:
  // The size is clamped to the 32-bit maximum, so only that many leading bytes of a larger buffer
  // are ever looked at, and every offset below fits in 32 bits.
  Walker(const uint8_t* bytes, size_t size, const WalkParams& params)
      : bytes_(bytes),
        size_(static_cast<uint32_t>(std::min<size_t>(size, std::numeric_limits<uint32_t>::max()))),
        params_(params) {}

  // The walk is moved out, so WalkImage builds a fresh Walker for each call rather than reusing
  // one.
  ImageWalk Run() {
    Walk();
    return std::move(walk_);
  }

 private:
  // The sum is taken in 64 bits, so an offset and a length read from the image cannot wrap: offset
  // 0xFFFFFFFF with length 2 gives 0x100000001, which is above any size_.
  bool Holds(uint64_t offset, uint64_t length) const { return offset + length <= size_; }

  // REQUIRES: Holds(offset, length), length <= 4.
  uint32_t ReadBE(uint64_t offset, uint32_t length) const {
    uint32_t value = 0;
    // Big-endian: the bytes 0x12 0x34 read with length 2 give 0x1234. Length 0 gives 0.
    for (uint32_t i = 0; i < length; ++i) value = (value << 8) | bytes_[offset + i];
    return value;
  }

  // Records where the checksum byte is and what it covers even when they lie outside the image.
  // The stored byte is read only when it is in the image, and the expected value is computed only
  // when computing is on and every covered byte is in the image; otherwise Ok() reports -1.
  WalkedChecksum Checksum(uint64_t at, uint64_t first, uint64_t count) const {
    WalkedChecksum checksum;
    checksum.offset = at;
    // The first covered byte is clamped and the count saturated only for the report; the in-image
    // test below uses the unclamped values.
    checksum.first = static_cast<uint32_t>(std::min<uint64_t>(first, size_));
    checksum.count = SaturateToU32(count);
    checksum.inImage = Holds(at, kChecksumLength);
    if (checksum.inImage) checksum.stored = bytes_[at];
    checksum.computed = params_.computeChecksums && Holds(first, count);
    if (checksum.computed) checksum.expected = qx::Checksum(bytes_ + first, count);
    return checksum;
  }

  std::string BlockName(uint16_t id) const {
    if (params_.blockName) return params_.blockName(id);
    return "block " + std::to_string(id);
  }

  // Only the first reason is kept: later calls are ignored, so the reported stop is the earliest
  // failure in walk order.
  void Stop(const std::string& why, uint64_t at) {
    if (!walk_.stopped.empty()) return;
    walk_.stopped = why;
    walk_.stoppedAt = static_cast<int64_t>(at);
  }

  // An address read from the image as an image offset; false (and the walk
  // stops at slot, where the address was read) when it lies before
  // cpROStart or beyond the image.
  bool ToOffset(uint32_t address, const std::string& what, uint64_t slot, uint32_t& offset) {
    // The lower bound is tested first so the subtraction cannot wrap. With cpROStart 0x1000 and
    // 0x200 bytes, 0x11FF gives offset 0x1FF, while 0x1200 and 0xFFF both stop the walk.
    if (address < params_.cpROStart || address - params_.cpROStart >= size_) {
      Stop(what + " address " + HexNumber(address) + " lies outside the image (cpROStart " +
               HexNumber(params_.cpROStart) + ", " + std::to_string(size_) + " bytes)",
           slot);
      return false;
    }
    offset = address - params_.cpROStart;
    return true;
  }

  // The read-only region or placeholder at the image's start; gives where
  // the read-write region starts.
  uint32_t WalkReadOnlyRegion() {
    // With no read-only region the read-write region starts at offset 0 and nothing is checked
    // here.
    if (params_.readOnly == ReadOnlyForm::None) return 0;
    const bool detect = params_.readOnly == ReadOnlyForm::Detect;
    // An image too short for the size field is quietly read as one without a region when
    // detecting, but stops the walk when a region is expected.
    if (!Holds(kRoRegionSizeOffset, kRoRegionSizeLength)) {
      if (!detect) Stop("the image ends before its read-only region's size", kRoRegionSizeOffset);
      return 0;
    }
    const uint32_t size = ReadBE(kRoRegionSizeOffset, kRoRegionSizeLength);
    // The size must leave room for the size field and the checksum, and the whole region must lie
    // in the image, before its checksum is even located.
    const bool fits = size >= kRoRegionMinSize && Holds(0, size);
    // The checksum is the region's last byte and covers bytes 0..S-2: for the placeholder (S = 3)
    // it is byte 2 over bytes 0 and 1.
    const WalkedChecksum checksum =
        fits ? Checksum(RoChecksumOffset(size), 0, RoChecksumLastCovered(size) + 1)
             : WalkedChecksum();
    // With computeChecksums false, Ok() is always -1 here, so Detect would never find a region;
    // this is why Detect needs computed checksums.
    if (detect && (!fits || checksum.Ok() != 1)) {
      // Without a region whose size fits and whose checksum holds, the
      // image is taken as one written without a read-only region (export).
      walk_.notes.push_back("no read-only region found at the start: read as an image without one");
      return 0;
    }
    // Reached only in Present mode, where a size that does not fit is a stop rather than a note.
    if (!fits) {
      Stop("the read-only region's size " + std::to_string(size) + " is below " +
               std::to_string(kRoRegionMinSize) + " or reaches past the image",
           kRoRegionSizeOffset);
      return 0;
    }
    walk_.readOnly = true;
    walk_.roSize = size;
    walk_.roChecksum = checksum;
    return size;
  }

  void Walk() {
    const uint32_t rw = WalkReadOnlyRegion();
    if (!walk_.stopped.empty()) return;
    walk_.rwStart = rw;
    // The walk can reach this point only if the read-only step did not stop it.
    if (!Holds(rw, 1)) return Stop("the image ends before the read-write region", rw);
    const uint8_t byte0 = bytes_[rw];
    const uint32_t configLength = params_.configInfoLength;
    // A zero record length counts as unknown: the header slot positions depend on it.
    if (configLength == 0 || !Holds(rw, configLength)) {
      return Stop("the configuration record at " + HexNumber(rw) + " is unknown or cut short", rw);
    }
    walk_.configRead = true;
    walk_.configByte = byte0;
    walk_.configLength = configLength;
    // Each header value fixed by the caller overrides the record's bit; -1 or 0 means the record
    // decides.
    const uint32_t v = params_.vectorSize != 0 ? params_.vectorSize : VectorSizeOfConfigByte(byte0);
    walk_.vectorSize = v;
    walk_.fixedVectorBlock = params_.fixedVectorBlock >= 0
                                 ? params_.fixedVectorBlock != 0
                                 : (byte0 & kConfigVariableVectorBlkBit) == 0;
    walk_.rwChecksum =
        params_.rwChecksum >= 0 ? params_.rwChecksum != 0 : (byte0 & kConfigImageRwCsBit) != 0;

    const RwRegionHeader header(rw, v, configLength);
    walk_.regionSizeSlot = header.RegionSizeSlot();
    walk_.typeControlBlockSlot = header.TypeControlBlockSlot();
    walk_.vectorBlockSlot = header.VectorBlockSlot();
    // The slots are recorded before this check so a stop can still say where they were. The check
    // also keeps v within ReadBE's 4-byte limit and makes all three slots readable; with v = 4
    // that is 12 bytes from RegionSizeSlot.
    if (v == 0 || v > sizeof(uint32_t) || !Holds(header.RegionSizeSlot(), uint64_t{3} * v)) {
      return Stop("the image ends inside the header", header.RegionSizeSlot());
    }
    walk_.headerRead = true;
    walk_.regionSize = ReadBE(header.RegionSizeSlot(), v);
    walk_.typeControlBlockAddress = ReadBE(header.TypeControlBlockSlot(), v);
    walk_.vectorBlockAddress = ReadBE(header.VectorBlockSlot(), v);
    const uint64_t rwEnd = uint64_t{rw} + walk_.regionSize;
    // A read-write checksum beyond the image is only a note: the blocks can still be walked
    // without it.
    if (walk_.rwChecksum) {
      const uint64_t at = header.ChecksumOffset(walk_.regionSize);
      if (Holds(at, kRwChecksumLength)) {
        walk_.hasRwChecksum = true;
        walk_.rwChecksumByte = Checksum(at, rw, walk_.regionSize);
      } else {
        walk_.notes.push_back("the read-write checksum at " + HexNumber(at) +
                              " lies beyond the image");
      }
    }
    // The order matters: the type control block gives the present ids, the vector block gives the
    // vectors, and the blocks need both, along with both offsets as limits.
    if (!WalkTypeControlBlock()) return;
    if (!WalkVectorBlock()) return;
    WalkBlocks(rwEnd);
  }

  // Its size, then one bit per block type, then its checksum.
  bool WalkTypeControlBlock() {
    uint32_t tcb = 0;
    if (!ToOffset(walk_.typeControlBlockAddress, "the type control block",
                  walk_.typeControlBlockSlot, tcb)) {
      return false;
    }
    if (!Holds(tcb, kTypeCtrlSizeLength)) {
      Stop("the image ends inside the type control block", tcb);
      return false;
    }
    const uint32_t size = ReadBE(tcb, kTypeCtrlSizeLength);
    if (size < kTypeCtrlMinSize || !Holds(tcb, size)) {
      Stop("the type control block's size " + std::to_string(size) + " is below " +
               std::to_string(kTypeCtrlMinSize) + " or reaches past the image",
           tcb);
      return false;
    }
    walk_.typeControlBlockRead = true;
    walk_.typeControlBlockOffset = tcb;
    walk_.typeControlBlockSize = size;
    // size is at least 3 here, so this cannot wrap. The cap of 8192 bytes is 65536 bits, one per
    // 16-bit id, so i * 8 + bit always fits uint16_t.
    const uint32_t controlBytes = std::min(size - kTypeCtrlFramingBytes, kAddressableCtrlBytes);
    for (uint32_t i = 0; i < controlBytes; ++i) {
      const uint8_t byte = bytes_[tcb + kTypeCtrlSizeLength + i];
      // Bit 0 of control byte i is id i * 8, so byte 1 holding 0x05 marks ids 8 and 10; scanning
      // bytes and bits upward keeps presentIds ascending.
      for (uint32_t bit = 0; bit < 8; ++bit) {
        if ((byte >> bit) & 1u) walk_.presentIds.push_back(static_cast<uint16_t>(i * 8 + bit));
      }
    }
    walk_.typeControlBlockChecksum =
        Checksum(tcb + size - kChecksumLength, tcb, size - kChecksumLength);
    return true;
  }

  // Its count, then the vectors, then its checksum.
  bool WalkVectorBlock() {
    uint32_t vb = 0;
    if (!ToOffset(walk_.vectorBlockAddress, "the vector block", walk_.vectorBlockSlot, vb)) {
      return false;
    }
    if (!Holds(vb, kVectorCountLength)) {
      Stop("the image ends inside the vector block", vb);
      return false;
    }
    // The count field is 2 bytes whatever the vector size is.
    const uint32_t count = ReadBE(vb, kVectorCountLength);
    const uint32_t v = walk_.vectorSize;
    const uint64_t size = VectorBlockSize(v, count);
    // The whole block is checked before any vector is read, so even count 65535 with 4-byte
    // vectors (262143 bytes) can only stop the walk, never read past the image.
    if (!Holds(vb, size)) {
      Stop("the vector block's " + std::to_string(count) + " vectors reach past the image", vb);
      return false;
    }
    walk_.vectorBlockRead = true;
    walk_.vectorBlockOffset = vb;
    walk_.vectorCount = count;
    for (uint32_t j = 0; j < count; ++j) {
      const uint64_t slot = uint64_t{vb} + kVectorCountLength + uint64_t{j} * v;
      const uint32_t raw = ReadBE(slot, v);
      // Null vectors are skipped, and vectorSlots_ grows in step with walk_.vectors so that index
      // k of one matches the other.
      if (raw == 0) continue;
      walk_.vectors.push_back(raw);
      vectorSlots_.push_back(slot);
    }
    walk_.vectorBlockChecksum = Checksum(vb + size - kChecksumLength, vb, size - kChecksumLength);
    return true;
  }

  // The k-th present id has the k-th non-null vector; each block reaches as
  // far as its own framing says, but never past the next part: the next
  // block, the type control block, the vector block or the end of its region.
  void WalkBlocks(uint64_t rwEnd) {
    const std::vector<uint16_t>& present = walk_.presentIds;
    const std::vector<uint32_t>& vectors = walk_.vectors;
    // A mismatch is only a note; ids and vectors are paired in order up to the shorter list.
    if (present.size() != vectors.size()) {
      walk_.notes.push_back(std::to_string(present.size()) + " block ids are present but " +
                            std::to_string(vectors.size()) + " vectors are not null");
    }
    std::map<uint32_t, size_t> byOffset;  // index into present
    for (size_t k = 0; k < present.size() && k < vectors.size(); ++k) {
      uint32_t start = 0;
      // Stops before any block is added, so a single bad vector leaves blocks empty.
      if (!ToOffset(vectors[k], BlockName(present[k]) + "'s", vectorSlots_[k], start)) return;
      // The map orders blocks by offset; emplace keeps the first id when two vectors give the same
      // offset.
      byOffset.emplace(start, k);
    }
    // Every possible end of a block: the header records, the region end, the image end, the
    // read-only checksum and each block start. rwEnd may lie past the image, but size_ is also in
    // the list, so a limit never exceeds size_.
    std::vector<uint64_t> ends = {walk_.typeControlBlockOffset, walk_.vectorBlockOffset, rwEnd,
                                  size_};
    if (walk_.readOnly) ends.push_back(RoChecksumOffset(walk_.roSize));
    for (const auto& block : byOffset) ends.push_back(block.first);
    std::sort(ends.begin(), ends.end());
    for (const auto& entry : byOffset) {
      // upper_bound finds the first end strictly after the start, so a block's own start never
      // limits it. With blocks at 0x20 and 0x50 and the type control block at 0x80, the block at
      // 0x20 gets room 0x30.
      const auto next = std::upper_bound(ends.begin(), ends.end(), entry.first);
      // If no end lies after the start, the room runs to the end of the image.
      const uint64_t limit = next == ends.end() ? size_ : *next;
      WalkedBlock block;
      block.id = present[entry.second];
      block.address = vectors[entry.second];
      block.offset = entry.first;
      block.room = static_cast<uint32_t>(limit - entry.first);
      ReadFraming(block);
      walk_.blocks.push_back(std::move(block));
    }
  }

  // The block's description, size fields and counts, its size by them and
  // its own checksums; size stays 0 when they cannot be read.
  void ReadFraming(WalkedBlock& block) const {
    const uint64_t start = block.offset;
    // ToOffset put the start below size_, so the description byte is always readable.
    block.descByte = bytes_[start];
    block.twoDim = (block.descByte & kDescDimToFollowBit) != 0;
    // The description the block is read by: the layout's when it knows the
    // block with the image's dimension, else the image's own.
    uint8_t desc = block.descByte;
    uint8_t layoutInner = 0;
    bool byLayout = false;
    if (params_.layoutDescription) {
      uint8_t outer = 0;
      // The layout's description is used only when its dimension bit agrees with the image's, so
      // both read the same framing shape.
      byLayout = params_.layoutDescription(block.id, outer, layoutInner) &&
                 ((outer & kDescDimToFollowBit) != 0) == block.twoDim;
      if (byLayout) desc = outer;
    }
    const bool individual = (desc & kDescIndividualCsBit) != 0;
    const bool listChecksums = individual && params_.computeChecksums;
    const uint32_t slotChecksum = individual ? kChecksumLength : 0;
    const uint32_t totalChecksum = (desc & kDescTotalCsBit) != 0 ? kChecksumLength : 0;
    const uint32_t lo = SizeFieldLength(desc);
    uint64_t at = start + kDescByteLength + lo + kCountByteLength;
    // When the fixed framing is cut short, the function returns with size still 0, which Length()
    // treats as unknown.
    if (!Holds(start, at - start)) return;
    block.sizeField = ReadBE(start + kDescByteLength, lo);
    block.count = bytes_[start + kDescByteLength + lo];
    // (first byte, bytes) of each entry's or list's checksummed bytes.
    std::vector<std::pair<uint64_t, uint64_t>> slots;
    std::vector<WalkedBlock::List> lists;
    uint32_t itemBits = 0;
    if (!block.twoDim) {
      // Zero entries give size 0, as the header documents.
      if (block.count == 0) return;
      const bool unitIsByte = (desc & kDescBitUnitBit) == 0;
      // For example, 12-bit entries, each with its own checksum, take 2 bytes, so the stride is 3
      // and entryBits is 12; five entries then move at by 15. The entries themselves are not
      // bounds-checked: size may exceed room, and Length() then uses room.
      const uint64_t entryBytes = UnitsToBytes(block.sizeField, unitIsByte);
      block.firstEntry = at;
      block.entryStride = static_cast<uint32_t>(entryBytes + slotChecksum);
      block.entryBits = block.sizeField * (unitIsByte ? 8 : 1);
      if (listChecksums) {
        slots.reserve(block.count);
        for (uint32_t k = 0; k < block.count; ++k)
          slots.emplace_back(at + k * block.entryStride, entryBytes);
      }
      at += uint64_t{block.count} * block.entryStride;
    } else {
      // The inner description byte follows the outer count byte and gives the item size field's
      // length and unit.
      if (!Holds(at, kDescByteLength)) return;
      block.innerDescByte = bytes_[at];
      const uint8_t inner = byLayout ? layoutInner : block.innerDescByte;
      const uint32_t li = SizeFieldLength(inner);
      if (!Holds(at + kDescByteLength, li)) return;
      block.itemSize = ReadBE(at + kDescByteLength, li);
      at += kDescByteLength + li;
      const bool unitIsByte = (inner & kDescBitUnitBit) == 0;
      itemBits = block.itemSize * (unitIsByte ? 8 : 1);
      // A nonzero list size means all lists share one items-per-list byte; zero means each list
      // has its own count byte just before it.
      const bool oneLength = block.sizeField != 0;
      bool anyItems = false;
      if (oneLength) {
        if (!Holds(at, kCountByteLength)) return;
        block.itemsPerList = bytes_[at];
        at += kCountByteLength;
        anyItems = block.itemsPerList != 0;
      }
      for (uint32_t i = 0; i < block.count; ++i) {
        uint32_t items = 0;
        if (oneLength) {
          items = static_cast<uint32_t>(block.itemsPerList);
        } else {
          if (!Holds(at, kCountByteLength)) return;
          items = bytes_[at];
          at += kCountByteLength;
          anyItems = anyItems || items != 0;
        }
        // Each list starts on a byte of its own: 5 items of 3 bits give 15 bits, so 2 bytes, plus
        // a checksum byte after it when each list has one.
        const uint64_t listBytes = UnitsToBytes(uint64_t{block.itemSize} * items, unitIsByte);
        lists.push_back({at, items});
        if (listChecksums) slots.emplace_back(at, listBytes);
        at += listBytes + slotChecksum;
      }
      // A block with no items in any list is left at size 0, like an empty one-dimensional block.
      if (!anyItems) return;
    }
    // The total checksum follows the last entry or list and covers every byte from start to it.
    block.size = at + totalChecksum - start;
    block.lists = std::move(lists);
    block.itemBits = itemBits;
    // Without computing them, the entries' and lists' checksums are not
    // listed: they lie within the block's size, after each one.
    if (listChecksums) {
      block.slotChecksums.reserve(slots.size());
      for (const auto& slot : slots) {
        // Each entry's or list's checksum byte lies just after the bytes it covers.
        block.slotChecksums.push_back(Checksum(slot.first + slot.second, slot.first, slot.second));
      }
    }
    if (totalChecksum != 0) {
      block.hasTotal = true;
      block.total = Checksum(at, start, at - start);
    }
  }

  const uint8_t* bytes_;
  const uint32_t size_;
  // Only a reference is held, so the params must outlive the Walker; WalkImage keeps them alive
  // for the whole walk.
  const WalkParams& params_;
  ImageWalk walk_;
  // Parallel to walk_.vectors, so a bad block address can stop the walk at the slot it was read
  // from.
  std::vector<uint64_t> vectorSlots_;  // where each non-null vector lies
};

}  // namespace

// Builds a Walker for this one walk and returns everything it found, including where and why it
// stopped.
ImageWalk WalkImage(const uint8_t* bytes, size_t size, const WalkParams& params) {
  return Walker(bytes, size, params).Run();
}

}  // namespace qx
