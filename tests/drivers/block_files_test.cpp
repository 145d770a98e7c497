/*
 * Tests how CqxMevPkCp, while filling an image, saves one file per block for each region that asks
 * for it, in a directory named after the image file's stem followed by " - Blocks". Each test
 * builds a layout and a PackedDatabase from the shared fixtures, packs through Pack, which expects
 * FillImage to return 1, then inspects that directory with Entries and ReadFile and the messages a
 * RecordingHost captured. TempDir gives each test a folder named by process id and test name, so
 * tests and runs never share files. The last three tests call IsSafeBlockFileName,
 * IsBlockFileNameOf and SaveBlockDirectory directly.
 */
#include "qx/drivers/block_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "qx/drivers/mev_pk.h"
#include "qx/image/mev_image.h"
#include "tests/support/codeplug_fixtures.h"
#include "tests/support/recording_host.h"

namespace {

namespace fs = std::filesystem;

using qx_test::ByteBlock;
using qx_test::ByteBlockBytes;
using qx_test::ByteBlockLayout;
using qx_test::Bytes;
using qx_test::MakeLayout;
using qx_test::PackedDatabase;
using qx_test::Region;
using qx_test::Values;

// Base address handed to both GetSize and FillImage; regions are placed by adding offsets to it.
constexpr uint32_t kCpROStart = 0x1000;
const CqxConfigLayout kConfig("03.00", 0, 1, 1);

// A directory of its own under the system's temporary folder, removed with
// everything in it.
class TempDir {
 public:
  // Anything left under the same name by an earlier run is removed before the folder is created,
  // so each test starts empty.
  TempDir() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() /
            ("qx-block-files-" + std::to_string(::getpid()) + "-" + test->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  // The error_code overload keeps the destructor from throwing when removal fails.
  ~TempDir() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  // Returns a string rather than a path so callers can pass c_str() as the packer's file name.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Binary mode and istreambuf_iterator keep every byte, including zeros and newlines, exactly as
  // written.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The names of the entries of a directory.
std::set<std::string> Entries(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A read-write region of three blocks, Zone (id 3, 10 bytes at 11), Scan
// (id 4, 6 bytes at 21) and Spare (id 5, never packed).
std::unique_ptr<CqxCpLayout> ThreeBlocks(int save) {
  // The save argument goes to the region's last parameter; the tests pass 1 for a region whose
  // blocks are saved and 0 for one whose blocks are not.
  return MakeLayout(
      kConfig, nullptr,
      Region(kCpROStart + 3, 0xFFFF, 0,
             {ByteBlockLayout(3, "Zone"), ByteBlockLayout(4, "Scan"), ByteBlockLayout(5, "Spare")},
             save));
}

struct Database : PackedDatabase {
  // Spare is never added, so no Spare file is ever expected; withScan false drops Scan to show
  // that a file from an earlier pack disappears.
  explicit Database(bool withScan = true) {
    Add(ByteBlock(3, "Zone", Values(0xA1, 7)));
    if (withScan) Add(ByteBlock(4, "Scan", Values(0xB1, 3)));
  }
};

// Packs into an image of the packer's size; expects success.
std::vector<uint8_t> Pack(const CqxCpLayout& layout, const PackedDatabase& db,
                          const char* fileName) {
  const CqxMevPkCp packer(db.Map());
  // GetSize sizes the image from the layout, so each test gets the whole image back to compare
  // block files with their bytes in it.
  CqxMevImage image(packer.GetSize(&layout, kCpROStart, CqxCpLayout::UsePackCpDb));
  // Passing a file name is what makes FillImage write the block directory; null or empty names
  // write nothing.
  EXPECT_EQ(packer.FillImage(&layout, &image, kCpROStart, fileName, 0, 0, 0), 1);
  return qx_test::AllBytes(image);
}

TEST(BlockFilesTest, EachSavedBlockGetsAFileOfItsBytesBesideTheImage) {
  qx_test::RecordingHost host;
  const TempDir temp;
  const auto layout = ThreeBlocks(1);
  const Database db;
  const std::vector<uint8_t> image = Pack(*layout, db, (temp / "cp.bin").c_str());

  const fs::path blocks = temp.path() / "cp - Blocks";
  ASSERT_TRUE(fs::is_directory(blocks));
  // The packer saves the image's blocks, not the image itself.
  EXPECT_EQ(Entries(temp.path()), (std::set<std::string>{"cp - Blocks"}));
  EXPECT_EQ(Entries(blocks), (std::set<std::string>{"Zone", "Scan"}));
  EXPECT_EQ(ReadFile(blocks / "Zone"), ByteBlockBytes(Values(0xA1, 7)));
  // Zone's file equals image bytes 11 to 20, the ten bytes Zone occupies.
  EXPECT_EQ(ReadFile(blocks / "Zone"),
            std::vector<uint8_t>(image.begin() + 11, image.begin() + 21));
  EXPECT_EQ(ReadFile(blocks / "Scan"), ByteBlockBytes(Values(0xB1, 3)));
  EXPECT_TRUE(host.messages.empty());
}

TEST(BlockFilesTest, OnlyRegionsThatAskSaveTheirBlocks) {
  qx_test::RecordingHost host;
  const TempDir temp;
  // Each region's own save flag decides; Serial lives in the read-only region, Zone in the
  // read-write one.
  const struct {
    const char* name;
    int readOnlySaves, readWriteSaves;
    std::set<std::string> files;
  } cases[] = {
      {"read-only region only", 1, 0, {"Serial"}},
      {"read-write region only", 0, 1, {"Zone"}},
      {"both", 1, 1, {"Serial", "Zone"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layout = MakeLayout(
        kConfig,
        Region(kCpROStart, kCpROStart + 0x1F, 1, {ByteBlockLayout(1, "Serial")}, c.readOnlySaves),
        Region(kCpROStart + 0x20, 0xFFFF, 0, {ByteBlockLayout(3, "Zone")}, c.readWriteSaves));
    PackedDatabase db;
    db.Add(ByteBlock(1, "Serial", Values(0x51, 2)));
    db.Add(ByteBlock(3, "Zone", Values(0xA1, 7)));
    // Every case packs to the same file, so the directory is emptied and refilled each time; the
    // second case must therefore show Zone without the Serial file from the first.
    Pack(*layout, db, (temp / "two.bin").c_str());
    EXPECT_EQ(Entries(temp.path() / "two - Blocks"), c.files);
  }
  EXPECT_TRUE(host.messages.empty());
}

TEST(BlockFilesTest, PackingAgainEmptiesAndRefillsTheDirectory) {
  qx_test::RecordingHost host;
  const TempDir temp;
  const auto layout = ThreeBlocks(1);
  const std::string file = temp / "cp.bin";
  Pack(*layout, Database(), file.c_str());
  const fs::path blocks = temp.path() / "cp - Blocks";
  // A file the user left in the directory is removed on the next pack along with stale block
  // files.
  WriteFile(blocks / "notes.txt", "left by the user");
  // A read-only file is made writable and removed; a subdirectory is left
  // alone with what it holds; a link is removed, not what it points to.
  WriteFile(blocks / "locked", "x");
  fs::permissions(blocks / "locked", fs::perms::owner_read, fs::perm_options::replace);
  fs::create_directory(blocks / "kept");
  WriteFile(blocks / "kept" / "inner", "y");
  WriteFile(temp.path() / "target", "z");
  fs::create_symlink(temp.path() / "target", blocks / "link");

  // The second database has no Scan block.
  Pack(*layout, Database(false), file.c_str());
  // Scan, notes.txt, locked and link are gone; only the freshly written Zone and the untouched
  // subdirectory remain.
  EXPECT_EQ(Entries(blocks), (std::set<std::string>{"Zone", "kept"}));
  EXPECT_EQ(Entries(blocks / "kept"), (std::set<std::string>{"inner"}));
  // Removing the link did not remove the file it pointed to.
  EXPECT_TRUE(fs::exists(temp.path() / "target"));
  EXPECT_EQ(ReadFile(blocks / "Zone"), ByteBlockBytes(Values(0xA1, 7)));
  EXPECT_TRUE(host.messages.empty());
}

TEST(BlockFilesTest, ARegionThatSavesNothingEmptiesAnExistingDirectory) {
  qx_test::RecordingHost host;
  const TempDir temp;
  const std::string file = temp / "cp.bin";
  Pack(*ThreeBlocks(1), Database(), file.c_str());
  const fs::path blocks = temp.path() / "cp - Blocks";
  ASSERT_EQ(Entries(blocks).size(), 2u);

  const auto quiet = ThreeBlocks(0);
  // With nothing to save, the existing directory is emptied but kept.
  Pack(*quiet, Database(), file.c_str());
  EXPECT_TRUE(fs::is_directory(blocks));
  EXPECT_TRUE(Entries(blocks).empty());

  // Without a directory none is created.
  Pack(*quiet, Database(), (temp / "other.bin").c_str());
  // A region that saves nothing creates no directory where none existed.
  EXPECT_FALSE(fs::exists(temp.path() / "other - Blocks"));
  // Nor without a file name, null or empty.
  Pack(*ThreeBlocks(1), Database(), nullptr);
  Pack(*ThreeBlocks(1), Database(), "");
  // The null and empty file names created nothing next to the existing directory.
  EXPECT_EQ(Entries(temp.path()), (std::set<std::string>{"cp - Blocks"}));
  EXPECT_TRUE(host.messages.empty());
}

TEST(BlockFilesTest, HostileBlockNamesWriteNothingOutsideTheDirectory) {
  qx_test::RecordingHost host;
  const TempDir temp;
  fs::create_directory(temp.path() / "sub");
  const std::string names[] = {"", ".", "..", "../escaped", "sub/inner", "..\\up", "a\\b"};
  for (const std::string& name : names) {
    SCOPED_TRACE("name '" + name + "'");
    // Cleared per case so each name is judged by its own single message.
    host.messages.clear();
    const auto layout =
        MakeLayout(kConfig, nullptr,
                   Region(kCpROStart + 3, 0xFFFF, 0,
                          {ByteBlockLayout(3, name), ByteBlockLayout(4, "Scan")}, 1));
    PackedDatabase db;
    db.Add(ByteBlock(3, name, Values(0xA1, 7)));
    db.Add(ByteBlock(4, "Scan", Values(0xB1, 3)));
    // Packing goes on to the next block and to the end.
    const std::vector<uint8_t> image = Pack(*layout, db, (temp / "cp.bin").c_str());
    // Bytes 21 to 26 still hold Scan, so a refused name stopped neither packing nor the saving of
    // later blocks.
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 21, image.begin() + 27),
              ByteBlockBytes(Values(0xB1, 3)));
    ASSERT_EQ(host.messages.size(), 1u);
    // The message names the block's absolute id and the name as given; its caption is empty.
    EXPECT_EQ(host.messages[0].text,
              "Unable to save block ( absolute blkID 3 ) ( name " + name + " ) in file");
    EXPECT_EQ(host.messages[0].caption, "");
    // Nothing was written next to the directory or into sub, whatever the name tried to reach.
    EXPECT_EQ(Entries(temp.path()), (std::set<std::string>{"cp - Blocks", "sub"}));
    EXPECT_TRUE(Entries(temp.path() / "sub").empty());
    EXPECT_EQ(Entries(temp.path() / "cp - Blocks"), (std::set<std::string>{"Scan"}));
  }
}

TEST(BlockFilesTest, AFileWithTheDirectorysNameFailsEverySave) {
  qx_test::RecordingHost host;
  const TempDir temp;
  const fs::path blocks = temp.path() / "cp - Blocks";
  // A regular file sits where the block directory would be.
  WriteFile(blocks, "not a directory");
  Pack(*ThreeBlocks(1), Database(), (temp / "cp.bin").c_str());
  // Each block the region saves reports its own failure, in layout order.
  EXPECT_EQ(host.MessageTexts(),
            (std::vector<std::string>{
                "Unable to save block ( absolute blkID 3 ) ( name Zone ) in file",
                "Unable to save block ( absolute blkID 4 ) ( name Scan ) in file"}));
  EXPECT_TRUE(fs::is_regular_file(blocks));
  // The file keeps its 15 bytes, the length of "not a directory", so it was neither replaced nor
  // truncated.
  EXPECT_EQ(ReadFile(blocks).size(), 15u);
}

TEST(BlockFilesTest, ADirectoryThatCannotBeCreatedIsReportedAndPackingGoesOn) {
  qx_test::RecordingHost host;
  const TempDir temp;
  // The image's folder does not exist, so neither can the block directory.
  const std::vector<uint8_t> image =
      Pack(*ThreeBlocks(1), Database(), (temp / "missing/cp.bin").c_str());
  ASSERT_GE(image.size(), 21u);
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 11, image.begin() + 21),
            ByteBlockBytes(Values(0xA1, 7)));
  // Two messages come for the directory, the system's ENOENT text captioned "GetLastError" and
  // then a fixed one, and no per-block messages follow.
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[0].text, std::error_code(ENOENT, std::system_category()).message());
  EXPECT_EQ(host.messages[0].caption, "GetLastError");
  EXPECT_EQ(host.messages[1].text, "Unable to CreateDirectoryToStoreBlocks");
  EXPECT_EQ(host.messages[1].caption, "");
  // The missing parent folder is not created either.
  EXPECT_FALSE(fs::exists(temp.path() / "missing"));
}

TEST(BlockFilesTest, ABlockDirectoryThatIsALinkIsNeverFollowed) {
  // The link points to a folder of the user's files (one read-only), to a
  // file, or nowhere. Nothing is removed or written through it; packing
  // reports the directory as one that cannot be created and goes on.
  const struct {
    const char* name;
    bool toFolder;
    bool toFile;
  } cases[] = {
      {"a link to a folder", true, false},
      {"a link to a file", false, true},
      {"a dangling link", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qx_test::RecordingHost host;
    const TempDir temp;
    const fs::path target = temp.path() / "target";
    if (c.toFolder) {
      fs::create_directory(target);
      WriteFile(target / "Zone", "the user's own");
      WriteFile(target / "locked", "read-only");
      fs::permissions(target / "locked", fs::perms::owner_read, fs::perm_options::replace);
    }
    if (c.toFile) WriteFile(target, "the user's own");
    const fs::path blocks = temp.path() / "cp - Blocks";
    // The link stands exactly where the block directory would be created.
    fs::create_symlink(target, blocks);

    const std::vector<uint8_t> image = Pack(*ThreeBlocks(1), Database(), (temp / "cp.bin").c_str());
    ASSERT_GE(image.size(), 27u);
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 21, image.begin() + 27),
              ByteBlockBytes(Values(0xB1, 3)));
    ASSERT_EQ(host.messages.size(), 2u);
    // The link is reported with the system's text for too many symbolic link levels, the same for
    // all three targets.
    EXPECT_EQ(host.messages[0].text,
              std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
    EXPECT_EQ(host.messages[0].caption, "GetLastError");
    EXPECT_EQ(host.messages[1].text, "Unable to CreateDirectoryToStoreBlocks");
    EXPECT_TRUE(fs::is_symlink(blocks));
    if (c.toFolder) {
      EXPECT_EQ(Entries(target), (std::set<std::string>{"Zone", "locked"}));
      // 14 is the length of "the user's own", so the user's file was neither overwritten nor
      // truncated.
      EXPECT_EQ(ReadFile(target / "Zone").size(), 14u);
      // The read-only file still lacks owner write permission, so nothing changed it to remove it.
      EXPECT_EQ(fs::status(target / "locked").permissions() & fs::perms::owner_write,
                fs::perms::none);
    }
    if (c.toFile) {
      EXPECT_EQ(ReadFile(target).size(), 14u);
    }
    if (!c.toFolder && !c.toFile) {
      EXPECT_FALSE(fs::exists(target));
    }

    // A layout that saves nothing leaves the link and its target alone, and
    // has nothing to report.
    host.messages.clear();
    // With a real directory this pack would empty it; through a link nothing is touched and
    // nothing is reported.
    Pack(*ThreeBlocks(0), Database(), (temp / "cp.bin").c_str());
    EXPECT_TRUE(host.messages.empty());
    if (c.toFolder) {
      EXPECT_EQ(Entries(target), (std::set<std::string>{"Zone", "locked"}));
    }
  }
}

// Read-only and read-write blocks share one directory. Traced: id 1 takes "Zone"; id 3 finds it
// taken and becomes "Zone_3"; id 4, named "Zone_3", finds that taken and becomes "Zone_3_4"; id 5,
// "zone", matches "Zone" ignoring case and becomes "zone_5"; Scan keeps its name.
TEST(BlockFilesTest, BlocksOfOneNameKeepAFileEach) {
  // The first block of a name keeps it, a later one appends its absolute
  // block id, again when that name is taken too; names that differ only in
  // case are one name.
  qx_test::RecordingHost host;
  const TempDir temp;
  const auto layout =
      MakeLayout(kConfig, Region(kCpROStart, kCpROStart + 0x1F, 1, {ByteBlockLayout(1, "Zone")}, 1),
                 Region(kCpROStart + 0x20, 0xFFFF, 0,
                        {ByteBlockLayout(3, "Zone"), ByteBlockLayout(4, "Zone_3"),
                         ByteBlockLayout(5, "zone"), ByteBlockLayout(6, "Scan")},
                        1));
  PackedDatabase db;
  db.Add(ByteBlock(1, "Zone", Values(0x10, 1)));
  db.Add(ByteBlock(3, "Zone", Values(0x30, 1)));
  db.Add(ByteBlock(4, "Zone_3", Values(0x40, 1)));
  db.Add(ByteBlock(5, "zone", Values(0x50, 1)));
  db.Add(ByteBlock(6, "Scan", Values(0x60, 1)));
  Pack(*layout, db, (temp / "cp.bin").c_str());
  const fs::path blocks = temp.path() / "cp - Blocks";
  const struct {
    const char* file;
    uint8_t value;
  } files[] = {
      {"Zone", 0x10}, {"Zone_3", 0x30}, {"Zone_3_4", 0x40}, {"zone_5", 0x50}, {"Scan", 0x60}};
  std::set<std::string> names;
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    names.insert(f.file);
    EXPECT_EQ(ReadFile(blocks / f.file), ByteBlockBytes({f.value}));
  }
  EXPECT_EQ(Entries(blocks), names);
  EXPECT_TRUE(host.messages.empty());

  // Packing again gives the same names.
  Pack(*layout, db, (temp / "cp.bin").c_str());
  // Since the directory is emptied before refilling, a second pack assigns the same suffixes
  // rather than new ones.
  EXPECT_EQ(Entries(blocks), names);
}

// Changes the current folder for a scope, and changes it back.
class CurrentFolder {
 public:
  // The previous folder is captured before the change so the destructor can return to it.
  explicit CurrentFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~CurrentFolder() {
    std::error_code error;
    // The error_code overload keeps the destructor from throwing if the old folder has gone.
    fs::current_path(previous_, error);
  }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  fs::path previous_;
};

TEST(BlockFilesTest, ABareFileNamePutsTheDirectoryInTheCurrentFolder) {
  qx_test::RecordingHost host;
  const TempDir temp;
  const fs::path before = fs::current_path();
  {
    // The scope ends before the checks, so the current folder is restored even when Pack fails an
    // expectation.
    const CurrentFolder inTemp(temp.path());
    Pack(*ThreeBlocks(1), Database(), "bare.bin");
  }
  EXPECT_EQ(fs::current_path(), before);
  // The directory was created relative to the folder current while packing.
  EXPECT_EQ(Entries(temp.path() / "bare - Blocks"), (std::set<std::string>{"Zone", "Scan"}));
  EXPECT_TRUE(host.messages.empty());
}

TEST(BlockFilesTest, SafeBlockFileNames) {
  // Dots are accepted as long as the whole name is not "." or "..", so "..." and ".hidden" pass.
  for (const char* name : {"Zone", "Zone 2", "a.b", "...", ".hidden"}) {
    EXPECT_TRUE(qx::IsSafeBlockFileName(name)) << name;
  }
  for (const std::string& name :
       {std::string(""), std::string("."), std::string(".."), std::string("a/b"),
        std::string("a\\b"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(qx::IsSafeBlockFileName(name)) << name;
  }
}

TEST(BlockFilesTest, BlockFileNamesOfALayout) {
  const std::vector<std::string> blocks = {"Zone", "Scan List"};
  // A name matches when it equals a layout block name ignoring case, optionally followed by "_"
  // and digits once or more, as in "ZONE_12_12"; spaces in "Scan List_3" are kept as part of the
  // block name.
  for (const char* name : {"Zone", "zone", "Zone_12", "ZONE_12_12", "Scan List_3"}) {
    EXPECT_TRUE(qx::IsBlockFileNameOf(name, blocks)) << name;
  }
  // A trailing "_", non-digits after "_", an extension or an unrelated name do not match.
  for (const char* name : {"Zones", "Zone_", "Zone_x", "Zone_1_", "Zone.txt", "notes", ""}) {
    EXPECT_FALSE(qx::IsBlockFileNameOf(name, blocks)) << name;
  }
}

// Saving block files kept in memory removes only the block files an earlier
// pack left, never another file or a subfolder.
TEST(BlockFilesTest, SavingRemovesOnlyOldBlockFiles) {
  const TempDir temp;
  const fs::path blocks = temp.path() / "cp - Blocks";
  fs::create_directories(blocks / "sub");
  // Zone_7 and scan match the layout's block names; notes.txt does not.
  for (const char* name : {"Zone_7", "scan", "notes.txt"}) std::ofstream(blocks / name) << "old";
  const std::string failure = qx::SaveBlockDirectory((temp.path() / "cp.bin").string(),
                                                     {"Zone", "Scan"}, {{"Zone", {1, 2}}});
  EXPECT_EQ(failure, "");
  // The old block files Zone_7 and scan are gone, notes.txt and sub remain, and Zone holds the two
  // bytes given.
  EXPECT_EQ(Entries(blocks), (std::set<std::string>{"Zone", "notes.txt", "sub"}));
  EXPECT_EQ(fs::file_size(blocks / "Zone"), 2u);
}

}  // namespace
