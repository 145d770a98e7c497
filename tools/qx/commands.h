// The qx tool's commands. main parses the command line into these options
// and calls one; each returns the exit status: 0 success, 1 bad data or a
// failed check (with "qx: <file>: <reason>" on standard error), 2 wrong
// usage. A file name "-" stands for standard input or output.
#ifndef QX_TOOLS_QX_COMMANDS_H_
#define QX_TOOLS_QX_COMMANDS_H_

#include <string>

#include "qx/codec/operations.h"

namespace qx_tool {

// Exit statuses.
enum ExitStatus : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

struct PackArgs {
  std::string data, output, layout, base;
  qx::Packer packer = qx::Packer::Cp;
  bool blockFiles = false;
  bool verbose = false;
};
int RunPack(const PackArgs& args);

struct UnpackArgs {
  std::string image, layout, output;
  bool verify = true;
  bool import = false;
};
int RunUnpack(const UnpackArgs& args);

// Moves an image or a data file (told apart by qx::Codeplug::IsDocument) to
// another layout version; the report goes to standard output (standard
// error when the output is standard output). Writes nothing when data would
// be lost unless allowLoss.
struct MigrateArgs {
  std::string input, to, layout, output;
  qx::Packer packer = qx::Packer::Cp;  // for an image
  bool verify = true;                  // an image is checked as unpack checks it
  bool import = false;                 // an image without a read-only region
  bool allowLoss = false;
};
int RunMigrate(const MigrateArgs& args);

int RunVerify(const std::string& image, const std::string& layout, bool import);

// A and B are each an image or a data file, told apart by
// qx::Codeplug::IsDocument.
// verify: images are checked as unpack checks them.
int RunDiff(const std::string& a, const std::string& b, const std::string& layout, bool verify);

int RunSize(const std::string& data, const std::string& layout);

int RunDump(const std::string& image, const std::string& layout);

// input is an image (read with layout) or a data file; the block's table
// is written to output as CSV.
int RunExport(const std::string& input, const std::string& block, const std::string& layout,
              const std::string& output);

// Replaces the block of input (a data file or an image) with the CSV
// table's rows and writes output of the same kind: a data file naming its
// layout, or an image packed as `qx pack` packs. output is left untouched on
// any error.
int RunImport(const std::string& csv, const std::string& block, const std::string& input,
              const std::string& layout, const std::string& output);

// file is a data file (its layout's tree) or a layout file.
int RunTree(const std::string& file, const std::string& html);

// Checks a layout file and prints every problem with its JSON path and a
// hint on standard error (status 1), or "<file>: ok" (status 0).
int RunLint(const std::string& layout);

// A commented starter layout for a small made-up radio: one that loads,
// packs and passes RunLint as it stands, for a layout author to edit.
const char* StarterLayout();
// Writes StarterLayout() to output ("" or "-": standard output).
int RunNewLayout(const std::string& output);

// Flushes standard output once a command is done: a failed write (a full
// disk, a closed pipe) is reported on standard error and turns status 0
// into 1. Returns the command's status otherwise.
int FinishStandardOutput(int status);

}  // namespace qx_tool

#endif  // QX_TOOLS_QX_COMMANDS_H_
