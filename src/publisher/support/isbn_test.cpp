/*
** An ISBN's digits as the user wrote them, separators left out. (The
** check digits are tested with the project's validation, validate_test.)
*/
#include "publisher/support/isbn.h"

#include <gtest/gtest.h>

namespace {

TEST(IsbnTest, Digits) {
  const char* const kCases[][2] = {
      {"978-3-16-148410-0", "9783161484100"},
      {"0 8044 2957 x", "080442957X"},
      {"080442957X", "080442957X"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(pub::IsbnDigits(c[0]), c[1]) << c[0];
}

}  // namespace
