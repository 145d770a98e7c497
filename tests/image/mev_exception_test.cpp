/*
 * Checks the exception's runtime class record and kind tests, how GetErrorMessage copies into a
 * caller's buffer, and that Throw carries its message. It also checks that the layout options keep
 * their save flag and report no compact layout.
 */
#include "qx/image/mev_exception.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qx/image/layout_options.h"

namespace {

TEST(MevExceptionTest, RuntimeClassRecord) {
  CqxMevException* e = new CqxMevException("m", 0);
  EXPECT_STREQ(e->GetRuntimeClass()->name, "CqxMevException");
  EXPECT_TRUE(e->IsKindOf(qx::Exception::GetThisClass()));
  EXPECT_TRUE(e->IsKindOf(CqxMevException::GetThisClass()));
  e->Delete();
}

TEST(MevExceptionTest, GetErrorMessageTruncatesAndTerminates) {
  CqxMevException e("0123456789", 0);
  char buffer[16];
  std::memset(buffer, 'X', sizeof buffer);
  uint32_t help = 77;
  // A buffer length of 5 takes four characters plus the terminator. The byte after it and the help
  // value stay as they were.
  EXPECT_EQ(e.GetErrorMessage(buffer, 5, &help), 1);
  EXPECT_STREQ(buffer, "0123");
  EXPECT_EQ(buffer[5], 'X');
  EXPECT_EQ(help, 77u);
  EXPECT_EQ(e.GetErrorMessage(buffer, 16), 1);
  EXPECT_STREQ(buffer, "0123456789");
}

TEST(MevExceptionTest, GetErrorMessageWritesNothingWhenItCannot) {
  char buffer[4] = {'X', 'X', 'X', 'X'};
  CqxMevException empty("", 0);
  // An empty message, or a buffer length of zero, gives 0 and leaves the buffer unwritten.
  EXPECT_EQ(empty.GetErrorMessage(buffer, 4), 0);
  CqxMevException e("abc", 0);
  EXPECT_EQ(e.GetErrorMessage(buffer, 0), 0);
  EXPECT_EQ(buffer[0], 'X');
}

TEST(MevExceptionTest, ThrowCarriesTheMessage) {
  try {
    // Throw throws a pointer, so the handler catches CqxMevException* and releases it with Delete.
    CqxMevException::Throw("boom");
    FAIL();
  } catch (CqxMevException* e) {
    EXPECT_EQ(e->GetMessage(), "boom");
    e->Delete();
  }
}

TEST(LayoutOptionsTest, CarriesTheFlagAndIsNeverCompact) {
  CqxLayoutOptions options(1);
  EXPECT_EQ(options.SaveBlockInFile(), 1);
  EXPECT_EQ(options.IsCompactLayout(), 0);
  options = CqxLayoutOptions(0);
  EXPECT_EQ(options.SaveBlockInFile(), 0);
}

}  // namespace
