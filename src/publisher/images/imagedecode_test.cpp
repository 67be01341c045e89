/*
** Image decoding: what cannot be decoded, and what claims too many
** pixels, is refused with a reason.
*/
#include "publisher/images/imagedecode.h"

#include <gtest/gtest.h>

#include "publisher/images/images.h"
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

/* Small files crafted to cost much: judged from their headers, before
   anything decodes them, with what their decoder will allocate. */
TEST(ReadImageHeaderTest, CraftedFilesJudgedBeforeDecoding) {
  pubtest::ScratchDir dir;
  std::string jpeg = imgtest::ProgressiveJpeg(200, 200);
  /* a byte between two markers hides no scan from the count */
  std::string hidden = imgtest::ProgressiveJpeg(64, 64, 1001);
  hidden.insert(hidden.find("\xFF\xDA"), 1, '\0');
  struct {
    std::string name, data, type;
    const char* why;        /* nullptr: the header passes */
    uint64_t decoder_bytes; /* at least */
  } const kCases[] = {
      {"tile 16384", imgtest::HugeTileTiff(dir.path(), 16, 16, 16384), "image/tiff",
       "its tiles of 16384 x 16384 pixels are more than 100 million", 0},
      {"tile 1024", imgtest::HugeTileTiff(dir.path(), 16, 16, 1024), "image/tiff", nullptr,
       1024 * 1024 * 3},
      {"1001 scans", imgtest::ProgressiveJpeg(64, 64, 1001), "image/jpeg",
       "it has more than 1000 scans", 0},
      {"1001 scans, a byte between", hidden, "image/jpeg", "it has more than 1000 scans", 0},
      {"300 scans", imgtest::ProgressiveJpeg(200, 200, 300), "image/jpeg",
       "its scans go over its pixels more than 32 times", 0},
      {"progressive", jpeg, "image/jpeg", nullptr, (25 * 25 + 2 * 13 * 13) * 128},
      {"baseline", Jpeg(300, 200, Noise), "image/jpeg", nullptr, 0},
      {"bitfields, header only", imgtest::ClaimingBmp(10000, 10000, 3, 0), "image/bmp",
       "its data is shorter than its 10000 x 10000 pixels", 0},
      {"bitfields, whole", imgtest::ClaimingBmp(100, 100, 3, 40000), "image/bmp", nullptr, 40000},
      {"bitfields, a byte short", imgtest::ClaimingBmp(100, 100, 3, 39999), "image/bmp",
       "its data is shorter than its 100 x 100 pixels", 0},
      {"uncompressed, whole", imgtest::ClaimingBmp(100, 100, 0, 40000), "image/bmp", nullptr, 0},
      {"uncompressed, a tenth", imgtest::ClaimingBmp(100, 100, 0, 4000), "image/bmp",
       "its data is shorter than its 100 x 100 pixels", 0},
      {"RLE", imgtest::ClaimingBmp(100, 100, 1, 600), "image/bmp",
       "it is an RLE-compressed BMP image", 0},
      {"a pixel on a huge screen", imgtest::ScreenGif(10000, 10000), "image/gif", nullptr, 1},
      {"flat lossless", imgtest::FlatLosslessWebp(10000, 10000), "image/webp", nullptr, 400000000},
  };
  for (const auto& c : kCases) {
    pub::ImageHeader h;
    std::string why;
    EXPECT_EQ(pub::ReadImageHeader(c.data, c.type, &h, &why), c.why == nullptr) << c.name;
    EXPECT_TRUE(Contains(why, c.why ? c.why : "")) << c.name << ": " << why;
    EXPECT_GE(h.decoder_bytes, c.decoder_bytes) << c.name;
  }
}

/* What claims many pixels from few bytes, and does hold them, decodes at
   the size it is written at: the GIF's one frame is scaled, not its
   screen, and the WebP is scaled while it decodes. */
TEST(ProcessImageTest, FewBytesForManyPixelsDecodeSmall) {
  pub::ImageRules rules;
  rules.max_width = 300, rules.max_height = 200;
  pub::WrittenImage gif, webp;
  std::string why;
  ASSERT_TRUE(pub::ProcessImage(imgtest::ScreenGif(10000, 10000), "image/gif", rules, &gif, &why))
      << why;
  EXPECT_EQ(gif.width, 200);
  EXPECT_EQ(gif.height, 200);
  int w = 0, h = 0, n = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(gif.data.data());
  unsigned char* px = stbi_load_from_memory(p, int(gif.data.size()), &w, &h, &n, 4);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(px[3], 255) << "the frame's pixel, drawn";
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[(100 * 200 + 100) * 4 + 3], 0) << "the rest of the screen, transparent";
  stbi_image_free(px);
  ASSERT_TRUE(
      pub::ProcessImage(imgtest::FlatLosslessWebp(10000, 10000), "image/webp", rules, &webp, &why))
      << why;
  EXPECT_EQ(webp.width, 200);
  EXPECT_EQ(webp.height, 200);
  imgtest::Decoded d = imgtest::Read(webp.data);
  ASSERT_EQ(d.w, 200);
  EXPECT_EQ(d.at(150, 150)[0], 0);
}

/* A large image reduced by a box while it decodes (PNG, with alpha too;
   TIFF in strips and in tiles with partial ones at the edges; BMP) ends
   as the same pixels as one decoded whole and reduced afterwards, and its
   decoder counted the source's colours. */
TEST(DecodeRasterTest, ReducedWhileDecodingAsAfterwards) {
  pubtest::ScratchDir dir;
  std::vector<unsigned char> photo = imgtest::Photo(1000, 800, 3);
  struct {
    std::string name, data, type;
  } const kCases[] = {
      {"PNG", Png(1000, 800, 3, photo), "image/png"},
      {"PNG with alpha", imgtest::TransparentPng(1000, 800), "image/png"},
      {"TIFF in strips", imgtest::Tiff(dir.path(), 1000, 800, COMPRESSION_NONE, imgtest::Photo),
       "image/tiff"},
      {"TIFF in tiles", imgtest::Tiff(dir.path(), 1000, 800, COMPRESSION_NONE, imgtest::Photo, 64),
       "image/tiff"},
      {"BMP", imgtest::Bmp(1000, 800, imgtest::Photo), "image/bmp"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    pub::Raster reduced, whole;
    pub::DecodeWish small{100, 80}, full;
    std::string why;
    ASSERT_TRUE(pub::DecodeRaster(c.data, c.type, &small, &reduced, &why)) << why;
    ASSERT_TRUE(pub::DecodeRaster(c.data, c.type, &full, &whole, &why)) << why;
    EXPECT_EQ(reduced.w, 200) << "a box of 5";
    EXPECT_EQ(whole.w, 1000);
    EXPECT_EQ(reduced.colours, 257) << "more than 256 colours";
    ASSERT_TRUE(pub::Resize(&reduced, 100, 80));
    ASSERT_TRUE(pub::Resize(&whole, 100, 80));
    EXPECT_EQ(reduced.px, whole.px);
  }
}

/* A JPEG scaled while it decodes (its rows fed to the resampler) gives
   the pixels of the same DCT scale decoded whole, then resized; a target
   far below the smallest DCT scale is left to the box and the filter. */
TEST(DecodeRasterTest, JpegScaledWhileDecodingAsAfterwards) {
  std::string jpeg = imgtest::Jpeg(1000, 800, imgtest::Photo);
  pub::Raster streamed, whole, far;
  pub::DecodeWish scaled{300, 240, false, nullptr, true}, plain{300, 240};
  std::string why;
  ASSERT_TRUE(pub::DecodeRaster(jpeg, "image/jpeg", &scaled, &streamed, &why)) << why;
  ASSERT_TRUE(pub::DecodeRaster(jpeg, "image/jpeg", &plain, &whole, &why)) << why;
  EXPECT_EQ(streamed.w, 300);
  EXPECT_EQ(streamed.h, 240);
  EXPECT_EQ(whole.w, 500) << "1/2, the DCT scale that covers 300";
  ASSERT_TRUE(pub::Resize(&whole, 300, 240));
  EXPECT_EQ(streamed.px, whole.px);
  pub::DecodeWish tiny{20, 16, false, nullptr, true};
  ASSERT_TRUE(pub::DecodeRaster(jpeg, "image/jpeg", &tiny, &far, &why)) << why;
  EXPECT_EQ(far.w, 125) << "1/8, more than four times the target";
}

/* The work limit: past it, every format's decoding stops and the image is
   left out with the reason. A limit no work can keep shows it. */
TEST(ProcessImageTest, WorkLimitLeavesImageOut) {
  pubtest::ScratchDir dir;
  struct {
    std::string data, type;
  } const kCases[] = {
      {Jpeg(1500, 1500, imgtest::Photo), "image/jpeg"},
      {imgtest::ProgressiveJpeg(1500, 1500, 0, imgtest::Photo), "image/jpeg"},
      {Png(1500, 1500, 3, imgtest::Photo(1500, 1500, 3)), "image/png"},
      {imgtest::Tiff(dir.path(), 1500, 1500, COMPRESSION_ADOBE_DEFLATE, imgtest::Photo),
       "image/tiff"},
      {Gif(1500, 1500, 1), "image/gif"},
      {imgtest::Bmp(1500, 1500, imgtest::Photo), "image/bmp"},
      {imgtest::Webp(1500, 1500), "image/webp"},
  };
  for (const auto& c : kCases) {
    pub::ImageRules rules;
    rules.max_width = rules.max_height = 100;
    rules.max_seconds = 1e-6;
    pub::WrittenImage out;
    std::string why;
    EXPECT_FALSE(pub::ProcessImage(c.data, c.type, rules, &out, &why)) << c.type;
    EXPECT_EQ(why, "it takes more than 1e-06 seconds of processor time to process") << c.type;
    rules.max_seconds = pub::kMaxImageSeconds;
    EXPECT_TRUE(pub::ProcessImage(c.data, c.type, rules, &out, &why)) << c.type << ": " << why;
  }
}

/* A JPEG-compressed TIFF whose strip holds more scans than a JPEG may go
   over its pixels is left out before decoding; a baseline one decodes. */
TEST(DecodeRasterTest, JpegTiffScansCapped) {
  pubtest::ScratchDir dir;
  pub::DecodeWish wish;
  pub::Raster r;
  std::string why;
  std::string many =
      imgtest::JpegStripTiff(dir.path(), 64, 64, imgtest::ProgressiveJpeg(64, 64, 40));
  EXPECT_FALSE(pub::DecodeRaster(many, "image/tiff", &wish, &r, &why));
  EXPECT_EQ(why, "a JPEG strip or tile in it has more than 32 scans");
  std::string plain = imgtest::Tiff(dir.path(), 300, 200, COMPRESSION_JPEG, imgtest::Photo);
  EXPECT_TRUE(pub::DecodeRaster(plain, "image/tiff", &wish, &r, &why)) << why;
  EXPECT_EQ(r.w, 300);
}

}  // namespace
