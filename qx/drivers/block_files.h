// Block files: while packing, each block of a region that asks for it is
// also saved as a file of its own holding exactly the block's bytes. The
// files go into the block directory "<image base name> - Blocks" beside the
// image file (in the current folder for a bare file name); every pack that
// names an image file to FillImage first empties that directory of its plain
// files. SaveBlockDirectory instead saves block files kept in memory once the
// image is written, and removes only the files a pack wrote. A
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

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qx {

// The text appended to the image's base name to name the block directory.
constexpr const char* kBlockDirectorySuffix = " - Blocks";

// True when a block name can be used as a file name inside the block
// directory: not empty, not "." or "..", and free of '/', '\\' and NUL.
bool IsSafeBlockFileName(const std::string& name);

// The block directory of the image file at imagePath: "<image base name>
// - Blocks" in the image's folder.
std::string BlockDirectoryOf(const std::string& imagePath);

// True when fileName is one a pack could give a block named in blockNames:
// such a name, then "_<digits>" any number of times, in any case of its
// letters.
bool IsBlockFileNameOf(const std::string& fileName, const std::vector<std::string>& blockNames);

// A block file kept in memory: its file name in the block directory and the
// block's bytes.
using BlockFileBytes = std::pair<std::string, std::vector<uint8_t>>;

// Saves files into the block directory of the image at imagePath, for an
// image already written: creates the directory when it is missing, removes
// the files an earlier pack left there (those IsBlockFileNameOf names for
// blockNames; every other file and every subdirectory stays), then writes
// each file. Returns "" on success, else the reason, naming the directory or
// file: a directory that is a symbolic link or not a directory is refused
// untouched.
std::string SaveBlockDirectory(const std::string& imagePath,
                               const std::vector<std::string>& blockNames,
                               const std::vector<BlockFileBytes>& files);

}  // namespace qx

#endif  // QX_DRIVERS_BLOCK_FILES_H_
