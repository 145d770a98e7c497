/*
 * Tests CqxMevUpCp and CqxMevUpImpData, which read a packed codeplug image back into blocks and
 * hand each block to the application. Each image is made by packing a PackedDatabase through
 * CqxMevPk, CqxMevPkCp or CqxMevPkExp against a CqxCpLayout. RecordingUnpacker records the hooks
 * the unpacker calls, the transfers it makes and the stage it has reached, while RecordingHost
 * records progress steps, message boxes and cursor nesting. The tests follow the stages in order:
 * OnInitMevUp reads the header records, InitAppVersionInfo agrees the version and gets a layout
 * from the application, and ImageToDbTransfer reads and hands over the blocks. FullUnpack runs all
 * three, and each failure case checks which stage the unpacker is left in.
 */
#include "qx/drivers/mev_up.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qx/blocks/pk_two_dim_block.h"
#include "qx/blocks/up_one_dim_block.h"
#include "qx/blocks/up_two_dim_block.h"
#include "qx/drivers/mev_pk.h"
#include "qx/image/mev_exception.h"
#include "qx/image/mev_image.h"
#include "qx/records/config_layout.h"
#include "qx/records/cp_config_info.h"
#include "qx/records/type_control_block.h"
#include "qx/records/vector_block.h"
#include "tests/support/codeplug_fixtures.h"
#include "tests/support/exception_matchers.h"
#include "tests/support/packed_image.h"
#include "tests/support/recording_host.h"
#include "tests/support/recording_unpacker.h"

namespace {

using qx_test::AppendChecksum;
using qx_test::ByteBlock;
using qx_test::ByteBlockLayout;
using qx_test::ChecksumOf;
using qx_test::PackedDatabase;
using qx_test::PackToBytes;
using qx_test::RecordingHost;
using qx_test::Region;
using qx_test::UnpackedValues;
using qx_test::Values;
using Progress = RecordingHost::Progress;
using UpCp = qx_test::RecordingUnpacker<CqxMevUpCp>;
using UpImp = qx_test::RecordingUnpacker<CqxMevUpImpData>;
using Bytes = std::vector<uint8_t>;

// Absolute address of the image's first byte. Header address slots hold addresses on this base,
// and Target subtracts it to get image offsets.
constexpr uint32_t kCpROStart = 0x1000;
// 2-byte vectors, variable vector block, read-write checksum.
const CqxConfigLayout kVariable("03.00", 0, 1, 1);
// 2-byte vectors, variable vector block, no read-write checksum.
const CqxConfigLayout kVariableNoCs("03.00", 0, 1, 0);
// 4-byte vectors, fixed vector block, read-write checksum.
const CqxConfigLayout kFixedWide("03.00", 1, 0, 1);

// Gives each test block a predictable name, so that failure messages can be matched exactly; for
// example, id 2 gives "B2".
std::string BlockName(uint16_t id) { return "B" + std::to_string(id); }

// A layout whose read-write region (after the placeholder) holds a block of
// one-byte entries for each id, in that order.
std::unique_ptr<CqxCpLayout> ByteLayout(const std::vector<uint16_t>& ids,
                                        const CqxConfigLayout& config = kVariable,
                                        int8_t versionIndex = 0, int8_t modelIndex = 0,
                                        uint32_t cpROStart = kCpROStart) {
  // 0x8000 is the size that GetMaxPossibleSize reports once the unpacker holds this layout;
  // PlainUnpackCallsTheHooksInOrder checks it.
  auto layout =
      std::make_unique<CqxCpLayout>(versionIndex, modelIndex, 0x8000, config, CpReadWriteAccess);
  // The read-write region starts three bytes past cpROStart, leaving room for the three-byte
  // placeholder read-only region. This is why GetConfigByteStartIndex reads 3 for these images.
  auto* region = Region(cpROStart + 3, 0xFFFF, 0, {});
  // Blocks are added in the order given, which is not the order the unpacker walks them; see
  // SeventeenBucketWalk.
  for (const uint16_t id : ids) region->AddBlockLayout(ByteBlockLayout(id, BlockName(id)));
  layout->AddReadWriteRegionLayout(region);
  return layout;
}

// The values of block id: two entries, 16 x id and one more.
std::vector<uint8_t> ValuesOf(uint16_t id) { return Values(static_cast<uint8_t>(16 * id), 2); }

// The placeholder packer's image of the ByteLayout blocks ids.
Bytes ByteImage(const std::vector<uint16_t>& ids, const CqxConfigLayout& config = kVariable,
                uint32_t cpROStart = kCpROStart) {
  // The packing layout uses indexes 0 and 0 and the same cpROStart as the unpack, so the vector
  // addresses in the image match what the unpacker subtracts.
  const auto layout = ByteLayout(ids, config, 0, 0, cpROStart);
  PackedDatabase db;
  for (const uint16_t id : ids) db.Add(ByteBlock(id, BlockName(id), ValuesOf(id)));
  // CqxMevPkCp writes the placeholder read-only region ahead of the read-write region that holds
  // the blocks.
  return PackToBytes(CqxMevPkCp(db.Map()), *layout, cpROStart);
}

// An unpacker whose application answers with a fresh ByteLayout of ids.
template <typename Up = UpCp>
void ExpectLayout(Up& up, const std::vector<uint16_t>& ids,
                  const CqxConfigLayout& config = kVariable, int8_t versionIndex = 0,
                  int8_t modelIndex = 0) {
  // The ids and config are captured by value, so each call builds a new layout even after the
  // caller's vector is gone.
  up.makeLayout = [ids, config, versionIndex, modelIndex] {
    // The layout leaves the unique_ptr as a raw pointer, because whoever calls AppCreateCpLayout
    // takes it over; TheLayoutIsOwnedOnce follows who holds it.
    return ByteLayout(ids, config, versionIndex, modelIndex).release();
  };
}

// Wraps test bytes in the qx::ByteArray that the unpacker entry points take.
qx::ByteArray Array(const Bytes& bytes) { return qx::ByteArray(bytes); }

// The offsets of the header of a placeholder image with 2-byte vectors.
constexpr uint32_t kRegionSizeSlot = 5;
// Each slot is a two-byte big-endian address. The header runs from offset 3 to 10: configuration
// information at 3, region size at 5, and the two addresses at 7 and 9. An image cut to 10 bytes
// is therefore too short for it.
constexpr uint32_t kTypeControlSlot = 7;
constexpr uint32_t kVectorBlockSlot = 9;

// Reads count bytes big-endian; for example, bytes 0x01 0x03 at offset 0 give 0x0103 = 259.
uint32_t Number(const Bytes& bytes, uint32_t offset, uint32_t count) {
  uint32_t value = 0;
  // at() throws std::out_of_range instead of reading past a short test image.
  for (uint32_t i = 0; i < count; ++i) value = value << 8 | bytes.at(offset + i);
  return value;
}

// The inverse of Number. Writing 0x7FFF as two bytes at 5 sets byte 5 to 0x7F and byte 6 to 0xFF.
void SetNumber(Bytes& bytes, uint32_t offset, uint32_t count, uint32_t value) {
  for (uint32_t i = 0; i < count; ++i) {
    // Byte i from the low end goes count-1-i places from offset, which keeps the most significant
    // byte first.
    bytes.at(offset + count - 1 - i) = static_cast<uint8_t>(value >> (8 * i));
  }
}

// Image offset of an address slot's target.
uint32_t Target(const Bytes& bytes, uint32_t slot) { return Number(bytes, slot, 2) - kCpROStart; }

// A layout with a 32-byte read-only region holding block 1 and a read-write
// region holding block 3, and its CqxMevPk image (62 bytes).
std::unique_ptr<CqxCpLayout> TwoRegionLayout() {
  // Unlike ByteLayout, this layout has a real read-only region, so the whole-image packer writes
  // data and a read-only checksum there.
  auto layout = std::make_unique<CqxCpLayout>(0, 0, 0x8000, kVariable, CpReadWriteAccess);
  // The region spans 0x1000 to 0x101F, which is 32 bytes, so the read-write region begins at image
  // offset 32.
  layout->AddReadOnlyRegionLayout(
      Region(kCpROStart, kCpROStart + 0x1F, 1, {ByteBlockLayout(1, "Serial")}));
  layout->AddReadWriteRegionLayout(
      Region(kCpROStart + 0x20, 0xFFFF, 0, {ByteBlockLayout(3, "Zone")}));
  return layout;
}

// Packed with CqxMevPk, so both regions carry real contents. The checksum cases corrupt bytes in
// each region of this image.
Bytes TwoRegionImage() {
  PackedDatabase db;
  db.Add(ByteBlock(1, "Serial", Values(0x51, 2)));
  db.Add(ByteBlock(3, "Zone", Values(0xA1, 7)));
  return PackToBytes(CqxMevPk(db.Map()), *TwoRegionLayout(), kCpROStart);
}

// ---------------------------------------------------------------------------
// Initialisation

TEST(MevUpTest, InitialisationReadsTheHeaderRecords) {
  // Records anything the unpacker shows the user; success must show nothing.
  RecordingHost host;
  const struct {
    const char* name;
    Bytes bytes;
    uint32_t rwStart;
    uint16_t blocks;
  } cases[] = {
      {"placeholder read-only region", ByteImage({1, 2}), 3, 2},
      {"real read-only region", TwoRegionImage(), 32, 2},
      {"4-byte vectors, fixed vector block", ByteImage({1, 4}, kFixedWide), 3, 2},
      {"no block at all", ByteImage({}), 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpCp up;
    // validate 1 asks for checksum checks, and these well-formed images pass them.
    ASSERT_EQ(up.OnInitMevUp(Array(c.bytes), 1, kCpROStart), 1);
    // Initialisation asks only these two hooks, and never any App hook, because no layout is
    // involved yet.
    EXPECT_EQ(up.calls,
              (std::vector<std::string>{"GetMinimumStartOfRoRegion", "GetStartOfRwRegion"}));
    EXPECT_EQ(up.State(), "initialised");
    // 3 for the placeholder images and 32 for the real read-only region, matching the region
    // starts in the two layout builders.
    EXPECT_EQ(up.GetConfigByteStartIndex(), c.rwStart);
    EXPECT_EQ(up.GetCpReadStart(), kCpROStart);
    // Stays 0 until a layout is taken, because the size comes from the layout.
    EXPECT_EQ(up.GetMaxPossibleSize(), 0u);
    EXPECT_EQ(up.GetImageCpStdVersion(), "03.00");
    // One non-null vector per packed block, so the image without blocks reports 0.
    EXPECT_EQ(up.GetVectorBlock()->GetNumberOfNonNullVectors(), c.blocks);
    // The image the unpacker keeps reads back byte for byte as the input.
    EXPECT_EQ(qx_test::AllBytes(up.GetUnpackImage()), c.bytes);
    EXPECT_EQ(up.GetCpLayout(), nullptr);
    EXPECT_EQ(up.GetCpSpaceMap(), nullptr);
  }
  EXPECT_TRUE(host.messages.empty());
}

TEST(MevUpTest, InitialisationFailuresLeaveTheUnpackerEmpty) {
  RecordingHost host;
  // The host supplies these two texts. The type-control and vector-block cases below expect them
  // as the exception messages.
  host.texts[28554] = "type control block unreadable";
  host.texts[28555] = "vector block unreadable";

  const Bytes plain = ByteImage({1, 2});
  const Bytes noCs = ByteImage({1, 2}, kVariableNoCs);
  const Bytes twoRegions = TwoRegionImage();
  // Takes the bytes by value, so each case corrupts its own copy of the shared image.
  const auto changed = [](Bytes bytes, uint32_t offset, uint8_t value) {
    bytes.at(offset) = value;
    return bytes;
  };
  const auto cut = [](Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
  };
  Bytes longRegion = plain;
  // A region size of 0x7FFF places the read-write checksum far past the 33-byte image. That case
  // returns 0 without throwing.
  SetNumber(longRegion, kRegionSizeSlot, 2, 0x7FFF);

  const struct {
    const char* name;
    Bytes bytes;
    int validate;
    uint32_t cpROStart;
    const char* message;  // null: OnInitMevUp returns 0 without a message
  } cases[] = {
      {"cpROStart below the minimum", plain, 1, 2,
       "cpROStart must be at least 3. \t\t\t\t\tSomething wrong with the codeplug"},
      {"read-only checksum byte beyond the image", cut(twoRegions, 20), 1, kCpROStart,
       "Unable to get checksum from image"},
      {"read-only checksum differs", changed(twoRegions, 5, 0xEE), 1, kCpROStart,
       "Image is corrupted. Checksum for Read only region failed"},
      {"type control block refused", changed(noCs, Target(noCs, kTypeControlSlot) + 3, 0xEE), 1,
       kCpROStart, "type control block unreadable"},
      {"vector block refused", changed(noCs, Target(noCs, kVectorBlockSlot) + 6, 0xEE), 1,
       kCpROStart, "vector block unreadable"},
      {"read-write checksum byte beyond the image", longRegion, 1, kCpROStart, nullptr},
      {"read-write checksum differs", changed(plain, 12, 0xEE), 1, kCpROStart,
       "Image is corrupted. Checksum for R/W region failed"},
      // What must be read before any block is missing.
      {"no read-only region size", Bytes{0x00}, 0, kCpROStart,
       "Image of 1 bytes is too short to hold the read-only region size"},
      {"empty image", Bytes{}, 0, kCpROStart,
       "Image of 0 bytes is too short to hold the read-only region size"},
      {"read-write start at the end", cut(plain, 3), 0, kCpROStart,
       "Image of 3 bytes ends before its read-write region, which starts at 3"},
      {"read-write start beyond the end", changed(plain, 0, 0x01), 0, kCpROStart,
       "Image of 33 bytes ends before its read-write region, which starts at 259"},
      {"header cut short", cut(plain, 10), 1, kCpROStart,
       "Image of 10 bytes is too short to hold the read-write region header (configuration "
       "information, region size and two addresses) at 3"},
  };
  // Each case starts from a fresh unpacker, so the "empty" checks show what one failing call
  // leaves behind.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpCp up;
    // A null message marks the one case that reports failure by returning 0 instead of throwing.
    if (c.message != nullptr) {
      QX_EXPECT_MEV_THROW(up.OnInitMevUp(Array(c.bytes), c.validate, c.cpROStart), c.message);
    } else {
      EXPECT_EQ(up.OnInitMevUp(Array(c.bytes), c.validate, c.cpROStart), 0);
    }
    // Every failure must drop every header record, not only the one that failed.
    EXPECT_EQ(up.State(), "empty");
    EXPECT_EQ(up.GetConfigInfo(), nullptr);
    EXPECT_EQ(up.GetTypeControlBlock(), nullptr);
    EXPECT_EQ(up.GetVectorBlock(), nullptr);
    EXPECT_EQ(up.GetCpLayout(), nullptr);
  }
  // Initialisation failures are thrown, never shown in a message box.
  EXPECT_TRUE(host.messages.empty());
  // A cpROStart at the minimum is accepted.
  UpCp up;
  // The image is packed at cpROStart 3 as well, so its addresses agree with the unpack.
  EXPECT_EQ(up.OnInitMevUp(Array(ByteImage({1, 2}, kVariable, 3)), 1, 3), 1);
}

TEST(MevUpTest, ChecksumsAreCheckedOnlyWhenAskedAndPresent) {
  RecordingHost host;
  Bytes twoRegions = TwoRegionImage();
  // Byte 5 lies in the 32-byte read-only region.
  twoRegions[5] ^= 0xFF;   // read-only region
  // Byte 45 lies inside block 3 of the read-write region. With validate 0, neither corruption is
  // noticed.
  twoRegions[45] ^= 0xFF;  // a block of the read-write region
  Bytes placeholder = ByteImage({1});
  // Offset 2 is the last byte of the three-byte placeholder. Even validate 1 leaves it unchecked.
  placeholder[2] ^= 0xFF;  // the placeholder's checksum, never checked
  Bytes noCs = ByteImage({1}, kVariableNoCs);
  // The configuration record of kVariableNoCs says there is no read-write checksum, so this
  // trailing byte is never read as one.
  noCs.push_back(0xEE);  // a byte where a read-write checksum would be
  const struct {
    const char* name;
    // A reference is enough here, because the local images outlive the loop.
    const Bytes& bytes;
    int validate;
  } cases[] = {
      {"corrupted checksums, validate 0", twoRegions, 0},
      {"placeholder checksum", placeholder, 1},
      {"no read-write checksum in the record", noCs, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpCp up;
    EXPECT_EQ(up.OnInitMevUp(Array(c.bytes), c.validate, kCpROStart), 1);
  }
}

// CqxMevPkExp writes only the read-write region, so CqxMevUpImpData expects it at offset 0 and the
// read-only block is absent.
TEST(MevUpTest, ImportDataImagesStartWithTheReadWriteRegion) {
  RecordingHost host;
  const auto layout = TwoRegionLayout();
  PackedDatabase db;
  db.Add(ByteBlock(3, "Zone", Values(0xA1, 7)));
  const Bytes bytes = PackToBytes(CqxMevPkExp(db.Map()), *layout, kCpROStart);
  UpImp up;
  up.makeLayout = [] { return TwoRegionLayout().release(); };
  // The arguments after cpROStart are the import map and the three progress message ids (start,
  // step, end); 0 sends none of them.
  ASSERT_EQ(up.FullUnpack(Array(bytes), 1, kCpROStart, nullptr, 0, 0, 0), 1);
  EXPECT_EQ(up.GetConfigByteStartIndex(), 0u);
  EXPECT_EQ(UnpackedValues(up.GetUnpackedBlock(3), 1),
            (std::vector<std::vector<uint32_t>>{{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}}));

  UpImp empty;
  // For import data the read-write start is 0, so an empty image already ends where its read-write
  // region would start.
  QX_EXPECT_MEV_THROW(empty.OnInitMevUp(qx::ByteArray(), 1, 0),
                      "Image of 0 bytes ends before its read-write region, which starts at 0");
}

TEST(MevUpTest, InitialisationReleasesAnEarlierUnpack) {
  RecordingHost host;
  const Bytes bytes = ByteImage({1, 2});
  UpCp up;
  ExpectLayout(up, {1, 2});
  ASSERT_EQ(up.FullUnpack(Array(bytes), 1, kCpROStart, nullptr, 0, 0, 0), 1);
  ASSERT_NE(up.GetUnpackedBlock(1), nullptr);
  // A second initialisation on an unpacked object returns it to "initialised" and drops its
  // unpacked blocks.
  ASSERT_EQ(up.OnInitMevUp(Array(bytes), 1, kCpROStart), 1);
  EXPECT_EQ(up.State(), "initialised");
  EXPECT_EQ(up.GetUnpackedBlock(1), nullptr);
  // And a failing one leaves nothing of either.
  ASSERT_EQ(up.FullUnpack(Array(bytes), 1, kCpROStart, nullptr, 0, 0, 0), 1);
  // cpROStart 2 is one below the minimum of 3 that GetMinimumStartOfRoRegion gives for CqxMevUpCp.
  QX_EXPECT_MEV_THROW(up.OnInitMevUp(Array(bytes), 1, 2),
                      "cpROStart must be at least 3. \t\t\t\t\tSomething wrong with the codeplug");
  EXPECT_EQ(up.State(), "empty");
  EXPECT_EQ(up.GetUnpackedBlock(1), nullptr);
  // The failure also drops the stored image, not only the blocks.
  EXPECT_EQ(up.GetUnpackImage().GetSize(), 0u);
}

// ---------------------------------------------------------------------------
// Version agreement

TEST(MevUpTest, VersionAgreement) {
  RecordingHost host;
  const Bytes bytes = ByteImage({1});
  UpCp up;
  ASSERT_EQ(up.OnInitMevUp(Array(bytes), 1, kCpROStart), 1);
  // Clears the initialisation hooks from the record, so only the agreement's calls are compared.
  up.calls.clear();
  up.versionIndex = 1;
  up.modelIndex = 2;
  ExpectLayout(up, {1});
  // Version agreement returns the layout rather than keeping it. The unique_ptr takes it so the
  // test frees it.
  std::unique_ptr<CqxCpLayout> layout(up.InitAppVersionInfo(0, 0));
  ASSERT_NE(layout, nullptr);
  // The indexes the application reports are passed on to the next two hooks, and the layout is
  // requested with the image's own version "03.00".
  EXPECT_EQ(up.calls, (std::vector<std::string>{"AppGetVersionIndex", "AppGetModelIndex",
                                                "AppGetMevCpLayoutStdVersion 1 2",
                                                "AppCreateCpLayout 1 2 03.00"}));
  // The read-in indexes keep the application's answers, not the layout's.
  EXPECT_EQ(up.GetReadInVersionIndex(), 1);
  EXPECT_EQ(up.GetReadInModelIndex(), 2);
  // The caller takes the layout; the unpacker holds none yet.
  EXPECT_EQ(up.State(), "initialised");
}

TEST(MevUpTest, VersionAgreementFailuresLeaveTheUnpackerInitialised) {
  const Bytes bytes = ByteImage({1});
  const struct {
    const char* name;
    std::function<void(UpCp&)> answer;
    std::string message;
    std::vector<std::string> boxes;
  } cases[] = {
      {"versions differ",
       [](UpCp& up) { up.stdVersion = "03.01"; },
       "The image has mevCpLayoutStdVersion 03.00, but the \t\t\t\t\t\t  application is "
       "assuming 03.01",
       {}},
      {"base version hook",
       [](UpCp& up) { up.stdVersion.reset(); },
       "The image has mevCpLayoutStdVersion 03.00, but the \t\t\t\t\t\t  application is "
       "assuming App must implement AppGetMevCpLayoutStdVersion method\n",
       {"App must implement AppGetMevCpLayoutStdVersion method\n"}},
      {"no layout",
       [](UpCp& up) {
         // No layout answer is set, so creating the layout fails, and the message reports the
         // indexes the application gave.
         up.versionIndex = 1;
         up.modelIndex = 2;
       },
       "Unable to create layout for modelIndex 2, versionIndex 1, cpStdVersion 03.00",
       {}},
      {"no layout, base indexes",
       [](UpCp& up) {
         // With the base index hooks the reported indexes are -1.
         up.versionIndex.reset();
         up.modelIndex.reset();
       },
       "Unable to create layout for modelIndex -1, versionIndex -1, cpStdVersion 03.00",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    UpCp up;
    c.answer(up);
    // Agreement fails before the transfer starts, so none of progress ids 1, 2 and 3 is ever sent.
    QX_EXPECT_MEV_THROW(up.FullUnpack(Array(bytes), 1, kCpROStart, nullptr, 1, 2, 3), c.message);
    // The header records stay, so the unpacker stays "initialised" rather than "empty".
    EXPECT_EQ(up.State(), "initialised");
    EXPECT_EQ(host.MessageTexts(), c.boxes);
    EXPECT_TRUE(host.progress.empty());
    // The next unpack on the same object starts afresh.
    ExpectLayout(up, {1});
    up.stdVersion = "03.00";
    up.versionIndex = 0;
    up.modelIndex = 0;
    EXPECT_EQ(up.FullUnpack(Array(bytes), 1, kCpROStart, nullptr, 0, 0, 0), 1);
  }
}

TEST(MevUpTest, BaseHooks) {
  RecordingHost host;
  const CqxMevUpCp cp;
  // The base name joins the two parts of the block id with a dash.
  EXPECT_EQ(cp.AppGetBlockName(CqxBlockID(3, 5)), "3-5");
  // The base hook makes no layout, which is why an application must override it.
  EXPECT_EQ(cp.AppCreateCpLayout(0, 0, "03.00"), nullptr);

  // The variants: minimum start and size.
  struct Open : CqxMevUpImpData {
    using CqxMevUpImpData::GetMinimumStartOfRoRegion;
    using CqxMevUpImpData::GetMinimunSizeOfRoRegion;
    using CqxMevUpImpData::GetStartOfRwRegion;
  };
  // These wrappers only make the protected region hooks callable from the test.
  struct OpenCp : CqxMevUpCp {
    using CqxMevUpCp::GetMinimumStartOfRoRegion;
    using CqxMevUpCp::GetMinimunSizeOfRoRegion;
    using CqxMevUpCp::GetStartOfRwRegion;
  };
  const Open imp;
  const OpenCp whole;
  const CqxMevImage image(qx::ByteArray{0x01, 0x02, 0x03});
  // Import data has no read-only region, so both minimums are 0 and the read-write region starts
  // at 0.
  EXPECT_EQ(imp.GetMinimumStartOfRoRegion(), 0u);
  EXPECT_EQ(imp.GetMinimunSizeOfRoRegion(), 0u);
  EXPECT_EQ(imp.GetStartOfRwRegion(&image), 0u);
  // A whole image has at least the three-byte placeholder.
  EXPECT_EQ(whole.GetMinimumStartOfRoRegion(), 3u);
  EXPECT_EQ(whole.GetMinimunSizeOfRoRegion(), 3u);
  // The read-write start is read from the image's first two bytes, big-endian: 0x01 0x02 gives
  // 0x0102.
  EXPECT_EQ(whole.GetStartOfRwRegion(&image), 0x0102u);

  // A fresh object holds nothing and reads as such.
  EXPECT_EQ(cp.GetReadInVersionIndex(), -1);
  EXPECT_EQ(cp.GetReadInModelIndex(), -1);
  EXPECT_EQ(cp.GetUnpackImage().GetSize(), 0u);
  EXPECT_EQ(cp.GetImageCpStdVersion(), "");
  EXPECT_EQ(cp.GetUnpackedBlock(0), nullptr);
  uint32_t index = 77;
  // With no unpacked block the lookup returns 0 and leaves the output index untouched.
  EXPECT_EQ(cp.GetImageIndex(CqxBlockID(0), 0, index), 0);
  EXPECT_EQ(index, 77u);
  EXPECT_TRUE(host.messages.empty());
}

// ---------------------------------------------------------------------------
// Transfer

TEST(MevUpTest, PlainUnpackCallsTheHooksInOrder) {
  RecordingHost host;
  // Read-in indexes 5 and 6; the layout's own are 1 and 2.
  UpCp up;
  // The read-in indexes 5 and 6 differ on purpose from the layout's indexes 1 and 2, to show which
  // of them each step uses.
  up.versionIndex = 5;
  up.modelIndex = 6;
  ExpectLayout(up, {1, 2, 17}, kVariable, 1, 2);
  // Progress ids 100, 101 and 102 are the start, step and end messages of each pass.
  ASSERT_EQ(up.FullUnpack(Array(ByteImage({1, 2, 17})), 1, kCpROStart, nullptr, 100, 101, 102), 1);
  EXPECT_EQ(up.calls, (std::vector<std::string>{
                          "GetMinimumStartOfRoRegion", "GetStartOfRwRegion", "AppGetVersionIndex",
                          "AppGetModelIndex", "AppGetMevCpLayoutStdVersion 5 6",
                          "AppCreateCpLayout 5 6 03.00", "AppInitToAcceptUnpackedData 5 6",
                          "CpDbToDb 2", "CpDbToDb 1", "CpDbToDb 17"}));
  for (const auto& t : up.transfers) {
    // Transfers carry the layout's indexes, while the hooks before them got the read-in ones.
    EXPECT_EQ(t.versionIndex, 1);
    EXPECT_EQ(t.modelIndex, 2);
    EXPECT_EQ(t.importInfo, nullptr);
    EXPECT_TRUE(t.blockReadable);
  }
  // There are two passes, each with a start naming 3 blocks, one step per block and an end. Only
  // the message id of the start differs between the passes.
  const std::vector<Progress> progress = {
      {100, 28599, 3}, {101, 0, 0}, {101, 0, 0}, {101, 0, 0}, {102, 0, 0},
      {100, 28594, 3}, {101, 0, 0}, {101, 0, 0}, {101, 0, 0}, {102, 0, 0}};
  EXPECT_EQ(host.progress, progress);
  // Every busy cursor begun is restored, so the nesting ends at zero.
  EXPECT_EQ(host.cursorDepth, 0);
  EXPECT_GT(host.cursorBegun, 0);
  EXPECT_GE(host.cursorRestored, 10);

  // Unpacked: the blocks stay, with the layout and its size.
  EXPECT_EQ(up.State(), "agreed");
  // The maximum size is now taken from the layout the unpacker holds.
  EXPECT_EQ(up.GetMaxPossibleSize(), 0x8000u);
  ASSERT_NE(up.GetCpLayout(), nullptr);
  // The space map and configuration layout are the held layout's own, not copies of them.
  EXPECT_EQ(up.GetCpSpaceMap(), up.GetCpLayout()->GetCpSpaceMap());
  EXPECT_EQ(up.GetConfigInfo()->GetConfigLayout(), up.GetCpLayout()->GetCpConfigLayout());
  for (const uint16_t id : {1, 2, 17}) {
    SCOPED_TRACE(id);
    const CqxUpStdBlock* block = up.GetUnpackedBlock(id);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetBlockName(), BlockName(id));
    const std::vector<uint8_t> values = ValuesOf(id);
    EXPECT_EQ(UnpackedValues(block, 1),
              (std::vector<std::vector<uint32_t>>{{values[0], values[1]}}));
  }
  // Block 3 is in no image, so looking it up gives null rather than throwing.
  EXPECT_EQ(up.GetUnpackedBlock(3), nullptr);
  EXPECT_TRUE(host.messages.empty());
}

TEST(MevUpTest, ProgressIdsOfZeroAreNotSent) {
  RecordingHost host;
  UpCp up;
  ExpectLayout(up, {1});
  // Start and end ids of 0 suppress those messages, and only the step id 101 is sent, once per
  // pass for the one block.
  ASSERT_EQ(up.FullUnpack(Array(ByteImage({1})), 1, kCpROStart, nullptr, 0, 101, 0), 1);
  EXPECT_EQ(host.progress, (std::vector<Progress>{{101, 0, 0}, {101, 0, 0}}));
  EXPECT_EQ(host.cursorDepth, 0);
}

TEST(MevUpTest, AnImageWithoutBlocksStillAsksTheApplication) {
  RecordingHost host;
  UpCp up;
  ExpectLayout(up, {});
  ASSERT_EQ(up.FullUnpack(Array(ByteImage({})), 1, kCpROStart, nullptr, 0, 0, 0), 1);
  // The application is still told to accept data, with read-in indexes 0 and 0, even when there is
  // nothing to transfer.
  EXPECT_EQ(up.calls.back(), "AppInitToAcceptUnpackedData 0 0");
  EXPECT_TRUE(up.transfers.empty());
}

TEST(MevUpTest, SeventeenBucketWalk) {
  // Ids inserted in ascending order; the walk takes bucket (id / 16) mod 17
  // ascending and, in a bucket, the highest (newest) id first.
  RecordingHost host;
  // Example: 1000 / 16 = 62 and 62 mod 17 = 11. 272 / 16 = 17 and 544 / 16 = 34 both fall into
  // bucket 0 alongside 0, 1 and 15.
  const std::vector<uint16_t> ids = {0, 1, 15, 16, 100, 271, 272, 273, 544, 1000};
  UpCp up;
  ExpectLayout(up, ids, kFixedWide);
  ASSERT_EQ(up.FullUnpack(Array(ByteImage(ids, kFixedWide)), 1, kCpROStart, nullptr, 0, 0, 0), 1);
  // Buckets: 0 -> 0, 1, 15, 272, 273, 544; 1 -> 16; 6 -> 100; 15 -> 271;
  // 11 -> 1000 (62 mod 17).
  EXPECT_EQ(up.TransferredIds(),
            (std::vector<uint16_t>{544, 273, 272, 15, 1, 0, 16, 100, 1000, 271}));
}

TEST(MevUpTest, ImportHandsOverTheBlocksTwoDimensionalEntriesNameFirst) {
  // Blocks 1, 3, 17 and 20: the map walks 3, 1 (bucket 0), 20, 17 (bucket 1).
  const std::vector<uint16_t> ids = {1, 3, 17, 20};
  // Ids 1, 3, 17 and 20 walk 3, 1, 20, 17 when no import entry reorders them.
  const Bytes bytes = ByteImage(ids);
  // Two separate entries that both name block 3, so that one block can be named twice.
  const CqxTwoDimImportInfo gridNames3(CqxBlockID(3));
  const CqxTwoDimImportInfo alsoNames3(CqxBlockID(3));
  const CqxTwoDimImportInfo namesMissing(CqxBlockID(7));
  const CqxOneDimImportInfo oneDim3;
  const CqxOneDimImportInfo oneDim17;
  using Entries = std::vector<std::pair<uint16_t, const CqxMevImportInfo*>>;
  const struct {
    const char* name;
    Entries map;
    // Expected (id, information) in order.
    Entries transfers;
  } cases[] = {
      {"block 20 depends on 3, which has no entry",
       {{20, &gridNames3}},
       {{3, nullptr}, {1, nullptr}, {20, &gridNames3}, {17, nullptr}}},
      {"block 3 has an entry of its own",
       {{20, &gridNames3}, {3, &oneDim3}},
       {{3, &oneDim3}, {1, nullptr}, {20, &gridNames3}, {17, nullptr}}},
      {"no two-dimensional entry: the map's order",
       {{17, &oneDim17}},
       {{3, nullptr}, {1, nullptr}, {20, nullptr}, {17, &oneDim17}}},
      {"a block named twice is handed over twice",
       {{20, &gridNames3}, {17, &alsoNames3}},
       {{3, nullptr}, {3, nullptr}, {1, nullptr}, {20, &gridNames3}, {17, &alsoNames3}}},
      {"a named block the image lacks is skipped",
       {{20, &namesMissing}},
       {{3, nullptr}, {1, nullptr}, {20, &namesMissing}, {17, nullptr}}},
  };
  // Each case needs a fresh host, because the progress count depends on the case's map.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    CqxMevImportMap importMap;
    for (const auto& entry : c.map) {
      // SetAt takes a non-const pointer, while the entries are held as const.
      importMap.SetAt(entry.first, const_cast<CqxMevImportInfo*>(entry.second));
    }
    UpCp up;
    ExpectLayout(up, ids);
    ASSERT_EQ(up.FullUnpack(Array(bytes), 1, kCpROStart, &importMap, 100, 101, 102), 1);
    Entries seen;
    for (const auto& t : up.transfers) seen.emplace_back(t.id, t.importInfo);
    // The expected orders show a named block handed over no later than the block that names it,
    // once per naming entry, and with its own entry if it has one.
    EXPECT_EQ(seen, c.transfers);
    // An import never asks AppInitToAcceptUnpackedData.
    for (const auto& call : up.calls) EXPECT_EQ(call.find("AppInitToAccept"), std::string::npos);
    // One step per block read, per named id and per block of the map.
    size_t named = 0;
    for (const auto& entry : c.map) named += entry.second->IsTwoDimImport() ? 1 : 0;
    // The first pass sends a start, 4 steps and an end; the second sends a start and end plus one
    // step per naming entry and per block. With two naming entries that is 2 + 4 + 2 + 2 + 4 = 14.
    ASSERT_EQ(host.progress.size(), 2 + 4 + 2 + named + 4);
    // With an import map the first pass starts with a different message id than in a plain unpack,
    // naming 4 blocks.
    EXPECT_EQ(host.progress.front(), (Progress{100, 28593, 4}));
    // Index 6 is the first message after the six of the first pass.
    EXPECT_EQ(host.progress[6], (Progress{100, 28594, 4}));
    EXPECT_EQ(host.cursorDepth, 0);
  }
}

TEST(MevUpTest, TransferFailuresLeaveTheUnpackerEmpty) {
  const std::vector<uint16_t> ids = {1, 2, 3};
  const Bytes bytes = ByteImage(ids);
  const auto patched = [&bytes](const std::function<void(Bytes&)>& patch) {
    Bytes copy = bytes;
    patch(copy);
    return copy;
  };
  // The vectors start two bytes into the vector block. In walk order 3, 2, 1, vectors + 2 is the
  // second vector.
  const uint32_t vectors = Target(bytes, kVectorBlockSlot) + 2;
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  // The "offset 40" in the past-the-end message depends on this size.
  ASSERT_EQ(size, 40u);
  const struct {
    const char* name;
    Bytes bytes;
    int validate;
    std::function<void(UpCp&)> application;
    const char* message;  // null: FullUnpack returns 0
    std::vector<std::string> boxes;
    size_t transfers;
  } cases[] = {
      {"configuration information disagrees with the layout",
       bytes,
       1,
       [&ids](UpCp& up) { ExpectLayout(up, ids, kFixedWide); },
       nullptr,
       {},
       0},
      {"a set bit without a vector",
       patched([&](Bytes& b) { SetNumber(b, vectors - 2, 2, 2); }),
       0,
       [&ids](UpCp& up) { ExpectLayout(up, ids); },
       "Vector not found for typeCtrlBit 3\n",
       {},
       0},
      {"a set bit with a null vector",
       patched([&](Bytes& b) { SetNumber(b, vectors + 2, 2, 0); }),
       0,
       [&ids](UpCp& up) { ExpectLayout(up, ids); },
       "Vector not found for typeCtrlBit 3\n",
       {},
       0},
      {"a block the layout lacks",
       bytes,
       1,
       [](UpCp& up) {
         // The layout has no block 2, while the image does.
         ExpectLayout(up, {1, 3});
       },
       "Image has a block with absBlkID 2, but the layout does not have this block",
       {},
       0},
      {"a block that fails to read",
       patched([](Bytes& b) { b[11 + 5 + 1] = 0; }),
       0,
       [&ids](UpCp& up) { ExpectLayout(up, ids); },
       "One dim block B2 does not have same size entries",
       {},
       0},
      {"a vector past the image's end",
       patched([&](Bytes& b) { SetNumber(b, vectors + 2, 2, kCpROStart + size); }),
       0,
       [&ids](UpCp& up) { ExpectLayout(up, ids); },
       "Block B2 ( absolute blkID 2 ) reaches past the end of the image at offset 40",
       {},
       0},
      {"a vector below cpROStart",
       patched([&](Bytes& b) { SetNumber(b, vectors + 2, 2, 0x0FFF); }),
       0,
       [&ids](UpCp& up) { ExpectLayout(up, ids); },
       "Block B2 ( absolute blkID 2 ) reaches past the end of the image at offset 4294967295",
       {},
       0},
      {"the application refuses the data",
       bytes,
       1,
       [&ids](UpCp& up) {
         ExpectLayout(up, ids);
         // The application's refusal makes FullUnpack return 0 quietly, and still empties the
         // unpacker.
         up.acceptUnpackedData = 0;
       },
       nullptr,
       {},
       0},
      {"base AppInitToAcceptUnpackedData",
       bytes,
       1,
       [&ids](UpCp& up) {
         ExpectLayout(up, ids);
         // The base accept hook shows a box and refuses.
         up.acceptUnpackedData.reset();
       },
       nullptr,
       {"Application must implement AppInitToAcceptUnpackedData."},
       0},
      {"CpDbToDb fails on the third block",
       bytes,
       1,
       [&ids](UpCp& up) {
         ExpectLayout(up, ids);
         // The walk is 3, 2, 1, so the third transfer is block 1 ("B1"). Its failed attempt is
         // still recorded, which gives 3 transfers.
         up.failCpDbToDbAt = 3;
       },
       "PassII- Unable to transfer block B1 from CpDb to Db",
       {},
       3},
      {"base CpDbToDb",
       bytes,
       1,
       [&ids](UpCp& up) {
         ExpectLayout(up, ids);
         // The base CpDbToDb shows a box and fails on the first block walked, B3. No transfer is
         // recorded for it.
         up.baseCpDbToDb = true;
       },
       "PassII- Unable to transfer block B3 from CpDb to Db",
       {"App must implement CpDbToDb"},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    UpCp up;
    c.application(up);
    if (c.message != nullptr) {
      QX_EXPECT_MEV_THROW(up.FullUnpack(Array(c.bytes), c.validate, kCpROStart, nullptr, 1, 2, 3),
                          c.message);
    } else {
      EXPECT_EQ(up.FullUnpack(Array(c.bytes), c.validate, kCpROStart, nullptr, 1, 2, 3), 0);
    }
    // Whatever stage failed, the unpacker ends "empty" with no block left.
    EXPECT_EQ(up.State(), "empty");
    for (const uint16_t id : ids) EXPECT_EQ(up.GetUnpackedBlock(id), nullptr);
    EXPECT_EQ(host.MessageTexts(), c.boxes);
    EXPECT_EQ(up.transfers.size(), c.transfers);
    // Each transfer that did happen got a readable block.
    for (const auto& t : up.transfers) EXPECT_TRUE(t.blockReadable);
    EXPECT_EQ(host.cursorDepth, 0);
  }
}

TEST(MevUpTest, ThirdBlockFailureAfterTwoTransfers) {
  // Blocks 1, 2, 17 walk 2, 1, 17: the first two reach the application.
  RecordingHost host;
  UpCp up;
  ExpectLayout(up, {1, 2, 17});
  // The third transfer, block 17, fails after blocks 2 and 1 have reached the application.
  up.failCpDbToDbAt = 3;
  QX_EXPECT_MEV_THROW(
      up.FullUnpack(Array(ByteImage({1, 2, 17})), 1, kCpROStart, nullptr, 100, 101, 102),
      "PassII- Unable to transfer block B17 from CpDb to Db");
  EXPECT_EQ(up.TransferredIds(), (std::vector<uint16_t>{2, 1, 17}));
  // Second pass: its start and a step for each block taken over; no end.
  EXPECT_EQ(host.progress.back(), (Progress{101, 0, 0}));
  // The first pass sends 5 messages: start, 3 steps and end. The second sends its start and 2
  // steps, and the throw skips its end.
  EXPECT_EQ(host.progress.size(), 5u + 3u);
  EXPECT_EQ(host.cursorDepth, 0);
  EXPECT_EQ(up.State(), "empty");
}

TEST(MevUpTest, TheLayoutIsOwnedOnce) {
  // Stage by stage, as an application may run them: the transfer takes the
  // layout the agreement made; running the transfer again with the layout
  // it already holds neither deletes nor leaks it.
  RecordingHost host;
  const Bytes bytes = ByteImage({1, 2});
  UpCp up;
  ExpectLayout(up, {1, 2});
  ASSERT_EQ(up.OnInitMevUp(Array(bytes), 1, kCpROStart), 1);
  // The agreement's layout is passed straight to the transfer, which takes it over.
  CqxCpLayout* layout = up.InitAppVersionInfo(1, kCpROStart);
  ASSERT_EQ(up.ImageToDbTransfer(layout, 1, nullptr), 1);
  EXPECT_EQ(up.GetCpLayout(), layout);
  // Passing back the layout it already holds must keep that same object, and it still re-reads
  // every block.
  ASSERT_EQ(up.ImageToDbTransfer(layout, 1, nullptr), 1);
  EXPECT_EQ(up.GetCpLayout(), layout);
  // Both transfers walk 2, 1, which shows that the second pass re-reads the image instead of
  // reusing blocks.
  EXPECT_EQ(up.TransferredIds(), (std::vector<uint16_t>{2, 1, 2, 1}));
  // A different layout replaces it, and the blocks read with the old one.
  CqxCpLayout* other = ByteLayout({1, 2}).release();
  ASSERT_EQ(up.ImageToDbTransfer(other, 1, nullptr), 1);
  EXPECT_EQ(up.GetCpLayout(), other);
  // The re-read blocks point at the new layout's block layouts, so nothing refers to the replaced
  // one.
  EXPECT_EQ(up.GetUnpackedBlock(1)->GetBlockLayout(), other->GetBlockLayout(1));
  // A refused layout is taken and released with everything else.
  ASSERT_EQ(up.ImageToDbTransfer(ByteLayout({1, 2}, kFixedWide).release(), 1, nullptr), 0);
  EXPECT_EQ(up.State(), "empty");
  // Without initialisation there is nothing to transfer.
  EXPECT_EQ(up.ImageToDbTransfer(ByteLayout({1, 2}).release(), 1, nullptr), 0);
  EXPECT_EQ(up.ImageToDbTransfer(nullptr, 1, nullptr), 0);
  EXPECT_EQ(up.State(), "empty");
}

TEST(MevUpTest, CleanupStages) {
  RecordingHost host;
  UpCp up;
  ExpectLayout(up, {1, 2});
  ASSERT_EQ(up.FullUnpack(Array(ByteImage({1, 2})), 1, kCpROStart, nullptr, 0, 0, 0), 1);
  // EmptyCpDb drops only the blocks, so the unpacker stays "agreed" and keeps its layout and
  // records.
  up.EmptyCpDb();
  EXPECT_EQ(up.GetUnpackedBlock(1), nullptr);
  EXPECT_EQ(up.State(), "agreed");
  // upCleanup drops the records as well, but not the numbers checked below.
  up.upCleanup();
  EXPECT_EQ(up.State(), "empty");
  // What upCleanup keeps.
  EXPECT_EQ(up.GetConfigByteStartIndex(), 3u);
  EXPECT_EQ(up.GetCpReadStart(), kCpROStart);
  EXPECT_EQ(up.GetMaxPossibleSize(), 0x8000u);
  EXPECT_EQ(up.GetReadInVersionIndex(), 0);
}

// ---------------------------------------------------------------------------
// Queries

TEST(MevUpTest, GetUnpackedBlockForms) {
  RecordingHost host;
  UpCp up;
  ExpectLayout(up, {29});
  // The image holds only block 29, which is 3 * 8 + 5.
  ASSERT_EQ(up.FullUnpack(Array(ByteImage({29})), 1, kCpROStart, nullptr, 0, 0, 0), 1);
  const CqxUpStdBlock* block = up.GetUnpackedBlock(29);
  ASSERT_NE(block, nullptr);
  // The pair form (3, 5) and a CqxBlockID(3, 5) address the same block as 29, that is index * 8 +
  // bit.
  EXPECT_EQ(up.GetUnpackedBlock(3, 5), block);
  EXPECT_EQ(up.GetUnpackedBlock(CqxBlockID(3, 5)), block);
  EXPECT_EQ(up.GetUnpackedBlock(3, 4), nullptr);
  // The bit part ranges from 0 to 7, so 8 is rejected with an exception rather than mapped to
  // another block.
  QX_EXPECT_MEV_THROW(up.GetUnpackedBlock(3, 8), "Bitnumber can not be greater than 7 in blockID");
}

TEST(MevUpTest, GetImageIndex) {
  RecordingHost host;
  // Block 4 fixed at image offset 100 with one one-byte entry, block 5 with
  // two entries, block 6 two-dimensional, block 7 not in the image.
  const auto make = [] {
    // Block 4 has a fixed address of cpROStart + 100, so its place in the image is known in
    // advance.
    auto layout = std::make_unique<CqxCpLayout>(0, 0, 0x8000, kVariable, CpReadWriteAccess);
    auto* grid = new CqxTwoDimBlockLayout(6, qx_test::MakeEntryLayout({{1, 0, 7, 8}}),
                                          TwoDimNoCs1x1, UnitByte, 1, 2, 1, "Grid", 0);
    layout->AddReadWriteRegionLayout(
        Region(kCpROStart + 3, 0xFFFF, 0,
               {ByteBlockLayout(4, "One", kCpROStart + 100), ByteBlockLayout(5, "Two"), grid,
                ByteBlockLayout(7, "Absent")}));
    return layout;
  };
  PackedDatabase db;
  db.Add(ByteBlock(4, "One", {0x44}));
  db.Add(ByteBlock(5, "Two", {0x55, 0x56}));
  auto* lists = new CqxPkEntryListArray;
  auto* list = new CqxPkEntryList;
  list->AddTail(qx_test::MakeEntry({{1, 9}}));
  lists->Add(list);
  db.Add(new CqxPkTwoDimBlock(CqxBlockID(6), lists, new CqxPkEntryDescription(2),
                              new CqxPkEntryDescription(1), "Grid"));
  // All four layouts are built, but block 7 has no packed data, so it never reaches the image.
  const Bytes bytes = PackToBytes(CqxMevPkCp(db.Map()), *make(), kCpROStart);
  // The entry of block 4 sits 3 bytes past its address offset of 100.
  ASSERT_EQ(bytes.at(103), 0x44);

  UpCp up;
  // Only initialisation is needed, since GetImageIndex works from the image and its vectors.
  ASSERT_EQ(up.OnInitMevUp(Array(bytes), 1, kCpROStart), 1);
  const struct {
    const char* name;
    uint16_t id;
    uint32_t offset;
    int result;
    uint32_t index;
  } cases[] = {
      {"one entry", 4, 4, 1, 107},
      {"the entry itself", 4, 0, 1, 103},
      {"the image's last byte", 4, static_cast<uint32_t>(bytes.size()) - 104, 1,
       static_cast<uint32_t>(bytes.size()) - 1},
      {"past the image", 4, static_cast<uint32_t>(bytes.size()) - 103, 0, 0},
      {"an offset that would wrap", 4, 0xFFFFFFFF, 0, 0},
      {"two entries", 5, 0, 0, 0},
      {"two-dimensional", 6, 0, 0, 0},
      {"not in the image", 7, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t index = 0xABCD;
    EXPECT_EQ(up.GetImageIndex(CqxBlockID(c.id), c.offset, index), c.result);
    // A failed lookup must leave the caller's index as it was.
    EXPECT_EQ(index, c.result ? c.index : 0xABCDu);
  }
}

// ---------------------------------------------------------------------------
// End to end

// A database of one- and two-dimensional blocks of several formats in both
// units: its layout (built afresh for each side) and its packed blocks.
struct MixedCodeplug {
  // The same database can be packed and unpacked with or without a read-only region, and with any
  // of the three config layouts.
  static std::unique_ptr<CqxCpLayout> Layout(const CqxConfigLayout& config, bool readOnly) {
    auto layout = std::make_unique<CqxCpLayout>(0, 0, 0x8000, config, CpReadWriteAccess);
    if (readOnly) {
      // This region is 48 bytes long (0x1000 to 0x102F), and the read-write region starts right
      // after it at cpROStart + 0x30.
      layout->AddReadOnlyRegionLayout(
          Region(kCpROStart, kCpROStart + 0x2F, 1,
                 {ByteBlockLayout(30, "Serial"),
                  new CqxOneDimBlockLayout(31, qx_test::MakeEntryLayout({{1, 0, 7, 16}}),
                                           OneDimTotalCs2, UnitByte, 1, 2, "Model", 0)}));
    }
    auto* names = ByteBlockLayout(0, "Names");
    // 12-bit entries in bit units, so the three values share packed bytes.
    auto* bits = new CqxOneDimBlockLayout(2, qx_test::MakeEntryLayout({{1, 0, 7, 12}}),
                                          OneDimBothCs2, UnitBit, 1, 12, "Bits", 0);
    auto* indiv =
        new CqxOneDimBlockLayout(3, qx_test::MakeEntryLayout({{1, 0, 7, 8}, {2, 1, 3, 4}}),
                                 OneDimIndivCs1, UnitByte, 1, 2, "Pairs", 0);
    // The grid allows up to 3 items per list, which is why its shorter lists come back padded with
    // zeros.
    auto* grid = new CqxTwoDimBlockLayout(5, qx_test::MakeEntryLayout({{1, 0, 7, 5}}),
                                          TwoDimNoCs1x1, UnitBit, 1, 3, 5, "Grid", 0);
    auto* lists = new CqxTwoDimBlockLayout(9, qx_test::MakeEntryLayout({{1, 0, 7, 8}}),
                                           TwoDimBothCs1x1b, UnitByte, 0, 4, 1, "Lists", 0);
    auto* wide = new CqxTwoDimBlockLayout(40, qx_test::MakeEntryLayout({{1, 0, 7, 16}}),
                                          TwoDimIndivCs2x2, UnitByte, 1, 2, 2, "Wide", 0);
    layout->AddReadWriteRegionLayout(
        Region(kCpROStart + 0x30, 0xFFFF, 0, {names, bits, indiv, grid, lists, wide}));
    return layout;
  }

  // Builds one entry list per vector, each entry with field 1 set to the value. An empty vector
  // gives an empty list.
  static CqxPkEntryListArray* MakeLists(std::initializer_list<std::vector<uint32_t>> lists) {
    auto* array = new CqxPkEntryListArray;
    for (const auto& values : lists) {
      auto* list = new CqxPkEntryList;
      for (const uint32_t value : values) list->AddTail(qx_test::MakeEntry({{1, value}}));
      array->Add(list);
    }
    return array;
  }

  MixedCodeplug() {
    db.Add(ByteBlock(30, "Serial", Values(0x51, 3)));
    auto* model = new CqxPkEntryList;
    model->AddTail(qx_test::MakeEntry({{1, 0xBEEF}}));
    // The 16-bit value 0xBEEF checks that a two-byte entry keeps both bytes through the read-only
    // region.
    db.Add(new CqxPkOneDimBlock(CqxBlockID(31), new CqxPkEntryDescription(2), model, "Model"));
    db.Add(ByteBlock(0, "Names", Values(0x41, 5)));
    auto* bitEntries = new CqxPkEntryList;
    for (uint32_t v : {0xABCu, 0x123u, 0xFFFu}) bitEntries->AddTail(qx_test::MakeEntry({{1, v}}));
    db.Add(new CqxPkOneDimBlock(CqxBlockID(2), new CqxPkEntryDescription(12), bitEntries, "Bits"));
    auto* pairs = new CqxPkEntryList;
    // Two fields per entry: field 1 in bits 0 to 7 and field 2 in bits 1 to 3, as set in the Pairs
    // layout.
    pairs->AddTail(qx_test::MakeEntry({{1, 0x12}, {2, 0xA}}));
    pairs->AddTail(qx_test::MakeEntry({{1, 0x34}, {2, 0x5}}));
    db.Add(new CqxPkOneDimBlock(CqxBlockID(3), new CqxPkEntryDescription(2), pairs, "Pairs"));
    db.Add(new CqxPkTwoDimBlock(CqxBlockID(5), MakeLists({{0x11, 0x15}, {0x0A}}),
                                new CqxPkEntryDescription(2), new CqxPkEntryDescription(5),
                                "Grid"));
    // The middle list is empty, so an empty list has to survive the round trip.
    db.Add(new CqxPkTwoDimBlock(CqxBlockID(9), MakeLists({{1, 2, 3}, {}, {4}}),
                                new CqxPkEntryDescription(0), new CqxPkEntryDescription(1),
                                "Lists"));
    db.Add(new CqxPkTwoDimBlock(CqxBlockID(40), MakeLists({{0x1234, 0x5678}, {0x9ABC}}),
                                new CqxPkEntryDescription(4), new CqxPkEntryDescription(2),
                                "Wide"));
  }

  // Each side builds its own layout, while this database is shared by the packer and by the size
  // checks below.
  PackedDatabase db;
};

TEST(MevUpTest, PackedImagesUnpackWithEveryValue) {
  using Lists = std::vector<std::vector<uint32_t>>;
  // Lists of one length keep room for the layout's max items: the unpacked
  // grid holds 3 items per list, the unwritten ones 0.
  const std::vector<std::pair<uint16_t, Lists>> readWrite = {
      {0, {{0x41, 0x42, 0x43, 0x44, 0x45}}},
      {2, {{0xABC, 0x123, 0xFFF}}},
      {3, {{0x12, 0x34}}},
      {5, {{0x11, 0x15, 0}, {0x0A, 0, 0}}},
      {9, {{1, 2, 3}, {}, {4}}},
      {40, {{0x1234, 0x5678}, {0x9ABC, 0}}},
  };
  // Expected only from the whole-image packer, since the placeholder and export images carry no
  // read-only blocks.
  const std::vector<std::pair<uint16_t, Lists>> readOnly = {{30, {{0x51, 0x52, 0x53}}},
                                                            {31, {{0xBEEF}}}};
  enum Packer { kWhole, kPlaceholder, kExport };
  const struct {
    const char* name;
    Packer packer;
    const CqxConfigLayout& config;
    bool readOnlyRegion;
  } cases[] = {
      {"whole image, 2-byte vectors, variable", kWhole, kVariable, true},
      {"whole image, 4-byte vectors, fixed", kWhole, kFixedWide, true},
      {"placeholder, 2-byte vectors, no read-write checksum", kPlaceholder, kVariableNoCs, false},
      {"placeholder, 4-byte vectors, fixed", kPlaceholder, kFixedWide, false},
      {"export image", kExport, kVariable, true},
      {"export image, 4-byte vectors, fixed", kExport, kFixedWide, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    const MixedCodeplug cp;
    const auto layout = MixedCodeplug::Layout(c.config, c.readOnlyRegion);
    std::unique_ptr<CqxMevPk> packer;
    // The three packers match the three image kinds the unpacker reads: whole, placeholder and
    // export.
    if (c.packer == kWhole) packer = std::make_unique<CqxMevPk>(cp.db.Map());
    if (c.packer == kPlaceholder) packer = std::make_unique<CqxMevPkCp>(cp.db.Map());
    if (c.packer == kExport) packer = std::make_unique<CqxMevPkExp>(cp.db.Map());
    const Bytes bytes = PackToBytes(*packer, *layout, kCpROStart);
    ASSERT_FALSE(bytes.empty());

    std::unique_ptr<CqxMevUp> up;
    std::vector<uint16_t> transferred;
    // A generic lambda, so that one answer can configure both UpImp and UpCp.
    const auto answer = [&c](auto& recording) {
      recording.makeLayout = [&c] {
        return MixedCodeplug::Layout(c.config, c.readOnlyRegion).release();
      };
    };
    int result = 0;
    // Export images have to be read by CqxMevUpImpData, which expects the read-write region at
    // offset 0.
    if (c.packer == kExport) {
      auto imp = std::make_unique<UpImp>();
      answer(*imp);
      result = imp->FullUnpack(Array(bytes), 1, kCpROStart, nullptr, 0, 0, 0);
      transferred = imp->TransferredIds();
      up = std::move(imp);
    } else {
      auto whole = std::make_unique<UpCp>();
      answer(*whole);
      result = whole->FullUnpack(Array(bytes), 1, kCpROStart, nullptr, 0, 0, 0);
      transferred = whole->TransferredIds();
      up = std::move(whole);
    }
    ASSERT_EQ(result, 1);
    std::vector<std::pair<uint16_t, Lists>> expected = readWrite;
    // Only the whole image carries the read-only blocks 30 and 31 to transfer.
    if (c.packer == kWhole) expected.insert(expected.end(), readOnly.begin(), readOnly.end());
    // Every expected block is transferred once and no other block is.
    EXPECT_EQ(transferred.size(), expected.size());
    for (const auto& block : expected) {
      SCOPED_TRACE(::testing::Message() << "block " << block.first);
      const CqxUpStdBlock* unpacked = up->GetUnpackedBlock(block.first);
      ASSERT_NE(unpacked, nullptr);
      EXPECT_EQ(UnpackedValues(unpacked, 1), block.second);
      CqxPkStdBlock* packed = nullptr;
      ASSERT_TRUE(cp.db.map.Lookup(block.first, packed));
      const CqxBlockLayout* blockLayout = up->GetCpLayout()->GetBlockLayout(block.first);
      // The unpacked size is checked against the packed block's size for the same block layout, so
      // no bytes are lost or added.
      EXPECT_EQ(unpacked->GetBlockSize(), packed->GetBlockSize(blockLayout));
      EXPECT_EQ(unpacked->GetBlockDimension(), packed->GetBlockDimension());
    }
    // The second field of the pairs comes back too.
    EXPECT_EQ(UnpackedValues(up->GetUnpackedBlock(3), 2), (Lists{{0xA, 0x5}}));
    if (c.packer == kExport) {
      // Even though the export's layout has a read-only region, its image has no block 30.
      EXPECT_EQ(up->GetUnpackedBlock(30), nullptr);
    }
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.cursorDepth, 0);
  }
}

}  // namespace
