// The application's packed blocks, keyed by absolute block id (the absolute
// bit number of each block's CqxBlockID). The map does not own its blocks:
// the application that builds the map creates and deletes them, and they must
// outlive every packer or writer that is handed the map.
#ifndef QX_BLOCKS_PK_BLOCK_MAP_H_
#define QX_BLOCKS_PK_BLOCK_MAP_H_

#include <cstdint>

#include "qx/platform/map.h"

class CqxPkStdBlock;

using CqxPkBlockMap = qx::Map<uint16_t, CqxPkStdBlock*>;

#endif  // QX_BLOCKS_PK_BLOCK_MAP_H_
