/*
** GIF images: the first frame painted as it is.
*/
#include "publisher/images/gif.h"

#include <gtest/gtest.h>

#include "publisher/images/images.h"
#include "publisher/testing/booktest.h"
#include "publisher/testing/imagefixtures.h"

namespace {

using imgtest::Decoded;
using imgtest::Read;

/* The first frame of the sample leaf (16x16, white ground, a green disc in
   the middle) is painted as it is, in a palette PNG. */
TEST(ProcessImageTest, GifFirstFrameToPng) {
  pub::ImageRules rules;
  rules.convert_to_jpeg = true;
  pub::WrittenImage out;
  std::string why;
  ASSERT_TRUE(pub::ProcessImage(pubtest::SampleImage("leaf.gif"), "image/gif", rules, &out, &why));
  Decoded d = Read(out.data);
  ASSERT_EQ(d.w, 16);
  EXPECT_EQ(std::vector<int>(d.at(0, 0), d.at(0, 0) + 3), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(std::vector<int>(d.at(8, 8), d.at(8, 8) + 3), (std::vector<int>{0, 128, 0}));
}

}  // namespace
