/*
** JPEGs written again without decoding their pixels: the copy keeps the
** scans byte for byte and drops the metadata; the turn gives the pixels a
** decode-then-turn gives, for every orientation, whole MCUs or not.
*/
#include "publisher/images/jpeglossless.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <math.h>

#include <algorithm>

#include "publisher/images/images.h"
#include "publisher/images/jpegerr.h"
#include "publisher/testing/booktest.h"
#include "publisher/testing/imagefixtures.h"

namespace {

using pubtest::Contains;

/* A JPEG of w x h noise-textured pixels with channels 1 or 3, chroma
   sampled by hs x vs (1 or 2), with an EXIF orientation, a profile and a
   comment. */
std::string MakeJpeg(int w, int h, int channels, int hs, int vs, int orientation,
                     const std::string& icc = "") {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = JDIMENSION(w), c.image_height = JDIMENSION(h);
  c.input_components = channels, c.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  c.comp_info[0].h_samp_factor = hs, c.comp_info[0].v_samp_factor = vs;
  jpeg_start_compress(&c, TRUE);
  std::string exif = imgtest::ExifBlock(orientation);
  jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                    unsigned(exif.size()));
  if (!icc.empty())
    jpeg_write_icc_profile(&c, reinterpret_cast<const JOCTET*>(icc.data()), unsigned(icc.size()));
  jpeg_write_marker(&c, JPEG_COM, reinterpret_cast<const JOCTET*>("SECRET-COMMENT"), 14);
  std::vector<unsigned char> px = imgtest::Photo(w, h, channels);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &px[size_t(c.next_scanline) * w * channels];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buf), size);
  free(buf);
  return out;
}

struct Pixels {
  int w = 0, h = 0, n = 0;
  std::vector<unsigned char> px;
  const unsigned char* at(int x, int y) const { return &px[(size_t(y) * w + x) * n]; }
};

/* Decoded by libjpeg as it is stored (no orientation applied). */
Pixels Decode(const std::string& data) {
  jpeg_decompress_struct d;
  memset(&d, 0, sizeof d);
  pub::JpegErr err;
  pub::JpegErrInit(&err);
  d.err = &err.mgr;
  Pixels p;
  if (setjmp(err.jmp)) {
    jpeg_destroy_decompress(&d);
    return Pixels();
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  jpeg_read_header(&d, TRUE);
  d.dct_method = JDCT_FLOAT;
  d.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&d);
  p.w = int(d.output_width), p.h = int(d.output_height), p.n = d.output_components;
  p.px.resize(size_t(p.w) * p.h * p.n);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &p.px[size_t(d.output_scanline) * p.w * p.n];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return p;
}

/* The samples of each component as stored (at its own resolution, padded
   to whole blocks), by a plain IDCT in double precision: unlike a fast
   decoder's, its result does not depend on whether rows or columns come
   first, so a transposed block gives exactly the transposed samples. */
struct Planes {
  std::vector<Pixels> planes;
  int max_h = 1, max_v = 1;
};

Planes DecodePlanes(const std::string& data) {
  jpeg_decompress_struct d;
  memset(&d, 0, sizeof d);
  pub::JpegErr err;
  pub::JpegErrInit(&err);
  d.err = &err.mgr;
  Planes out;
  if (setjmp(err.jmp)) {
    jpeg_destroy_decompress(&d);
    return Planes();
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  jpeg_read_header(&d, TRUE);
  jvirt_barray_ptr* coefs = jpeg_read_coefficients(&d);
  double basis[8][8];
  for (int x = 0; x < 8; x++)
    for (int u = 0; u < 8; u++)
      basis[x][u] = (u == 0 ? sqrt(0.125) : 0.5) * cos((2 * x + 1) * u * M_PI / 16);
  out.max_h = d.max_h_samp_factor, out.max_v = d.max_v_samp_factor;
  for (int ci = 0; ci < d.num_components; ci++) {
    const jpeg_component_info& c = d.comp_info[ci];
    Pixels p;
    p.w = int(c.width_in_blocks) * 8, p.h = int(c.height_in_blocks) * 8, p.n = 1;
    p.px.resize(size_t(p.w) * p.h);
    for (int by = 0; by < int(c.height_in_blocks); by++) {
      JBLOCKROW row = d.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&d), coefs[ci],
                                                JDIMENSION(by), 1, FALSE)[0];
      for (int bx = 0; bx < int(c.width_in_blocks); bx++) {
        double tmp[8][8] = {}; /* [y][u]: columns first */
        for (int y = 0; y < 8; y++)
          for (int u = 0; u < 8; u++)
            for (int v = 0; v < 8; v++)
              tmp[y][u] += basis[y][v] * row[bx][v * 8 + u] * c.quant_table->quantval[v * 8 + u];
        for (int y = 0; y < 8; y++)
          for (int x = 0; x < 8; x++) {
            /* + 1e-9: a tie (exactly k + 0.5) rounds alike whichever pass
               came first, the error of double being far below it */
            double sum = 128 + 1e-9;
            for (int u = 0; u < 8; u++) sum += basis[x][u] * tmp[y][u];
            p.px[size_t(by * 8 + y) * p.w + bx * 8 + x] =
                (unsigned char)std::clamp(int(floor(sum + 0.5)), 0, 255);
          }
      }
    }
    out.planes.push_back(std::move(p));
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

/* The source pixel that the displayed pixel (x, y) of orientation o
   shows, the stored image being w x h. */
void SourceOf(int o, int w, int h, int x, int y, int* sx, int* sy) {
  switch (o) {
    case 2:
      *sx = w - 1 - x, *sy = y;
      break;
    case 3:
      *sx = w - 1 - x, *sy = h - 1 - y;
      break;
    case 4:
      *sx = x, *sy = h - 1 - y;
      break;
    case 5:
      *sx = y, *sy = x;
      break;
    case 6:
      *sx = y, *sy = h - 1 - x;
      break;
    case 7:
      *sx = w - 1 - y, *sy = h - 1 - x;
      break;
    case 8:
      *sx = w - 1 - y, *sy = x;
      break;
    default:
      *sx = x, *sy = y;
      break;
  }
}

/* From the first scan to the end: the entropy-coded data and what
   follows it. */
std::string Scans(const std::string& jpeg) {
  size_t at = jpeg.find("\xFF\xDA");
  return at == std::string::npos ? "" : jpeg.substr(at);
}

/* A JPEG tagged sRGB (lcms2's own profile) or untagged, colour or grey,
   comes out with the source's tables and scans byte for byte, its EXIF,
   profile and comment gone; a damaged one is refused. */
TEST(JpegCopyTest, ScansKeptMetadataDropped) {
  struct {
    int channels;
    bool tagged;
  } cases[] = {{3, true}, {3, false}, {1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + (c.tagged ? " tagged" : ""));
    std::string src = MakeJpeg(120, 90, c.channels, 2, 2, 1, c.tagged ? imgtest::SrgbProfile() : "");
    pub::WrittenImage out;
    std::string why;
    ASSERT_TRUE(pub::ProcessImage(src, "image/jpeg", pub::ImageRules(), &out, &why)) << why;
    EXPECT_EQ(Scans(out.data), Scans(src));
    EXPECT_EQ(out.data.find("\xFF\xDB"), out.data.find("\xFF\xE0") + 18) << "JFIF, then tables";
    for (const char* gone : {"Exif", "WHERE-CAMERA", "ICC_PROFILE", "SECRET-COMMENT"})
      EXPECT_FALSE(Contains(out.data, gone)) << gone;
    EXPECT_EQ(out.width, 120);
    EXPECT_EQ(out.height, 90);
    EXPECT_EQ(Decode(out.data).px, Decode(src).px);
  }
  std::string src = MakeJpeg(120, 90, 3, 2, 2, 1), out, why;
  EXPECT_FALSE(pub::JpegCopy(src.substr(0, src.size() / 2), &out, &why));
  EXPECT_FALSE(why.empty());
  /* stray bytes between segments are skipped, as libjpeg skips them */
  std::string stray = src;
  stray.insert(stray.find("\xFF\xDB"), "junk");
  ASSERT_TRUE(pub::JpegCopy(stray, &out, &why)) << why;
  EXPECT_EQ(Scans(out), Scans(src));
  EXPECT_FALSE(Contains(out, "junk"));
}

/* Every orientation, on sizes of whole MCUs and of partial ones, colour
   4:2:0, 4:2:2 and 4:4:4 and grey: the turned JPEG decodes to the pixels
   of the source decoded then turned, wherever the turn keeps them; a
   partial edge that moves is cut, one too large for kMaxTrimShare is
   decoded and encoded again at the full size. No metadata is left. */
TEST(JpegTurnTest, PixelsAsDecodeThenTurn) {
  struct {
    int w, h, n, hs, vs;
  } sizes[] = {{64, 48, 3, 2, 2}, {824, 808, 3, 2, 2},  {64, 40, 3, 2, 1}, {808, 404, 3, 2, 1},
               {56, 24, 3, 1, 1}, {1003, 805, 1, 1, 1}, {70, 50, 3, 2, 2}};
  for (const auto& s : sizes) {
    for (int o = 1; o <= 8; o++) {
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " " + std::to_string(s.hs) +
                   "x" + std::to_string(s.vs) + " orientation " + std::to_string(o));
      std::string src = MakeJpeg(s.w, s.h, s.n, s.hs, s.vs, o);
      Pixels before = Decode(src);
      pub::WrittenImage out;
      std::string why;
      ASSERT_TRUE(pub::ProcessImage(src, "image/jpeg", pub::ImageRules(), &out, &why)) << why;
      for (const char* gone : {"Exif", "WHERE-CAMERA", "SECRET-COMMENT"})
        EXPECT_FALSE(Contains(out.data, gone)) << gone;
      Pixels after = Decode(out.data);
      ASSERT_EQ(after.w, out.width);
      ASSERT_EQ(after.h, out.height);
      bool swap = o >= 5;
      int dw = swap ? s.h : s.w, dh = swap ? s.w : s.h;
      int mw = 8 * s.hs, mh = 8 * s.vs; /* the MCU, as stored */
      bool flip_x = o == 2 || o == 3 || o == 7 || o == 8;
      bool flip_y = o == 3 || o == 4 || o == 6 || o == 7;
      int kw = flip_x ? s.w / mw * mw : s.w, kh = flip_y ? s.h / mh * mh : s.h;
      bool cut = kw != s.w || kh != s.h;
      bool lossless =
          (s.w - kw) * pub::kMaxTrimShare <= s.w && (s.h - kh) * pub::kMaxTrimShare <= s.h;
      if (!lossless) { /* decoded and encoded again: full size, near */
        EXPECT_EQ(after.w, dw);
        EXPECT_EQ(after.h, dh);
        continue;
      }
      ASSERT_EQ(after.w, swap ? kh : kw);
      ASSERT_EQ(after.h, swap ? kw : kh);
      EXPECT_EQ(out.notes.size(), cut ? 1u : 0u);
      int worst = 0;
      for (int y = 0; y < after.h; y++)
        for (int x = 0; x < after.w; x++) {
          int sx, sy;
          SourceOf(o, kw, kh, x, y, &sx, &sy);
          for (int ch = 0; ch < s.n; ch++)
            worst = std::max(worst, std::abs(after.at(x, y)[ch] - before.at(sx, sy)[ch]));
        }
      /* a fast decoder's IDCT rounds between its row and column passes:
         a transposed block may come out a level or two away */
      EXPECT_LE(worst, swap ? 2 : 0);
      /* every component's samples, by the exact IDCT: no difference */
      Planes from = DecodePlanes(src), to = DecodePlanes(out.data);
      ASSERT_EQ(to.planes.size(), from.planes.size());
      for (size_t ci = 0; ci < from.planes.size(); ci++) {
        const Pixels &a = from.planes[ci], &b = to.planes[ci];
        int hs = ci == 0 ? s.hs : 1, vs = ci == 0 ? s.vs : 1; /* as stored */
        int cw = kw * hs / s.hs, ch = kh * vs / s.vs;         /* kept, in samples */
        int tw = swap ? ch : cw, th = swap ? cw : ch, diff = 0;
        for (int y = 0; y < th; y++)
          for (int x = 0; x < tw; x++) {
            int sx, sy;
            SourceOf(o, cw, ch, x, y, &sx, &sy);
            diff += b.at(x, y)[0] != a.at(sx, sy)[0];
          }
        EXPECT_EQ(diff, 0) << "component " << ci;
      }
    }
  }
}

}  // namespace
