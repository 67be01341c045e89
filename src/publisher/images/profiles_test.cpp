/*
** The device profiles: one table for every BuildTarget.
*/
#include "publisher/images/profiles.h"

#include <gtest/gtest.h>

namespace {

TEST(ProfileTest, OneTableForEveryTarget) {
  EXPECT_STREQ(pub::ProfileFor(1).name, "1200");
  EXPECT_EQ(pub::ProfileFor(2).screen_width, 758);
  EXPECT_EQ(pub::ProfileFor(3).screen_height, 800);
  EXPECT_TRUE(pub::ProfileFor(3).greyscale);
  EXPECT_FALSE(pub::ProfileFor(1).greyscale);
  // Compares the two rows with each other, not with 1072, so changing the width of just one fails
  // here.
  EXPECT_EQ(pub::ProfileFor(0).screen_width, pub::ProfileFor(1).screen_width);
  // No row has build target 9, so the search runs out and the first row is returned.
  EXPECT_STREQ(pub::ProfileFor(9).name, "oeb");
}

}  // namespace
