// A program that uses the installed qx library: it builds a one-block layout,
// packs two channel numbers into an image, unpacks the image again and
// prints what came back. It prints "qx <version>: channels 145 433" and
// exits 0 when the round trip keeps every value.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qx/qx.h"

namespace {

constexpr uint16_t kChannelsBlock = 3;
constexpr uint32_t kChannelKey = 100;
constexpr uint32_t kCpROStart = 0x1000;

// A read-write region with one block of 2-byte entries, each a 16-bit
// channel number, with a checksum after every entry.
std::unique_ptr<CqxCpLayout> MakeLayout() {
  auto layout = std::make_unique<CqxCpLayout>(1, 1, 1024, CqxConfigLayout("03.00", 0, 1, 1),
                                              CpReadWriteAccess);
  auto* region = new CqxRegionLayout(0x1000, 0x13FF, CqxLayoutOptions(0), 0);
  auto* fields = new CqxEntryLayout;
  fields->SetAt(kChannelKey, new CqxNumFieldLayout(0, 16, 7));
  region->AddBlockLayout(new CqxOneDimBlockLayout(kChannelsBlock, fields, OneDimIndivCs1, UnitByte,
                                                  1, 2, "Channels", 0));
  layout->AddReadWriteRegionLayout(region);  // the layout owns the region now
  return layout;
}

// The application's side of an unpack: it agrees on the version, makes the
// layout, and copies the channel numbers of each block it is handed.
class ChannelUnpacker : public CqxMevUpCp {
 public:
  std::vector<uint32_t> channels;

  CqxCpLayout* AppCreateCpLayout(int8_t, int8_t, std::string) const override {
    return MakeLayout().release();  // the unpacker owns it
  }

 protected:
  int8_t AppGetVersionIndex() const override { return 0; }
  int8_t AppGetModelIndex() const override { return 0; }
  std::string AppGetMevCpLayoutStdVersion(int8_t, int8_t) const override { return "03.00"; }
  int AppInitToAcceptUnpackedData(int8_t, int8_t) override { return 1; }
  int CpDbToDb(const CqxBlockID& blockID, int8_t, int8_t, const CqxMevImportInfo*) override {
    const auto* block = dynamic_cast<const CqxUpOneDimBlock*>(GetUnpackedBlock(blockID));
    if (block == nullptr || block->GetUnpackedEntryList() == nullptr) return 0;
    for (const CqxUpEntry* entry : *block->GetUnpackedEntryList()) {
      CqxUpField* field = nullptr;
      if (!entry->Lookup(kChannelKey, field) || field->GetData() == nullptr) return 0;
      channels.push_back(static_cast<const CqxNumField*>(field->GetData())->GetValue());
    }
    return 1;
  }
};

}  // namespace

int main() {
  const std::vector<uint32_t> channels = {145, 433};
  try {
    // Database: one packed block holding an entry per channel.
    auto* entries = new CqxPkEntryList;
    for (const uint32_t channel : channels) {
      auto* entry = new CqxPkEntry;
      entry->SetAt(kChannelKey, new CqxPkField(new CqxNumField(channel, kChannelKey)));
      entries->AddTail(entry);
    }
    CqxPkOneDimBlock block(CqxBlockID(kChannelsBlock), new CqxPkEntryDescription(2), entries,
                           "Channels");
    CqxPkBlockMap blocks;
    blocks.SetAt(kChannelsBlock, &block);

    // Pack: no read-only region, so the packer writes its 3-byte placeholder.
    const std::unique_ptr<CqxCpLayout> layout = MakeLayout();
    CqxMevPkCp packer(&blocks);
    CqxMevImage image(packer.GetSize(layout.get(), kCpROStart, CqxCpLayout::UsePackCpDb));
    packer.FillImage(layout.get(), &image, kCpROStart, nullptr, 0, 0, 0);

    // Unpack the image's bytes, checking every checksum and description.
    const uint8_t* data = image.GetBytesArray();
    const qx::ByteArray bytes(std::vector<uint8_t>(data, data + image.GetSize()));
    ChannelUnpacker unpacker;
    if (!unpacker.FullUnpack(bytes, 1, kCpROStart, nullptr, 0, 0, 0)) {
      std::fprintf(stderr, "unpacking failed\n");
      return 1;
    }
    std::printf("qx %s: channels", QX_VERSION);
    for (const uint32_t channel : unpacker.channels) std::printf(" %u", channel);
    std::printf("\n");
    return unpacker.channels == channels ? 0 : 1;
  } catch (CqxMevException* e) {
    std::fprintf(stderr, "qx: %s\n", e->GetMessage().c_str());
    e->Delete();
    return 1;
  }
}
