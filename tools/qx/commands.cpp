#include "tools/qx/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "qx/qx.h"
#include "tools/qx/tool_error.h"
#include "tools/qx/tool_input.h"

namespace qx_tool {
namespace {

// Inputs larger than this are refused; no more than one byte past it is read.
constexpr size_t kMaxInputBytes = qx::kMaxCodeplugBytes;

const char kStdStream[] = "-";

// Set once a failed write to standard output has been reported, so that it
// is reported once.
bool standardOutputFailed = false;

// Wrong usage found once the arguments are parsed (exit status 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the library says outside the codec layer goes to standard error with
// the tool's prefix, its document texts made printable; the field names are
// the texts of the field keys once a layout has loaded.
class ToolHost : public qx::Host {
 public:
  void SetLayout(const qx::Layout* layout) { layout_ = layout; }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    if (caption.empty()) {
      std::fprintf(stderr, "qx: %s\n", UserMessage(text).c_str());
    } else {
      std::fprintf(stderr, "qx: %s: %s\n", UserMessage(caption).c_str(), UserMessage(text).c_str());
    }
  }
  std::string LoadText(uint32_t id) override {
    return layout_ == nullptr ? std::string() : layout_->fieldName(id);
  }

 private:
  const qx::Layout* layout_ = nullptr;
};

// Installs the tool's host for the life of a command: the library may speak
// while the layout tree is drawn.
class HostScope {
 public:
  HostScope() : previous_(qx::SetHost(&host_)) {}
  ~HostScope() { qx::SetHost(previous_); }
  HostScope(const HostScope&) = delete;
  HostScope& operator=(const HostScope&) = delete;
  ToolHost& host() { return host_; }

 private:
  ToolHost host_;
  qx::Host* previous_;
};

std::string SystemReason() { return std::strerror(errno); }

std::string ReadInput(const std::string& path) {
  std::string out, error;
  if (path == kStdStream) {
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
      out.append(buffer, got);
      if (out.size() > kMaxInputBytes) {
        throw ToolError("standard input: larger than " + std::to_string(kMaxInputBytes) + " bytes");
      }
    }
    if (std::ferror(stdin)) throw ToolError("standard input: cannot read: " + SystemReason());
    return out;
  }
  if (!ReadInputFile(path, kMaxInputBytes, out, error)) throw ToolError(path + ": " + error);
  return out;
}

// Writes all of bytes to fd; false with errno on failure.
bool WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The file path names once symbolic links are followed, as editors follow
// them: writing through a link replaces the file it points to and keeps the
// link. A link that points nowhere names the file it would point to.
std::string FollowLinks(const std::string& path) {
  std::filesystem::path file(path);
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file, error))) {
      return file.string();
    }
    const std::filesystem::path target = std::filesystem::read_symlink(file, error);
    if (error) throw ToolError(path + ": cannot write: " + error.message());
    file = target.is_absolute() ? target : file.parent_path() / target;
  }
  throw ToolError(path + ": cannot write: " + std::strerror(ELOOP));
}

// Writes bytes to path whole or not at all: into a new file beside it,
// renamed over it once complete, so that a failure leaves what was there.
// A file replaced keeps its permissions (and its owner, where allowed); a
// character device (/dev/null) is written as it is, never replaced.
void WriteOutput(const std::string& path, const std::string& bytes) {
  if (path == kStdStream) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
      standardOutputFailed = true;
      throw ToolError("standard output: cannot write: " + SystemReason());
    }
    return;
  }
  const std::string target = FollowLinks(path);
  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && S_ISCHR(info.st_mode)) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    bool ok = fd >= 0 && WriteAll(fd, bytes);
    const int saved = errno;
    if (fd >= 0 && close(fd) != 0 && ok)
      ok = false;
    else
      errno = saved;
    if (!ok) throw ToolError(path + ": cannot write: " + SystemReason());
    return;
  }
  if (exists && !S_ISREG(info.st_mode))
    throw ToolError(path + ": cannot write: not a regular file");
  std::string temp = target + ".XXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) throw ToolError(path + ": cannot write: " + SystemReason());
  mode_t mode = 0;
  if (exists) {
    // The owner first: a change of owner clears the set-id bits.
    if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) {
      static_cast<void>(fchown(fd, info.st_uid, info.st_gid));
    }
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, bytes);
  const int saved = errno;
  if (close(fd) != 0 && ok)
    ok = false;
  else
    errno = saved;
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    const std::string reason = SystemReason();
    std::remove(temp.c_str());
    throw ToolError(path + ": cannot write: " + reason);
  }
}

// Refuses to write output over one of the files read (the same file by
// device and inode, whatever name or link reaches it): the command would
// destroy its own input. Asked once every input is read, before anything is
// written.
void RefuseOverwritingInput(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out {};
  if (output == kStdStream || ::stat(output.c_str(), &out) != 0) return;
  for (const std::string& input : inputs) {
    struct stat in {};
    if (input.empty() || input == kStdStream || ::stat(input.c_str(), &in) != 0) continue;
    if (in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      throw UsageError(PrintableText(output) + ": the output is the input " + PrintableText(input) +
                       ": refusing to write over it");
    }
  }
}

// The layout a data file names is relative to the data file's folder (to
// the working folder for standard input).
std::string ResolveLayout(const std::string& data, const std::string& named) {
  // A NUL would cut the name short and open another file; other control
  // characters name no layout anyone meant.
  for (const char c : named) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      throw ToolError(data + ": the layout it names holds a control character: \"" +
                      PrintableText(named) + "\"");
    }
  }
  const std::filesystem::path ref(named);
  if (data == kStdStream || ref.is_absolute()) return named;
  return (std::filesystem::path(data).parent_path() / ref).string();
}

void RequireOneStdin(std::initializer_list<const std::string*> inputs) {
  int count = 0;
  for (const std::string* input : inputs) count += *input == kStdStream;
  if (count > 1) throw UsageError("only one input can be standard input (-)");
}

qx::Layout LoadLayoutFile(const std::string& path) {
  return qx::Layout::FromDocument(ReadInput(path), path);
}

// Loads a data file (text already read from path) over the layout given on
// the command line or, without one, the layout it names; usedLayout, when
// given, receives the layout file's path.
qx::Codeplug LoadDataText(const std::string& path, const std::string& text,
                          const std::string& layout, std::string* usedLayout = nullptr) {
  std::string layoutPath = layout;
  if (layoutPath.empty()) {
    const std::string named = qx::Codeplug::DocumentLayoutRef(text, path);
    if (named.empty()) {
      throw UsageError("no layout: " + PrintableText(path) +
                       " names none and no --layout was given");
    }
    layoutPath = ResolveLayout(path, named);
  }
  if (usedLayout != nullptr) *usedLayout = layoutPath;
  return qx::Codeplug::FromDocument(LoadLayoutFile(layoutPath), text, path);
}

// Runs body, turning what it throws into a message and an exit status; the
// library's own errors are about file, the command's main input.
template <typename Body>
int Guard(const std::string& file, Body body) {
  try {
    return body();
  } catch (const UsageError& e) {
    std::fprintf(stderr, "qx: %s\n", UserMessage(e.what()).c_str());
    return kExitUsage;
  } catch (const ToolError& e) {
    std::fprintf(stderr, "qx: %s\n", UserMessage(e.what()).c_str());
  } catch (const qx::Error& e) {
    std::fprintf(stderr, "qx: %s\n", UserMessage(e.what()).c_str());
  } catch (CqxMevException* e) {
    std::fprintf(stderr, "qx: %s: %s\n", PrintableText(file).c_str(),
                 UserMessage(e->GetMessage()).c_str());
    e->Delete();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "qx: out of memory\n");
  } catch (const std::filesystem::filesystem_error& e) {
    std::fprintf(stderr, "qx: %s\n", PrintableText(e.what()).c_str());
  }
  return kExitFailed;
}

// Runs a codec step with the file it concerns named in its error (a
// document's errors name their document already).
template <typename Step>
auto AboutFile(const std::string& file, Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const qx::Error& e) {
    if (e.kind() == qx::ErrorKind::Document) throw;
    throw ToolError(file + ": " + e.what());
  }
}

// The space the database takes, and whether it fits the layout's maximum
// size.
bool PrintSpace(std::FILE* out, const qx::SpaceReport& space) {
  std::fprintf(out, "blocks with data:   %zu of %zu\n", space.blocksWithData, space.blocks);
  std::fprintf(out, "read-only region:   %u bytes occupied\n", space.readOnlyBytes);
  std::fprintf(out, "read-write region:  %u bytes occupied\n", space.readWriteBytes);
  std::fprintf(out, "image size:         %u bytes of at most %u\n", space.imageSize, space.maxSize);
  if (!space.fits) return false;
  std::fprintf(out, "free space:         %.1f %%\n", space.percentFree);
  return true;
}

// Fields per block with data, in block id order, and in total.
void PrintFieldStatistics(const qx::SpaceReport& space) {
  std::printf("fields per block:\n");
  for (const auto& block : space.fieldsPerBlock) {
    std::printf("  %-18s %u\n", PrintableText(block.block).c_str(), block.fields);
  }
  std::printf("fields in total:    %u\n", space.totalFields);
  // Only layouts that limit a block's entries have this section.
  if (space.slotsPerBlock.empty()) return;
  std::printf("slots per block:\n");
  for (const auto& block : space.slotsPerBlock) {
    std::printf("  %-18s %u of %u (%u free)\n", PrintableText(block.block).c_str(), block.used,
                block.used + block.free, block.free);
  }
}

qx::Bytes ToBytes(const std::string& text) { return qx::Bytes(text.begin(), text.end()); }

// The layout reference a data file written to output keeps: the layout file
// relative to the data file's folder ("" for a layout read from standard
// input, which no file can name).
std::string LayoutRefFor(const std::string& output, const std::string& layout) {
  if (layout == kStdStream) return std::string();
  if (output == kStdStream) return layout;
  const auto folder = std::filesystem::absolute(output).parent_path();
  return std::filesystem::absolute(layout).lexically_proximate(folder).string();
}

std::string ToText(const qx::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

int RunPack(const PackArgs& args) {
  return Guard(args.data, [&] {
    RequireOneStdin({&args.data, &args.layout, &args.base});
    if (args.blockFiles && args.output == kStdStream) {
      throw UsageError("--block-files needs an image file, not standard output");
    }
    std::string layoutPath;
    const qx::Codeplug cp = LoadDataText(args.data, ReadInput(args.data), args.layout, &layoutPath);
    qx::PackOptions options;
    options.packer = args.packer;
    options.blockFiles = args.blockFiles;
    if (!args.base.empty()) options.base = ToBytes(ReadInput(args.base));
    const qx::PackResult packed = AboutFile(args.data, [&] { return qx::Pack(cp, options); });
    // Writing the image over its base is updating it in place: the base was
    // read whole and the image replaces it whole or not at all.
    RefuseOverwritingInput(args.output, {args.data, layoutPath});
    WriteOutput(args.output, ToText(packed.image));
    // The block files belong to the image now written, never to one that
    // failed.
    if (args.blockFiles) qx::SaveBlockFiles(cp.layout(), packed.blockFiles, args.output);
    if (args.verbose) {
      // With the image on standard output the report goes to standard error.
      std::FILE* out = args.output == kStdStream ? stderr : stdout;
      std::fprintf(out, "packed %s into %s (%zu bytes)\n", PrintableText(args.data).c_str(),
                   PrintableText(args.output).c_str(), packed.image.size());
      std::fprintf(out, "written blocks:     %zu\n", packed.writtenBlocks.size());
      for (const std::string& name : packed.writtenBlocks) {
        std::fprintf(out, "  %s\n", PrintableText(name).c_str());
      }
      PrintSpace(out, AboutFile(args.data, [&] { return qx::Size(cp, args.packer); }));
    }
    return kExitOk;
  });
}

int RunUnpack(const UnpackArgs& args) {
  return Guard(args.image, [&] {
    RequireOneStdin({&args.image, &args.layout});
    const qx::Layout layout = LoadLayoutFile(args.layout);
    const std::string image = ReadInput(args.image);
    qx::UnpackOptions options;
    options.verify = args.verify;
    options.import = args.import;
    const qx::Codeplug cp =
        AboutFile(args.image, [&] { return qx::Unpack(layout, ToBytes(image), options); });
    const std::string ref = LayoutRefFor(args.output, args.layout);
    const std::string text = AboutFile(args.output, [&] { return cp.ToDocument(ref); });
    RefuseOverwritingInput(args.output, {args.image, args.layout});
    WriteOutput(args.output, text);
    return kExitOk;
  });
}

namespace {

// A data file or an image (read with layout, or without one the layout a
// data file names), and the layout file used.
qx::Codeplug LoadDataOrImage(const std::string& path, const std::string& text,
                             const std::string& layout, std::string& usedLayout,
                             const qx::UnpackOptions& options = qx::UnpackOptions()) {
  if (qx::Codeplug::IsDocument(ToBytes(text))) return LoadDataText(path, text, layout, &usedLayout);
  if (layout.empty()) {
    throw UsageError("no layout: " + PrintableText(path) +
                     " is an image and no --layout was given");
  }
  usedLayout = layout;
  const qx::Layout loaded = LoadLayoutFile(layout);
  return AboutFile(path, [&] { return qx::Unpack(loaded, ToBytes(text), options); });
}

}  // namespace

int RunMigrate(const MigrateArgs& args) {
  return Guard(args.input, [&] {
    RequireOneStdin({&args.input, &args.to, &args.layout});
    const std::string text = ReadInput(args.input);
    const bool isData = qx::Codeplug::IsDocument(ToBytes(text));
    std::string oldLayout;
    qx::UnpackOptions options;
    options.verify = args.verify;
    options.import = args.import;
    const qx::Codeplug from = LoadDataOrImage(args.input, text, args.layout, oldLayout, options);
    const qx::Layout to = LoadLayoutFile(args.to);
    RefuseOverwritingInput(args.output, {args.input, oldLayout, args.to});
    const qx::MigrateResult result = qx::Migrate(from, to);
    // With the output on standard output, the report goes to standard error.
    const bool reportToStderr = args.output == kStdStream;
    for (const qx::MigrateNote& note : result.notes) {
      if (reportToStderr) {
        std::fprintf(stderr, "qx: %s\n", PrintableText(note.ToString()).c_str());
      } else {
        std::printf("%s\n", PrintableText(note.ToString()).c_str());
      }
    }
    if (result.lossy() && !args.allowLoss) {
      std::fflush(stdout);
      throw ToolError(args.input + ": moving it to " + args.to +
                      " would lose data (the lines above that drop or cut values); " +
                      (args.output == kStdStream ? std::string("nothing written")
                                                 : args.output + " not written") +
                      ": --allow-loss writes it anyway");
    }
    std::string out;
    if (isData) {
      out = AboutFile(args.output, [&] {
        return result.codeplug.ToDocument(LayoutRefFor(args.output, args.to));
      });
    } else {
      qx::PackOptions options;
      options.packer = args.packer;
      out = ToText(AboutFile(args.input, [&] { return qx::Pack(result.codeplug, options); }).image);
    }
    WriteOutput(args.output, out);
    return kExitOk;
  });
}

int RunExport(const std::string& input, const std::string& block, const std::string& layout,
              const std::string& output) {
  return Guard(input, [&] {
    RequireOneStdin({&input, &layout});
    std::string usedLayout;
    const qx::Codeplug cp = LoadDataOrImage(input, ReadInput(input), layout, usedLayout);
    const std::string table = AboutFile(input, [&] { return qx::ExportCsv(cp, block); });
    RefuseOverwritingInput(output, {input, usedLayout});
    WriteOutput(output, table);
    return kExitOk;
  });
}

int RunImport(const std::string& csv, const std::string& block, const std::string& input,
              const std::string& layout, const std::string& output) {
  return Guard(input, [&] {
    RequireOneStdin({&csv, &input, &layout});
    const std::string table = ReadInput(csv);
    const std::string text = ReadInput(input);
    const bool document = qx::Codeplug::IsDocument(ToBytes(text));
    std::string usedLayout;
    qx::Codeplug cp = LoadDataOrImage(input, text, layout, usedLayout);
    AboutFile(csv, [&] { qx::ImportCsv(cp, block, table, csv); });
    const std::string bytes =
        document
            ? AboutFile(output, [&] { return cp.ToDocument(LayoutRefFor(output, usedLayout)); })
            : ToText(AboutFile(input, [&] { return qx::Pack(cp).image; }));
    RefuseOverwritingInput(output, {csv, input, usedLayout});
    WriteOutput(output, bytes);
    return kExitOk;
  });
}

int RunVerify(const std::string& image, const std::string& layout, bool import) {
  return Guard(image, [&] {
    RequireOneStdin({&image, &layout});
    const qx::Layout loaded = LoadLayoutFile(layout);
    const std::string bytes = ReadInput(image);
    const std::vector<qx::Finding> findings = qx::Verify(loaded, ToBytes(bytes), import);
    if (!findings.empty()) {
      // The first finding is why the image was refused; the others say
      // where else it disagrees, and which blocks' own checksums still hold.
      for (const qx::Finding& finding : findings) {
        std::fprintf(stderr, "qx: %s\n", UserMessage(image + ": " + finding.message).c_str());
      }
      return kExitFailed;
    }
    std::printf("%s: sound\n", PrintableText(image).c_str());
    return kExitOk;
  });
}

int RunDiff(const std::string& a, const std::string& b, const std::string& layout, bool verify) {
  return Guard(a, [&] {
    RequireOneStdin({&a, &b, &layout});
    const std::string* paths[2] = {&a, &b};
    const std::string texts[2] = {ReadInput(a), ReadInput(b)};
    // Without --layout, an image is read with the layout the data file on
    // the other side names.
    std::string imageLayout = layout;
    for (int i = 0; i < 2 && imageLayout.empty(); ++i) {
      if (!qx::Codeplug::IsDocument(texts[i])) continue;
      const std::string named = qx::Codeplug::DocumentLayoutRef(texts[i], *paths[i]);
      if (!named.empty()) imageLayout = ResolveLayout(*paths[i], named);
    }
    std::vector<qx::Codeplug> sides;
    for (int i = 0; i < 2; ++i) {
      const std::string& path = *paths[i];
      const std::string& text = texts[i];
      if (qx::Codeplug::IsDocument(text)) {
        sides.push_back(LoadDataText(path, text, layout));
        continue;
      }
      if (imageLayout.empty()) {
        throw UsageError("no layout: " + PrintableText(path) +
                         " is an image and no --layout was given");
      }
      const qx::Layout loaded = LoadLayoutFile(imageLayout);
      qx::UnpackOptions options;
      options.verify = verify;
      sides.push_back(AboutFile(path, [&] { return qx::Unpack(loaded, ToBytes(text), options); }));
    }
    const std::vector<qx::Change> changes = qx::Diff(sides[0], sides[1]);
    for (const qx::Change& change : changes) {
      std::printf("%s\n", PrintableText(change.ToString()).c_str());
    }
    return changes.empty() ? kExitOk : kExitFailed;
  });
}

int RunSize(const std::string& data, const std::string& layout) {
  return Guard(data, [&] {
    RequireOneStdin({&data, &layout});
    const qx::Codeplug cp = LoadDataText(data, ReadInput(data), layout);
    const qx::SpaceReport space = AboutFile(data, [&] { return qx::Size(cp); });
    if (!PrintSpace(stdout, space)) {
      std::fflush(stdout);
      throw ToolError(
          data + ": the database does not fit: it needs " + std::to_string(space.imageSize) +
          " bytes, more than the layout's maximum size of " + std::to_string(space.maxSize));
    }
    PrintFieldStatistics(space);
    return kExitOk;
  });
}

int RunDump(const std::string& image, const std::string& layout) {
  return Guard(image, [&] {
    RequireOneStdin({&image, &layout});
    const std::string bytes = ReadInput(image);
    if (layout.empty()) {
      WriteOutput(kStdStream, qx::HexDump(ToBytes(bytes)));
    } else {
      const qx::ImageMap map = qx::Inspect(LoadLayoutFile(layout), ToBytes(bytes));
      // Names in the labels hold no control characters: the layout refuses them.
      WriteOutput(kStdStream, qx::HexDump(ToBytes(bytes), &map));
    }
    return kExitOk;
  });
}

// What the layout says for people, after the tree: the layout's, each
// block's and each field's description, with a field's unit. "" when it
// says nothing.
std::string Descriptions(const qx::Layout& layout) {
  std::string text;
  const auto line = [&](const std::string& line) { text += "  " + PrintableText(line) + "\n"; };
  if (!layout.description().empty()) line(layout.description());
  for (const qx::BlockInfo& block : layout.blocks()) {
    if (!block.description.empty()) line(block.name + ": " + block.description);
    for (const qx::FieldInfo& field : block.fields) {
      if (field.description.empty() && field.presentation.unit.empty()) continue;
      std::string words = block.name + "." + field.name + ":";
      if (!field.description.empty()) words += " " + field.description;
      if (!field.presentation.unit.empty()) words += " (" + field.presentation.unit + ")";
      line(words);
    }
  }
  return text.empty() ? text : "Descriptions\n" + text;
}

int RunTree(const std::string& file, const std::string& html) {
  return Guard(file, [&] {
    HostScope scope;
    const std::string text = ReadInput(file);
    std::string named;
    try {
      named = qx::Codeplug::DocumentLayoutRef(text, file);
    } catch (const qx::Error&) {
      named.clear();  // not a data file: a layout file
    }
    const std::string layoutPath = !named.empty() ? ResolveLayout(file, named) : file;
    const qx::Layout layout =
        !named.empty() ? LoadLayoutFile(layoutPath) : qx::Layout::FromDocument(text, file);
    scope.host().SetLayout(&layout);
    CqxCpLayoutView view;
    view.FillLayoutTree(&layout.cpLayout());
    if (!html.empty()) RefuseOverwritingInput(html, {file, layoutPath});
    // With the page on standard output, the page is all it holds.
    if (html != kStdStream) {
      std::fputs(qx::TreeToText(view.GetTreeCtrl()).c_str(), stdout);
      std::fputs(Descriptions(layout).c_str(), stdout);
    }
    if (!html.empty()) {
      WriteOutput(html, qx::TreeToHtml(view.GetTreeCtrl(), "Layout of " + file));
      if (html != kStdStream) std::printf("wrote %s\n", PrintableText(html).c_str());
    }
    return kExitOk;
  });
}

int RunLint(const std::string& layout) {
  return Guard(layout, [&] {
    const std::string text = ReadInput(layout);
    const std::vector<qx::LintProblem> problems = qx::LintLayout(text);
    if (problems.empty()) {
      std::printf("%s: ok\n", PrintableText(layout).c_str());
      return kExitOk;
    }
    for (const qx::LintProblem& problem : problems) {
      const std::string where = problem.line != 0 ? layout + ":" + std::to_string(problem.line) +
                                                        ":" + std::to_string(problem.column)
                                                  : layout + ": " + problem.path;
      std::fprintf(stderr, "qx: %s: %s\n", UserMessage(where).c_str(),
                   UserMessage(problem.message).c_str());
      if (!problem.hint.empty()) {
        std::fprintf(stderr, "qx:   hint: %s\n", UserMessage(problem.hint).c_str());
      }
    }
    std::fprintf(stderr, "qx: %s: %zu problem%s\n", PrintableText(layout).c_str(), problems.size(),
                 problems.size() == 1 ? "" : "s");
    return kExitFailed;
  });
}

int RunNewLayout(const std::string& output) {
  return Guard(output, [&] {
    WriteOutput(output.empty() ? std::string(kStdStream) : output, StarterLayout());
    return kExitOk;
  });
}

int FinishStandardOutput(int status) {
  // The first failure's errno is kept: a stream flush that fails may leave
  // the next one nothing to write.
  errno = 0;
  std::cout.flush();
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout) && std::cout.good()) return status;
  if (standardOutputFailed) return status;
  const std::string reason = errno != 0 ? ": " + SystemReason() : std::string();
  std::fprintf(stderr, "qx: standard output: cannot write%s\n", reason.c_str());
  return status == kExitOk ? kExitFailed : status;
}

}  // namespace qx_tool
