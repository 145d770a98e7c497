#include "qx/drivers/block_files.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "qx/drivers/mev_pk.h"
#include "qx/image/mev_image.h"
#include "qx/layout/region_layout.h"
#include "qx/platform/host.h"

namespace fs = std::filesystem;

namespace {

// The two message boxes of a block directory that cannot be used: the
// system's description of why, then the packer's own.
void ReportDirectoryNotCreated(const std::error_code& error) {
  qx::MessageBox(error.message(), "GetLastError");
  qx::MessageBox("Unable to CreateDirectoryToStoreBlocks");
}

// name with ASCII letters in lower case: names that differ only in case
// name one file where the file system ignores case.
std::string FoldCase(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

}  // namespace

namespace qx {

bool IsSafeBlockFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::string BlockDirectoryOf(const std::string& imagePath) {
  const fs::path image(imagePath);
  const std::string name = image.stem().string() + kBlockDirectorySuffix;
  const std::string parent = image.parent_path().string();
  return parent.empty() ? name : (fs::path(parent) / name).string();
}

bool IsBlockFileNameOf(const std::string& fileName, const std::vector<std::string>& blockNames) {
  const std::string folded = FoldCase(fileName);
  for (const std::string& blockName : blockNames) {
    const std::string base = FoldCase(blockName);
    if (base.empty() || folded.compare(0, base.size(), base) != 0) continue;
    // The rest is nothing, or "_<digits>" once or more.
    size_t at = base.size();
    bool matches = true;
    while (matches && at < folded.size()) {
      matches = folded[at] == '_' && at + 1 < folded.size() &&
                std::isdigit(static_cast<unsigned char>(folded[at + 1]));
      ++at;
      while (matches && at < folded.size() &&
             std::isdigit(static_cast<unsigned char>(folded[at]))) {
        ++at;
      }
    }
    if (matches) return true;
  }
  return false;
}

std::string SaveBlockDirectory(const std::string& imagePath,
                               const std::vector<std::string>& blockNames,
                               const std::vector<BlockFileBytes>& files) {
  const fs::path directory(BlockDirectoryOf(imagePath));
  const std::string where = directory.string() + ": ";
  std::error_code error;
  const fs::file_status status = fs::symlink_status(directory, error);
  if (fs::is_symlink(status)) {
    // Following it would remove and write files wherever it points.
    return where + "a symbolic link, not a folder: no block file is written through it";
  }
  if (fs::exists(status) && !fs::is_directory(status)) return where + "not a folder";
  if (!fs::exists(status) && !fs::create_directory(directory, error)) {
    return where + "cannot create the folder: " + error.message();
  }
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const fs::file_status entry = it->symlink_status(error);
    if (!error && !fs::is_directory(entry) &&
        IsBlockFileNameOf(it->path().filename().string(), blockNames)) {
      stale.push_back(it->path());
    }
  }
  if (error) return where + "cannot read the folder: " + error.message();
  for (const fs::path& file : stale) {
    // A link is removed itself; its target is not touched.
    if (!fs::remove(file, error) || error) {
      return file.string() + ": cannot remove the old block file: " + error.message();
    }
  }
  for (const BlockFileBytes& file : files) {
    if (!IsSafeBlockFileName(file.first)) return where + "a block name unfit for a file name";
    const fs::path path = directory / file.first;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.second.data()),
              static_cast<std::streamsize>(file.second.size()));
    out.close();
    if (!out) return path.string() + ": cannot write the block file";
  }
  return std::string();
}

}  // namespace qx

std::string CqxMevPk::PrepareBlockDirectory(const CqxCpLayout* layout, const char* fileName) const {
  const fs::path image(fileName);
  const std::string name = image.stem().string() + qx::kBlockDirectorySuffix;
  const std::string parent = image.parent_path().string();
  const std::string directory = qx::BlockDirectoryOf(fileName);

  std::error_code linkError;
  if (fs::is_symlink(fs::symlink_status(directory, linkError))) {
    // A link in the directory's place, to a folder or to anything else, is
    // never followed: emptying it would remove the files of whatever it
    // points to. It is refused as a directory that cannot be created.
    if (NeedToCreateDirForSaveBlock(layout)) {
      ReportDirectoryNotCreated(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    return std::string();
  }
  const int existed = DoesDirExist(name.c_str(), parent.c_str());
  if (existed) DeleteFilesFromDir(directory);
  if (!NeedToCreateDirForSaveBlock(layout)) return std::string();
  if (!existed && !CreateDirectoryToStoreBlocks(directory.c_str())) return std::string();
  return directory;
}

int CqxMevPk::NeedToCreateDirForSaveBlock(const CqxCpLayout* layout) const {
  const CqxRegionLayout* readOnly = layout->GetReadOnlyRegionLayout();
  if (readOnly != nullptr && readOnly->GetLayoutOption().SaveBlockInFile()) {
    return readOnly->GetLayoutOption().SaveBlockInFile();
  }
  const CqxRegionLayout* readWrite = layout->GetReadWriteRegionLayout();
  return readWrite != nullptr ? readWrite->GetLayoutOption().SaveBlockInFile() : 0;
}

int CqxMevPk::DoesDirExist(const char* name, const char* parent) const {
  const fs::path path =
      (parent == nullptr || *parent == '\0') ? fs::path(name) : fs::path(parent) / name;
  std::error_code error;
  // Any entry counts, a plain file included: saving into it then fails.
  return fs::exists(fs::symlink_status(path, error)) ? 1 : 0;
}

int CqxMevPk::CreateDirectoryToStoreBlocks(const char* path) const {
  std::error_code error;
  if (fs::create_directory(path, error) && !error) return 1;
  if (!error) error = std::make_error_code(std::errc::file_exists);
  ReportDirectoryNotCreated(error);
  return 0;
}

std::string CqxMevPk::BlockFileName(const std::string& blockName, uint16_t absBlkID) const {
  // The first block of a name keeps it; a later one appends its absolute
  // block id, as often as it takes to find a name no block of this pack
  // has (each step lengthens the name, so the search ends).
  std::string fileName = blockName;
  while (!m_blockFileNames.insert(FoldCase(fileName)).second) {
    fileName += "_" + std::to_string(absBlkID);
  }
  return fileName;
}

int CqxMevPk::DeleteFilesFromDir(const std::string& path) const {
  std::error_code error;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
    // Subdirectories are left alone, whatever they hold.
    const fs::file_status status = it->symlink_status(error);
    if (!error && !fs::is_directory(status)) files.push_back(it->path());
  }
  if (error) return 0;
  for (const fs::path& file : files) {
    // A read-only file is made writable for its owner first, so that it is
    // removed as any other. A link is removed itself; its target is not
    // touched.
    if (!fs::is_symlink(fs::symlink_status(file, error))) {
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                      error);
    }
    if (!fs::remove(file, error) || error) return 0;
  }
  return 1;
}

int CqxMevPk::WriteBlockToFile(const char* path, uint32_t first, uint32_t last,
                               const CqxMevImage& image) const {
  if (last < first || last >= image.GetSize()) return 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return 0;
  out.write(reinterpret_cast<const char*>(image.GetBytesArray()) + first,
            static_cast<std::streamsize>(last - first + 1));
  out.close();
  return out ? 1 : 0;
}
