/*
** Pixel operations: an embedded colour profile converted to sRGB.
*/
#include "publisher/raster.h"

#include <gtest/gtest.h>

#include "publisher/images.h"
#include "publisher/testing/booktest.h"
#include "publisher/testing/imagefixtures.h"

namespace {

using imgtest::Decoded;
using imgtest::Jpeg;
using imgtest::Read;
using imgtest::SwappedProfile;
using pubtest::Contains;

/* An embedded profile is converted to sRGB: red in the swapped profile is
   blue on the page. A JPEG that is not scaled is decoded for it. */
TEST(ProcessImageTest, ColourProfileConvertedToSrgb) {
  auto red = [](int w, int h, int channels) {
    std::vector<unsigned char> px(size_t(w) * h * channels, 0);
    for (size_t i = 0; i < px.size(); i += size_t(channels)) px[i] = 255;
    return px;
  };
  std::string jpeg = Jpeg(32, 32, red, "", SwappedProfile());
  pub::WrittenImage out;
  std::string why;
  ASSERT_TRUE(pub::ProcessImage(jpeg, "image/jpeg", pub::ImageRules(), &out, &why)) << why;
  Decoded d = Read(out.data);
  ASSERT_EQ(d.w, 32);
  EXPECT_LT(d.at(16, 16)[0], 100);
  EXPECT_GT(d.at(16, 16)[2], 150);
  EXPECT_FALSE(Contains(out.data, "ICC_PROFILE"));
}

}  // namespace
