/*
** Pixel operations: resampling against stb_image_resize's Catmull-Rom, and
** an embedded colour profile converted to sRGB.
*/
#include "publisher/raster.h"

#include <gtest/gtest.h>
#include <stb_image_resize.h>

#include <cstdlib>

#include "publisher/images.h"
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

/* The same scaling by stb_image_resize (Catmull-Rom, edges clamped, alpha
   premultiplied): the reference the resampler is held to. */
std::vector<unsigned char> Reference(const pub::Raster& r, int w, int h) {
  std::vector<unsigned char> out(size_t(w) * h * r.channels);
  int alpha = r.channels == 2 ? 1 : r.channels == 4 ? 3 : -1;
  stbir_resize_uint8_generic(r.px.data(), r.w, r.h, 0, out.data(), w, h, 0, r.channels, alpha, 0,
                             STBIR_EDGE_CLAMP, STBIR_FILTER_CATMULLROM, STBIR_COLORSPACE_LINEAR,
                             nullptr);
  return out;
}

/* Scaled images agree with the reference to within a level or two per
   channel (the two round at different steps), for every channel count and
   for shrinking by large, small and odd factors, down to a single pixel. */
TEST(ResizeTest, AgreesWithTheReference) {
  struct Case {
    int w, h, n, to_w, to_h;
  } cases[] = {
      {400, 300, 3, 107, 80}, {400, 300, 1, 399, 299}, {90, 200, 4, 30, 67},
      {64, 48, 2, 16, 12},    {50, 40, 3, 1, 1},       {7, 300, 3, 2, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.n) +
                 " -> " + std::to_string(c.to_w) + "x" + std::to_string(c.to_h));
    pub::Raster r = Pixels(c.w, c.h, c.n, imgtest::Noise(c.w, c.h, c.n));
    if (c.n == 2 || c.n == 4) /* alpha in steps, never 0, so colour stays defined */
      for (size_t i = size_t(c.n - 1); i < r.px.size(); i += size_t(c.n))
        r.px[i] = (unsigned char)(40 + (i / size_t(c.n)) % 5 * 50);
    std::vector<unsigned char> want = Reference(r, c.to_w, c.to_h);
    ASSERT_TRUE(pub::Resize(&r, c.to_w, c.to_h));
    ASSERT_EQ(r.w, c.to_w);
    ASSERT_EQ(r.px.size(), want.size());
    long total = 0;
    int worst = 0;
    for (size_t i = 0; i < want.size(); i++) {
      int d = std::abs(int(r.px[i]) - int(want[i]));
      total += d, worst = std::max(worst, d);
    }
    EXPECT_LE(worst, c.n == 2 || c.n == 4 ? 4 : 2);
    EXPECT_LE(double(total) / double(want.size()), 0.6);
  }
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
