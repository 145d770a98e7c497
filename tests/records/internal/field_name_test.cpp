#include "qx/records/internal/field_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "qx/records/field.h"
#include "tests/support/recording_host.h"

namespace {

// Field values share one copy of each name and still show the host's text;
// without a scope every value asks the host, within one each id is asked
// once, and a scope's answers end with it.
TEST(FieldNameTest, ValuesShareNamesAndAScopeAsksOncePerId) {
  qx_test::RecordingHost host;
  host.texts = {{1, "Channel"}, {2, "Zone"}};
  const CqxNumField a(1, 1);
  const CqxNumField b(2, 1);
  EXPECT_EQ(a.GetFieldName(), "Channel");
  EXPECT_EQ(qx::FieldName(1), qx::FieldName(1));
  EXPECT_EQ(qx::SharedFieldName("Channel"), qx::FieldName(1));
  EXPECT_EQ(host.loaded.size(), 5u);
  host.loaded.clear();
  {
    const qx::FieldNameScope scope;
    for (int i = 0; i < 3; ++i) {
      const CqxNumField one(0, 1);
      const CqxCharField two('x', 2);
      const CqxStrField three("t", 3);
      EXPECT_EQ(one.GetFieldName(), "Channel");
      EXPECT_EQ(two.GetFieldName(), "Zone");
      EXPECT_EQ(three.GetFieldName(), "");
    }
    EXPECT_EQ(host.loaded, (std::vector<uint32_t>{1, 2, 3}));
    // Copies keep the name.
    const CqxNumField copy(a);
    EXPECT_EQ(copy.GetFieldName(), "Channel");
  }
  host.texts[1] = "Channel name";
  const CqxNumField later(0, 1);
  EXPECT_EQ(later.GetFieldName(), "Channel name");
  EXPECT_EQ(a.GetFieldName(), "Channel");
}

}  // namespace
