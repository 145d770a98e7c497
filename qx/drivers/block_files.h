// Block files: while packing, each block of a region that asks for it is
// also saved as a file of its own holding exactly the block's bytes. The
// files go into the block directory "<image base name> - Blocks" beside the
// image file (in the current folder for a bare file name); every pack that
// names an image file first empties that directory of its plain files. A
// block directory that is a symbolic link is never emptied nor written
// through: it is reported as a directory that cannot be created, and no
// block is saved. Each block file is named after its block; when blocks
// share a name, the first keeps it and each later one appends
// "_<absolute block id>" (names that differ only in case count as one).
//
// The directory and file operations are private operations of the packer
// (CqxMevPk, mev_pk.h); this header holds the rule that keeps a block's name
// from reaching outside the block directory.
#ifndef QX_DRIVERS_BLOCK_FILES_H_
#define QX_DRIVERS_BLOCK_FILES_H_

#include <string>

namespace qx {

// The text appended to the image's base name to name the block directory.
constexpr const char* kBlockDirectorySuffix = " - Blocks";

// True when a block name can be used as a file name inside the block
// directory: not empty, not "." or "..", and free of '/', '\\' and NUL.
bool IsSafeBlockFileName(const std::string& name);

}  // namespace qx

#endif  // QX_DRIVERS_BLOCK_FILES_H_
