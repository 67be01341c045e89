/*
** Image decoding: what cannot be decoded, and what claims too many
** pixels, is refused with a reason.
*/
#include "publisher/imagedecode.h"

#include <gtest/gtest.h>

#include "publisher/images.h"
#include "publisher/testing/booktest.h"
#include "publisher/testing/imagefixtures.h"

namespace {

using imgtest::Bmp;
using imgtest::ClaimingPng;
using imgtest::Gif;
using imgtest::Jpeg;
using imgtest::Noise;
using imgtest::Png;
using pubtest::Contains;

/* What cannot be decoded, and what claims too many pixels, is refused with
   a reason; the claim is refused from the header alone. */
TEST(ProcessImageTest, DamagedAndOversizedRefused) {
  std::string jpeg = Jpeg(300, 200, Noise), png = Png(64, 64, 3, Noise(64, 64, 3));
  std::string gif = Gif(16, 16, 1), bmp = Bmp(30, 20);
  struct {
    std::string data, type, why;
  } cases[] = {
      {jpeg.substr(0, jpeg.size() / 2), "image/jpeg", "truncated"},
      {png.substr(0, png.size() - 30), "image/png", "does not decode"},
      {gif.substr(0, gif.size() - 10), "image/gif", "does not decode"},
      {bmp.substr(0, bmp.size() - 100), "image/bmp", "does not decode"},
      {"not an image at all", "image/png", "does not decode"},
      {ClaimingPng(60000, 60000), "image/png", "claims 60000 x 60000 pixels"},
      {"RIFF\x10\0\0\0WEBPVP8 ", "image/webp", "does not decode"},
      {"II*\0garbage", "image/tiff", "does not decode"},
  };
  pub::ImageRules rules;
  for (const auto& c : cases) {
    pub::WrittenImage out;
    std::string why;
    EXPECT_FALSE(pub::ProcessImage(c.data, c.type, rules, &out, &why)) << c.type;
    EXPECT_TRUE(Contains(why, c.why)) << c.type << ": " << why;
  }
  pub::ImageHeader h;
  std::string why;
  EXPECT_FALSE(pub::ReadImageHeader(ClaimingPng(10001, 10000), "image/png", &h, &why));
  EXPECT_TRUE(pub::ReadImageHeader(ClaimingPng(10000, 10000), "image/png", &h, &why)) << why;
}

}  // namespace
