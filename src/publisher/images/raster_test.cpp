/*
** Pixel operations: resampling with alpha, and an embedded colour profile
** converted to sRGB.
*/
#include "publisher/images/raster.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <math.h>

#include "publisher/images/images.h"
#include "publisher/images/resample.h"
#include "publisher/testing/booktest.h"
#include "publisher/testing/imagefixtures.h"

namespace {

using imgtest::Decoded;
using imgtest::Jpeg;
using imgtest::Read;
using imgtest::RgbProfile;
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

/* Each pixel of a box reduction is the rounded mean of its k x k block
   (in 16 bits, 255 being 65535), of what is left of it at the right and
   bottom edges, for odd sizes and every channel count; the edges say how
   much of the last column and row the source covers. The mean is worked
   out here from the definition. */
TEST(BoxRowsTest, MeanOfEachBlockEdgesIncluded) {
  struct {
    int w, h, n, k;
  } cases[] = {{7, 5, 3, 3}, {6, 6, 1, 2}, {9, 4, 2, 4}, {1, 1, 3, 2}, {10, 3, 4, 5}, {5, 7, 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " n" + std::to_string(c.n) +
                 " k" + std::to_string(c.k));
    std::vector<unsigned char> px = imgtest::Noise(c.w, c.h, c.n);
    if (c.n == 2 || c.n == 4) /* opaque: the plain mean, alpha 255 */
      for (size_t i = size_t(c.n) - 1; i < px.size(); i += size_t(c.n)) px[i] = 255;
    pub::BoxRows box(c.w, c.h, c.n, true, c.k, false);
    for (int y = 0; y < c.h; y++) box.Add(&px[size_t(y) * c.w * c.n]);
    pub::Raster r;
    box.Finish(&r);
    int ow = (c.w + c.k - 1) / c.k, oh = (c.h + c.k - 1) / c.k;
    ASSERT_EQ(r.w, ow);
    ASSERT_EQ(r.h, oh);
    ASSERT_EQ(r.px16.size(), size_t(ow) * oh * c.n);
    EXPECT_TRUE(r.px.empty());
    EXPECT_DOUBLE_EQ(r.edge_x, double(c.w) / (ow * c.k));
    EXPECT_DOUBLE_EQ(r.edge_y, double(c.h) / (oh * c.k));
    for (int oy = 0; oy < oh; oy++)
      for (int ox = 0; ox < ow; ox++)
        for (int ch = 0; ch < c.n; ch++) {
          int sum = 0, count = 0;
          for (int y = oy * c.k; y < std::min(c.h, (oy + 1) * c.k); y++)
            for (int x = ox * c.k; x < std::min(c.w, (ox + 1) * c.k); x++, count++)
              sum += px[(size_t(y) * c.w + x) * c.n + ch];
          ASSERT_EQ(r.px16[(size_t(oy) * ow + ox) * c.n + ch], (sum * 257 + count / 2) / count)
              << ox << "," << oy << " channel " << ch;
        }
  }
}

/* A known pattern: 2 x 2 squares of black and white, reduced by 2, stay
   exactly black and white; by 4, every block is half of each (32767.5 in
   16 bits, rounded up). Alpha weighs colour: a block of opaque red and transparent
   green is red, half transparent; a block all transparent is black and
   transparent. The colours of the rows fed are counted. */
TEST(BoxRowsTest, KnownPatternsAndAlpha) {
  std::vector<unsigned char> board(16 * 8);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 16; x++) board[y * 16 + x] = ((x / 2 + y / 2) % 2) * 255;
  for (int k : {2, 4}) {
    pub::BoxRows box(16, 8, 1, false, k, false);
    for (int y = 0; y < 8; y++) box.Add(&board[y * 16]);
    pub::Raster r;
    box.Finish(&r);
    for (int y = 0; y < r.h; y++)
      for (int x = 0; x < r.w; x++)
        ASSERT_EQ(r.px16[y * r.w + x], k == 2 ? ((x + y) % 2) * 65535 : 32768) << k;
  }

  /* 4 x 2 RGBA: a block of red (opaque) over green (transparent), then a
     block wholly transparent */
  const unsigned char rows[2][16] = {{255, 0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 9, 9, 9, 0},
                                     {0, 255, 0, 0, 255, 0, 0, 255, 0, 255, 0, 0, 9, 9, 9, 0}};
  pub::BoxRows box(4, 2, 4, true, 2, true);
  box.Add(rows[0]);
  box.Add(rows[1]);
  pub::Raster r;
  box.Finish(&r);
  ASSERT_EQ(r.w, 2);
  ASSERT_EQ(r.h, 1);
  EXPECT_EQ(r.px16, (std::vector<uint16_t>{65535, 0, 0, 32768, 0, 0, 0, 0}));
  EXPECT_EQ(r.colours, 3) << "opaque red, transparent green, transparent grey";
}

/* The PSNR of b against a, in dB. */
double Psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); i++) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return se == 0 ? 99 : 10 * log10(255.0 * 255.0 * double(a.size()) / se);
}

/* A reduction large enough for the box (odd sizes, with and without
   alpha) comes out near what the filter alone makes of the whole image:
   46 dB or more here, the box's flat window being a little softer than
   the filter's over the part it reduces; a block misplaced, or an edge
   block stretched, gives far less. */
TEST(ResizeTest, BoxThenFilterAsTheFilterAlone) {
  struct {
    int w, h, tw, th, n;
  } cases[] = {{1201, 899, 100, 75, 3}, {1000, 1000, 150, 150, 3}, {1403, 700, 140, 70, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    ASSERT_GT(pub::BoxFactor(c.w, c.h, c.tw, c.th), 1);
    pub::Raster r = Pixels(c.w, c.h, c.n, imgtest::Photo(c.w, c.h, c.n));
    std::vector<unsigned char> want(size_t(c.tw) * c.th * c.n);
    pub::ResampleSource whole;
    whole.u8 = r.px.data(), whole.w = c.w, whole.h = c.h, whole.channels = c.n;
    whole.alpha = c.n == 4 ? 3 : -1;
    ASSERT_TRUE(pub::Resample(whole, c.tw, c.th, want.data()));
    ASSERT_TRUE(pub::Resize(&r, c.tw, c.th));
    ASSERT_EQ(r.w, c.tw);
    EXPECT_GT(Psnr(want, r.px), 44);
  }
  EXPECT_EQ(pub::BoxFactor(4000, 3000, 1072, 804), 1) << "near the target: the filter alone";
  EXPECT_EQ(pub::BoxFactor(10000, 10000, 1072, 1072), 4);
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

/* sRGB's own curve (IEC 61966-2-1), as lcms2's parametric type 4. */
cmsToneCurve* SrgbCurve() {
  const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, params);
}

/* A profile is sRGB by what it does: lcms2's sRGB and one built of sRGB's
   primaries and curve under another name are; a linear one named "sRGB",
   a gamma 2.2 one, the swapped primaries and what is no profile are not. */
TEST(ColourTest, SrgbJudgedByContentNotName) {
  cmsHPROFILE builtin = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(builtin, nullptr, &size);
  std::string lcms(size, '\0');
  cmsSaveProfileToMem(builtin, lcms.data(), &size);
  cmsCloseProfile(builtin);
  EXPECT_TRUE(pub::IsSrgbProfile(lcms));
  EXPECT_TRUE(pub::IsSrgbProfile(RgbProfile(SrgbCurve(), "Camera RGB")));
  EXPECT_FALSE(pub::IsSrgbProfile(RgbProfile(cmsBuildGamma(nullptr, 1.0), "sRGB IEC61966-2.1")));
  EXPECT_FALSE(pub::IsSrgbProfile(RgbProfile(cmsBuildGamma(nullptr, 2.2), "sRGB")));
  EXPECT_FALSE(pub::IsSrgbProfile(SwappedProfile()));
  EXPECT_FALSE(pub::IsSrgbProfile("sRGB IEC61966-2.1"));
}

/* A JPEG whose linear-gamma profile says "sRGB" in its description is
   converted: its pixels come out as lcms2 converts the source's (within
   the new encoding's loss), far from the unconverted ones. */
TEST(ProcessImageTest, LinearProfileNamedSrgbConverted) {
  std::string icc = RgbProfile(cmsBuildGamma(nullptr, 1.0), "sRGB IEC61966-2.1");
  std::string jpeg = Jpeg(96, 64, imgtest::Photo, "", icc);
  pub::WrittenImage out;
  std::string why;
  ASSERT_TRUE(pub::ProcessImage(jpeg, "image/jpeg", pub::ImageRules(), &out, &why)) << why;
  EXPECT_FALSE(Contains(out.data, "ICC_PROFILE"));
  Decoded source = Read(jpeg), got = Read(out.data);
  ASSERT_EQ(got.w, 96);
  cmsHPROFILE in = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  std::vector<unsigned char> want(source.rgb.size());
  cmsDoTransform(t, source.rgb.data(), want.data(), cmsUInt32Number(96 * 64));
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  cmsCloseProfile(in);
  EXPECT_GT(Psnr(want, got.rgb), 38);
  EXPECT_LT(Psnr(source.rgb, got.rgb), 25) << "left as it was";
}

}  // namespace
