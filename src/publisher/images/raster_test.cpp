/*
** Pixel operations: resampling with alpha, and an embedded colour profile
** converted to sRGB.
*/
#include "publisher/images/raster.h"

#include <gtest/gtest.h>

#include "publisher/images/images.h"
#include "publisher/testing/booktest.h"
#include "publisher/testing/imagefixtures.h"

namespace {

using imgtest::Decoded;
using imgtest::Jpeg;
using imgtest::Read;
using imgtest::SwappedProfile;
using pubtest::Contains;

pub::Raster Pixels(int w, int h, int n, const std::vector<unsigned char>& px) {
  pub::Raster r;
  r.w = w, r.h = h, r.channels = n, r.px = px;
  return r;
}

/* A flat colour stays exactly that colour, and a transparent pixel lends
   no colour: opaque red beside fully transparent green gives red wherever
   anything shows. */
TEST(ResizeTest, FlatStaysFlatAndTransparentLendsNoColour) {
  pub::Raster flat = Pixels(33, 21, 3, std::vector<unsigned char>(33 * 21 * 3, 77));
  ASSERT_TRUE(pub::Resize(&flat, 10, 6));
  for (unsigned char v : flat.px) ASSERT_EQ(v, 77);

  std::vector<unsigned char> px;
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 20; x++) {
      bool red = x < 10;
      px.insert(px.end(), {(unsigned char)(red ? 255 : 0), (unsigned char)(red ? 0 : 255), 0,
                           (unsigned char)(red ? 255 : 0)});
    }
  pub::Raster half = Pixels(20, 20, 4, px);
  ASSERT_TRUE(pub::Resize(&half, 7, 7));
  for (size_t i = 0; i < half.px.size(); i += 4) {
    if (half.px[i + 3] == 0) continue;
    EXPECT_EQ(half.px[i], 255) << i / 4;
    EXPECT_EQ(half.px[i + 1], 0) << i / 4;
  }
}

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
