/*
 * Tests the benchmark that records, per block, a name and a field count. AddCodeplugBlkInfo takes
 * either a packed block with a layout or an unpacked block, and keys the entry by side and block
 * id. It keeps a running total of fields and reports a block seen twice through the host's message
 * box. Lookup with a key from GetKey reads one entry back, and Reset empties the record so it can
 * be filled again.
 */
#include "qx/diagnostics/benchmark.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qx/blocks/pk_one_dim_block.h"
#include "qx/blocks/up_one_dim_block.h"
#include "qx/image/mev_image.h"
#include "tests/blocks/pk_fixtures.h"
#include "tests/support/codeplug_fixtures.h"
#include "tests/support/recording_host.h"

namespace {

// The text the benchmark reports when a block's key is already recorded; %s stands for the block's
// name.
const char kTwice[] = "Problem in benchmark info for qx. BlkInfo for %s adding twice";

// A packed block of entries entries, each of three fields.
std::unique_ptr<CqxPkOneDimBlock> ThreeFieldBlock(uint16_t id, const std::string& name,
                                                  size_t entries) {
  // Each entry has fields keyed 1, 2 and 3, all zero, so the block counts 3 × entries fields: 4
  // entries give 12, and 10 give 30.
  auto* list = new CqxPkEntryList;
  for (size_t i = 0; i < entries; ++i) list->AddTail(qx_test::MakeEntry({{1, 0}, {2, 0}, {3, 0}}));
  return std::make_unique<CqxPkOneDimBlock>(CqxBlockID(id), new CqxPkEntryDescription(3), list,
                                            name);
}

// Fills the block's name into kTwice, so "Channels" gives "... BlkInfo for Channels adding twice",
// the exact text the host must receive.
std::string TwiceMessage(const std::string& name) {
  std::string text = kTwice;
  return text.replace(text.find("%s"), 2, name);
}

// Every packed block here is recorded against the one Channels layout, whatever its own name; host
// collects each message the benchmark raises.
class BenchmarkTest : public ::testing::Test {
 protected:
  qx_test::RecordingHost host;
  std::unique_ptr<CqxOneDimBlockLayout> layout{qx_test::ByteBlockLayout(3, "Channels")};
  std::unique_ptr<CqxPkOneDimBlock> channels = ThreeFieldBlock(3, "Channels", 4);   // 12
  std::unique_ptr<CqxPkOneDimBlock> contacts = ThreeFieldBlock(5, "Contacts", 10);  // 30
  CqxBenchmark benchmark;
};

TEST_F(BenchmarkTest, TotalsFieldsAndResetsToRecordAgain) {
  benchmark.AddCodeplugBlkInfo(channels.get(), layout.get());
  benchmark.AddCodeplugBlkInfo(contacts.get(), layout.get());
  // 12 from Channels plus 30 from Contacts; the packed Contacts block of id 5 is then found under
  // GetKey(0, 5).
  EXPECT_EQ(benchmark.GetTotalCodeplugFields(), 42u);
  ASSERT_EQ(benchmark.GetCount(), 2u);
  CqxBlkInfo info;
  ASSERT_TRUE(benchmark.Lookup(CqxBenchmark::GetKey(0, 5), info));
  EXPECT_EQ(info.name, "Contacts");
  EXPECT_EQ(info.numberOfFields, 30u);

  // After Reset the same block is accepted again without a twice message, so the set of seen keys
  // is cleared along with the totals.
  benchmark.Reset();
  EXPECT_EQ(benchmark.GetTotalCodeplugFields(), 0u);
  EXPECT_TRUE(benchmark.IsEmpty());
  benchmark.AddCodeplugBlkInfo(channels.get(), layout.get());
  EXPECT_EQ(benchmark.GetTotalCodeplugFields(), 12u);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(BenchmarkTest, ABlockRecordedTwiceIsReportedAndCountedOnce) {
  benchmark.AddCodeplugBlkInfo(channels.get(), layout.get());
  benchmark.AddCodeplugBlkInfo(channels.get(), layout.get());
  // The second add raises the message with an empty caption, and its fields are not added a second
  // time.
  EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{TwiceMessage("Channels")});
  EXPECT_EQ(host.messages[0].caption, "");
  EXPECT_EQ(benchmark.GetTotalCodeplugFields(), 12u);
  EXPECT_EQ(benchmark.GetCount(), 1u);
}

// A block is one block type on one side: another packed block object of the
// same type is the same block again, while a block of another type is a new
// entry even when its name is the same text.
TEST_F(BenchmarkTest, KeysByBlockTypeNotByNameText) {
  // The block with the same id 3 under another name is refused, and the message names it as
  // "Channels (copy)". The block with id 9 and the old name is a new entry of 2 × 3 = 6 fields,
  // giving 12 + 6 = 18.
  const auto sameTypeAgain = ThreeFieldBlock(3, "Channels (copy)", 1);
  const auto sameNameOtherType = ThreeFieldBlock(9, "Channels", 2);
  benchmark.AddCodeplugBlkInfo(channels.get(), layout.get());
  benchmark.AddCodeplugBlkInfo(sameTypeAgain.get(), layout.get());
  benchmark.AddCodeplugBlkInfo(sameNameOtherType.get(), layout.get());
  EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{TwiceMessage("Channels (copy)")});
  EXPECT_EQ(benchmark.GetCount(), 2u);
  EXPECT_EQ(benchmark.GetTotalCodeplugFields(), 18u);
}

// The packed and the unpacked block of one block type are two entries; the
// unpacked block counts the fields it read.
TEST_F(BenchmarkTest, PackedAndUnpackedBlockOfOneTypeAreTwoEntries) {
  // The packed block goes in under side 0 and the unpacked one under side 1, so id 3 is counted
  // once on each side: 5 + 5 = 10.
  const std::unique_ptr<CqxPkOneDimBlock> packed(
      qx_test::ByteBlock(3, "Channels", qx_test::Values(1, 5)));
  const CqxMevImage image(qx::ByteArray(qx_test::ByteBlockBytes(qx_test::Values(1, 5))));
  const CqxUpOneDimBlock unpacked(CqxBlockID(3), image, 0, layout.get(), 1);
  benchmark.AddCodeplugBlkInfo(packed.get(), layout.get());
  benchmark.AddCodeplugBlkInfo(&unpacked);
  // Only this second add of the unpacked block raises a message; the null unpacked block on the
  // next line is skipped silently.
  benchmark.AddCodeplugBlkInfo(&unpacked);
  benchmark.AddCodeplugBlkInfo(static_cast<const CqxUpStdBlock*>(nullptr));
  EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{TwiceMessage("Channels")});
  EXPECT_EQ(benchmark.GetCount(), 2u);
  EXPECT_EQ(benchmark.GetTotalCodeplugFields(), 10u);
  CqxBlkInfo info;
  ASSERT_TRUE(benchmark.Lookup(CqxBenchmark::GetKey(1, 3), info));
  EXPECT_EQ(info.name, "Channels");
  EXPECT_EQ(info.numberOfFields, 5u);
}

TEST_F(BenchmarkTest, EmptyBlockIsAnEntryOfNoFields) {
  const auto empty = ThreeFieldBlock(7, "Empty", 0);
  benchmark.AddCodeplugBlkInfo(channels.get(), layout.get());
  benchmark.AddCodeplugBlkInfo(empty.get(), layout.get());
  benchmark.AddCodeplugBlkInfo(static_cast<const CqxPkStdBlock*>(nullptr), layout.get());
  // info starts at 99 fields, so the check shows that Lookup overwrites it with the empty block's
  // 0.
  CqxBlkInfo info{"", 99};
  ASSERT_TRUE(benchmark.Lookup(CqxBenchmark::GetKey(0, 7), info));
  EXPECT_EQ(info.numberOfFields, 0u);
  EXPECT_EQ(benchmark.GetCount(), 2u);
  EXPECT_EQ(benchmark.GetTotalCodeplugFields(), 12u);
  EXPECT_TRUE(host.messages.empty());
}

}  // namespace
