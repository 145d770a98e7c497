// Internal to the library: not part of the public API (not in qx/qx.h).
//
// What a qx::Codeplug holds: the packed database over its layout, as the
// library's packers take it, and the helpers the codec layer's sources share
// to read, build and change it. Blocks without data are absent from the
// database (the packer refuses to write one).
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
#include "qx/blocks/pk_entry.h"
#include "qx/blocks/pk_std_block.h"
#include "qx/codec/internal/layout_data.h"
#include "qx/codec/layout.h"
#include "qx/codec/value.h"
#include "qx/platform/host.h"

class CqxBlockLayout;
class CqxField;

namespace qx {
namespace codec_internal {

struct CodeplugData {
  explicit CodeplugData(Layout l) : layout(std::move(l)) {}

  Layout layout;
  std::vector<std::unique_ptr<CqxPkStdBlock>> blocks;  // owns what `map` points to
  CqxPkBlockMap map;
  // Two-dimensional blocks that hold lists but no item (and so no packed
  // block): how many lists, by block id. A data document may give such
  // lists; they count in the space map as the loader always counted them.
  std::map<uint16_t, size_t> emptyLists;
};

// The library's layout of a block of the layout.
const CqxBlockLayout& BlockLayoutOf(const LayoutData& layout, const BlockInfo& block);

// The packed block with this id, or null when the block holds no data.
const CqxPkStdBlock* FindBlock(const CodeplugData& cp, uint16_t id);

// Copies of the block's entry lists: one list for a one-dimensional block,
// the lists of a two-dimensional one (empty lists when it holds no item).
std::vector<CqxPkEntryListPtr> CopyLists(const CodeplugData& cp, const BlockInfo& block);

// The entry lists of the block as they stand (no copy): null entries for a
// block without data.
std::vector<const CqxPkEntryList*> ListsOf(const CodeplugData& cp, const BlockInfo& block);

// Makes lists the block's data, replacing what it held; a block left
// without an entry holds no data.
void SetLists(CodeplugData& cp, const BlockInfo& block, std::vector<CqxPkEntryListPtr> lists);

// Adds a packed block built from a document or an image (its id not yet in
// the database).
void AddBlock(CodeplugData& cp, std::unique_ptr<CqxPkStdBlock> block);

// A private copy of the codeplug's library layout whose space map holds the
// database's blocks (every block without data with none): for the
// occupancy figures that the library works out from the space map, without
// writing to the layout that many codeplugs share.
std::unique_ptr<CqxCpLayout> SpaceLayout(const CodeplugData& cp);

// A copy of a field value (its name shared, not looked up again).
std::unique_ptr<CqxField> CopyField(const CqxField& field);

// A deep copy of an entry (its fields and uncovered bits).
std::unique_ptr<CqxPkEntry> CopyEntry(const CqxPkEntry& entry);

// A field's value as the codec layer hands it out, and the library's value
// of a Value for the field with key.
Value ToValue(const CqxField& field);
std::unique_ptr<CqxField> MakeField(const Value& value, uint32_t key);

// Why value cannot be held by field ("too large: the field holds at most
// 15"), with the data document's words; "" when it can. Checks the kind too.
std::string WhyValueDoesNotFit(const Value& value, const FieldInfo& field);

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
