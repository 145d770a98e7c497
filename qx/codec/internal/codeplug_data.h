// Internal to the library: not part of the public API (not in qx/qx.h).
//
// What a qx::Codeplug holds: every block's entries as flat slot lists
// (qx/blocks/slot_list.h), each field decoded from its slot's bits when it
// is asked for, and the helpers the codec layer's sources share to read,
// build and change them and to hand them to the library's packers.
#ifndef QX_CODEC_INTERNAL_CODEPLUG_DATA_H_
#define QX_CODEC_INTERNAL_CODEPLUG_DATA_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qx/blocks/pk_block_map.h"
#include "qx/blocks/pk_std_block.h"
#include "qx/blocks/slot_list.h"
#include "qx/codec/bytes.h"
#include "qx/codec/internal/layout_data.h"
#include "qx/codec/layout.h"
#include "qx/codec/value.h"
#include "qx/platform/host.h"

class CqxBlockLayout;
class CqxField;

namespace qx {
namespace codec_internal {

// Each block's data by the block's index in the layout (Layout::blocks()):
// a one-dimensional block's entries as one slot list (empty when it holds
// none), a two-dimensional block's lists (none when it holds none; lists
// without items count in the space map, as the loader always counted
// them). A block holds data when a list holds a slot; only such blocks go
// to the packer, which refuses to write an empty one.
using BlockSlots = std::vector<CqxSlotList>;

struct CodeplugData {
  explicit CodeplugData(Layout l);

  Layout layout;
  std::vector<BlockSlots> slots;  // by block index
};

// The block's index in layout.blocks().
size_t BlockIndex(const LayoutData& layout, const BlockInfo& block);
BlockSlots& SlotsOf(CodeplugData& cp, const BlockInfo& block);
const BlockSlots& SlotsOf(const CodeplugData& cp, const BlockInfo& block);
// Whether any list holds a slot.
bool HoldsData(const BlockSlots& lists);

// The library's layout of a block of the layout.
const CqxBlockLayout& BlockLayoutOf(const LayoutData& layout, const BlockInfo& block);

// Bytes of one slot of the block: its bits rounded up to whole bytes.
inline size_t SlotBytes(const BlockInfo& block) { return (block.slotBits + 7) / 8; }
inline uint8_t* SlotAt(CqxSlotList& list, const BlockInfo& block, size_t index) {
  return list.bytes.data() + index * SlotBytes(block);
}
inline const uint8_t* SlotAt(const CqxSlotList& list, const BlockInfo& block, size_t index) {
  return list.bytes.data() + index * SlotBytes(block);
}
// Appends a slot of zeros (every field 0, a 4-bit character "0") and
// returns it.
uint8_t* AppendSlot(CqxSlotList& list, const BlockInfo& block);
void EraseSlot(CqxSlotList& list, const BlockInfo& block, size_t index);

// A field's value as stored in a slot: a number (its bits), a character or
// a text, read as the library's unpacker reads the field from an image.
Value ReadField(const uint8_t* slot, const FieldInfo& field);
// The value a library field value holds (the unpacker's reading of a field).
Value ToValue(const CqxField& field);

// Stores value, which WhyValueDoesNotFit lets through, in the field's bits
// of the slot: as the library's packer writes it, with a text's characters
// past its end zero.
void WriteField(uint8_t* slot, const FieldInfo& field, const Value& value);

// The bits of the block's slots that no field covers: a slot's bytes with a
// 1 for every such bit (padding past the slot's bits is not marked).
const std::vector<uint8_t>& UncoveredMask(const LayoutData& layout, const BlockInfo& block);

// The slot's bits that no field covers (mask: UncoveredMask), the slot's
// size; empty when none is set.
Bytes UncoveredBitsOf(const uint8_t* slot, const std::vector<uint8_t>& mask);
// The first bit bits sets where mask has none (a field's bit, or one past
// the mask's bytes), counted from the slot's first bit; -1 when none.
int64_t FirstStrayBit(ByteView bits, const std::vector<uint8_t>& mask);
// Replaces the slot's uncovered bits by bits (0 where bits ends); bits that
// FirstStrayBit finds are not stored.
void StoreUncoveredBits(uint8_t* slot, const std::vector<uint8_t>& mask, ByteView bits);

// Makes slot what the codec keeps for the bits an image holds there: every
// field as it reads and writes back (a text ends at its first zero
// character, and nothing after it is kept), and the bits no field covers as
// they were. Returns whether the slot was so already: an image whose slot
// is not cannot be packed back from its data.
bool MakeCanonical(uint8_t* slot, const BlockInfo& block);

// Why value cannot be held by field ("too large: the field holds at most
// 15"), with the data document's words; "" when it can. Checks the kind too.
std::string WhyValueDoesNotFit(const Value& value, const FieldInfo& field);

// The packed database of a codeplug as the library's packers take it: a
// packed slot block over every block with data (referring to the
// codeplug's slot lists, which must outlive it and stay unchanged), in
// the layout's order; the packers find them in the map by id.
struct PackedDatabase {
  std::vector<std::unique_ptr<CqxPkStdBlock>> blocks;
  CqxPkBlockMap map;
};
std::unique_ptr<PackedDatabase> PackedDatabaseOf(const CodeplugData& cp);

// A private copy of the codeplug's library layout whose space map holds the
// database's blocks (every block without data with none): for the
// occupancy figures that the library works out from the space map, without
// writing to the layout that many codeplugs share.
std::unique_ptr<CqxCpLayout> SpaceLayout(const CodeplugData& cp);

// The host the codec layer installs on its thread for the length of one
// call: it keeps the library's message boxes (the first names a failure the
// library reports only that way) and answers field names from the layout,
// only when the library asks for a field's name (never for its own
// messages, whose numbers a field key may share).
// Progress and the cursor go nowhere.
class CodecHost : public Host {
 public:
  explicit CodecHost(const LayoutData* layout) : layout_(layout) {}
  void ShowMessage(const std::string& text, const std::string& caption) override;
  void SendProgress(uint32_t, uint32_t, uint32_t) override {}
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  void RestoreWaitCursor() override {}
  std::string LoadText(uint32_t id) override;

  std::vector<std::string> messages;

 private:
  const LayoutData* layout_;
};

// A CodecHost in effect on this thread while it lives.
class HostScope {
 public:
  explicit HostScope(const LayoutData* layout) : host_(layout), scope_(host_) {}
  CodecHost& host() { return host_; }

 private:
  CodecHost host_;
  ScopedThreadHost scope_;
};

}  // namespace codec_internal
}  // namespace qx

#endif  // QX_CODEC_INTERNAL_CODEPLUG_DATA_H_
