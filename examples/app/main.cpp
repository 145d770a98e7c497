// An application's whole job through the codec layer: load a radio's layout,
// unpack an image read from the radio, read a channel's receive frequency by
// name and change it, pack the changed codeplug into a new image, verify that
// image, and list what differs between the two codeplugs.
//
//   qx_app [LAYOUT [IMAGE]]   (default: the bundled example, from the
//                              repository's root)
//
// Prints each step and exits 0; on any failure prints "qx_app: <reason>"
// and exits 1.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "qx/qx.h"

static std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int main(int argc, char** argv) {
  const std::string layoutPath = argc > 1 ? argv[1] : "examples/handheld-layout.json";
  const std::string imagePath = argc > 2 ? argv[2] : "examples/handheld.bin";
  try {
    const qx::Layout layout = qx::Layout::FromDocument(ReadFile(layoutPath), layoutPath);
    std::printf("layout: %s (%zu blocks)\n", layout.modelName().c_str(), layout.blocks().size());

    const std::string image = ReadFile(imagePath);
    const qx::Codeplug original = qx::Unpack(layout, image);  // verifies the image first
    std::printf("unpacked: %zu channels\n", original.entryCount("Channels"));
    const qx::SlotRef channel = qx::SlotRef::Entry("Channels", 0);

    const uint32_t rx = original.getNumber(channel, "rx_freq");
    qx::Codeplug changed = original;  // a deep copy over the same layout
    changed.setNumber(channel, "rx_freq", rx + 125);
    std::printf("channel 1 rx_freq: %u -> %u\n", rx, changed.getNumber(channel, "rx_freq"));

    const qx::PackResult packed = qx::Pack(changed);
    std::printf("packed %zu bytes, %zu blocks\n", packed.image.size(), packed.writtenBlocks.size());

    const std::vector<qx::Finding> findings = qx::Verify(layout, packed.image);
    std::printf("verify: %s\n", findings.empty() ? "sound" : findings[0].message.c_str());

    const std::vector<qx::Change> changes = qx::Diff(original, changed);
    std::printf("diff: %zu change(s)\n", changes.size());
    for (const qx::Change& change : changes) std::printf("  %s\n", change.ToString().c_str());
    return findings.empty() && changes.size() == 1 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qx_app: %s\n", e.what());
    return 1;
  }
}
