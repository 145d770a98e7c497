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
#include "tools/qx/codeplug_diff.h"
#include "tools/qx/documents.h"
#include "tools/qx/image_map.h"
#include "tools/qx/tool_error.h"
#include "tools/qx/tool_input.h"

namespace qx_tool {
namespace {

// Inputs larger than this are refused; no more than one byte past it is read.
constexpr size_t kMaxInputBytes = 16u << 20;

const char kStdStream[] = "-";

// Wrong usage found once the arguments are parsed (exit status 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the library says goes to standard error with the tool's prefix, its
// document texts made printable; the field names are the texts of the field
// keys once a document has loaded.
class ToolHost : public qx::Host {
 public:
  void SetNames(const std::map<uint32_t, std::string>* names) { names_ = names; }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    if (caption.empty()) {
      std::fprintf(stderr, "qx: %s\n", PrintableText(text).c_str());
    } else {
      std::fprintf(stderr, "qx: %s: %s\n", PrintableText(caption).c_str(),
                   PrintableText(text).c_str());
    }
  }
  std::string LoadText(uint32_t id) override {
    if (names_ == nullptr) return std::string();
    const auto it = names_->find(id);
    return it == names_->end() ? std::string() : it->second;
  }

 private:
  const std::map<uint32_t, std::string>* names_ = nullptr;
};

// Installs the tool's host for the life of a command: the library may speak
// while a document loads.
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

// Writes bytes to path whole or not at all: into a new file beside it,
// renamed over it once complete, so that a failure leaves what was there.
void WriteOutput(const std::string& path, const std::string& bytes) {
  if (path == kStdStream) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
      throw ToolError("standard output: cannot write: " + SystemReason());
    }
    return;
  }
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) throw ToolError(path + ": cannot write: " + SystemReason());
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  const int saved = errno;
  if (close(fd) != 0 && ok)
    ok = false;
  else
    errno = saved;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    const std::string reason = SystemReason();
    std::remove(temp.c_str());
    throw ToolError(path + ": cannot write: " + reason);
  }
}

// The layout a data file names is relative to the data file's folder (to
// the working folder for standard input).
std::string ResolveLayout(const std::string& data, const std::string& named) {
  const std::filesystem::path ref(named);
  if (data == kStdStream || ref.is_absolute()) return named;
  return (std::filesystem::path(data).parent_path() / ref).string();
}

void RequireOneStdin(std::initializer_list<const std::string*> inputs) {
  int count = 0;
  for (const std::string* input : inputs) count += *input == kStdStream;
  if (count > 1) throw UsageError("only one input can be standard input (-)");
}

// Loads the layout file at path into cp, giving the host its field names.
void LoadLayoutFile(const std::string& path, Codeplug& cp, ToolHost& host) {
  const std::string text = ReadInput(path);
  cp = LoadLayoutDocument(text, path);
  host.SetNames(&cp.fieldNames);
}

// Loads a data file (text already read from path) over the layout given on
// the command line or, without one, the layout it names.
void LoadDataText(const std::string& path, const std::string& text, const std::string& layout,
                  Codeplug& cp, ToolHost& host) {
  std::string layoutPath = layout;
  if (layoutPath.empty()) {
    const std::string named = DataDocumentLayout(text, path);
    if (named.empty()) {
      throw UsageError("no layout: " + PrintableText(path) +
                       " names none and no --layout was given");
    }
    layoutPath = ResolveLayout(path, named);
  }
  LoadLayoutFile(layoutPath, cp, host);
  LoadDataDocument(text, path, cp);
  host.SetNames(&cp.fieldNames);
}

// Runs body, turning what it throws into a message and an exit status; the
// library's own errors are about file, the command's main input.
template <typename Body>
int Guard(const std::string& file, Body body) {
  try {
    return body();
  } catch (const UsageError& e) {
    std::fprintf(stderr, "qx: %s\n", PrintableText(e.what()).c_str());
    return kExitUsage;
  } catch (const ToolError& e) {
    std::fprintf(stderr, "qx: %s\n", PrintableText(e.what()).c_str());
  } catch (const JsonError& e) {
    std::fprintf(stderr, "qx: %s\n", PrintableText(e.what()).c_str());
  } catch (CqxMevException* e) {
    std::fprintf(stderr, "qx: %s: %s\n", PrintableText(file).c_str(),
                 PrintableText(e->GetMessage()).c_str());
    e->Delete();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "qx: out of memory\n");
  } catch (const std::filesystem::filesystem_error& e) {
    std::fprintf(stderr, "qx: %s\n", PrintableText(e.what()).c_str());
  }
  return kExitFailed;
}

// Reruns a codec step with the file it concerns named in its error.
template <typename Step>
auto AboutFile(const std::string& file, Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const ToolError& e) {
    throw ToolError(file + ": " + e.what());
  }
}

// The space the database takes, and whether it fits the layout's maximum
// size. The image size is worked out from the packed database and the
// space map together, which must agree.
bool PrintSpace(std::FILE* out, const Codeplug& cp, uint32_t* imageSize = nullptr) {
  CqxMevPkCp packer(const_cast<CqxPkBlockMap*>(&cp.map));
  const uint32_t image =
      packer.GetSize(cp.layout.get(), cp.cpROStart, CqxCpLayout::UseBothAndCompare);
  const uint32_t max = cp.layout->GetMaxPossibleSize();
  if (imageSize != nullptr) *imageSize = image;
  std::fprintf(out, "blocks with data:   %zu of %u\n", cp.blocks.size(),
               static_cast<unsigned>(cp.layout->GetNumberOfBlocks()));
  std::fprintf(out, "read-only region:   %u bytes occupied\n",
               packer.OccupiedRORegion(cp.layout.get(), cp.cpROStart));
  std::fprintf(out, "read-write region:  %u bytes occupied\n",
               packer.OccupiedRWRegion(cp.layout.get(), cp.cpROStart));
  std::fprintf(out, "image size:         %u bytes of at most %u\n", image, max);
  if (image > max) return false;
  double free = cp.layout->GetPercentageFreeCpSpace(cp.cpROStart);
  if (!(free >= 0.0)) free = 0.0;  // NaN too
  if (free > 100.0) free = 100.0;
  std::fprintf(out, "free space:         %.1f %%\n", free);
  return true;
}

// Fields per block with data, in block id order, and in total.
void PrintFieldStatistics(const Codeplug& cp) {
  CqxBenchmark benchmark;
  for (const auto& block : cp.blocks) {
    benchmark.AddCodeplugBlkInfo(
        block.get(), cp.layout->GetBlockLayout(block->GetBlockID().GetAbsoluteBitNum()));
  }
  std::map<uint32_t, CqxBlkInfo> byKey(benchmark.begin(), benchmark.end());
  std::printf("fields per block:\n");
  for (const auto& item : byKey) {
    std::printf("  %-18s %u\n", PrintableText(item.second.name).c_str(),
                item.second.numberOfFields);
  }
  std::printf("fields in total:    %u\n", benchmark.GetTotalCodeplugFields());
}

bool IsDataText(const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string::npos && text[first] == '{';
}

}  // namespace

int RunPack(const PackArgs& args) {
  return Guard(args.data, [&] {
    RequireOneStdin({&args.data, &args.layout, &args.base});
    if (args.blockFiles && args.output == kStdStream) {
      throw UsageError("--block-files needs an image file, not standard output");
    }
    HostScope scope;
    Codeplug cp;
    LoadDataText(args.data, ReadInput(args.data), args.layout, cp, scope.host());
    std::string base;
    if (!args.base.empty()) base = ReadInput(args.base);
    PackOptions options;
    options.packer = args.packer;
    options.blockFilesDir = args.blockFiles ? args.output.c_str() : nullptr;
    options.base = args.base.empty() ? nullptr : &base;
    PackReport report;
    const std::string image = AboutFile(args.data, [&] { return PackImage(cp, options, &report); });
    WriteOutput(args.output, image);
    if (args.verbose) {
      // With the image on standard output the report goes to standard error.
      std::FILE* out = args.output == kStdStream ? stderr : stdout;
      std::fprintf(out, "packed %s into %s (%u bytes)\n", PrintableText(args.data).c_str(),
                   PrintableText(args.output).c_str(), report.imageSize);
      std::fprintf(out, "written blocks:     %zu\n", report.writtenBlocks.size());
      for (const std::string& name : report.writtenBlocks) {
        std::fprintf(out, "  %s\n", PrintableText(name).c_str());
      }
      PrintSpace(out, cp);
    }
    return kExitOk;
  });
}

int RunUnpack(const UnpackArgs& args) {
  return Guard(args.image, [&] {
    RequireOneStdin({&args.image, &args.layout});
    HostScope scope;
    Codeplug cp;
    LoadLayoutFile(args.layout, cp, scope.host());
    const std::string image = ReadInput(args.image);
    UnpackOptions options;
    options.verify = args.verify;
    options.import = args.import;
    AboutFile(args.image, [&] { UnpackImage(image, cp, options); });
    // The data file names its layout relative to its own folder.
    std::string ref = args.layout;
    if (args.output != kStdStream && args.layout != kStdStream) {
      const auto folder = std::filesystem::absolute(args.output).parent_path();
      ref = std::filesystem::absolute(args.layout).lexically_proximate(folder).string();
    } else if (args.layout == kStdStream) {
      ref.clear();
    }
    const std::string text = AboutFile(args.output, [&] { return WriteDataDocument(cp, ref); });
    WriteOutput(args.output, text);
    return kExitOk;
  });
}

int RunVerify(const std::string& image, const std::string& layout, bool import) {
  return Guard(image, [&] {
    RequireOneStdin({&image, &layout});
    HostScope scope;
    Codeplug cp;
    LoadLayoutFile(layout, cp, scope.host());
    const std::string bytes = ReadInput(image);
    const std::string fault = AboutFile(image, [&] { return VerifyImage(bytes, cp, import); });
    if (!fault.empty()) throw ToolError(image + ": " + fault);
    std::printf("%s: sound\n", PrintableText(image).c_str());
    return kExitOk;
  });
}

int RunDiff(const std::string& a, const std::string& b, const std::string& layout) {
  return Guard(a, [&] {
    RequireOneStdin({&a, &b, &layout});
    HostScope scope;
    Codeplug sides[2];
    const std::string* paths[2] = {&a, &b};
    const std::string texts[2] = {ReadInput(a), ReadInput(b)};
    // Without --layout, an image is read with the layout the data file on
    // the other side names.
    std::string imageLayout = layout;
    for (int i = 0; i < 2 && imageLayout.empty(); ++i) {
      if (!IsDataText(texts[i])) continue;
      const std::string named = DataDocumentLayout(texts[i], *paths[i]);
      if (!named.empty()) imageLayout = ResolveLayout(*paths[i], named);
    }
    for (int i = 0; i < 2; ++i) {
      const std::string& path = *paths[i];
      const std::string& text = texts[i];
      if (IsDataText(text)) {
        LoadDataText(path, text, layout, sides[i], scope.host());
        continue;
      }
      if (imageLayout.empty()) {
        throw UsageError("no layout: " + PrintableText(path) +
                         " is an image and no --layout was given");
      }
      LoadLayoutFile(imageLayout, sides[i], scope.host());
      AboutFile(path, [&] { UnpackImage(text, sides[i], UnpackOptions()); });
    }
    // Field names of both sides stay alive until the end of the command.
    scope.host().SetNames(&sides[0].fieldNames);
    const std::vector<std::string> lines = DiffCodeplugs(sides[0], sides[1]);
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    return lines.empty() ? kExitOk : kExitFailed;
  });
}

int RunSize(const std::string& data, const std::string& layout) {
  return Guard(data, [&] {
    RequireOneStdin({&data, &layout});
    HostScope scope;
    Codeplug cp;
    LoadDataText(data, ReadInput(data), layout, cp, scope.host());
    uint32_t needed = 0;
    if (!PrintSpace(stdout, cp, &needed)) {
      std::fflush(stdout);
      throw ToolError(data + ": the database does not fit: it needs " + std::to_string(needed) +
                      " bytes, more than the layout's maximum size of " +
                      std::to_string(cp.layout->GetMaxPossibleSize()));
    }
    PrintFieldStatistics(cp);
    return kExitOk;
  });
}

int RunDump(const std::string& image, const std::string& layout) {
  return Guard(image, [&] {
    RequireOneStdin({&image, &layout});
    HostScope scope;
    const std::string bytes = ReadInput(image);
    if (layout.empty()) {
      WriteHexDump(std::cout, bytes, nullptr);
    } else {
      Codeplug cp;
      LoadLayoutFile(layout, cp, scope.host());
      const ImageMap map = MapImage(bytes, cp);
      WriteHexDump(std::cout, bytes, &map);
    }
    std::cout.flush();
    return kExitOk;
  });
}

int RunTree(const std::string& file, const std::string& html) {
  return Guard(file, [&] {
    HostScope scope;
    Codeplug cp;
    const std::string text = ReadInput(file);
    std::string named;
    try {
      named = DataDocumentLayout(text, file);
    } catch (const JsonError&) {
      named.clear();  // not a data file: a layout file
    }
    if (!named.empty()) {
      LoadLayoutFile(ResolveLayout(file, named), cp, scope.host());
    } else {
      cp = LoadLayoutDocument(text, file);
      scope.host().SetNames(&cp.fieldNames);
    }
    CqxCpLayoutView view;
    view.FillLayoutTree(cp.layout.get());
    std::fputs(qx::TreeToText(view.GetTreeCtrl()).c_str(), stdout);
    if (!html.empty()) {
      WriteOutput(html, qx::TreeToHtml(view.GetTreeCtrl(), "Layout of " + file));
      if (html != kStdStream) std::printf("wrote %s\n", PrintableText(html).c_str());
    }
    return kExitOk;
  });
}

}  // namespace qx_tool
