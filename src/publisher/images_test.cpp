/*
** Images fitted to the reading device: the pixel pipeline on fixtures the
** tests draw (orientation, colour profiles, damaged and oversized files,
** the format rules), then whole books for every profile and switch
** combination, checked image by image and by epubcheck.
*/
#include "publisher/images.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <libexif/exif-data.h>
#include <png.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <zlib.h>

#include <map>
#include <regex>

#include "publisher/profiles.h"
#include "publisher/testing/booktest.h"
#include "publisher/writers.h"

namespace {

using pubtest::Contains;
using pubtest::LogHas;

/* ---- fixtures, drawn with the same libraries the engine reads with ---- */

/* Pixels of a test picture: a colour function of (x, y). */
using Paint = std::vector<unsigned char> (*)(int w, int h, int channels);

// Draws a diagonal gradient with up to 31 levels of noise on top. The generator starts from a
// fixed seed, so each run gets the same bytes, and the picture has the many colours of a
// photograph, which the format rules tell apart from flat images.
std::vector<unsigned char> Noise(int w, int h, int channels) {
  std::vector<unsigned char> px(size_t(w) * h * channels);
  uint32_t s = 12345;
  // i counts bytes, so i / channels is the pixel: with w = 64 and 3 channels, byte 200 belongs to
  // pixel 66, at x = 2, y = 1. The channels of a pixel share the gradient but each draws its own
  // noise, so pixels come out slightly coloured.
  for (size_t i = 0; i < px.size(); i++) {
    s = s * 1103515245u + 12345u;
    int x = int(i / channels % w), y = int(i / channels / w);
    // The noise comes from bits 16 to 20, since the low bits of such a generator repeat with a
    // short period. Sums above 255 wrap in the cast.
    px[i] = (unsigned char)((x * 255 / w + y * 255 / h) / 2 + ((s >> 16) & 31));
  }
  return px;
}

/* Left half red, right half blue. */
std::vector<unsigned char> Halves(int w, int h, int channels) {
  // Needs at least three channels, since p[0] to p[2] are written for each pixel; a fourth would
  // stay 0.
  std::vector<unsigned char> px(size_t(w) * h * channels);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      unsigned char* p = &px[(size_t(y) * w + x) * channels];
      // 230 and 20 leave room for JPEG loss and scaling before the tests' limits of 180 and 100
      // are reached.
      p[0] = x < w / 2 ? 230 : 20, p[1] = 20, p[2] = x < w / 2 ? 20 : 230;
    }
  return px;
}

/* An EXIF block ("Exif\0\0" ...) with an orientation and a GPS position. */
std::string ExifBlock(int orientation) {
  // Builds the block with libexif. Each entry is created, handed to a directory, filled and then
  // released; the directory holds its own reference, so exif_entry_unref does not destroy the
  // entry, and exif_data_unref at the end frees the whole tree.
  ExifData* ed = exif_data_new();
  exif_data_set_byte_order(ed, EXIF_BYTE_ORDER_INTEL);
  ExifEntry* e = exif_entry_new();
  // The entry has to join its directory before exif_entry_initialize, which does nothing for an
  // entry without a parent and would leave e->data null for exif_set_short.
  exif_content_add_entry(ed->ifd[EXIF_IFD_0], e);
  exif_entry_initialize(e, EXIF_TAG_ORIENTATION);
  // The byte order must match the one set on the block above, or a reader would see the
  // orientation with its two bytes swapped.
  exif_set_short(e->data, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
  exif_entry_unref(e);
  ExifEntry* g = exif_entry_new();
  // This entry is filled by hand instead of by exif_entry_initialize. The data must come from
  // malloc or calloc because libexif frees it with the entry; calloc also supplies the zero after
  // 'N', which makes up the size of 2.
  g->tag = ExifTag(EXIF_TAG_GPS_LATITUDE_REF);
  g->format = EXIF_FORMAT_ASCII;
  g->components = g->size = 2;
  g->data = static_cast<unsigned char*>(calloc(1, 2));
  g->data[0] = 'N';
  exif_content_add_entry(ed->ifd[EXIF_IFD_GPS], g);
  exif_entry_unref(g);
  ExifEntry* m = exif_entry_new();
  exif_content_add_entry(ed->ifd[EXIF_IFD_0], m);
  exif_entry_initialize(m, EXIF_TAG_MAKE);
  m->format = EXIF_FORMAT_ASCII;
  // The value set by exif_entry_initialize is released before its pointer is replaced. The new
  // size is 13: twelve letters and the terminating zero.
  free(m->data);
  m->data = reinterpret_cast<unsigned char*>(strdup("WHERE-CAMERA"));
  m->components = m->size = 13;
  exif_entry_unref(m);
  unsigned char* buf = nullptr;
  unsigned int len = 0;
  exif_data_save_data(ed, &buf, &len);
  // The saved bytes are copied because buf belongs to the caller and is freed next.
  std::string block(reinterpret_cast<char*>(buf), len);
  free(buf);
  exif_data_unref(ed);
  return block;
}

// Compresses a painted picture in memory at quality 90. Each result carries SECRET-COMMENT in a
// comment marker, so a test can prove stripping by searching the output for it; EXIF and ICC data
// are added only when given.
std::string Jpeg(int w, int h, Paint paint, const std::string& exif = "",
                 const std::string& icc = "") {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The standard handler ends the process on a fatal error, so a fixture that fails to encode
  // stops the run instead of yielding a bad file.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // With a null buffer libjpeg allocates and grows the memory itself; the caller owns it and frees
  // it below.
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = JDIMENSION(w), c.image_height = JDIMENSION(h);
  c.input_components = 3, c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  // Markers may only be written between this call and the first scanline, which is why EXIF, ICC
  // and comment all come before the pixel loop.
  jpeg_start_compress(&c, TRUE);
  if (!exif.empty())
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                      unsigned(exif.size()));
  if (!icc.empty())
    jpeg_write_icc_profile(&c, reinterpret_cast<const JOCTET*>(icc.data()), unsigned(icc.size()));
  jpeg_write_marker(&c, JPEG_COM, reinterpret_cast<const JOCTET*>("SECRET-COMMENT"), 14);
  std::vector<unsigned char> px = paint(w, h, 3);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &px[size_t(c.next_scanline) * w * 3];
    jpeg_write_scanlines(&c, &row, 1);
  }
  // Finishing flushes the last bytes and sets buf and size to their final values, so the copy into
  // out must come later.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  free(buf);
  return out;
}

// px must hold w * h * channels bytes without row padding, which is what the stride of 0 stands
// for. A channel count other than 4 is taken as RGB.
std::string Png(int w, int h, int channels, const std::vector<unsigned char>& px) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w), image.height = png_uint_32(h);
  image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // A null buffer makes libpng only work out the size needed; the second call then writes into a
  // string of that size, and resize trims it to the bytes reported.
  png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr);
  out.resize(size);
  return out;
}

/* A PNG of transparent pixels over a gradient: many colours, with alpha. */
std::string TransparentPng(int w, int h) {
  std::vector<unsigned char> px = Noise(w, h, 4);
  // Replaces the alpha byte of each pixel by a ramp over its column: 0 at the left edge and, for w
  // = 64, 127 at column 32 and 251 at column 63. No pixel is fully opaque.
  for (size_t i = 3; i < px.size(); i += 4) px[i] = (unsigned char)(i / 4 % w * 255 / w);
  return Png(w, h, 4, px);
}

/* A PNG whose header claims w x h pixels (and holds none). */
std::string ClaimingPng(uint32_t w, uint32_t h) {
  // The chunk type and its 13 data bytes are kept together because the PNG checksum covers both
  // but not the length before them. Width and height are big-endian; 8 and 2 mean eight-bit RGB.
  unsigned char ihdr[17] = {'I',
                            'H',
                            'D',
                            'R',
                            (unsigned char)(w >> 24),
                            (unsigned char)(w >> 16),
                            (unsigned char)(w >> 8),
                            (unsigned char)w,
                            (unsigned char)(h >> 24),
                            (unsigned char)(h >> 16),
                            (unsigned char)(h >> 8),
                            (unsigned char)h,
                            8,
                            2,
                            0,
                            0,
                            0};
  uint32_t crc = uint32_t(crc32(0, ihdr, 17));
  // The length of 12 is passed because the literal contains zeros: eight signature bytes, then the
  // chunk length 13 as four bytes.
  std::string s("\x89PNG\r\n\x1A\n\0\0\0\x0D", 12);
  s.append(reinterpret_cast<char*>(ihdr), 17);
  for (int k = 3; k >= 0; k--) s += char(crc >> (8 * k));
  return s;
}

// Output callback for giflib: UserData is the string passed to EGifOpen, and returning n reports
// that all bytes were taken. A smaller number would count as a write error.
int GifOut(GifFileType* g, const GifByteType* b, int n) {
  static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(b), size_t(n));
  return n;
}

/* A GIF of frames w x h with a four-colour palette, each frame a band of
   another colour, with a comment. */
std::string Gif(int w, int h, int frames) {
  std::string out;
  int err = 0;
  GifFileType* g = EGifOpen(&out, GifOut, &err);
  // Comments and graphic control blocks belong to GIF89a, and the version goes into the header
  // written with the screen descriptor, so it is chosen before that call.
  EGifSetGifVersion(g, true);
  GifColorType colours[4] = {{255, 255, 255}, {0, 128, 0}, {200, 0, 0}, {0, 0, 200}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(g, w, h, 8, 0, map);
  EGifPutComment(g, "SECRET-COMMENT");
  std::vector<GifPixelType> row = std::vector<GifPixelType>(size_t(w));
  for (int f = 0; f < frames; f++) {
    // Flags 0 mean no transparent colour, and the next two bytes are the delay, low byte first: 10
    // hundredths of a second.
    unsigned char gce[4] = {0, 10, 0, 0};
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    EGifPutImageDesc(g, 0, 0, w, h, false, nullptr);
    for (int y = 0; y < h; y++) {
      // The left half takes palette entry 1 + f % 3, so frames 0, 1 and 2 are green, red and blue
      // and frame 3 would be green again. The right half stays white.
      for (int x = 0; x < w; x++) row[x] = GifPixelType(x < w / 2 ? 1 + f % 3 : 0);
      EGifPutLine(g, row.data(), w);
    }
  }
  // Closing writes the trailer and frees g, so out is complete only from here on. The screen
  // descriptor got a copy of the palette, so map is freed separately.
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

// stb_image_write hands over the file in pieces, so each call appends to the string behind ctx.
void StbOut(void* ctx, void* data, int size) {
  static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size_t(size));
}

std::string Bmp(int w, int h) {
  std::string out;
  std::vector<unsigned char> px = Noise(w, h, 3);
  stbi_write_bmp_to_func(StbOut, &out, w, h, 3, px.data());
  return out;
}

// The fixture goes through a file in dir, which is read back and removed, so one directory can
// serve several calls in turn.
std::string Tiff(const std::string& dir, int w, int h) {
  std::string path = dir + "/fixture.tif";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  std::vector<unsigned char> px = Noise(w, h, 3);
  for (int y = 0; y < h; y++) TIFFWriteScanline(t, &px[size_t(y) * w * 3], uint32_t(y), 0);
  // Closing writes the image directory and flushes the file; reading it earlier would give an
  // incomplete TIFF.
  TIFFClose(t);
  std::string data = pubtest::ReadFile(path);
  remove(path.c_str());
  return data;
}

// Encodes lossily at quality 80; w * 3 is the length of a row in bytes. The encoder allocates the
// result, which goes back through WebPFree.
std::string Webp(int w, int h) {
  std::vector<unsigned char> px = Noise(w, h, 3);
  uint8_t* out = nullptr;
  size_t size = WebPEncodeRGB(px.data(), w, h, w * 3, 80, &out);
  std::string data(reinterpret_cast<char*>(out), size);
  WebPFree(out);
  return data;
}

/* An RGB colour profile whose red and blue primaries are sRGB's swapped:
   what it calls red, sRGB shows as blue. */
std::string SwappedProfile() {
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  // The order is red, green, blue, so the first entry holds sRGB's blue point and the last its red
  // one.
  cmsCIExyYTRIPLE primaries = {{0.15, 0.06, 1.0}, {0.30, 0.60, 1.0}, {0.64, 0.33, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  // One curve serves all three channels, so it is freed once.
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsUInt32Number size = 0;
  // The first call only reports the size; the second fills the string.
  cmsSaveProfileToMem(p, nullptr, &size);
  std::string data(size, '\0');
  cmsSaveProfileToMem(p, data.data(), &size);
  cmsCloseProfile(p);
  cmsFreeToneCurve(gamma);
  return data;
}

/* ---- reading the written images back, with stb_image (another decoder) ---- */

struct Decoded {
  int w = 0, h = 0, channels = 0; /* channels as stored in the file */
  std::vector<unsigned char> rgb; /* decoded to RGB */
  // Points at the three bytes of pixel (x, y) without a range check: x and y must lie inside the
  // picture, and rgb is empty when decoding failed.
  const unsigned char* at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
};

Decoded Read(const std::string& data) {
  Decoded d;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data.data());
  // The final 3 asks for RGB output whatever the file holds, while d.channels still reports what
  // is stored: a grey JPEG gives channels 1 and three equal bytes per pixel.
  unsigned char* px = stbi_load_from_memory(p, int(data.size()), &d.w, &d.h, &d.channels, 3);
  if (px) d.rgb.assign(px, px + size_t(d.w) * d.h * 3);
  stbi_image_free(px);
  return d;
}

// Judges by the leading bytes, so tests can check the data itself against the media type that was
// claimed. Other formats give "?", which equals no expected type.
std::string TypeOf(const std::string& data) {
  if (data.compare(0, 3, "\xFF\xD8\xFF") == 0) return "image/jpeg";
  if (data.compare(0, 4, "\x89PNG") == 0) return "image/png";
  if (data.compare(0, 3, "GIF") == 0) return "image/gif";
  return "?";
}

/* ---- the pipeline ---- */

TEST(FitInsideTest, FitsKeepsAspectNeverEnlarges) {
  // The free side follows from the ratio of the bound one: 3000 * 1072 / 4000 = 804, 4000 * 1072 /
  // 3000 = 1429.3 gives 1429, and 900 * 1448 / 3000 = 434.4 gives 434. The sliver would come to
  // 0.03 rows, hence the minimum of 1.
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

TEST(ProfileTest, OneTableForEveryTarget) {
  EXPECT_STREQ(pub::ProfileFor(1).name, "1200");
  EXPECT_EQ(pub::ProfileFor(2).screen_width, 758);
  EXPECT_EQ(pub::ProfileFor(3).screen_height, 800);
  EXPECT_TRUE(pub::ProfileFor(3).greyscale);
  EXPECT_FALSE(pub::ProfileFor(1).greyscale);
  // Target 0 shares the width of target 1; the Open eBook test below relies on it when it expects
  // 1072.
  EXPECT_EQ(pub::ProfileFor(0).screen_width, pub::ProfileFor(1).screen_width);
  // A number such as 9 still has to yield a profile, the one named "oeb".
  EXPECT_STREQ(pub::ProfileFor(9).name, "oeb");
}

/* What cannot be decoded, and what claims too many pixels, is refused with
   a reason; the claim is refused from the header alone. */
TEST(ProcessImageTest, DamagedAndOversizedRefused) {
  // Sound fixtures, cut short below. The cuts are deep enough to reach pixel data: a PNG ends in a
  // 12-byte closing chunk, so losing 30 bytes goes beyond it, and 100 bytes are more than one
  // 92-byte row of the 30-pixel-wide BMP.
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
  // The limit is on the pixel count and includes its bound: 10000 x 10000 = 100,000,000 passes,
  // 10001 x 10000 does not. The accepted file has no pixel data either, so the header check must
  // not try to decode.
  pub::ImageHeader h;
  std::string why;
  EXPECT_FALSE(pub::ReadImageHeader(ClaimingPng(10001, 10000), "image/png", &h, &why));
  EXPECT_TRUE(pub::ReadImageHeader(ClaimingPng(10000, 10000), "image/png", &h, &why)) << why;
}

/* Orientation 6 turns the stored image a quarter clockwise: the red left
   half ends on top. The EXIF block (with its GPS position) and the comment
   are gone, whether the pixels were scaled or not. */
TEST(ProcessImageTest, OrientationAppliedMetadataStripped) {
  std::string jpeg = Jpeg(300, 200, Halves, ExifBlock(6));
  pub::ImageHeader h;
  std::string why;
  ASSERT_TRUE(pub::ReadImageHeader(jpeg, "image/jpeg", &h, &why));
  // The header reports the size as displayed: the file stores 300 x 200, and the quarter turn
  // swaps the sides.
  EXPECT_EQ(h.width, 200);
  EXPECT_EQ(h.height, 300);
  // 0 sets no limit, so the turned image stays 200 x 300; 150 halves it to 100 x 150, since the
  // height is the binding side.
  for (int max : {0, 150}) {
    pub::ImageRules rules;
    rules.max_width = rules.max_height = max;
    pub::WrittenImage out;
    ASSERT_TRUE(pub::ProcessImage(jpeg, "image/jpeg", rules, &out, &why)) << why;
    Decoded d = Read(out.data);
    EXPECT_EQ(d.w, max ? 100 : 200);
    EXPECT_EQ(d.h, max ? 150 : 300);
    EXPECT_EQ(out.width, d.w);
    // The samples lie an eighth of the height from the top and bottom, well away from the middle,
    // where the two colours blend.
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
  // Both files pass through the same decoder, so equal bytes mean the coefficients were untouched;
  // compressing the noise again would shift some values.
  Decoded a = Read(plain), b = Read(out.data);
  EXPECT_EQ(a.rgb, b.rgb) << "the same pixels";
}

/* An embedded profile is converted to sRGB: red in the swapped profile is
   blue on the page. A JPEG that is not scaled is decoded for it. */
TEST(ProcessImageTest, ColourProfileConvertedToSrgb) {
  // Pure red: only the first byte of each pixel is set. The lambda captures nothing, so it
  // converts to the plain function pointer Paint.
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
  // Once the pixels are sRGB the old profile must go, or a viewer would apply it a second time and
  // swap the colours back.
  EXPECT_FALSE(Contains(out.data, "ICC_PROFILE"));
}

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
    // The two switches are set as opposites here, so a GIF is either converted or kept as a GIF.
    rules.keep_gif = !c.convert;
    pub::WrittenImage out;
    std::string why;
    ASSERT_TRUE(pub::ProcessImage(c.data, c.type, rules, &out, &why)) << c.what << ": " << why;
    EXPECT_EQ(out.media_type, c.want) << c.what;
    // The declared type and the actual bytes are checked separately, as a wrong label on good data
    // would otherwise pass.
    EXPECT_EQ(TypeOf(out.data), c.want) << c.what;
    // Both the JPEG and the GIF fixtures carry this comment, so a GIF that is kept must still be
    // rewritten without it.
    EXPECT_FALSE(Contains(out.data, "SECRET-COMMENT")) << c.what;
    Decoded d = Read(out.data);
    EXPECT_EQ(d.w, out.width) << c.what;
    EXPECT_EQ(d.h, out.height) << c.what;
  }
  /* the kept animation keeps its three frames; converted, the first one */
  pub::ImageRules keep, convert;
  // keep retains the default rules, under which the GIF has to come through with its animation.
  convert.convert_to_jpeg = true, convert.keep_gif = false;
  pub::WrittenImage out;
  std::string why;
  ASSERT_TRUE(pub::ProcessImage(Gif(20, 20, 3), "image/gif", keep, &out, &why));
  int frames = 0;
  // Decodes all frames into one block and reports their number. Only the count matters, so the
  // pixels are freed at once; the size lands in out, which the next call fills again.
  unsigned char* all = stbi_load_gif_from_memory(
      reinterpret_cast<const unsigned char*>(out.data.data()), int(out.data.size()), nullptr,
      &out.width, &out.height, &frames, nullptr, 4);
  stbi_image_free(all);
  EXPECT_EQ(frames, 3);
  ASSERT_TRUE(pub::ProcessImage(Gif(20, 20, 3), "image/gif", convert, &out, &why));
  // The whole list is compared, so the order of the notes counts and an extra one fails the test.
  EXPECT_EQ(out.notes, (std::vector<std::string>{"an animated GIF, written as its first frame",
                                                 "converted from GIF to PNG"}));
}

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
  // Compared exactly, without tolerance, because a palette PNG is lossless.
  EXPECT_EQ(std::vector<int>(d.at(0, 0), d.at(0, 0) + 3), (std::vector<int>{255, 255, 255}));
  EXPECT_EQ(std::vector<int>(d.at(8, 8), d.at(8, 8) + 3), (std::vector<int>{0, 128, 0}));
}

/* ---- whole books: every profile and switch combination ---- */

/* The fixtures of the image book, each with what it is. */
struct Fixture {
  // Also the key that ties things together: the chapter gives each picture the alt text "alt "
  // plus this name, and the checks find the written image by it.
  const char* file;
  int w, h;        /* as displayed; 0 for what is left out */
  bool jpeg_src;   /* a JPEG source: always JPEG */
  bool flat;       /* transparent or flat: PNG even with ConvertToJPEG */
  bool gif;        /* a GIF source */
  const char* why; /* left out: a part of the log line */
};

// Sizes are those after orientation, so rotated.jpg, stored as 300 x 200, is listed as 200 x 300.
// Rows with a reason in the last column are skipped before the size and format checks, so their
// other columns have no effect.
const Fixture kFixtures[] = {
    {"big.jpg", 2400, 1800, true, false, false, nullptr},
    {"tall.png", 900, 3000, false, false, false, nullptr},
    {"rotated.jpg", 200, 300, true, false, false, nullptr},
    {"alpha.png", 64, 64, false, true, false, nullptr},
    {"palette.gif", 40, 30, false, true, true, nullptr},
    {"animated.gif", 20, 20, false, true, true, nullptr},
    {"small.jpg", 64, 40, true, false, false, nullptr},
    {"photo.bmp", 50, 40, false, false, false, nullptr},
    {"truncated.jpg", 0, 0, true, false, false, "it is truncated"},
    {"text.png", 0, 0, false, false, false, "it is not a JPEG, PNG, GIF"},
    {"bomb.png", 0, 0, false, false, false, "claims 60000 x 60000 pixels"},
};

class ImageBookTest : public ::testing::Test {
 protected:
  // Runs once for the suite: the source files are drawn a single time and the tests only read them
  // through src_.
  static void SetUpTestSuite() {
    src_ = new pubtest::ScratchDir;
    const pubtest::ScratchDir& s = *src_;
    std::string big = Jpeg(2400, 1800, Noise, ExifBlock(1));
    pubtest::WriteFile(s / "big.jpg", big);
    pubtest::WriteFile(s / "tall.png", Png(900, 3000, 3, Noise(900, 3000, 3)));
    pubtest::WriteFile(s / "rotated.jpg", Jpeg(300, 200, Halves, ExifBlock(6)));
    pubtest::WriteFile(s / "alpha.png", TransparentPng(64, 64));
    pubtest::WriteFile(s / "palette.gif", Gif(40, 30, 1));
    pubtest::WriteFile(s / "animated.gif", Gif(20, 20, 2));
    pubtest::WriteFile(s / "small.jpg", Jpeg(64, 40, Noise));
    pubtest::WriteFile(s / "photo.bmp", Bmp(50, 40));
    pubtest::WriteFile(s / "truncated.jpg", big.substr(0, big.size() / 2));
    pubtest::WriteFile(s / "text.png", "this is text, not an image\n");
    pubtest::WriteFile(s / "bomb.png", ClaimingPng(60000, 60000));
    // The script element and the onload handler both call steal(), so one search for that word
    // covers both; the rect shows that the drawing itself survives.
    pubtest::WriteFile(s / "art.svg",
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" "
                       "onload=\"steal()\"><script>steal()</script><rect width=\"5\" "
                       "height=\"5\"/></svg>");
    std::string ch1 = "<html><head><title>One</title></head><body><h1>One</h1>";
    for (const Fixture& f : kFixtures)
      ch1 += std::string("<p>Figure ") + f.file + ": <img src=\"" + f.file + "\" alt=\"alt " +
             f.file + "\"></p>";
    ch1 += "<p><img src=\"art.svg\" alt=\"alt svg\"></p></body></html>";
    pubtest::WriteFile(s / "ch1.html", ch1);
    // Uses big.jpg a second time with a width of its own, to check that the file is shared while
    // the displayed size is not.
    pubtest::WriteFile(s / "ch2.html",
                       "<html><head><title>Two</title></head><body><h1>Two</h1>"
                       "<p>The first photograph again, smaller: <img src=\"big.jpg\" alt=\"again\" "
                       "width=\"300\"></p></body></html>");
  }
  static void TearDownTestSuite() { delete src_; }
  static pubtest::ScratchDir* src_;
};
pubtest::ScratchDir* ImageBookTest::src_ = nullptr;

/* The written image of a fixture: its entry name from the chapter's img. */
std::string ImgAttr(const std::string& xhtml, const std::string& alt, const char* attr) {
  std::smatch m;
  // alt goes into the pattern unescaped: the dot in "big.jpg" matches any character, and a name
  // with other special characters would change the pattern. Only tags closed with "/>" are found.
  std::regex re("<img [^>]*alt=\"" + alt + "\"[^>]*/>");
  if (!std::regex_search(xhtml, m, re)) return "";
  std::smatch a;
  std::string tag = m.str();
  // The leading space keeps "width" from matching the end of a longer attribute name. An absent
  // attribute gives "", the same as an absent image.
  if (!std::regex_search(tag, a, std::regex(std::string(" ") + attr + "=\"([^\"]*)\""))) return "";
  return a[1];
}

TEST_F(ImageBookTest, EveryProfileAndSwitch) {
  pubtest::ScratchDir out;
  std::vector<std::string> books;
  struct Combo {
    int target;
    bool prescale, convert;
    std::string path;
    pub::BuildLog log;
  };
  std::vector<Combo> combos;
  // Three targets times two switches of two states make twelve books.
  for (int target : {1, 2, 3})
    for (bool prescale : {true, false})
      for (bool convert : {true, false}) combos.push_back({target, prescale, convert, "", {}});
  for (Combo& c : combos) {
    // The books share one directory, so each name spells out its combination: target 2, scaled,
    // without JPEG conversion is "b2sn".
    std::string name =
        "b" + std::to_string(c.target) + (c.prescale ? "s" : "n") + (c.convert ? "j" : "n");
    pub::Project p = pubtest::MakeProject(out.path(), {*src_ / "ch1.html", *src_ / "ch2.html"});
    p.book_file_name = name;
    p.build_target = c.target;
    p.prescale_images = c.prescale;
    p.convert_to_jpeg = c.convert;
    std::string error;
    ASSERT_TRUE(pub::WriteEpub(p, &c.log, &error)) << error;
    c.path = out / (name + ".epub");
    books.push_back(c.path);
  }
  std::map<std::string, std::string> images_1200;
  for (Combo& c : combos) {
    SCOPED_TRACE(c.path);
    const pub::Profile& prof = pub::ProfileFor(c.target);
    std::map<std::string, std::string> m = pubtest::ZipMap(c.path);
    std::string ch1 = m["EPUB/ch1.xhtml"], ch2 = m["EPUB/ch2.xhtml"];
    for (const Fixture& f : kFixtures) {
      SCOPED_TRACE(f.file);
      std::string alt = std::string("alt ") + f.file, src = ImgAttr(ch1, alt, "src");
      // A left-out picture has no img tag, but its alt text stays in the chapter, and one log line
      // must name both the file and the reason.
      if (f.why) {
        EXPECT_EQ(src, "");
        EXPECT_TRUE(Contains(ch1, alt)) << "the alt text stays";
        bool logged = false;
        for (const std::string& l : c.log.lines)
          logged |= Contains(l, std::string(f.file) + "\" left out: ") && Contains(l, f.why);
        EXPECT_TRUE(logged) << ::testing::PrintToString(c.log.lines);
        continue;
      }
      ASSERT_NE(src, "") << ::testing::PrintToString(c.log.lines);
      std::string data = m["EPUB/" + src];
      if (c.target == 1) images_1200[f.file] = data;
      Decoded d = Read(data);
      // Grey depends on scaling as well: with prescale off, even the greyscale targets keep
      // colour.
      bool grey = c.prescale && prof.greyscale;
      // Scaling for a grey screen overrides keeping: with conversion off, palette.gif becomes PNG
      // on target 3 when prescaled and stays GIF when not.
      bool kept_gif = f.gif && !c.convert && !grey;
      std::string want = f.jpeg_src                       ? "image/jpeg"
                         : kept_gif                       ? "image/gif"
                         : c.convert && !f.flat && !f.gif ? "image/jpeg"
                                                          : "image/png";
      EXPECT_EQ(TypeOf(data), want);
      if (c.prescale) {
        EXPECT_LE(d.w, prof.screen_width);
        EXPECT_LE(d.h, prof.screen_height);
        // Either untouched or filling the screen along one side: tall.png, 900 x 3000, becomes 434
        // x 1448 on a 1072 x 1448 screen and meets the height.
        EXPECT_TRUE(d.w == f.w || d.w == prof.screen_width || d.h == prof.screen_height);
      } else {
        EXPECT_EQ(d.w, f.w);
        EXPECT_EQ(d.h, f.h);
      }
      EXPECT_LE(d.w, f.w) << "never enlarged";
      // The tolerance covers rounding to whole pixels: 434 / 1448 is 0.2997 against 0.3.
      EXPECT_NEAR(double(d.w) / d.h, double(f.w) / f.h, 0.01) << "aspect kept";
      EXPECT_EQ(ImgAttr(ch1, alt, "width"), std::to_string(d.w));
      EXPECT_EQ(ImgAttr(ch1, alt, "height"), std::to_string(d.h));
      if (grey && want != "image/gif") {
        // One channel is plain grey, two are grey with alpha, as alpha.png may need.
        EXPECT_LE(d.channels, 2) << "written in grey";
      }
      if (!grey && std::string(f.file) == "big.jpg") {
        EXPECT_EQ(d.channels, 3);
      }
      EXPECT_FALSE(Contains(data, "Exif") || Contains(data, "WHERE-CAMERA"));
      EXPECT_FALSE(Contains(data, "SECRET-COMMENT"));
      if (std::string(f.file) == "rotated.jpg") {
        /* red is lighter grey than blue */
        const unsigned char *top = d.at(d.w / 2, d.h / 8), *low = d.at(d.w / 2, d.h * 7 / 8);
        // In grey the colours are compared with each other instead of fixed limits: with the
        // weights 0.299, 0.587 and 0.114, the red half comes to about 83 and the blue to about 44,
        // so a gap of 20 holds.
        EXPECT_GT(top[0], grey ? low[0] + 20 : 180) << "red on top";
        EXPECT_LT(low[0], grey ? top[0] - 20 : 100) << "blue below";
      }
    }
    /* one image for two chapters; the second asks for a smaller width */
    EXPECT_EQ(ImgAttr(ch1, "alt big.jpg", "src"), ImgAttr(ch2, "again", "src"));
    std::string bw = ImgAttr(ch1, "alt big.jpg", "width");
    EXPECT_EQ(ImgAttr(ch2, "again", "width"), "300");
    // Derived from the requested width: 300 * 1800 / 2400 = 225.
    EXPECT_EQ(ImgAttr(ch2, "again", "height"), "225");
    EXPECT_NE(bw, "300");
    int jpegs = 0;
    for (const auto& [name, data] : m) jpegs += name.size() > 4 && TypeOf(data) == "image/jpeg";
    // With conversion: big, tall, rotated, small and photo, five in all. Without it, tall.png and
    // photo.bmp become PNG, which leaves three. A second copy of big.jpg would raise the count.
    EXPECT_EQ(jpegs, c.convert ? 5 : 3) << "big.jpg written once";
    /* the SVG is made safe and kept */
    std::string svg = m["EPUB/" + ImgAttr(ch1, "alt svg", "src")];
    EXPECT_TRUE(Contains(svg, "<rect"));
    EXPECT_FALSE(Contains(svg, "script") || Contains(svg, "onload") || Contains(svg, "steal"));
    EXPECT_TRUE(LogHas(c.log, "art.svg\": removed "));
  }
  if (pubtest::HaveEpubcheck()) {
    // All books go to epubcheck in a single call, which is why they are built before the checks
    // and their paths collected.
    std::vector<std::string> reports = pubtest::Epubcheck(books);
    ASSERT_EQ(reports.size(), books.size());
    for (const std::string& r : reports) EXPECT_EQ(r.substr(0, 3), "OK\n") << r;
  }
}

/* The three device books differ where the profiles do: the 1200 book is in
   colour at its size, the 1100 book smaller and grey. */
TEST_F(ImageBookTest, DeviceBooksDiffer) {
  pubtest::ScratchDir out;
  std::map<int, std::map<std::string, std::string>> books;
  for (int target : {1, 2, 3}) {
    pub::Project p = pubtest::MakeProject(out.path(), {*src_ / "ch2.html"});
    p.book_file_name = "t" + std::to_string(target);
    p.build_target = target;
    pub::BuildLog log;
    std::string error;
    ASSERT_TRUE(pub::WriteEpub(p, &log, &error)) << error;
    books[target] = pubtest::ZipMap(out / (p.book_file_name + ".epub"));
  }
  // The chapter asks for a width of 300, but that only affects the tag: the stored picture is
  // still fitted to the screen, here 1072, 758 and 600 wide.
  Decoded d1 = Read(books[1]["EPUB/big.jpg"]), d2 = Read(books[2]["EPUB/big.jpg"]),
          d3 = Read(books[3]["EPUB/big.jpg"]);
  EXPECT_EQ(d1.w, 1072);
  EXPECT_EQ(d1.channels, 3);
  EXPECT_EQ(d2.w, 758);
  EXPECT_EQ(d2.channels, 1);
  EXPECT_EQ(d3.w, 600);
  // 1800 * 600 / 2400 = 450.
  EXPECT_EQ(d3.h, 450);
  EXPECT_EQ(d3.channels, 1);
}

/* Open eBook output takes JPEG and PNG: the GIFs become PNG, the SVG stays
   out with a log line, and the documents pass the DTDs. */
TEST_F(ImageBookTest, OpenEbook) {
  pubtest::ScratchDir out;
  pub::Project p = pubtest::MakeProject(out.path(), {*src_ / "ch1.html", *src_ / "ch2.html"});
  p.build_target = 0;
  // With conversion off an EPUB for a colour target would keep the GIFs, so the PNGs expected
  // below come from the output format and not from this switch.
  p.convert_to_jpeg = false;
  pub::BuildLog log;
  std::string error;
  ASSERT_TRUE(pub::WriteOeb(p, true, &log, &error)) << error;
  std::string ch1 = pubtest::ReadFile(out / "ch1.html");
  EXPECT_EQ(TypeOf(pubtest::ReadFile(out / ImgAttr(ch1, "alt palette.gif", "src"))), "image/png");
  EXPECT_EQ(TypeOf(pubtest::ReadFile(out / ImgAttr(ch1, "alt animated.gif", "src"))), "image/png");
  EXPECT_EQ(ImgAttr(ch1, "alt svg", "src"), "");
  EXPECT_TRUE(LogHas(log, "art.svg\" left out: Open eBook documents"));
  Decoded big = Read(pubtest::ReadFile(out / ImgAttr(ch1, "alt big.jpg", "src")));
  EXPECT_EQ(big.w, 1072);
  if (pubtest::HaveEpubcheck()) {
    std::string catalog = pubtest::OebCatalog(out / "dtd");
    // An empty result means that both documents are valid.
    EXPECT_EQ(pubtest::XmllintValid(catalog, {out / "ch1.html", out / "ch2.html"}), "");
  }
}

}  // namespace
