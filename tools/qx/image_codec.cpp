#include "tools/qx/image_codec.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "qx/image/image_layout.h"
#include "qx/qx.h"
#include "tools/qx/block_builder.h"
#include "tools/qx/tool_error.h"

namespace qx_tool {

namespace {

// The message of a library exception, which is then disposed of.
std::string TakeMessage(CqxMevException* e) {
  std::string message = e->GetMessage();
  e->Delete();
  return message;
}

qx::ByteArray ToBytes(const std::string& text) {
  qx::ByteArray bytes;
  bytes.SetSize(text.size());
  for (size_t i = 0; i < text.size(); ++i) bytes[i] = static_cast<uint8_t>(text[i]);
  return bytes;
}

// While installed, keeps the message boxes the library shows, so that a
// failure the library reports only through one can be named; everything
// else goes to the host that was in effect (field names come from its
// texts).
class MessageCapture : public qx::Host {
 public:
  MessageCapture() : previous_(&qx::CurrentHost()), installed_(qx::SetHost(this)) {}
  ~MessageCapture() override { qx::SetHost(installed_); }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  void ShowMessage(const std::string& text, const std::string&) override {
    messages.push_back(text);
  }
  void SendProgress(uint32_t message, uint32_t wParam, uint32_t lParam) override {
    previous_->SendProgress(message, wParam, lParam);
  }
  void BeginWaitCursor() override { previous_->BeginWaitCursor(); }
  void EndWaitCursor() override { previous_->EndWaitCursor(); }
  void RestoreWaitCursor() override { previous_->RestoreWaitCursor(); }
  std::string LoadText(uint32_t id) override { return previous_->LoadText(id); }

  // Shows what was kept through the host in effect before.
  void PassOn() {
    for (const std::string& text : messages) previous_->ShowMessage(text, std::string());
    messages.clear();
  }

  std::vector<std::string> messages;

 private:
  qx::Host* previous_;   // the host in effect before
  qx::Host* installed_;  // what SetHost had installed (null: the default)
};

// ---------------------------------------------------------------------------
// A copy of a codeplug layout, for the unpacker to own: it destroys the
// layout it is handed, on success and failure alike, while the codeplug
// keeps its own.

std::unique_ptr<CqxFieldLayout> CopyFieldLayout(const CqxFieldLayout& field) {
  if (field.IsKindOf(CqxStrFieldLayout::GetThisClass())) {
    const auto& str = static_cast<const CqxStrFieldLayout&>(field);
    return std::make_unique<CqxStrFieldLayout>(str.GetByteOffset(), str.GetMsbStart(),
                                               str.GetCharType(), str.GetNumberOfChars());
  }
  if (field.IsKindOf(CqxCharFieldLayout::GetThisClass())) {
    const auto& chr = static_cast<const CqxCharFieldLayout&>(field);
    return std::make_unique<CqxCharFieldLayout>(chr.GetByteOffset(), chr.GetMsbStart(),
                                                chr.GetCharType());
  }
  return std::make_unique<CqxNumFieldLayout>(field.GetByteOffset(), field.GetLengthInBits(),
                                             field.GetMsbStart());
}

std::unique_ptr<CqxBlockLayout> CopyBlockLayout(const CqxBlockLayout& block) {
  auto entryLayout = std::make_unique<CqxEntryLayout>();
  for (const auto& item : *block.GetEntryLayout()) {
    if (item.second == nullptr) continue;
    entryLayout->SetAt(item.first, CopyFieldLayout(*item.second).release());
  }
  if (const auto* twoDim = dynamic_cast<const CqxTwoDimBlockLayout*>(&block)) {
    const CqxEntryDescLayout* inner = twoDim->GetInnerEntryDescLayout();
    return std::make_unique<CqxTwoDimBlockLayout>(
        block.GetAbsoluteBlockID(), entryLayout.release(), block.GetBlockFormat(),
        inner->GetUnitType(), twoDim->SameSizeComponentData(), twoDim->GetMaxNumberOfListItems(),
        inner->GetMaxPossibleEntrySize(), block.GetBlockName(), block.GetStartAddress());
  }
  const CqxEntryDescLayout* desc = block.GetEntryDescLayout();
  return std::make_unique<CqxOneDimBlockLayout>(
      block.GetAbsoluteBlockID(), entryLayout.release(), block.GetBlockFormat(),
      desc->GetUnitType(), block.IsMultiEntry(), desc->GetMaxPossibleEntrySize(),
      block.GetBlockName(), block.GetStartAddress());
}

std::unique_ptr<CqxRegionLayout> CopyRegionLayout(const CqxRegionLayout& region) {
  auto copy = std::make_unique<CqxRegionLayout>(region.GetStartAddress(), region.GetEndAddress(),
                                                region.GetLayoutOption(), region.IsReadOnly());
  for (const CqxBlockLayout* block : region) {
    std::unique_ptr<CqxBlockLayout> blockCopy = CopyBlockLayout(*block);
    copy->AddBlockLayout(blockCopy.get());  // the region owns it now
    blockCopy.release();
  }
  return copy;
}

std::unique_ptr<CqxCpLayout> CopyLayout(const CqxCpLayout& layout) {
  auto copy = std::make_unique<CqxCpLayout>(layout.GetVersionIndex(), layout.GetModelIndex(),
                                            layout.GetMaxPossibleSize(),
                                            *layout.GetCpConfigLayout(), layout.GetAccessRights());
  if (const CqxRegionLayout* region = layout.GetReadOnlyRegionLayout()) {
    std::unique_ptr<CqxRegionLayout> regionCopy = CopyRegionLayout(*region);
    if (copy->AddReadOnlyRegionLayout(regionCopy.get())) regionCopy.release();
  }
  if (const CqxRegionLayout* region = layout.GetReadWriteRegionLayout()) {
    std::unique_ptr<CqxRegionLayout> regionCopy = CopyRegionLayout(*region);
    if (copy->AddReadWriteRegionLayout(regionCopy.get())) regionCopy.release();
  }
  return copy;
}

// ---------------------------------------------------------------------------
// Unpacked blocks as packed blocks of the database.

// A copy of a field value read from an image.
std::unique_ptr<CqxField> CopyValue(const CqxField& value) {
  if (value.IsString())
    return std::make_unique<CqxStrField>(static_cast<const CqxStrField&>(value));
  if (value.IsChar())
    return std::make_unique<CqxCharField>(static_cast<const CqxCharField&>(value));
  return std::make_unique<CqxNumField>(static_cast<const CqxNumField&>(value));
}

// The packed entry of an unpacked one: the same field values, and the bits
// of its slot that no field covers when any of them is set.
std::unique_ptr<CqxPkEntry> ToPackedEntry(const CqxUpEntry& entry, const CqxMevImage& image) {
  auto packed = std::make_unique<CqxPkEntry>();
  for (const auto& item : entry) {
    if (item.second == nullptr || item.second->GetData() == nullptr) continue;
    auto field = std::make_unique<CqxPkField>(CopyValue(*item.second->GetData()).release());
    packed->SetAt(item.first, field.release());  // the entry owns it now
  }
  qx::ByteArray uncovered = entry.GetUncoveredBits(image);
  for (const uint8_t byte : uncovered) {
    if (byte != 0) {
      packed->SetUncoveredBits(std::move(uncovered));
      break;
    }
  }
  return packed;
}

// The first count entries as packed entries (all of them by default).
CqxPkEntryListPtr ToPackedList(const CqxUpEntryList* entries, const CqxMevImage& image,
                               size_t count = SIZE_MAX) {
  CqxPkEntryListPtr list(new CqxPkEntryList);
  if (entries == nullptr) return list;
  for (const CqxUpEntry* entry : *entries) {
    if (list->GetCount() == count) break;
    if (entry != nullptr) list->AddTail(ToPackedEntry(*entry, image).release());
  }
  return list;
}

// The items of a list of one length up to its last item whose slot holds a
// set bit. Such lists keep room for the layout's number of items, and the
// packer leaves the room of the items a list lacks as it finds it (zero in a
// new image): the trailing all-zero items are that room, so a list comes
// back as long as it was written and packs again to the same bytes.
size_t FilledItems(const CqxUpEntryList* entries, const CqxMevImage& image) {
  if (entries == nullptr) return 0;
  size_t filled = 0;
  size_t index = 0;
  for (const CqxUpEntry* entry : *entries) {
    ++index;
    if (entry == nullptr) continue;
    for (const uint8_t byte : entry->GetSlotContent(image)) {
      if (byte != 0) {
        filled = index;
        break;
      }
    }
  }
  return filled;
}

// The database an unpack builds, taken over by the codeplug only when the
// whole unpack succeeded.
struct Database {
  std::vector<std::unique_ptr<CqxPkStdBlock>> blocks;
  CqxPkBlockMap map;
  // The space of each block taken over, for the layout's space map.
  std::vector<std::pair<uint16_t, std::unique_ptr<CqxBlkSpace>>> spaces;
  // Why a block could not be taken over; "" while every one could.
  std::string failure;
};

// The tool's application side of an unpack (Base: CqxMevUpCp for whole
// images, CqxMevUpImpData for images without a read-only region): agrees on
// cp's layout and turns every block handed over into a packed block of the
// database, as the codeplug loader builds them.
template <typename Base>
class ToolUnpacker : public Base {
 public:
  ToolUnpacker(Codeplug& cp, Database& db) : cp_(cp), db_(db) {}

  CqxCpLayout* AppCreateCpLayout(int8_t, int8_t, std::string) const override {
    return CopyLayout(*cp_.layout).release();
  }

 protected:
  int8_t AppGetVersionIndex() const override { return cp_.layout->GetVersionIndex(); }
  int8_t AppGetModelIndex() const override { return cp_.layout->GetModelIndex(); }
  std::string AppGetMevCpLayoutStdVersion(int8_t, int8_t) const override {
    return cp_.layout->GetCpLayoutStdVersion();
  }
  int AppInitToAcceptUnpackedData(int8_t, int8_t) override { return 1; }

  int CpDbToDb(const CqxBlockID& blockID, int8_t, int8_t, const CqxMevImportInfo*) override {
    const uint16_t id = blockID.GetAbsoluteBitNum();
    const CqxUpStdBlock* block = this->GetUnpackedBlock(id);
    const CqxBlockLayout* layout = cp_.layout->GetBlockLayout(id);
    if (block == nullptr || layout == nullptr) return 0;
    std::unique_ptr<CqxPkStdBlock> packed;
    const auto* oneDim = dynamic_cast<const CqxUpOneDimBlock*>(block);
    const auto* oneDimLayout = dynamic_cast<const CqxOneDimBlockLayout*>(layout);
    const auto* twoDim = dynamic_cast<const CqxUpTwoDimBlock*>(block);
    const auto* twoDimLayout = dynamic_cast<const CqxTwoDimBlockLayout*>(layout);
    if (oneDim != nullptr && oneDimLayout != nullptr) {
      packed = TakeOneDim(*oneDim, *oneDimLayout);
    } else if (twoDim != nullptr && twoDimLayout != nullptr) {
      packed = TakeTwoDim(*twoDim, *twoDimLayout);
    } else {
      return Refuse("block " + layout->GetBlockName() +
                    ": its dimension in the image does not match the layout's");
    }
    if (!db_.failure.empty()) return 0;
    // A block without data is left out of the database, as the loader
    // leaves it out (the packer refuses to write one).
    if (packed == nullptr) return 1;
    db_.map.SetAt(id, packed.get());
    db_.blocks.push_back(std::move(packed));
    return 1;
  }

 private:
  int Refuse(const std::string& why) {
    if (db_.failure.empty()) db_.failure = why;
    return 0;
  }

  std::unique_ptr<CqxPkStdBlock> TakeOneDim(const CqxUpOneDimBlock& block,
                                            const CqxOneDimBlockLayout& layout) {
    const CqxMevImage& image = this->GetUnpackImage();
    CqxPkEntryListPtr list = ToPackedList(block.GetUnpackedEntryList(), image);
    const auto count = static_cast<uint8_t>(list->GetCount());
    if (!layout.IsMultiEntry() && count > 1) {
      Refuse("block " + layout.GetBlockName() + ": a single-entry block holds " +
             std::to_string(count) + " entries");
      return nullptr;
    }
    db_.spaces.emplace_back(id(layout), std::make_unique<CqxOneDimBlkSpace>(&layout, count));
    return MakeOneDimBlock(layout, std::move(list));
  }

  std::unique_ptr<CqxPkStdBlock> TakeTwoDim(const CqxUpTwoDimBlock& block,
                                            const CqxTwoDimBlockLayout& layout) {
    const CqxMevImage& image = this->GetUnpackImage();
    std::vector<CqxPkEntryListPtr> lists;
    for (uint32_t i = 1; i <= block.GetComponentQuantity(); ++i) {
      const CqxUpEntryList* items = block.GetUnPackedList(static_cast<uint8_t>(i));
      lists.push_back(ToPackedList(
          items, image, layout.SameSizeComponentData() ? FilledItems(items, image) : SIZE_MAX));
      const size_t count = lists.back()->GetCount();
      // Lists of one length are read with the image's items-per-list, which
      // may say more than the layout lets a list hold.
      if (count > layout.GetMaxNumberOfListItems()) {
        Refuse("block " + layout.GetBlockName() + ": list " + std::to_string(i) + " holds " +
               std::to_string(count) + " items, more than the layout's " +
               std::to_string(layout.GetMaxNumberOfListItems()));
        return nullptr;
      }
    }
    db_.spaces.emplace_back(id(layout), MakeTwoDimSpace(layout, lists));
    return MakeTwoDimBlock(layout, std::move(lists));
  }

  static uint16_t id(const CqxBlockLayout& layout) { return layout.GetAbsoluteBlockID(); }

  Codeplug& cp_;
  Database& db_;
};

// Makes blocks cp's database, the map pointing to each.
void SetBlocks(Codeplug& cp, std::vector<std::unique_ptr<CqxPkStdBlock>> blocks) {
  cp.map.RemoveAll();
  cp.blocks = std::move(blocks);
  for (const auto& block : cp.blocks) {
    cp.map.SetAt(block->GetBlockID().GetAbsoluteBitNum(), block.get());
  }
}

template <typename Base>
int RunUnpack(const qx::ByteArray& bytes, Codeplug& cp, Database& db, int validate) {
  ToolUnpacker<Base> unpacker(cp, db);
  // The library's first step gives 0 without a word for one fault only, an
  // image that ends before the checksum its read-write region's size points
  // to (the header itself and the read-only region are checked with
  // messages): name it.
  if (!unpacker.OnInitMevUp(bytes, validate, cp.cpROStart)) {
    db.failure = "the image ends before its read-write region's checksum";
    return 0;
  }
  return unpacker.FullUnpack(bytes, validate, cp.cpROStart, nullptr, 0, 0, 0);
}

// Why packer cannot write cp's database when the library would say only
// that packing failed; "" when nothing stands in the way.
std::string WhyPackerCannotPack(const Codeplug& cp, PackerKind packer) {
  const CqxCpLayout& layout = *cp.layout;
  if (!CqxCpConfigInfo::CanStoreStdVersion(layout.GetCpLayoutStdVersion())) {
    return "the standard version \"" + layout.GetCpLayoutStdVersion() +
           "\" does not fit the configuration record";
  }
  const CqxRegionLayout* readOnly = layout.GetReadOnlyRegionLayout();
  if (packer == PackerKind::Full && readOnly == nullptr) {
    return "the full packer writes a read-only region, and the layout has none (use the cp or "
           "exp packer)";
  }
  if (packer != PackerKind::Exp && readOnly != nullptr) {
    // The region's size is stored in two bytes, and the region holds at
    // least its size and its checksum.
    const uint64_t size = readOnly->GetAddressCount();
    if (size < qx::kRoRegionOverhead || size > 0xFFFF) {
      return "the read-only region takes " + std::to_string(size) +
             " bytes; its size field holds 3 to 65535";
    }
  }
  return std::string();
}

// The names of the blocks packer writes, in image order: the regions in
// turn, each region's blocks in its order, those with data.
std::vector<std::string> WrittenBlocks(const Codeplug& cp, PackerKind packer) {
  std::vector<std::string> names;
  const CqxRegionLayout* readOnly = cp.layout->GetReadOnlyRegionLayout();
  for (const CqxRegionLayout* region :
       {packer == PackerKind::Exp ? nullptr : readOnly, cp.layout->GetReadWriteRegionLayout()}) {
    if (region == nullptr) continue;
    for (const CqxBlockLayout* block : *region) {
      CqxPkStdBlock* packed = nullptr;
      if (cp.map.Lookup(block->GetAbsoluteBlockID(), packed) && packed != nullptr) {
        names.push_back(block->GetBlockName());
      }
    }
  }
  return names;
}

}  // namespace

std::string PackImage(const Codeplug& cp, const PackOptions& options, PackReport* report) {
  if (!cp.layout) throw ToolError("no layout to pack with");
  const std::string refusal = WhyPackerCannotPack(cp, options.packer);
  if (!refusal.empty()) throw ToolError("cannot pack: " + refusal);
  std::unique_ptr<CqxMevPk> packer;
  switch (options.packer) {
    case PackerKind::Full:
      packer.reset(new CqxMevPk(&cp.map));
      break;
    case PackerKind::Cp:
      packer.reset(new CqxMevPkCp(&cp.map));
      break;
    case PackerKind::Exp:
      packer.reset(new CqxMevPkExp(&cp.map));
      break;
  }
  try {
    const uint32_t size = packer->GetSize(cp.layout.get(), cp.cpROStart, CqxCpLayout::UsePackCpDb);
    if (size == 0) {
      throw ToolError(
          "the image cannot be sized: it would not fit 32 bits, or a region ends "
          "before it starts");
    }
    if (size > cp.layout->GetMaxPossibleSize()) {
      throw ToolError("the image needs " + std::to_string(size) +
                      " bytes, more than the codeplug's " +
                      std::to_string(cp.layout->GetMaxPossibleSize()));
    }
    // Every byte packing does not write is the base's: the image is the
    // base, at least as long as the packer needs.
    std::unique_ptr<CqxMevImage> image;
    if (options.base != nullptr) {
      const std::string& base = *options.base;
      if (base.size() < size) {
        throw ToolError("the base image has " + std::to_string(base.size()) +
                        " bytes, fewer than the " + std::to_string(size) + " the image needs");
      }
      if (base.size() > kMaxCodeplugBytes) {
        throw ToolError("the base image has " + std::to_string(base.size()) +
                        " bytes, more than the " + std::to_string(kMaxCodeplugBytes) +
                        " the tool accepts");
      }
      image = std::make_unique<CqxMevImage>(ToBytes(base));
    } else {
      image = std::make_unique<CqxMevImage>(size);
    }
    packer->FillImage(cp.layout.get(), image.get(), cp.cpROStart, options.blockFilesDir, 0, 0, 0);
    if (report != nullptr) {
      report->imageSize = image->GetSize();
      report->writtenBlocks = WrittenBlocks(cp, options.packer);
    }
    return std::string(reinterpret_cast<const char*>(image->GetBytesArray()), image->GetSize());
  } catch (CqxMevException* e) {
    throw ToolError("packing failed: " + TakeMessage(e));
  }
}

void UnpackImage(const std::string& image, Codeplug& cp, const UnpackOptions& options) {
  if (!cp.layout) throw ToolError("no layout to unpack with");
  const qx::ByteArray bytes = ToBytes(image);
  Database db;
  MessageCapture capture;
  const int validate = options.verify ? 1 : 0;
  int ok = 0;
  std::string thrown;
  try {
    ok = options.import ? RunUnpack<CqxMevUpImpData>(bytes, cp, db, validate)
                        : RunUnpack<CqxMevUpCp>(bytes, cp, db, validate);
  } catch (CqxMevException* e) {
    thrown = TakeMessage(e);
  }
  if (ok == 0) {
    // The tool's own reason for a block it could not take over is more
    // precise than the library's report of the failed transfer.
    if (!db.failure.empty()) throw ToolError(db.failure);
    if (!thrown.empty()) throw ToolError(thrown);
    if (!capture.messages.empty()) throw ToolError(capture.messages.front());
    throw ToolError("the image could not be unpacked");
  }
  // The database replaces cp's; with verification, only when it can be
  // packed again, so that what an unpack accepts a pack writes back.
  std::vector<std::unique_ptr<CqxPkStdBlock>> previous = std::move(cp.blocks);
  SetBlocks(cp, std::move(db.blocks));
  if (options.verify) {
    PackOptions repack;
    repack.packer = options.import ? PackerKind::Exp : PackerKind::Cp;
    try {
      PackImage(cp, repack, nullptr);
    } catch (const ToolError& e) {
      SetBlocks(cp, std::move(previous));
      throw ToolError(std::string("the image holds data that its layout cannot pack again: ") +
                      e.what());
    }
  }
  capture.PassOn();
  for (auto& space : db.spaces) {
    cp.layout->GetCpSpaceMap()->SetAt(space.first, space.second.release());
  }
}

std::string VerifyImage(const std::string& image, const Codeplug& cp, bool import) {
  if (!cp.layout) throw ToolError("no layout to verify with");
  Codeplug scratch;
  scratch.cpROStart = cp.cpROStart;
  scratch.layout = CopyLayout(*cp.layout);
  UnpackOptions options;
  options.verify = true;
  options.import = import;
  try {
    UnpackImage(image, scratch, options);
  } catch (const ToolError& e) {
    return e.what();
  }
  return std::string();
}

}  // namespace qx_tool
