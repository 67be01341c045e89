/*
** Image encoding: the format each kind of image is written in, with and
** without ConvertToJPEG, with no metadata.
*/
#include "publisher/images/imageencode.h"

#include <gtest/gtest.h>
#include <math.h>

#include "publisher/images/images.h"
#include "publisher/images/raster.h"
#include "publisher/testing/booktest.h"
#include "publisher/testing/imagefixtures.h"

namespace {

using imgtest::Bmp;
using imgtest::Decoded;
using imgtest::Gif;
using imgtest::Jpeg;
using imgtest::Noise;
using imgtest::Png;
using imgtest::Read;
using imgtest::Tiff;
using imgtest::TransparentPng;
using imgtest::TypeOf;
using imgtest::Webp;
using pubtest::Contains;

/* The format rules: JPEG stays JPEG; with ConvertToJPEG a photo becomes
   JPEG while transparent or flat images become PNG; without it PNG stays
   PNG, GIF stays GIF (all its frames), and BMP, TIFF and WebP become PNG. */
TEST(ProcessImageTest, FormatRules) {
  pubtest::ScratchDir dir;
  std::string photo_png = Png(300, 400, 3, Noise(300, 400, 3));
  struct {
    const char* what;
    std::string data, type;
    bool convert;
    std::string want;
  } cases[] = {
      {"jpeg", Jpeg(64, 40, Noise), "image/jpeg", true, "image/jpeg"},
      {"photo png", photo_png, "image/png", true, "image/jpeg"},
      {"photo png kept", photo_png, "image/png", false, "image/png"},
      {"transparent png", TransparentPng(64, 64), "image/png", true, "image/png"},
      {"palette gif", Gif(40, 30, 1), "image/gif", true, "image/png"},
      {"gif kept", Gif(40, 30, 1), "image/gif", false, "image/gif"},
      {"animated gif kept", Gif(20, 20, 3), "image/gif", false, "image/gif"},
      {"bmp", Bmp(50, 40), "image/bmp", true, "image/jpeg"},
      {"bmp no jpeg", Bmp(50, 40), "image/bmp", false, "image/png"},
      {"tiff", Tiff(dir.path(), 50, 40), "image/tiff", true, "image/jpeg"},
      {"webp", Webp(50, 40), "image/webp", true, "image/jpeg"},
      {"webp no jpeg", Webp(50, 40), "image/webp", false, "image/png"},
  };
  for (const auto& c : cases) {
    pub::ImageRules rules;
    rules.convert_to_jpeg = c.convert;
    rules.keep_gif = !c.convert;
    pub::WrittenImage out;
    std::string why;
    ASSERT_TRUE(pub::ProcessImage(c.data, c.type, rules, &out, &why)) << c.what << ": " << why;
    EXPECT_EQ(out.media_type, c.want) << c.what;
    EXPECT_EQ(TypeOf(out.data), c.want) << c.what;
    EXPECT_FALSE(Contains(out.data, "SECRET-COMMENT")) << c.what;
    Decoded d = Read(out.data);
    EXPECT_EQ(d.w, out.width) << c.what;
    EXPECT_EQ(d.h, out.height) << c.what;
  }
  /* the kept animation keeps its three frames; converted, the first one */
  pub::ImageRules keep, convert;
  convert.convert_to_jpeg = true, convert.keep_gif = false;
  pub::WrittenImage out;
  std::string why;
  ASSERT_TRUE(pub::ProcessImage(Gif(20, 20, 3), "image/gif", keep, &out, &why));
  int frames = 0;
  unsigned char* all = stbi_load_gif_from_memory(
      reinterpret_cast<const unsigned char*>(out.data.data()), int(out.data.size()), nullptr,
      &out.width, &out.height, &frames, nullptr, 4);
  stbi_image_free(all);
  EXPECT_EQ(frames, 3);
  ASSERT_TRUE(pub::ProcessImage(Gif(20, 20, 3), "image/gif", convert, &out, &why));
  EXPECT_EQ(out.notes, (std::vector<std::string>{"an animated GIF, written as its first frame",
                                                 "converted from GIF to PNG"}));
}

/* A diagram of few colours (flat areas, lines, a disc) scaled down keeps
   a palette: its edges' blends make more than 256 colours, and a palette
   made for them gives a PNG smaller than the RGB one of the same scaled
   pixels, close to them. */
TEST(ProcessImageTest, ScaledDiagramKeepsPalette) {
  const int w = 900, h = 600;
  std::vector<unsigned char> px(size_t(w) * h * 3, 255);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      unsigned char* p = &px[(size_t(y) * w + x) * 3];
      int dx = x - 600, dy = y - 300;
      if (dx * dx + dy * dy < 150 * 150) p[0] = 200, p[1] = 30, p[2] = 30;
      if (x > 80 && x < 380 && y > 100 && y < 500) p[0] = 40, p[1] = 80, p[2] = 200;
      if (y % 60 == 0 || x % 90 == 0 || std::abs(x - y) < 2) p[0] = p[1] = p[2] = 0;
    }
  std::string source = Png(w, h, 3, px);
  pub::ImageRules rules;
  rules.max_width = 300, rules.max_height = 400;
  for (bool convert : {false, true}) {
    rules.convert_to_jpeg = convert;
    pub::WrittenImage out;
    std::string why;
    ASSERT_TRUE(pub::ProcessImage(source, "image/png", rules, &out, &why)) << why;
    ASSERT_EQ(out.media_type, "image/png");
    ASSERT_EQ(out.width, 300);
    EXPECT_EQ(out.data[25], 3) << "PNG colour type: palette";
    pub::Raster r;
    r.w = w, r.h = h, r.channels = 3, r.px = px;
    ASSERT_TRUE(pub::Resize(&r, 300, 200));
    std::vector<uint32_t> colours;
    EXPECT_FALSE(pub::FewColours(r, &colours)) << "the scaled pixels have many colours";
    std::string rgb = Png(300, 200, 3, r.px);
    EXPECT_LT(out.data.size(), rgb.size());
    Decoded d = Read(out.data);
    double se = 0;
    for (size_t i = 0; i < d.rgb.size(); i++) se += (d.rgb[i] - r.px[i]) * (d.rgb[i] - r.px[i]);
    EXPECT_GT(10 * log10(255.0 * 255.0 * double(d.rgb.size()) / se), 32);
  }
}

}  // namespace
