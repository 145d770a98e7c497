// The layout 'qx new-layout' prints loads as it stands, lints clean, and a
// data file over it packs with every packer and reads back.
#include <gtest/gtest.h>

#include <string>

#include "qx/codec/codec.h"
#include "tools/qx/commands.h"

namespace {

TEST(StarterLayout, LoadsLintsCleanAndPacks) {
  const std::string text = qx_tool::StarterLayout();
  EXPECT_TRUE(qx::LintLayout(text).empty());
  const qx::Layout layout = qx::Layout::FromDocument(text, "starter.json");
  // ASSERT rather than EXPECT, so that the test stops before the next line dereferences a missing
  // block.
  ASSERT_NE(layout.findBlock("ScanLists"), nullptr);
  EXPECT_TRUE(layout.findBlock("ScanLists")->twoDim);

  // The first data file gives no blocks at all. The second fills four blocks, including two
  // ScanLists lists of different lengths.
  const char* datas[] = {
      R"({ "qx_data": 1, "blocks": {} })",
      R"({ "qx_data": 1, "blocks": {
        "Identity": { "entries": [ { "serial": 1234, "model": "SH-1" } ] },
        "Settings": { "entries": [ { "volume": 7, "squelch": 3, "backlight": 1, "key_beep": 0,
                                     "timeout_s": 30 } ] },
        "Channels": { "entries": [
          { "rx_freq": 14652000, "tx_freq": 14652000, "name": "CALL", "power": 2, "wide": 1 },
          { "rx_freq": 44600625, "tx_freq": 44600625, "name": "PMR1", "power": 0, "wide": 0 } ] },
        "ScanLists": { "lists": [ [ { "channel": 0 }, { "channel": 1 } ], [ { "channel": 1 } ] ] }
      } })",
  };
  for (const char* data : datas) {
    SCOPED_TRACE(data);
    const qx::Codeplug codeplug = qx::Codeplug::FromDocument(layout, data, "starter-data.json");
    for (const qx::Packer packer : {qx::Packer::Full, qx::Packer::Cp, qx::Packer::Exp}) {
      qx::PackOptions options;
      options.packer = packer;
      const qx::PackResult packed = qx::Pack(codeplug, options);
      // Only the Exp packer's image is verified with the import flag set.
      const bool import = packer == qx::Packer::Exp;
      EXPECT_TRUE(qx::Verify(layout, packed.image, import).empty());
    }
    // The round trip uses the default pack options, apart from the loop above.
    const qx::Codeplug back = qx::Unpack(layout, qx::Pack(codeplug).image);
    // An empty diff means the unpacked codeplug equals the loaded one field by field.
    EXPECT_TRUE(qx::Diff(codeplug, back).empty());
  }
}

}  // namespace
