/*
 * Checks that LoadResourceText looks up a text by number through the test host's table, anew on
 * each call, and gives an empty string for unknown numbers or when no RecordingHost is in scope.
 */
#include "qx/image/string_resources.h"

#include <gtest/gtest.h>

#include "tests/support/recording_host.h"

namespace {

TEST(StringResourcesTest, TextsComeFromTheHostByNumber) {
  qx_test::RecordingHost host;
  host.texts[qx::kTextTypeControlBlockUnreadable] = "bad type control block";
  // The lookup goes by the number the named constant stands for, so both spellings reach the same
  // entry.
  EXPECT_EQ(qx::LoadResourceText(28554), "bad type control block");
  EXPECT_EQ(qx::LoadResourceText(4242), "");
  host.texts[28554] = "changed";
  // The new text shows, so no earlier result is held back between calls.
  EXPECT_EQ(qx::LoadResourceText(28554), "changed");  // loaded afresh each time
}

// With no RecordingHost in scope, even a known number gives an empty string.
TEST(StringResourcesTest, DefaultHostKnowsNoTexts) { EXPECT_EQ(qx::LoadResourceText(28554), ""); }

}  // namespace
