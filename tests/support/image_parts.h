// Images as a hostile writer makes them: every checksum recomputed so that
// only the structure can give a change away, and the bytes that belong to no
// part kept apart from those that do. For the soundness tests and the
// unpacking fuzz targets (no test framework).
#ifndef QX_TESTS_SUPPORT_IMAGE_PARTS_H_
#define QX_TESTS_SUPPORT_IMAGE_PARTS_H_

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qx/codec/bytes.h"
#include "qx/codec/internal/access.h"
#include "qx/codec/internal/image_walk.h"
#include "qx/codec/layout.h"
#include "qx/format/internal/image_walker.h"

namespace qx_test {

// The walk of image over layout, each block read by the layout's
// description as the unpacker reads it.
inline qx::ImageWalk WalkImageOver(const qx::Layout& layout, const qx::Bytes& image,
                                   bool import = false) {
  return qx::codec_internal::WalkOver(qx::codec_internal::Access::Of(layout), image,
                                      import ? qx::ReadOnlyForm::None : qx::ReadOnlyForm::Present);
}

// Makes every checksum the walk finds agree with the bytes it covers: entry
// and list checksums, block totals, the type control and vector blocks, the
// read-only region and last the read-write region, which covers the others.
// Repeats while one changed, as a checksum may cover another; gives up after
// a few rounds on images whose checksums cover each other in a loop.
inline void RecomputeChecksums(const qx::Layout& layout, qx::Bytes& image, bool import = false) {
  for (int round = 0; round < 8; ++round) {
    const qx::ImageWalk walk = WalkImageOver(layout, image, import);
    bool changed = false;
    auto fix = [&image, &changed](const qx::WalkedChecksum& checksum) {
      if (checksum.Ok() != 0) return;
      image[checksum.offset] = checksum.expected;
      changed = true;
    };
    // Inner ones first: an outer checksum is worth fixing only once what it
    // covers holds still.
    for (const qx::WalkedBlock& block : walk.blocks) {
      for (const qx::WalkedChecksum& checksum : block.slotChecksums) fix(checksum);
    }
    if (changed) continue;
    for (const qx::WalkedBlock& block : walk.blocks) {
      if (block.hasTotal) fix(block.total);
    }
    if (changed) continue;
    if (walk.typeControlBlockRead) fix(walk.typeControlBlockChecksum);
    if (walk.vectorBlockRead) fix(walk.vectorBlockChecksum);
    if (changed) continue;
    if (walk.readOnly) fix(walk.roChecksum);
    if (changed) continue;
    if (walk.hasRwChecksum) fix(walk.rwChecksumByte);
    if (!changed) return;
  }
}

// A copy of image with every byte of a part the walk finds set to 0: what is
// left are the bytes that belong to no part (the rest of the read-only
// region, gaps before fixed blocks, bytes after the image's end), which a
// pack keeps from its base. Packing a database over it must write every
// byte of every part itself.
inline qx::Bytes WithoutParts(const qx::Layout& layout, const qx::Bytes& image,
                              bool import = false) {
  const qx::ImageWalk walk = WalkImageOver(layout, image, import);
  qx::Bytes base = image;
  auto clear = [&base](uint64_t first, uint64_t count) {
    for (uint64_t at = first; at < first + count && at < base.size(); ++at) base[at] = 0;
  };
  if (walk.readOnly) {
    clear(0, 2);
    clear(walk.roChecksum.offset, 1);
  }
  if (walk.headerRead) clear(walk.rwStart, walk.vectorBlockSlot + walk.vectorSize - walk.rwStart);
  if (walk.typeControlBlockRead) clear(walk.typeControlBlockOffset, walk.typeControlBlockSize);
  if (walk.vectorBlockRead) {
    clear(walk.vectorBlockOffset,
          uint64_t{walk.vectorSize} * walk.vectorCount + 3);  // count, vectors, checksum
  }
  if (walk.hasRwChecksum) clear(walk.rwChecksumByte.offset, 1);
  for (const qx::WalkedBlock& block : walk.blocks) clear(block.offset, block.Length());
  return base;
}

}  // namespace qx_test

#endif  // QX_TESTS_SUPPORT_IMAGE_PARTS_H_
