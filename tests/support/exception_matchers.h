// Runs a statement that must throw CqxMevException* and returns its message,
// deleting the exception. Fails the test when nothing (or something else) is
// thrown.
#ifndef QX_TESTS_SUPPORT_EXCEPTION_MATCHERS_H_
#define QX_TESTS_SUPPORT_EXCEPTION_MATCHERS_H_

#include <gtest/gtest.h>

#include <string>

#include "qx/image/mev_exception.h"

#define QX_EXPECT_MEV_THROW(statement, expected_message)                   \
  do {                                                                     \
    bool qx_thrown_ = false;                                               \
    try {                                                                  \
      statement;                                                           \
    } catch (CqxMevException * qx_e_) {                                    \
      qx_thrown_ = true;                                                   \
      EXPECT_EQ(qx_e_->GetMessage(), std::string(expected_message));       \
      qx_e_->Delete();                                                     \
    }                                                                      \
    EXPECT_TRUE(qx_thrown_) << "expected CqxMevException* from " #statement; \
  } while (0)

#endif  // QX_TESTS_SUPPORT_EXCEPTION_MATCHERS_H_
