// The packability query: every reason a layout, or a packer's database,
// cannot be packed into an image that reads back, each naming its part.
#include "qx/drivers/packability.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qx/drivers/mev_pk.h"
#include "qx/layout/block_layout.h"
#include "qx/layout/cp_layout.h"
#include "qx/layout/region_layout.h"
#include "qx/records/config_layout.h"
#include "tests/support/codeplug_fixtures.h"
#include "tests/support/recording_host.h"

namespace {

using qx_test::ByteBlock;
using qx_test::ByteBlockLayout;
using qx_test::PackedDatabase;
using qx_test::Region;

// Address where the image's read-only region starts; the expected messages quote it in decimal as
// 4096.
constexpr uint32_t kCpROStart = 0x1000;
// Standard version "03.00", the only one the query accepts, with 2-byte vectors (second argument
// 0), whose addressable block ids stop at 1999.
const CqxConfigLayout kConfig("03.00", 0, 1, 1);

// A codeplug layout of the regions (either may be null), whose every
// address a 2-byte vector reaches from kCpROStart.
std::unique_ptr<CqxCpLayout> MakeLayout(const CqxConfigLayout& config, CqxRegionLayout* readOnly,
                                        CqxRegionLayout* readWrite, uint32_t maxSize = 0x4000) {
  // maxSize is the codeplug size that a packed database must fit; ADatabaseMustFitTheCodeplug sets
  // it to 40.
  auto layout = std::make_unique<CqxCpLayout>(0, 0, maxSize, config, CpReadWriteAccess);
  if (readOnly != nullptr) layout->AddReadOnlyRegionLayout(readOnly);
  if (readWrite != nullptr) layout->AddReadWriteRegionLayout(readWrite);
  return layout;
}

// A problem as one line: subject, block id, property and reason.
std::string Line(const CqxPackProblem& problem) {
  // Indexed by problem.subject, so the order of these texts must follow the subject values; Block
  // selects the fifth one.
  static const char* const kSubjects[] = {
      "layout", "config", "read-only region", "read-write region", "block", "database"};
  // Only block problems carry their id, and an empty property adds nothing: subject Block, id 4
  // and property "same_size" give "block 4 .same_size: " followed by the reason.
  return std::string(kSubjects[problem.subject]) +
         (problem.subject == CqxPackProblem::Block ? " " + std::to_string(problem.blockId) : "") +
         (problem.property.empty() ? "" : " ." + problem.property) + ": " + problem.reason;
}

// Problems are compared as lines, so a failing EXPECT_EQ prints readable text.
std::vector<std::string> Lines(const std::vector<CqxPackProblem>& problems) {
  std::vector<std::string> lines;
  for (const CqxPackProblem& problem : problems) lines.push_back(Line(problem));
  return lines;
}

// Items of one byte; lists of at most 2.
CqxTwoDimBlockLayout* ListLayout(uint16_t id, BlockFmt format, int sameSize) {
  // After sameSize come: at most 2 items per list, 1-byte entries, the name "L" plus the id, and
  // start address 0, so the block is not fixed.
  return new CqxTwoDimBlockLayout(id, qx_test::MakeEntryLayout({{1, 0, 7, 8}}), format, UnitByte,
                                  sameSize, 2, 1, "L" + std::to_string(id), 0);
}

TEST(PackabilityTest, ASoundLayoutHasNoProblemWithAnyPacker) {
  qx_test::RecordingHost host;
  // The read-only region spans 0x1000 to 0x100F (16 bytes, within 3 to 65535), and the read-write
  // region starts right after it; block 4 pairs a counted format with sameSize 1 and block 5 the b
  // format with 0, the pairings the next test reverses.
  const auto layout =
      MakeLayout(kConfig, Region(kCpROStart, kCpROStart + 15, 1, {ByteBlockLayout(1, "Serial")}),
                 Region(kCpROStart + 16, 0xFFFF, 0,
                        {ByteBlockLayout(3, "Zone"), ListLayout(4, TwoDimNoCs1x1, 1),
                         ListLayout(5, TwoDimNoCs1x1b, 0)}));
  // Only block 3 gets data.
  PackedDatabase db;
  db.Add(ByteBlock(3, "Zone", {1, 2}));
  // With no packer, only layout rules are asked.
  EXPECT_TRUE(CqxPackProblems(*layout, kCpROStart).empty());
  const CqxMevPk full(db.Map());
  const CqxMevPkCp cp(db.Map());
  const CqxMevPkExp exp(db.Map());
  // The casts give the initializer list a single element type.
  for (const CqxMevPk* packer :
       {&full, static_cast<const CqxMevPk*>(&cp), static_cast<const CqxMevPk*>(&exp)}) {
    EXPECT_EQ(Lines(CqxPackProblems(*layout, kCpROStart, packer)), std::vector<std::string>{});
  }
}

// Every problem is reported, in layout order, each naming its part.
TEST(PackabilityTest, NamesEveryProblemInLayoutOrder) {
  qx_test::RecordingHost host;
  const auto layout =
      MakeLayout(CqxConfigLayout("04.00", 0, 1, 1),
                 Region(kCpROStart + 1, kCpROStart + 1, 1, {ByteBlockLayout(2000, "Serial")}),
                 Region(kCpROStart, 0xFFFF, 0,
                        {ListLayout(4, TwoDimNoCs1x1, 0), ListLayout(5, TwoDimNoCs1x1b, 1),
                         new CqxOneDimBlockLayout(6, qx_test::MakeEntryLayout({{1, 0, 7, 8}}),
                                                  OneDimNoCs1, UnitByte, 1, 256, "Wide", 0)}));
  // Every part breaks one rule. cp_ro_start 2 is below 3. Version "04.00" is refused. The 1-byte
  // read-only region is too small and does not start at 2. Block 2000 exceeds 2-byte vectors. The
  // read-write region from 4096 covers byte 4097. Blocks 4 and 5 have their list-length setting
  // reversed, and block 6 asks for 256-byte entries behind a 1-byte size field.
  const std::vector<std::string> expected = {
      "layout .cp_ro_start: a whole image reads back only with cp_ro_start at least 3, not 2",
      "config .standard_version: the standard version can only be \"03.00\"",
      "read-only region: a read-only region takes 3 to 65535 bytes, not 1",
      "read-only region .start: a read-only region starts at cp_ro_start (2), not 4097",
      "block 2000 .id: block id 2000 is more than 2-byte vectors can address (at most 1999)",
      "read-write region .start: the read-write region (4096 to 65535) overlaps the read-only "
      "region (4097 to 4097)",
      "block 4 .same_size: the format \"TwoDimNoCs1x1\" counts an items-per-list byte: it holds "
      "lists of one length only",
      "block 5 .same_size: the format \"TwoDimNoCs1x1b\" cannot hold lists of one length",
      "block 6 .entry_size: the format \"OneDimNoCs1\" gives an entry a 1-byte size field: at most "
      "255 bytes",
  };
  // cp_ro_start 2 is passed instead of kCpROStart; the filtered call below keeps only the config
  // and read-only size problems.
  EXPECT_EQ(Lines(CqxPackProblems(*layout, 2)), expected);
  // Only the rules asked for.
  EXPECT_EQ(Lines(CqxPackProblems(*layout, 2, nullptr, CqxPackProblem::PackerRules)),
            (std::vector<std::string>{expected[1], expected[2]}));
}

// What a packer writes decides which rules hold: the exp packer writes no
// read-only region, so neither that region nor cp_ro_start concern it.
TEST(PackabilityTest, AsksOfEachPackerWhatItWrites) {
  qx_test::RecordingHost host;
  PackedDatabase db;
  const CqxMevPk full(db.Map());
  const CqxMevPkCp cp(db.Map());
  const CqxMevPkExp exp(db.Map());
  // A read-write region from address 0 and no read-only region, which only the full packer objects
  // to at kCpROStart.
  const auto withoutReadOnly =
      MakeLayout(kConfig, nullptr, Region(0, 0xFFFF, 0, {ByteBlockLayout(3, "Zone")}));
  // 4-byte vectors (second config argument 1), a read-only region of 70001 bytes, and a
  // 0x100000-byte codeplug to hold the read-write region up to 0xFFFFF.
  const auto hugeReadOnly =
      MakeLayout(CqxConfigLayout("03.00", 1, 1, 1), Region(0, 70000, 1, {}),
                 Region(70001, 0xFFFFF, 0, {ByteBlockLayout(3, "Zone")}), 0x100000);
  // Each case gives a layout, the cp_ro_start passed, the packer asked about, and the problem
  // lines expected in any order.
  struct Case {
    const char* name;
    const CqxCpLayout* layout;
    uint32_t cpROStart;
    const CqxMevPk* packer;
    std::vector<std::string> problems;
  } cases[] = {
      {"full without a read-only region",
       withoutReadOnly.get(),
       kCpROStart,
       &full,
       {"read-only region: the full packer writes a read-only region, and the layout has none "
        "(use the cp or exp packer)"}},
      {"cp without a read-only region", withoutReadOnly.get(), kCpROStart, &cp, {}},
      {"cp at cp_ro_start 0",
       withoutReadOnly.get(),
       0,
       &cp,
       {"layout .cp_ro_start: a whole image reads back only with cp_ro_start at least 3, not 0"}},
      {"exp at cp_ro_start 0", withoutReadOnly.get(), 0, &exp, {}},
      {"cp with a read-only region too large",
       hugeReadOnly.get(),
       0,
       &cp,
       {"read-only region: a read-only region takes 3 to 65535 bytes, not 70001",
        "layout .cp_ro_start: a whole image reads back only with cp_ro_start at least 3, not 0"}},
      {"exp with a read-only region too large", hugeReadOnly.get(), 0, &exp, {}},
  };
  // Both sides are sorted, so a case checks which problems arise and not their order; SCOPED_TRACE
  // names the failing case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = Lines(CqxPackProblems(*c.layout, c.cpROStart, c.packer));
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected = c.problems;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
  }
}

TEST(PackabilityTest, ADatabaseMustFitTheCodeplug) {
  qx_test::RecordingHost host;
  // A 40-byte codeplug whose read-write region begins 3 bytes past kCpROStart.
  const auto layout = MakeLayout(
      kConfig, nullptr, Region(kCpROStart + 3, 0xFFFF, 0, {ByteBlockLayout(3, "Zone")}), 40);
  PackedDatabase small;
  small.Add(ByteBlock(3, "Zone", {1}));
  const CqxMevPkCp fits(small.Map());
  // One byte of Zone data fits in 40 bytes, so the cp packer finds nothing.
  EXPECT_TRUE(CqxPackProblems(*layout, kCpROStart, &fits).empty());
  PackedDatabase large;
  large.Add(ByteBlock(3, "Zone", qx_test::Values(1, 30)));
  const CqxMevPkCp packer(large.Map());
  // The expected size is the packer's own GetSize for a cp image, so the message is checked
  // without hard-coding a byte count.
  const uint32_t size = packer.GetSize(layout.get(), kCpROStart, CqxCpLayout::UsePackCpDb);
  EXPECT_EQ(Lines(CqxPackProblems(*layout, kCpROStart, &packer)),
            std::vector<std::string>{"database .max_size: the image needs " + std::to_string(size) +
                                     " bytes, more than the codeplug's 40"});
  // The layout alone does not know the database.
  EXPECT_TRUE(CqxPackProblems(*layout, kCpROStart).empty());
}

}  // namespace
