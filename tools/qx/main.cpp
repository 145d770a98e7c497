// qx: packs a codeplug described in JSON into the image written to a radio,
// reports how much space and how many fields it takes, shows its layout as a
// tree, and dumps images.
//
//   qx pack <codeplug.json> <image.bin> [--packer=full|cp|exp] [--block-files]
//   qx size <codeplug.json>
//   qx tree <codeplug.json> [--html <page.html>]
//   qx dump <image.bin>
//   qx --version
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qx/qx.h"
#include "tools/qx/codeplug_json.h"
#include "tools/qx/tool_input.h"

namespace {

// Inputs larger than this are refused; no more than one byte past it is read.
constexpr size_t kMaxInputBytes = 16u << 20;

// What the library says goes to standard error with the tool's prefix, its
// document texts made printable; the field names are the texts of the field
// keys once a document has loaded.
class ToolHost : public qx::Host {
 public:
  void SetNames(const std::map<uint32_t, std::string>* names) { names_ = names; }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    if (caption.empty()) {
      std::fprintf(stderr, "qx: %s\n", qx_tool::PrintableText(text).c_str());
    } else {
      std::fprintf(stderr, "qx: %s: %s\n", qx_tool::PrintableText(caption).c_str(),
                   qx_tool::PrintableText(text).c_str());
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

// Installs a host for the life of a command.
class HostScope {
 public:
  explicit HostScope(qx::Host* host) : previous_(qx::SetHost(host)) {}
  ~HostScope() { qx::SetHost(previous_); }
  HostScope(const HostScope&) = delete;
  HostScope& operator=(const HostScope&) = delete;

 private:
  qx::Host* previous_;
};

int Usage() {
  std::fprintf(stderr,
               "usage: qx pack <codeplug.json> <image.bin> [--packer=full|cp|exp] [--block-files]\n"
               "       qx size <codeplug.json>\n"
               "       qx tree <codeplug.json> [--html <page.html>]\n"
               "       qx dump <image.bin>\n"
               "       qx --version\n");
  return 2;
}

void PrintFileError(const std::string& path, const std::string& error) {
  std::fprintf(stderr, "qx: %s: %s\n", qx_tool::PrintableText(path).c_str(),
               qx_tool::PrintableText(error).c_str());
}

bool ReadFile(const std::string& path, std::string& out) {
  std::string error;
  if (qx_tool::ReadInputFile(path, kMaxInputBytes, out, error)) return true;
  PrintFileError(path, error);
  return false;
}

// Reads and loads the codeplug document at path, or reports why not and
// gives null. The tool's host must be installed already: the library may
// speak while the document loads.
std::unique_ptr<qx_tool::Codeplug> LoadDocument(const std::string& path) {
  std::string text;
  if (!ReadFile(path, text)) return nullptr;
  try {
    return std::make_unique<qx_tool::Codeplug>(qx_tool::LoadCodeplug(text));
  } catch (const qx_tool::JsonError& e) {
    PrintFileError(path, e.what());
    return nullptr;
  }
}

void PrintHex(const uint8_t* bytes, uint32_t size) {
  for (uint32_t row = 0; row < size; row += 16) {
    std::printf("%06x ", row);
    for (uint32_t i = row; i < row + 16; ++i) {
      if (i < size) {
        std::printf(" %02x", bytes[i]);
      } else {
        std::printf("   ");
      }
    }
    std::printf("  ");
    for (uint32_t i = row; i < row + 16 && i < size; ++i) {
      std::putchar(bytes[i] >= 0x20 && bytes[i] < 0x7F ? bytes[i] : '.');
    }
    std::putchar('\n');
  }
}

// The space the database takes. The image size is worked out from the
// packed database and the space map together, which must agree.
void PrintSpace(const qx_tool::Codeplug& cp, const CqxMevPk& packer) {
  const uint32_t image =
      packer.GetSize(cp.layout.get(), cp.cpROStart, CqxCpLayout::UseBothAndCompare);
  std::printf("blocks with data:   %zu of %u\n", cp.blocks.size(),
              static_cast<unsigned>(cp.layout->GetNumberOfBlocks()));
  std::printf("read-only region:   %u bytes occupied\n",
              packer.OccupiedRORegion(cp.layout.get(), cp.cpROStart));
  std::printf("read-write region:  %u bytes occupied\n",
              packer.OccupiedRWRegion(cp.layout.get(), cp.cpROStart));
  std::printf("image size:         %u bytes\n", image);
  std::printf("free space:         %.1f %%\n", cp.layout->GetPercentageFreeCpSpace(cp.cpROStart));
}

// Fields per block with data, in block id order, and in total.
void PrintFieldStatistics(const qx_tool::Codeplug& cp) {
  CqxBenchmark benchmark;
  for (const auto& block : cp.blocks) {
    benchmark.AddCodeplugBlkInfo(
        block.get(), cp.layout->GetBlockLayout(block->GetBlockID().GetAbsoluteBitNum()));
  }
  std::map<uint32_t, CqxBlkInfo> byKey(benchmark.begin(), benchmark.end());
  std::printf("fields per block:\n");
  for (const auto& item : byKey) {
    std::printf("  %-18s %u\n", item.second.name.c_str(), item.second.numberOfFields);
  }
  std::printf("fields in total:    %u\n", benchmark.GetTotalCodeplugFields());
}

int Pack(const std::vector<std::string>& args) {
  std::string input, output, packerName = "cp";
  bool blockFiles = false;
  for (const std::string& arg : args) {
    if (arg.rfind("--packer=", 0) == 0) {
      packerName = arg.substr(9);
    } else if (arg == "--block-files") {
      blockFiles = true;
    } else if (input.empty()) {
      input = arg;
    } else if (output.empty()) {
      output = arg;
    } else {
      return Usage();
    }
  }
  if (input.empty() || output.empty()) return Usage();
  if (packerName != "full" && packerName != "cp" && packerName != "exp") return Usage();

  ToolHost host;
  const HostScope scope(&host);
  const std::unique_ptr<qx_tool::Codeplug> document = LoadDocument(input);
  if (!document) return 1;
  qx_tool::Codeplug& cp = *document;
  host.SetNames(&cp.fieldNames);

  std::unique_ptr<CqxMevPk> packer;
  if (packerName == "full") {
    packer.reset(new CqxMevPk(&cp.map));
  } else if (packerName == "cp") {
    packer.reset(new CqxMevPkCp(&cp.map));
  } else {
    packer.reset(new CqxMevPkExp(&cp.map));
  }
  int status = 0;
  try {
    const uint32_t size = packer->GetSize(cp.layout.get(), cp.cpROStart, CqxCpLayout::UsePackCpDb);
    if (size > cp.layout->GetMaxPossibleSize()) {
      std::fprintf(stderr, "qx: the image needs %u bytes, more than the codeplug's %u\n", size,
                   cp.layout->GetMaxPossibleSize());
      return 1;
    }
    CqxMevImage image(size);
    packer->FillImage(cp.layout.get(), &image, cp.cpROStart, blockFiles ? output.c_str() : nullptr,
                      0, 0, 0);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.GetBytesArray()), image.GetSize());
    out.close();
    if (!out) {
      std::fprintf(stderr, "qx: cannot write %s\n", output.c_str());
      status = 1;
    } else {
      std::printf("packed %s into %s (%u bytes)\n", input.c_str(), output.c_str(), image.GetSize());
      PrintSpace(cp, *packer);
      PrintHex(image.GetBytesArray(), image.GetSize());
    }
  } catch (CqxMevException* e) {
    std::fprintf(stderr, "qx: packing failed: %s\n", e->GetMessage().c_str());
    e->Delete();
    status = 1;
  }
  return status;
}

int Size(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  ToolHost host;
  const HostScope scope(&host);
  const std::unique_ptr<qx_tool::Codeplug> document = LoadDocument(args[0]);
  if (!document) return 1;
  qx_tool::Codeplug& cp = *document;
  host.SetNames(&cp.fieldNames);
  int status = 0;
  try {
    CqxMevPkCp packer(&cp.map);
    PrintSpace(cp, packer);
    PrintFieldStatistics(cp);
  } catch (CqxMevException* e) {
    std::fprintf(stderr, "qx: %s\n", e->GetMessage().c_str());
    e->Delete();
    status = 1;
  }
  return status;
}

int Tree(const std::vector<std::string>& args) {
  std::string input, html;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--html" && i + 1 < args.size() && html.empty()) {
      html = args[++i];
    } else if (args[i] != "--html" && input.empty()) {
      input = args[i];
    } else {
      return Usage();
    }
  }
  if (input.empty()) return Usage();
  ToolHost host;
  const HostScope scope(&host);
  const std::unique_ptr<qx_tool::Codeplug> document = LoadDocument(input);
  if (!document) return 1;
  const qx_tool::Codeplug& cp = *document;
  host.SetNames(&cp.fieldNames);
  CqxCpLayoutView view;
  view.FillLayoutTree(cp.layout.get());
  std::fputs(qx::TreeToText(view.GetTreeCtrl()).c_str(), stdout);
  if (!html.empty()) {
    std::ofstream out(html, std::ios::binary | std::ios::trunc);
    out << qx::TreeToHtml(view.GetTreeCtrl(), "Layout of " + input);
    out.close();
    if (!out) {
      std::fprintf(stderr, "qx: cannot write %s\n", html.c_str());
      return 1;
    }
    std::printf("wrote %s\n", html.c_str());
  }
  return 0;
}

int Dump(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  std::string bytes;
  if (!ReadFile(args[0], bytes)) return 1;
  PrintHex(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "--version" && args.empty()) {
    std::printf("qx %s\n", QX_VERSION);
    return 0;
  }
  if (command == "pack") return Pack(args);
  if (command == "size") return Size(args);
  if (command == "tree") return Tree(args);
  if (command == "dump") return Dump(args);
  return Usage();
}
