// Reading the header records of an image with every block type present: a
// type control block of 65,528 set bits, the set order of each of them, and a
// fixed vector block of as many slots (which asks the type control block for
// the set order of every slot). Both must grow linearly with the number of
// bits; the reported complexity shows it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "qx/blocks/pk_block_map.h"
#include "qx/image/block_id.h"
#include "qx/image/mev_image.h"
#include "qx/records/config_layout.h"
#include "qx/records/cp_config_info.h"
#include "qx/records/type_control_block.h"
#include "qx/records/vector_block.h"

namespace {

constexpr uint32_t kCpROStart = 0x1000;

// An image holding a type control block with ids 0 to count - 1 present,
// followed by a fixed vector block with a non-null vector for each.
struct Header {
  explicit Header(uint32_t count)
      : layout("03.00", 1, 0, 0), info(uint16_t{0x0100}), image(10 + count / 8 + 4 * count) {
    CqxPkBlockMap blocks;
    CqxVectorData vectors(4);
    for (uint32_t id = 0; id < count; ++id) {
      blocks.SetAt(static_cast<uint16_t>(id), nullptr);
      vectors.Add(kCpROStart + 0x100 + id);
    }
    uint32_t offset = 0;
    if (!CqxTypeControlBlock::WriteToImage(image, offset, blocks, &layout)) std::abort();
    vectorsAt = offset;
    if (!CqxVectorBlock::WriteToImage(image, offset, &vectors, &layout)) std::abort();
  }

  CqxConfigLayout layout;
  CqxCpConfigInfo info;
  CqxMevImage image;
  uint32_t vectorsAt = 0;
};

void BM_ReadTypeControlBlockAndSetOrders(benchmark::State& state) {
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  const Header header(count);
  for (auto _ : state) {
    const CqxTypeControlBlock block(header.image, 0, &header.info, 1);
    uint32_t sum = 0;
    for (uint32_t id = 0; id < count; ++id) {
      uint16_t order = 0;
      block.GetSetOrder(CqxBlockID(static_cast<uint16_t>(id)), order);
      sum += order;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetComplexityN(count);
}
BENCHMARK(BM_ReadTypeControlBlockAndSetOrders)
    ->Arg(8192)
    ->Arg(16384)
    ->Arg(32768)
    ->Arg(65528)
    ->Complexity(benchmark::oN);

void BM_ReadFixedVectorBlock(benchmark::State& state) {
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  const Header header(count);
  const CqxTypeControlBlock block(header.image, 0, &header.info, 1);
  for (auto _ : state) {
    const CqxVectorBlock vectors(header.image, header.vectorsAt, &header.info, 1, kCpROStart,
                                 &block);
    benchmark::DoNotOptimize(vectors.GetNumberOfNonNullVectors());
  }
  state.SetComplexityN(count);
}
BENCHMARK(BM_ReadFixedVectorBlock)
    ->Arg(8192)
    ->Arg(16384)
    ->Arg(32768)
    ->Arg(65528)
    ->Complexity(benchmark::oN);

}  // namespace
