/*
** Images fitted to the reading device: the fitted size, and the pipeline's
** choice between decoding (orientation applied) and copying a JPEG, with
** the metadata stripped either way.
*/
#include "publisher/images/images.h"

#include <gtest/gtest.h>

#include "publisher/testing/booktest.h"
#include "publisher/testing/imagefixtures.h"

namespace {

using imgtest::Decoded;
using imgtest::ExifBlock;
using imgtest::Halves;
using imgtest::Jpeg;
using imgtest::Noise;
using imgtest::Read;
using pubtest::Contains;

TEST(FitInsideTest, FitsKeepsAspectNeverEnlarges) {
  struct {
    int w, h, max_w, max_h, want_w, want_h;
  } cases[] = {
      {4000, 3000, 1072, 1448, 1072, 804},  /* landscape: width bound */
      {3000, 4000, 1072, 1448, 1072, 1429}, /* portrait, width still bound */
      {900, 3000, 1072, 1448, 434, 1448},   /* tall: height bound */
      {600, 800, 600, 800, 600, 800},       /* exactly the screen */
      {64, 40, 600, 800, 64, 40},           /* small: never enlarged */
      {20000, 1, 600, 800, 600, 1},         /* a sliver keeps one row */
      {500, 500, 0, 0, 500, 500},           /* no screen: kept */
  };
  for (const auto& c : cases) {
    int w = 0, h = 0;
    pub::FitInside(c.w, c.h, c.max_w, c.max_h, &w, &h);
    EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
  }
}

/* Orientation 6 turns the stored image a quarter clockwise: the red left
   half ends on top. The EXIF block (with its GPS position) and the comment
   are gone, whether the pixels were scaled or not. */
TEST(ProcessImageTest, OrientationAppliedMetadataStripped) {
  std::string jpeg = Jpeg(300, 200, Halves, ExifBlock(6));
  pub::ImageHeader h;
  std::string why;
  ASSERT_TRUE(pub::ReadImageHeader(jpeg, "image/jpeg", &h, &why));
  EXPECT_EQ(h.width, 200);
  EXPECT_EQ(h.height, 300);
  for (int max : {0, 150}) {
    pub::ImageRules rules;
    rules.max_width = rules.max_height = max;
    pub::WrittenImage out;
    ASSERT_TRUE(pub::ProcessImage(jpeg, "image/jpeg", rules, &out, &why)) << why;
    Decoded d = Read(out.data);
    EXPECT_EQ(d.w, max ? 100 : 200);
    EXPECT_EQ(d.h, max ? 150 : 300);
    EXPECT_EQ(out.width, d.w);
    EXPECT_GT(d.at(d.w / 2, d.h / 8)[0], 180) << "red on top";
    EXPECT_GT(d.at(d.w / 2, d.h * 7 / 8)[2], 180) << "blue below";
    EXPECT_FALSE(Contains(out.data, "Exif"));
    EXPECT_FALSE(Contains(out.data, "WHERE-CAMERA"));
    EXPECT_FALSE(Contains(out.data, "SECRET-COMMENT"));
  }
  /* unrotated and small: copied without loss, still stripped */
  std::string plain = Jpeg(64, 40, Noise, ExifBlock(1));
  pub::WrittenImage out;
  ASSERT_TRUE(pub::ProcessImage(plain, "image/jpeg", pub::ImageRules(), &out, &why)) << why;
  EXPECT_FALSE(Contains(out.data, "Exif") || Contains(out.data, "SECRET-COMMENT"));
  Decoded a = Read(plain), b = Read(out.data);
  EXPECT_EQ(a.rgb, b.rgb) << "the same pixels";
}

}  // namespace
