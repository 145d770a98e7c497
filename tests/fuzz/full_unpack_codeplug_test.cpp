#include "fuzz/full_unpack_codeplug.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qx/drivers/mev_up.h"
#include "qx/platform/array.h"
#include "tests/support/recording_host.h"

namespace {

using qx_fuzz::FuzzUnpacker;
using qx_fuzz::UnpackAs;

// The committed seeds of the full-unpack fuzz target: the choice byte, then
// the image the packer writes for it. With QX_WRITE_FUZZ_SEEDS set in the
// environment the test writes them afresh instead of comparing.
const struct {
  const char* name;
  uint8_t choice;
} kSeeds[] = {
    {"placeholder_2byte_variable", qx_fuzz::kValidate},
    {"read_only_region_2byte_variable", qx_fuzz::kValidate | qx_fuzz::kReadOnlyRegion},
    {"placeholder_4byte_fixed",
     qx_fuzz::kValidate | qx_fuzz::kFourByteVectors | qx_fuzz::kFixedVectorBlock},
    {"read_only_region_import", qx_fuzz::kValidate | qx_fuzz::kReadOnlyRegion | qx_fuzz::kImport},
    {"import_data_2byte_variable", qx_fuzz::kImportDataUnpacker | qx_fuzz::kValidate},
    {"import_data_4byte_fixed_import", qx_fuzz::kImportDataUnpacker | qx_fuzz::kValidate |
                                           qx_fuzz::kFourByteVectors | qx_fuzz::kFixedVectorBlock |
                                           qx_fuzz::kImport},
};

std::string SeedPath(const char* name) {
  return std::string(QX_SOURCE_DIR "/fuzz/corpus/full_unpack/") + name;
}

// What the fuzz target does with input, with the blocks handed over.
template <typename Base>
int Replay(const std::vector<uint8_t>& input, uint32_t& blocks) {
  FuzzUnpacker<Base> up(input.at(0));
  const int result =
      UnpackAs(input[0], qx::ByteArray(std::vector<uint8_t>(input.begin() + 1, input.end())), up);
  blocks = static_cast<uint32_t>(up.blocksTaken.size());
  return result;
}

TEST(FullUnpackCodeplugTest, SeedsAreThePackersImagesAndUnpackWhole) {
  qx_test::RecordingHost host;
  const bool write = std::getenv("QX_WRITE_FUZZ_SEEDS") != nullptr;
  for (const auto& seed : kSeeds) {
    SCOPED_TRACE(seed.name);
    std::vector<uint8_t> input = {seed.choice};
    const std::vector<uint8_t> image = qx_fuzz::PackSeedImage(seed.choice);
    input.insert(input.end(), image.begin(), image.end());
    if (write) {
      std::ofstream out(SeedPath(seed.name), std::ios::binary);
      out.write(reinterpret_cast<const char*>(input.data()),
                static_cast<std::streamsize>(input.size()));
    }
    std::ifstream in(SeedPath(seed.name), std::ios::binary);
    const std::vector<uint8_t> committed{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    EXPECT_EQ(committed, input) << "write the seeds afresh with QX_WRITE_FUZZ_SEEDS=1";

    // Every block of the database comes back: 8 with the read-only region
    // of a whole image, 7 without it.
    const bool importData = (seed.choice & qx_fuzz::kImportDataUnpacker) != 0;
    const bool readOnly = !importData && (seed.choice & qx_fuzz::kReadOnlyRegion) != 0;
    uint32_t blocks = 0;
    const int result =
        importData ? Replay<CqxMevUpImpData>(input, blocks) : Replay<CqxMevUpCp>(input, blocks);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(blocks, readOnly ? 8u : 7u);
  }
  EXPECT_TRUE(host.messages.empty());
}

}  // namespace
