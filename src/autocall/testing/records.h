/*
** The calling thread's error record, for the call library's tests: the
** record itself and where it says the call failed.
*/
#ifndef QV_AUTOCALL_TESTING_RECORDS_H
#define QV_AUTOCALL_TESTING_RECORDS_H

#include <gtest/gtest.h>

#include <string>

#include "autocall/autocall.h"
#include "autocall/testing/recorder.h"

namespace actest {

/* The thread's error record, null when it has none. */
inline ErrorRecord* Record() {
  ErrorRecord* record = nullptr;
  EXPECT_EQ(S_OK, dhGetErrorRecord(&record));
  return record;
}

/* "outer/failing" of the thread's record (its outer and failing function
   names), or "none". */
inline std::string Where() {
  ErrorRecord* record = Record();
  if (record == nullptr) return "none";
  return Utf8(Text(record->outerFunction)) + "/" + Utf8(Text(record->failingFunction));
}

}  // namespace actest

#endif /* QV_AUTOCALL_TESTING_RECORDS_H */
