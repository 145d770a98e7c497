// Pack, unpack, verify and size: the library's packers and full unpack run
// over a codeplug's database, each call with a host of its own on its thread
// and with private copies of whatever the library writes to.
#include "qx/codec/operations.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "qx/blocks/up_entry.h"
#include "qx/blocks/up_one_dim_block.h"
#include "qx/blocks/up_two_dim_block.h"
#include "qx/codec/error.h"
#include "qx/codec/internal/access.h"
#include "qx/codec/internal/codeplug_data.h"
#include "qx/codec/internal/image_walk.h"
#include "qx/codec/internal/layout_copy.h"
#include "qx/codec/internal/slot_reader.h"
#include "qx/codec/internal/unpack_paths.h"
#include "qx/diagnostics/benchmark.h"
#include "qx/drivers/block_files.h"
#include "qx/drivers/mev_pk.h"
#include "qx/drivers/mev_up.h"
#include "qx/drivers/packability.h"
#include "qx/format/internal/header_records.h"
#include "qx/format/internal/image_layout.h"
#include "qx/format/internal/image_walker.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/records/config_layout.h"
#include "qx/records/cp_config_info.h"
#include "qx/records/field.h"

namespace qx {

using codec_internal::Access;
using codec_internal::CodeplugData;
using codec_internal::HostScope;
using codec_internal::LayoutData;

namespace {

// The message of a library exception, which is then disposed of.
std::string TakeMessage(CqxMevException* e) {
  std::string message = e->GetMessage();
  e->Delete();
  return message;
}

// ---------------------------------------------------------------------------
// Unpacked blocks as slot lists.

// The slots of a block's unpacked entries: each entry's fields as the
// unpacker read them, written into its slot over the bits of the image's
// slot that no field covers.
class SlotMaker {
 public:
  SlotMaker(const LayoutData& layout, const BlockInfo& block)
      : block_(block), mask_(codec_internal::UncoveredMask(layout, block)) {
    for (size_t i = 0; i < block.fields.size(); ++i) byKey_.emplace(block.fields[i].key, i);
  }

  CqxSlotList Of(const CqxUpEntryList* entries, const CqxMevImage& image) const {
    CqxSlotList list;
    if (entries == nullptr) return list;
    list.bytes.reserve(entries->GetCount() * codec_internal::SlotBytes(block_));
    for (const CqxUpEntry* entry : *entries) {
      if (entry != nullptr) Add(*entry, image, list);
    }
    return list;
  }

 private:
  void Add(const CqxUpEntry& entry, const CqxMevImage& image, CqxSlotList& list) const {
    uint8_t* slot = codec_internal::AppendSlot(list, block_);
    const size_t bytes = codec_internal::SlotBytes(block_);
    if (entry.GetEntryLayout() != nullptr && entry.GetSlotBits() != 0) {
      const qx::ByteArray content = entry.GetSlotContent(image);
      for (size_t i = 0; i < bytes && i < content.GetSize(); ++i) {
        slot[i] = static_cast<uint8_t>(content[i] & mask_[i]);
      }
    }
    for (const auto& item : entry) {
      if (item.second == nullptr || item.second->GetData() == nullptr) continue;
      const auto found = byKey_.find(item.first);
      if (found == byKey_.end()) continue;
      const FieldInfo& field = block_.fields[found->second];
      const Value read = codec_internal::ToValue(*item.second->GetData());
      if (read.kind() == field.kind) codec_internal::WriteField(slot, field, read);
    }
  }

  const BlockInfo& block_;
  const std::vector<uint8_t>& mask_;
  std::unordered_map<uint32_t, size_t> byKey_;
};

// What an unpack builds, taken over only when the whole unpack succeeded.
struct Unpacked {
  explicit Unpacked(const LayoutData& layout) : slots(layout.blocks.size()) {}
  std::vector<codec_internal::BlockSlots> slots;  // by block index
  // Why a block could not be taken over; "" while every one could.
  std::string failure;
};

// The codec's application side of an unpack (Base: CqxMevUpCp for whole
// images, CqxMevUpImpData for images without a read-only region): agrees on
// the layout and turns every block handed over into a packed block, as the
// data document's reader builds them.
template <typename Base>
class CodecUnpacker : public Base {
 public:
  CodecUnpacker(const LayoutData& layout, Unpacked& out) : layout_(layout), out_(out) {}

  CqxCpLayout* AppCreateCpLayout(int8_t, int8_t, std::string) const override {
    return codec_internal::CopyLayout(*layout_.cpLayout).release();
  }

 protected:
  int8_t AppGetVersionIndex() const override { return layout_.cpLayout->GetVersionIndex(); }
  int8_t AppGetModelIndex() const override { return layout_.cpLayout->GetModelIndex(); }
  std::string AppGetMevCpLayoutStdVersion(int8_t, int8_t) const override {
    return layout_.cpLayout->GetCpLayoutStdVersion();
  }
  int AppInitToAcceptUnpackedData(int8_t, int8_t) override { return 1; }

  int CpDbToDb(const CqxBlockID& blockID, int8_t, int8_t, const CqxMevImportInfo*) override {
    const uint16_t id = blockID.GetAbsoluteBitNum();
    const CqxUpStdBlock* block = this->GetUnpackedBlock(id);
    const CqxBlockLayout* layout = layout_.cpLayout->GetBlockLayout(id);
    const auto index = layout_.blockById.find(id);
    if (block == nullptr || layout == nullptr || index == layout_.blockById.end()) return 0;
    const BlockInfo& info = layout_.blocks[index->second];
    const auto* oneDim = dynamic_cast<const CqxUpOneDimBlock*>(block);
    const auto* twoDim = dynamic_cast<const CqxUpTwoDimBlock*>(block);
    if (oneDim != nullptr && !info.twoDim) {
      TakeOneDim(*oneDim, info);
    } else if (twoDim != nullptr && info.twoDim) {
      TakeTwoDim(*twoDim, info);
    } else {
      return Refuse("block " + layout->GetBlockName() +
                    ": its dimension in the image does not match the layout's");
    }
    return out_.failure.empty() ? 1 : 0;
  }

 private:
  int Refuse(const std::string& why) {
    if (out_.failure.empty()) out_.failure = why;
    return 0;
  }

  void TakeOneDim(const CqxUpOneDimBlock& block, const BlockInfo& info) {
    CqxSlotList list =
        SlotMaker(layout_, info).Of(block.GetUnpackedEntryList(), this->GetUnpackImage());
    if (!info.multiEntry && list.count > 1) {
      Refuse("block " + info.name + ": a single-entry block holds " + std::to_string(list.count) +
             " entries");
      return;
    }
    codec_internal::BlockSlots& slots = out_.slots[layout_.blockById.at(info.id)];
    slots.assign(1, std::move(list));
  }

  void TakeTwoDim(const CqxUpTwoDimBlock& block, const BlockInfo& info) {
    const SlotMaker maker(layout_, info);
    codec_internal::BlockSlots lists;
    for (uint32_t i = 1; i <= block.GetComponentQuantity(); ++i) {
      // A list of one length comes back with every item the image keeps
      // room for: the image does not say how many of them were written, and
      // an item of zeros is as much the user's as any other.
      lists.push_back(
          maker.Of(block.GetUnPackedList(static_cast<uint8_t>(i)), this->GetUnpackImage()));
      const size_t count = lists.back().count;
      // Lists of one length are read with the image's items-per-list, which
      // may say more than the layout lets a list hold.
      if (count > info.maxItems) {
        Refuse("block " + info.name + ": list " + std::to_string(i) + " holds " +
               std::to_string(count) + " items, more than the layout's " +
               std::to_string(info.maxItems));
        return;
      }
    }
    // Lists without any item are no data: the block is left out, as the
    // document reader leaves out a block without data.
    if (!codec_internal::HoldsData(lists)) lists.clear();
    out_.slots[layout_.blockById.at(info.id)] = std::move(lists);
  }

  const LayoutData& layout_;
  Unpacked& out_;
};

Error ImageError(const std::string& message) { return Error(ErrorKind::Image, message); }

// Why packer cannot write its database into an image that reads back, as
// the library's one packability query says it, naming the block at fault;
// "" when nothing stands in the way.
std::string WhyPackerCannotPack(const CqxCpLayout& layout, uint32_t cpROStart,
                                const CqxMevPk& packer) {
  const std::vector<CqxPackProblem> problems = CqxPackProblems(layout, cpROStart, &packer);
  if (problems.empty()) return std::string();
  const CqxPackProblem& first = problems.front();
  if (first.subject == CqxPackProblem::Block) {
    const CqxBlockLayout* block = layout.GetBlockLayout(first.blockId);
    if (block != nullptr) return "block " + block->GetBlockName() + ": " + first.reason;
  }
  return first.reason;
}

// The names of the blocks packer writes, in image order: the regions in
// turn, each region's blocks in its order, those with data.
std::vector<std::string> WrittenBlocks(const CodeplugData& cp, Packer packer) {
  std::vector<std::string> names;
  const CqxCpLayout& layout = cp.layout.cpLayout();
  const CqxRegionLayout* readOnly = layout.GetReadOnlyRegionLayout();
  for (const CqxRegionLayout* region :
       {packer == Packer::Exp ? nullptr : readOnly, layout.GetReadWriteRegionLayout()}) {
    if (region == nullptr) continue;
    for (const CqxBlockLayout* block : *region) {
      const BlockInfo* info = cp.layout.findBlock(block->GetAbsoluteBlockID());
      if (info != nullptr && codec_internal::HoldsData(codec_internal::SlotsOf(cp, *info))) {
        names.push_back(block->GetBlockName());
      }
    }
  }
  return names;
}

// The block directory a packer that keeps its block files is given: a name
// only, never made or read.
constexpr char kKeptBlockDirectory[] = ".";

// A packer (Base: CqxMevPk, CqxMevPkCp or CqxMevPkExp) that keeps its block
// files in memory, in files, instead of touching the file system: the
// caller saves them once the image itself is written.
template <typename Base>
class BlockKeepingPacker : public Base {
 public:
  BlockKeepingPacker(const CqxPkBlockMap* map, std::vector<BlockFile>* files)
      : Base(map), files_(files) {}

 private:
  std::string PrepareBlockDirectory(const CqxCpLayout*, const char*) const override {
    return kKeptBlockDirectory;
  }
  int WriteBlockToFile(const char* path, uint32_t first, uint32_t last,
                       const CqxMevImage& image) const override {
    if (files_ == nullptr || last < first || last >= image.GetSize()) return 0;
    const std::string prefix = std::string(kKeptBlockDirectory) + "/";
    const std::string file(path);
    if (file.compare(0, prefix.size(), prefix) != 0) return 0;
    const uint8_t* bytes = image.GetBytesArray();
    files_->push_back({file.substr(prefix.size()), Bytes(bytes + first, bytes + last + 1)});
    return 1;
  }

  std::vector<BlockFile>* files_;
};

// files: where the packer keeps its block files, or null for none.
std::unique_ptr<CqxMevPk> MakePacker(const CqxPkBlockMap* map, Packer packer,
                                     std::vector<BlockFile>* files = nullptr) {
  switch (packer) {
    case Packer::Full:
      return std::make_unique<BlockKeepingPacker<CqxMevPk>>(map, files);
    case Packer::Cp:
      return std::make_unique<BlockKeepingPacker<CqxMevPkCp>>(map, files);
    case Packer::Exp:
      break;
  }
  return std::make_unique<BlockKeepingPacker<CqxMevPkExp>>(map, files);
}

// The image packer writes over base (none when empty), with the block files
// it keeps in blockFiles when keepFiles is set.
std::unique_ptr<CqxMevImage> FillImage(const CodeplugData& cp, Packer packerKind, ByteView base,
                                       bool keepFiles, std::vector<BlockFile>& blockFiles) {
  const LayoutData& layout = Access::Of(cp.layout);
  const CqxCpLayout& cpLayout = *layout.cpLayout;
  HostScope host(&layout);
  const std::unique_ptr<codec_internal::PackedDatabase> db = codec_internal::PackedDatabaseOf(cp);
  std::unique_ptr<CqxMevPk> packer = MakePacker(&db->map, packerKind, &blockFiles);
  try {
    const std::string refusal = WhyPackerCannotPack(cpLayout, layout.cpROStart, *packer);
    if (!refusal.empty()) throw Error(ErrorKind::DoesNotFit, "cannot pack: " + refusal);
    const uint32_t size = packer->GetSize(&cpLayout, layout.cpROStart, CqxCpLayout::UsePackCpDb);
    // Every byte packing does not write is the base's: the image is the
    // base, at least as long as the packer needs.
    std::unique_ptr<CqxMevImage> image;
    if (!base.empty()) {
      if (base.size() < size) {
        throw Error(ErrorKind::Usage, "the base image has " + std::to_string(base.size()) +
                                          " bytes, fewer than the " + std::to_string(size) +
                                          " the image needs");
      }
      // The base sets the image's length: one past the codeplug's maximum
      // would be an image no radio of the layout holds, and verify refuses.
      if (base.size() > cpLayout.GetMaxPossibleSize()) {
        throw Error(ErrorKind::Usage, "the base image has " + std::to_string(base.size()) +
                                          " bytes, more than the codeplug's " +
                                          std::to_string(cpLayout.GetMaxPossibleSize()));
      }
      const auto length = static_cast<uint32_t>(base.size());
      image = std::make_unique<CqxMevImage>(length);
      std::memcpy(image->GetBytesToWrite(0, length), base.data(), length);
    } else {
      image = std::make_unique<CqxMevImage>(size);
    }
    const size_t messagesBefore = host.host().messages.size();
    packer->FillImage(&cpLayout, image.get(), layout.cpROStart,
                      keepFiles ? kKeptBlockDirectory : nullptr, 0, 0, 0);
    // While block files are kept, the packer speaks only of a block it
    // could not keep.
    if (keepFiles && host.host().messages.size() > messagesBefore) {
      throw Error(ErrorKind::InputOutput,
                  "a block cannot be saved as a file: " + host.host().messages[messagesBefore]);
    }
    return image;
  } catch (CqxMevException* e) {
    throw Error(ErrorKind::DoesNotFit, "packing failed: " + TakeMessage(e));
  }
}

PackResult PackData(const CodeplugData& cp, const PackOptions& options) {
  PackResult result;
  const std::unique_ptr<CqxMevImage> image =
      FillImage(cp, options.packer, options.base, options.blockFiles, result.blockFiles);
  const uint8_t* bytes = image->GetBytesArray();
  result.image.assign(bytes, bytes + image->GetSize());
  result.writtenBlocks = WrittenBlocks(cp, options.packer);
  return result;
}

template <typename Base>
int RunUnpack(const LayoutData& layout, const qx::ByteArray& bytes, Unpacked& out, int validate) {
  CodecUnpacker<Base> unpacker(layout, out);
  return unpacker.FullUnpack(bytes, validate, layout.cpROStart, nullptr, 0, 0, 0);
}

// The walk of image as an unpack reads it: with a read-only region, or
// without one for an import.
ImageWalk WalkAsUnpacked(const LayoutData& layout, ByteView image, bool import) {
  return codec_internal::WalkOver(layout, image,
                                  import ? ReadOnlyForm::None : ReadOnlyForm::Present);
}

// "<what> checksum at 0x.. is 0x.., but the bytes it covers give 0x..".
std::string ChecksumMismatch(const WalkedChecksum& checksum, const std::string& what) {
  return what + " checksum at " + HexNumber(checksum.offset) + " is " + HexNumber(checksum.stored) +
         ", but the bytes it covers give " + HexNumber(checksum.expected);
}

// Whether the image ends before the checksum its read-write region's size
// points to: the one fault the library's first step reports without a word.
// Told from the image's walk, so no unpacker starts a second time.
bool EndsBeforeRwChecksum(const ImageWalk& walk) {
  return walk.headerRead && walk.rwChecksum && !walk.hasRwChecksum;
}

// Why the library gave up on image without a word of its own (a layout
// whose configuration disagrees with the image's record, a type control or
// vector block it cannot read): what the walk of the image finds that does
// not match; "" when it finds nothing.
std::string WhyUnreadable(const LayoutData& layout, const ImageWalk& walk) {
  if (walk.configRead) {
    const CqxConfigLayout& config = *layout.cpLayout->GetCpConfigLayout();
    const uint8_t byte = walk.configByte;
    const std::string record = "the image's configuration record " + HexNumber(byte);
    if (VectorSizeOfConfigByte(byte) != config.GetVectorSizeInBytes()) {
      return record + " gives " + std::to_string(VectorSizeOfConfigByte(byte)) +
             "-byte vectors, the layout " + std::to_string(config.GetVectorSizeInBytes());
    }
    const bool fixed = (byte & kConfigVariableVectorBlkBit) == 0;
    if (fixed != (config.IsFixedVectorBlk() != 0)) {
      return record + " gives a " + (fixed ? "fixed" : "variable") +
             " vector block, the layout a " + (fixed ? "variable" : "fixed") + " one";
    }
    const bool rwChecksum = (byte & kConfigImageRwCsBit) != 0;
    if (rwChecksum != (config.IsImageRWCs() != 0)) {
      return record + (rwChecksum ? " asks for" : " has no") + " read-write checksum, the layout " +
             (rwChecksum ? "has none" : "asks for one");
    }
    const std::string version =
        CqxConfigLayout::GetCpLayoutStdVersion(static_cast<uint8_t>(byte >> kConfigVersionShift));
    if (version != config.GetCpLayoutStdVersion()) {
      return record + " gives the standard version \"" + version + "\", the layout \"" +
             config.GetCpLayoutStdVersion() + "\"";
    }
  }
  if (!walk.stopped.empty()) return walk.stopped;
  if (walk.typeControlBlockRead) {
    if (walk.typeControlBlockChecksum.Ok() == 0) {
      return ChecksumMismatch(walk.typeControlBlockChecksum, "the type control block's");
    }
    const uint64_t bits = uint64_t{8} * (walk.typeControlBlockSize - kTypeCtrlFramingBytes);
    if (!TypeCtrlBitsAllowed(bits, walk.vectorSize)) {
      return "the type control block has " + std::to_string(bits) + " control bits, more than " +
             std::to_string(MaxTypeCtrlBits(walk.vectorSize)) + " with " +
             std::to_string(walk.vectorSize) + "-byte vectors";
    }
  }
  if (walk.vectorBlockRead) {
    if (walk.vectorBlockChecksum.Ok() == 0) {
      return ChecksumMismatch(walk.vectorBlockChecksum, "the vector block's");
    }
    if (!VectorCountAllowed(walk.vectorCount, walk.vectorSize)) {
      return "the vector block has " + std::to_string(walk.vectorCount) + " vectors, more than " +
             std::to_string(MaxVectors(walk.vectorSize)) + " of " +
             std::to_string(walk.vectorSize) + " bytes";
    }
  }
  return std::string();
}

// What part of the image walk holds offset: "block 3 Channels" (with the
// block's name in block), "the type control block", ...; "bytes no part
// covers" when none.
std::string PartAt(const LayoutData& layout, const ImageWalk& walk, uint64_t offset,
                   std::string& block) {
  auto in = [offset](uint64_t first, uint64_t count) {
    return offset >= first && offset - first < count;
  };
  for (const WalkedBlock& walked : walk.blocks) {
    if (!in(walked.offset, walked.Length())) continue;
    const CqxBlockLayout* blockLayout = layout.cpLayout->GetBlockLayout(walked.id);
    if (blockLayout != nullptr) block = blockLayout->GetBlockName();
    return codec_internal::BlockLabel(layout, walked.id);
  }
  if (walk.readOnly && in(kRoRegionSizeOffset, kRoRegionSizeLength)) {
    return "the read-only region's size";
  }
  if (walk.readOnly && in(walk.roChecksum.offset, kChecksumLength)) {
    return "the read-only region's checksum";
  }
  if (walk.configRead && in(walk.rwStart, walk.configLength)) {
    return "the configuration record";
  }
  if (walk.headerRead && in(walk.regionSizeSlot, uint64_t{3} * walk.vectorSize)) {
    return "the read-write region's header";
  }
  if (walk.typeControlBlockRead && in(walk.typeControlBlockOffset, walk.typeControlBlockSize)) {
    return "the type control block";
  }
  if (walk.vectorBlockRead &&
      in(walk.vectorBlockOffset, VectorBlockSize(walk.vectorSize, walk.vectorCount))) {
    return "the vector block";
  }
  if (walk.hasRwChecksum && in(walk.rwChecksumByte.offset, kChecksumLength)) {
    return "the read-write region's checksum";
  }
  return "bytes no part covers";
}

// The codeplug's database packed again over image itself (so that the
// bytes no part covers, and the bits the library keeps as they were, stay);
// throws Error when it cannot be packed.
std::unique_ptr<CqxMevImage> PackedBack(const CodeplugData& cp, ByteView image, bool import) {
  std::vector<BlockFile> none;
  return FillImage(cp, import ? Packer::Exp : Packer::Cp, image, false, none);
}

// Whether packed holds image's bytes, no more and no fewer; else where they
// first differ.
bool SameBytes(const CqxMevImage& packed, ByteView image, size_t& at) {
  const uint8_t* bytes = packed.GetBytesArray();
  const size_t size = packed.GetSize();
  at = 0;
  const size_t common = std::min(size, image.size());
  if (common != 0 && std::memcmp(bytes, image.data(), common) == 0) {
    at = common;
  } else {
    while (at < common && bytes[at] == image[at]) ++at;
  }
  return at == size && at == image.size();
}

// The last check of a verified unpack: the database packed back must give
// the image. Whatever the checks before let through and the database does
// not hold, a part out of its place or sized otherwise than its layout
// places it, shows here; throws naming the first byte that differs and the
// part that holds it.
void CheckPacksBack(const CodeplugData& cp, ByteView image, bool import) {
  const LayoutData& layout = Access::Of(cp.layout);
  std::unique_ptr<CqxMevImage> packed;
  try {
    packed = PackedBack(cp, image, import);
  } catch (const Error& e) {
    throw ImageError(std::string("the image holds data that its layout cannot pack again: ") +
                     e.what());
  }
  size_t at = 0;
  if (SameBytes(*packed, image, at)) return;
  const ImageWalk walk = WalkAsUnpacked(layout, image, import);
  ErrorPlace place;
  place.imageOffset = static_cast<int64_t>(at);
  const std::string part = PartAt(layout, walk, at, place.block);
  if (at >= image.size() || at >= packed->GetSize()) {
    throw Error(ErrorKind::Image,
                "the image has " + std::to_string(image.size()) + " bytes, but its data packs to " +
                    std::to_string(packed->GetSize()),
                place);
  }
  throw Error(ErrorKind::Image,
              part + ": the byte at " + HexNumber(at) + " is " + HexNumber(image[at]) +
                  ", but the data read from the image packs it as " +
                  HexNumber(packed->GetBytesArray()[at]) +
                  " (a part out of its place, or bits the layout does not keep)",
              place);
}

// A verified unpack of an image that is whole, straight from the bytes: each
// entry's slot copied out of the image, every slot holding what its fields
// read and write back, and the whole packing back to the image byte for
// byte. Null when anything is otherwise: the library's unpacker then reads
// the image, and says why it is refused.
std::unique_ptr<Codeplug> WholeImage(const Layout& layout, ByteView image, bool import) {
  const LayoutData& data = Access::Of(layout);
  std::vector<codec_internal::BlockSlots> slots;
  if (!codec_internal::ReadSlots(data, image, import, slots)) return nullptr;
  for (size_t i = 0; i < slots.size(); ++i) {
    const BlockInfo& block = data.blocks[i];
    // Only a text that ends before its field may hold bits its value does
    // not keep.
    const bool texts = std::any_of(
        block.fields.begin(), block.fields.end(),
        [](const FieldInfo& f) { return f.kind == FieldKind::Text && f.charBits != 4; });
    if (!texts) continue;
    for (CqxSlotList& list : slots[i]) {
      for (size_t k = 0; k < list.count; ++k) {
        if (!codec_internal::MakeCanonical(codec_internal::SlotAt(list, block, k), block)) {
          return nullptr;
        }
      }
    }
  }
  auto codeplug = std::make_unique<Codeplug>(layout);
  CodeplugData& cp = Access::Of(*codeplug);
  for (size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].empty()) cp.slots[i] = std::move(slots[i]);
  }
  try {
    size_t at = 0;
    if (!SameBytes(*PackedBack(cp, image, import), image, at)) return nullptr;
  } catch (const Error&) {
    return nullptr;
  }
  return codeplug;
}

}  // namespace

PackResult Pack(const Codeplug& codeplug, const PackOptions& options) {
  return PackData(Access::Of(codeplug), options);
}

namespace codec_internal {

std::unique_ptr<Codeplug> UnpackWholeImage(const Layout& layout, ByteView image, bool import) {
  if (image.size() > kMaxCodeplugBytes) return nullptr;
  return WholeImage(layout, image, import);
}

Codeplug UnpackByLibrary(const Layout& layout, ByteView image, const UnpackOptions& options) {
  const LayoutData& data = Access::Of(layout);
  if (image.size() > kMaxCodeplugBytes) {
    throw ImageError("the image has " + std::to_string(image.size()) + " bytes, more than the " +
                     std::to_string(kMaxCodeplugBytes) + " a codeplug may take");
  }
  const qx::ByteArray bytes(std::vector<uint8_t>(image.begin(), image.end()));
  Unpacked out(data);
  const int validate = options.verify ? 1 : 0;
  int ok = 0;
  std::string thrown;
  std::vector<std::string> messages;
  {
    HostScope host(&data);
    try {
      ok = options.import ? RunUnpack<CqxMevUpImpData>(data, bytes, out, validate)
                          : RunUnpack<CqxMevUpCp>(data, bytes, out, validate);
    } catch (CqxMevException* e) {
      thrown = TakeMessage(e);
    }
    messages = std::move(host.host().messages);
  }
  if (ok == 0) {
    // A block the codec could not take over has a more precise reason than
    // the library's report of the failed transfer.
    if (!out.failure.empty()) throw ImageError(out.failure);
    if (!thrown.empty()) throw ImageError(thrown);
    const ImageWalk walk = WalkAsUnpacked(data, image, options.import);
    if (EndsBeforeRwChecksum(walk)) {
      throw ImageError("the image ends before its read-write region's checksum");
    }
    if (!messages.empty()) throw ImageError(messages.front());
    const std::string why = WhyUnreadable(data, walk);
    if (!why.empty()) throw ImageError(why);
    throw ImageError("the image could not be unpacked");
  }
  Codeplug codeplug(layout);
  CodeplugData& cp = Access::Of(codeplug);
  for (size_t i = 0; i < out.slots.size(); ++i) {
    if (!out.slots[i].empty()) cp.slots[i] = std::move(out.slots[i]);
  }
  // An image may hold more entries than the layout document allows a block.
  for (const auto& limit : data.declaredMaxEntries) {
    const BlockInfo& info = data.blocks[data.blockById.at(limit.first)];
    const uint32_t count = codec_internal::SlotsOf(cp, info)[0].count;
    if (count > info.maxEntries) {
      ErrorPlace place;
      place.block = info.name;
      throw Error(ErrorKind::Image,
                  info.name + " holds " + std::to_string(count) +
                      " entries, more than its max_entries of " + std::to_string(info.maxEntries),
                  place);
    }
  }
  // With verification, the database is taken only when it packs back to
  // the image, so that what an unpack accepts a pack writes back.
  if (options.verify) CheckPacksBack(cp, image, options.import);
  return codeplug;
}

}  // namespace codec_internal

Codeplug Unpack(const Layout& layout, ByteView image, const UnpackOptions& options) {
  // A whole image is read straight from its bytes; any other, and an unpack
  // without verification, by the library's unpacker, which says what is
  // wrong.
  if (options.verify) {
    std::unique_ptr<Codeplug> whole =
        codec_internal::UnpackWholeImage(layout, image, options.import);
    if (whole != nullptr) return std::move(*whole);
  }
  return codec_internal::UnpackByLibrary(layout, image, options);
}

std::vector<Finding> Verify(const Layout& layout, ByteView image, bool import) {
  UnpackOptions options;
  options.verify = true;
  options.import = import;
  std::vector<Finding> findings;
  try {
    Unpack(layout, image, options);
    return findings;
  } catch (const Error& e) {
    Finding finding;
    finding.message = e.what();
    finding.block = e.where().block;
    finding.offset = e.where().imageOffset;
    findings.push_back(std::move(finding));
  }
  // Beyond the unpack's reason: what the walk of the image finds wrong, and
  // where the damage lies.
  if (image.size() > kMaxCodeplugBytes) return findings;
  const LayoutData& data = Access::Of(layout);
  const ImageWalk walk = WalkAsUnpacked(data, image, import);
  auto add = [&findings](std::string message, std::string block, int64_t offset) {
    for (const Finding& known : findings) {
      if (known.message == message) return;
    }
    findings.push_back({std::move(message), std::move(block), offset});
  };
  if (!walk.stopped.empty())
    add("the walk of the image stops: " + walk.stopped, "", walk.stoppedAt);
  auto region = [&add](const WalkedChecksum& checksum, const std::string& what) {
    if (checksum.Ok() != 0) return false;
    add(ChecksumMismatch(checksum, "the " + what), "", static_cast<int64_t>(checksum.offset));
    return true;
  };
  const bool roBad = walk.readOnly && region(walk.roChecksum, "read-only region's");
  const bool rwBad = walk.hasRwChecksum && region(walk.rwChecksumByte, "read-write region's");
  region(walk.typeControlBlockChecksum, "type control block's");
  region(walk.vectorBlockChecksum, "vector block's");
  // A region whose checksum fails: which of its blocks still hold their own
  // checksums, and which do not.
  for (const WalkedBlock& block : walk.blocks) {
    const bool inReadOnly = walk.readOnly && block.offset < walk.roSize;
    if (!(inReadOnly ? roBad : rwBad)) continue;
    const BlockInfo* info = layout.findBlock(block.id);
    const std::string name = info != nullptr ? info->name : "";
    const std::string label = codec_internal::BlockLabel(data, block.id);
    const int ok = block.ChecksumsOk();
    if (ok == 1) {
      add(label + ": its own checksums hold", name, block.offset);
      continue;
    }
    if (ok == -1) continue;
    if (block.hasTotal && block.total.Ok() == 0) {
      add(label + ": its total checksum at " + HexNumber(block.total.offset) + " does not match",
          name, static_cast<int64_t>(block.total.offset));
    }
    for (size_t k = 0; k < block.slotChecksums.size(); ++k) {
      const WalkedChecksum& checksum = block.slotChecksums[k];
      if (checksum.Ok() != 0) continue;
      add(label + ": the checksum of " + (block.twoDim ? "list " : "entry ") +
              std::to_string(k + 1) + " at " + HexNumber(checksum.offset) + " does not match",
          name, static_cast<int64_t>(checksum.offset));
    }
  }
  return findings;
}

void SaveBlockFiles(const Layout& layout, const std::vector<BlockFile>& files,
                    const std::string& imagePath) {
  const CqxCpLayout& cpLayout = *Access::Of(layout).cpLayout;
  // Every block of the layout names a block file an earlier pack may have
  // left (a layout whose other region saved its blocks then).
  std::vector<std::string> blockNames;
  bool saves = false;
  for (const CqxRegionLayout* region :
       {cpLayout.GetReadOnlyRegionLayout(), cpLayout.GetReadWriteRegionLayout()}) {
    if (region == nullptr) continue;
    saves = saves || region->GetLayoutOption().SaveBlockInFile();
    for (const CqxBlockLayout* block : *region) blockNames.push_back(block->GetBlockName());
  }
  // A layout that saves no blocks has no block folder to make or clean.
  if (!saves) return;
  std::vector<BlockFileBytes> bytes;
  bytes.reserve(files.size());
  for (const BlockFile& file : files) bytes.emplace_back(file.name, file.bytes);
  const std::string failure = SaveBlockDirectory(imagePath, blockNames, bytes);
  if (!failure.empty()) throw Error(ErrorKind::InputOutput, failure);
}

SpaceReport Size(const Codeplug& codeplug, Packer packerKind) {
  const CodeplugData& cp = Access::Of(codeplug);
  const LayoutData& layout = Access::Of(cp.layout);
  HostScope host(&layout);
  // The image size comes from the packed database and the space map
  // together, which must agree; the space map is filled in a private copy.
  const std::unique_ptr<CqxCpLayout> spaces = codec_internal::SpaceLayout(cp);
  const std::unique_ptr<codec_internal::PackedDatabase> db = codec_internal::PackedDatabaseOf(cp);
  SpaceReport report;
  try {
    const std::unique_ptr<CqxMevPk> packer = MakePacker(&db->map, packerKind);
    report.imageSize =
        packer->GetSize(spaces.get(), layout.cpROStart, CqxCpLayout::UseBothAndCompare);
    report.blocksWithData = db->blocks.size();
    report.blocks = spaces->GetNumberOfBlocks();
    report.readOnlyBytes =
        packerKind == Packer::Exp ? 0 : packer->OccupiedRORegion(spaces.get(), layout.cpROStart);
    report.readWriteBytes = packer->OccupiedRWRegion(spaces.get(), layout.cpROStart);
    report.maxSize = spaces->GetMaxPossibleSize();
    report.fits = report.imageSize <= report.maxSize;
    double free = spaces->GetPercentageFreeCpSpace(layout.cpROStart);
    if (!(free >= 0.0)) free = 0.0;  // NaN too
    if (free > 100.0) free = 100.0;
    report.percentFree = free;
  } catch (CqxMevException* e) {
    throw Error(ErrorKind::DoesNotFit, TakeMessage(e));
  }
  // Fields per block with data, in block id order.
  CqxBenchmark benchmark;
  for (const auto& block : db->blocks) {
    benchmark.AddCodeplugBlkInfo(block.get(),
                                 spaces->GetBlockLayout(block->GetBlockID().GetAbsoluteBitNum()));
  }
  std::map<uint32_t, CqxBlkInfo> byKey(benchmark.begin(), benchmark.end());
  for (const auto& item : byKey) {
    report.fieldsPerBlock.push_back({item.second.name, item.second.numberOfFields});
  }
  report.totalFields = benchmark.GetTotalCodeplugFields();
  for (const auto& limit : layout.declaredMaxEntries) {
    const BlockInfo& info = layout.blocks[layout.blockById.at(limit.first)];
    const uint32_t used = codec_internal::SlotsOf(cp, info)[0].count;
    if (used == 0) continue;  // no data
    report.slotsPerBlock.push_back(
        {info.name, used, used < info.maxEntries ? info.maxEntries - used : 0});
  }
  return report;
}

}  // namespace qx
