/*
** A pub::Status in a test assertion: EXPECT_TRUE(pubtest::Ok(status))
** prints the failure's sentence and reason when it is not ok.
*/
#ifndef QV_PUBLISHER_TESTING_STATUSTEST_H
#define QV_PUBLISHER_TESTING_STATUSTEST_H

#include <gtest/gtest.h>

#include "publisher/support/status.h"

namespace pubtest {

inline ::testing::AssertionResult Ok(const pub::Status& status) {
  if (status.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "failed: " << status.message() << (status.reason().empty() ? "" : " (")
         << status.reason() << (status.reason().empty() ? "" : ")");
}

}  // namespace pubtest

#endif /* QV_PUBLISHER_TESTING_STATUSTEST_H */
