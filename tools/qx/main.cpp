// qx: converts radio codeplugs between the data files users edit and the
// images written to radios, and checks, compares and shows them. This file
// only parses the command line; the commands live in commands.cpp.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "qx/version.h"
#include "tools/qx/commands.h"
#include "tools/qx/tool_input.h"

namespace {

using qx_tool::kExitUsage;

// What went wrong with the command line, on standard error: the parser's
// reason, which names the argument, and where to read the usage.
int UsageFailure(const CLI::App& app, const CLI::Error& e) {
  // The parser's message can quote what the user typed, so it goes through PrintableText before it
  // reaches the terminal.
  std::fprintf(stderr, "qx: %s\n", qx_tool::PrintableText(e.what()).c_str());
  std::string command;
  // The loop keeps the name of the last parsed subcommand. At most one can be parsed, so 'qx pack
  // --bad' points to 'qx pack --help', and a failure before any command was named points to 'qx
  // --help'.
  for (const CLI::App* sub : app.get_subcommands()) command = " " + sub->get_name();
  std::fprintf(stderr, "qx: see 'qx%s --help'\n", command.c_str());
  return kExitUsage;
}

// The parser checks required arguments before it looks at the ones nobody
// asked for; a misspelt option or a stray argument is the likelier fault
// and is named first.
int RequiredFailure(const CLI::App& app, const CLI::RequiredError& e) {
  // Passing true to remaining() also collects the arguments left over inside the parsed
  // subcommand, not only those at the top level.
  const std::vector<std::string> extras = app.remaining(true);
  // With nothing left over, the missing argument is the real fault and is reported as the parser
  // gave it.
  if (extras.empty()) return UsageFailure(app, e);
  return UsageFailure(app, CLI::ExtrasError(extras));
}

// A file name given on the command line cannot be empty.
const CLI::Validator kNotEmpty(
    [](const std::string& value) { return value.empty() ? std::string("empty file name") : ""; },
    "", "not empty");

// The packer a --packer value names (one the option's check accepted).
qx::Packer PackerNamed(const std::string& name) {
  // Built once, on the first call.
  static const std::map<std::string, qx::Packer> kinds = {
      {"full", qx::Packer::Full}, {"cp", qx::Packer::Cp}, {"exp", qx::Packer::Exp}};
  // The option's IsMember check admits only these three names, and the "cp" default is one of
  // them, so at() always finds its key.
  return kinds.at(name);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe is a failed write like any other, reported with exit
  // status 1, not a silent death by signal.
  std::signal(SIGPIPE, SIG_IGN);
  // The second argument is the program name that the generated help shows.
  CLI::App app("qx converts radio codeplugs between data files and images.", "qx");
  // Parsing --version throws CLI::CallForVersion, which is caught below so that --version must
  // stand alone.
  app.set_version_flag("--version", "qx " QX_VERSION, "Print the version and exit");
  // Zero or one subcommand. Zero lets --help and --version parse on their own, and the parser
  // refuses a second command.
  app.require_subcommand(0, 1);
  app.footer(
      "Run 'qx <command> --help' for a command's arguments.\n"
      "Exit status: 0 success, 1 bad data or a failed check, 2 wrong usage.\n"
      "A data file or image given as - is standard input or output.");

  // One layout string serves verify, diff, size, dump, export and import. Only one subcommand is
  // parsed per run, so these options never compete; pack, unpack and migrate keep theirs in their
  // own argument structs.
  std::string layout;
  const std::string layoutHelp = "Layout file (a data file names its own otherwise)";

  qx_tool::PackArgs pack;
  // Kept as text for the IsMember check, and turned into a qx::Packer by PackerNamed only after
  // parsing.
  std::string packer = "cp";
  CLI::App* packCmd = app.add_subcommand("pack", "Pack a data file into an image");
  packCmd->add_option("DATA", pack.data, "Data file")->required();
  // kNotEmpty stops -o '' at parse time, before any command tries to open an empty path.
  packCmd->add_option("-o,--output", pack.output, "Image to write")->required()->check(kNotEmpty);
  packCmd->add_option("--layout", pack.layout, layoutHelp);
  packCmd->add_option("--packer", packer, "Packer: full, cp (default) or exp")
      ->check(CLI::IsMember({"full", "cp", "exp"}));
  packCmd->add_flag("--block-files", pack.blockFiles,
                    "Also write each block to a file in a folder beside the image");
  packCmd->add_option("--base", pack.base, "Image whose bytes are kept where packing writes none");
  packCmd->add_flag("-v,--verbose", pack.verbose, "Report the image size, blocks and space");

  qx_tool::UnpackArgs unpack;
  // The flag reads the opposite way to unpack.verify and is inverted when the command runs.
  bool noVerify = false;
  CLI::App* unpackCmd = app.add_subcommand("unpack", "Unpack an image into a data file");
  unpackCmd->add_option("IMAGE", unpack.image, "Image")->required();
  unpackCmd->add_option("--layout", unpack.layout, "Layout file")->required();
  unpackCmd->add_option("-o,--output", unpack.output, "Data file to write")
      ->required()
      ->check(kNotEmpty);
  unpackCmd->add_flag("--no-verify", noVerify, "Skip the checksum and description checks");
  unpackCmd->add_flag("--import", unpack.import, "Read an image without a read-only region");

  qx_tool::MigrateArgs migrate;
  // Migrate has its own packer text, with the same "cp" default as pack, converted the same way
  // after parsing.
  std::string migratePacker = "cp";
  bool migrateNoVerify = false;
  CLI::App* migrateCmd = app.add_subcommand(
      "migrate", "Move an image or a data file to another version of its layout");
  migrateCmd->add_option("INPUT", migrate.input, "Image or data file")->required();
  migrateCmd->add_option("--to", migrate.to, "Layout file of the new version")
      ->required()
      ->check(kNotEmpty);
  migrateCmd->add_option("--layout", migrate.layout,
                         "Layout file of the input (for an image; else the one a data file names)");
  migrateCmd->add_option("-o,--output", migrate.output, "Image or data file to write, as the input")
      ->required()
      ->check(kNotEmpty);
  migrateCmd->add_flag("--allow-loss", migrate.allowLoss,
                       "Write the output even when data is dropped or cut");
  migrateCmd->add_option("--packer", migratePacker, "Packer of an image: full, cp (default) or exp")
      ->check(CLI::IsMember({"full", "cp", "exp"}));
  migrateCmd->add_flag("--no-verify", migrateNoVerify,
                       "Read an image without the checksum and description checks");
  migrateCmd->add_flag("--import", migrate.import, "Read an image without a read-only region");

  // Shared by verify and dump.
  std::string image;
  CLI::App* verifyCmd = app.add_subcommand("verify", "Check an image against its layout");
  verifyCmd->add_option("IMAGE", image, "Image")->required();
  verifyCmd->add_option("--layout", layout, "Layout file")->required();
  bool verifyImport = false;
  verifyCmd->add_flag("--import", verifyImport, "Check an image without a read-only region");

  std::string a, b;
  CLI::App* diffCmd = app.add_subcommand(
      "diff", "Show the field-level differences between two images or data files");
  diffCmd->add_option("A", a, "Image or data file")->required();
  diffCmd->add_option("B", b, "Image or data file")->required();
  diffCmd->add_option("--layout", layout,
                      "Layout file (for images; else the one a data file names)");
  bool diffNoVerify = false;
  diffCmd->add_flag("--no-verify", diffNoVerify,
                    "Read images without the checksum and description checks");
  // This footer appears in diff's help: finding differences gives status 1, the same status as bad
  // data.
  diffCmd->footer("Exit status: 0 when equal, 1 when they differ or on bad data, 2 wrong usage.");

  // Shared by size, where it is a data file, and import, where it may be a data file or an image.
  std::string data;
  CLI::App* sizeCmd = app.add_subcommand("size", "Show the space a data file's database takes");
  sizeCmd->add_option("DATA", data, "Data file")->required();
  sizeCmd->add_option("--layout", layout, layoutHelp);

  CLI::App* dumpCmd = app.add_subcommand("dump", "Show an image in hex");
  dumpCmd->add_option("IMAGE", image, "Image")->required();
  dumpCmd->add_option("--layout", layout,
                      "Layout file: annotate the regions, header records and blocks");
  bool dumpNoVerify = false;  // dump never checks: it shows damaged images too
  // The flag is parsed so that a --no-verify copied from another command's line is not an error;
  // its value is never passed to RunDump.
  dumpCmd->add_flag("--no-verify", dumpNoVerify, "Accepted for symmetry; dump checks nothing");

  // block and output are shared by export and import; csv belongs to import, and exportInput to
  // export.
  std::string block, output, csv, exportInput;
  CLI::App* exportCmd =
      app.add_subcommand("export", "Write one block of an image or data file as a CSV table");
  exportCmd->add_option("INPUT", exportInput, "Image or data file")->required();
  exportCmd->add_option("--block", block, "Block name")->required();
  exportCmd->add_option("--layout", layout,
                        "Layout file (for an image; else the one a data file names)");
  exportCmd->add_option("-o,--output", output, "CSV file to write")->required()->check(kNotEmpty);

  CLI::App* importCmd = app.add_subcommand(
      "import", "Replace one block of a data file or image with a CSV table's rows");
  importCmd->add_option("CSV", csv, "CSV table")->required();
  importCmd->add_option("INPUT", data, "Data file or image")->required();
  importCmd->add_option("--block", block, "Block name")->required();
  importCmd->add_option("--layout", layout,
                        "Layout file (for an image; else the one a data file names)");
  importCmd->add_option("-o,--output", output, "Data file or image to write (the input's kind)")
      ->required()
      ->check(kNotEmpty);

  std::string file, html;
  CLI::App* treeCmd = app.add_subcommand("tree", "Show a layout as a tree");
  treeCmd->add_option("FILE", file, "Data file or layout file")->required();
  // kNotEmpty tells an explicit --html '' apart from the option being absent, which leaves html
  // empty.
  treeCmd->add_option("--html", html, "Also write the tree as a web page (- for only the page)")
      ->check(kNotEmpty);

  std::string lintFile;
  CLI::App* lintCmd =
      app.add_subcommand("lint", "Check a layout file and name every problem with a hint");
  lintCmd->add_option("LAYOUT", lintFile, "Layout file")->required();

  std::string newLayoutOutput;
  CLI::App* newLayoutCmd =
      app.add_subcommand("new-layout", "Write a commented starter layout to edit");
  newLayoutCmd
      ->add_option("-o,--output", newLayoutOutput, "File to write (default: standard output)")
      ->check(kNotEmpty);

  // With no arguments at all, the parse would succeed without a command. Instead, the full help
  // goes to standard error and the usage status is returned.
  if (argc < 2) {
    std::fprintf(stderr, "qx: no command given\n%s", app.help().c_str());
    return kExitUsage;
  }
  // The catch order matters. In CLI11, CallForVersion derives from Success, and Success and
  // RequiredError derive from ParseError, so each must be caught before its base.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForVersion& e) {
    // --version must be the only argument. For 'qx --version pack', others is {pack}. For 'qx
    // --version --version', the loop skips both and others is empty, so one --version is named as
    // the extra.
    if (argc != 2) {
      std::vector<std::string> others;
      for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) != "--version") others.emplace_back(argv[i]);
      }
      if (others.empty()) others.emplace_back("--version");  // given twice
      return UsageFailure(app, CLI::ExtrasError(others));
    }
    // app.exit prints the version string and returns CLI11's success status.
    return qx_tool::FinishStandardOutput(app.exit(e));
  } catch (const CLI::Success& e) {
    return qx_tool::FinishStandardOutput(app.exit(e));  // --help: standard output
  } catch (const CLI::RequiredError& e) {
    return RequiredFailure(app, e);
  } catch (const CLI::ParseError& e) {
    return UsageFailure(app, e);
  }

  // An immediately called lambda, so that every command's status and the no-command fallback all
  // pass through the one FinishStandardOutput call.
  return qx_tool::FinishStandardOutput([&] {
    // *cmd is true only for the subcommand that was parsed. At most one is, so the order of these
    // tests does not change which command runs.
    if (*packCmd) {
      // Safe to convert here because the IsMember check has already refused any other name.
      pack.packer = PackerNamed(packer);
      return qx_tool::RunPack(pack);
    }
    if (*unpackCmd) {
      // The --no-verify flags become the verify fields that the argument structs carry.
      unpack.verify = !noVerify;
      return qx_tool::RunUnpack(unpack);
    }
    if (*migrateCmd) {
      migrate.packer = PackerNamed(migratePacker);
      migrate.verify = !migrateNoVerify;
      return qx_tool::RunMigrate(migrate);
    }
    if (*verifyCmd) return qx_tool::RunVerify(image, layout, verifyImport);
    if (*diffCmd) return qx_tool::RunDiff(a, b, layout, !diffNoVerify);
    if (*sizeCmd) return qx_tool::RunSize(data, layout);
    if (*dumpCmd) return qx_tool::RunDump(image, layout);
    if (*treeCmd) return qx_tool::RunTree(file, html);
    if (*exportCmd) return qx_tool::RunExport(exportInput, block, layout, output);
    if (*importCmd) return qx_tool::RunImport(csv, block, data, layout, output);
    if (*lintCmd) return qx_tool::RunLint(lintFile);
    if (*newLayoutCmd) return qx_tool::RunNewLayout(newLayoutOutput);
    // Reached when arguments were given and parsed but none of them named a command.
    std::fprintf(stderr, "qx: no command given\n%s", app.help().c_str());
    // A lambda's deduced return type needs every return to have the same type; the cast makes this
    // one int.
    return static_cast<int>(kExitUsage);
  }());
}
