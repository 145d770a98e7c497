// Images as a hostile writer makes them: every checksum recomputed so that
// only the structure can give a change away. For the soundness tests and the
// unpacking fuzz targets (no test framework).
#ifndef QX_TESTS_SUPPORT_IMAGE_PARTS_H_
#define QX_TESTS_SUPPORT_IMAGE_PARTS_H_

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

}  // namespace qx_test

#endif  // QX_TESTS_SUPPORT_IMAGE_PARTS_H_
