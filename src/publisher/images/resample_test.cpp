/*
** The resampler against a plain Lanczos resize in double precision, on
** flat colour (exact), on alpha, and on size pairs from 1 to 4096 pixels.
*/
#include "publisher/images/resample.h"

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <random>
#include <vector>

#include "publisher/testing/imagefixtures.h"

namespace {

double Lanczos3(double x) {
  x = fabs(x);
  if (x < 1e-12) return 1;
  return x >= 3 ? 0 : 3 * sin(M_PI * x) * sin(M_PI * x / 3) / (M_PI * x * M_PI * x);
}

/* The weights of output i of an axis of in samples scaled to out, the
   window cut at the edges and normalised: the textbook filter. */
std::vector<double> Weights(int in, int out, int i, int* lo) {
  double scale = double(in) / out, stretch = std::max(scale, 1.0), support = 3 * stretch;
  double centre = (i + 0.5) * scale;
  *lo = std::max(int(floor(centre - support + 0.5)), 0);
  int hi = std::min(int(floor(centre + support + 0.5)), in);
  std::vector<double> w;
  double sum = 0;
  for (int x = *lo; x < hi; x++) sum += w.emplace_back(Lanczos3((x + 0.5 - centre) / stretch));
  for (double& v : w) v /= sum;
  return w;
}

/* The reference: both passes in double, rounded once at the end. */
std::vector<unsigned char> Reference(const std::vector<unsigned char>& px, int w, int h, int n,
                                     int tw, int th) {
  std::vector<double> across(size_t(tw) * h * n);
  for (int x = 0; x < tw; x++) {
    int lo;
    std::vector<double> k = Weights(w, tw, x, &lo);
    for (int y = 0; y < h; y++)
      for (int c = 0; c < n; c++) {
        double s = 0;
        for (size_t t = 0; t < k.size(); t++) s += k[t] * px[(size_t(y) * w + lo + t) * n + c];
        across[(size_t(y) * tw + x) * n + c] = s;
      }
  }
  std::vector<unsigned char> out(size_t(tw) * th * n);
  for (int y = 0; y < th; y++) {
    int lo;
    std::vector<double> k = Weights(h, th, y, &lo);
    for (int x = 0; x < tw; x++)
      for (int c = 0; c < n; c++) {
        double s = 0;
        for (size_t t = 0; t < k.size(); t++) s += k[t] * across[(size_t(lo + t) * tw + x) * n + c];
        out[(size_t(y) * tw + x) * n + c] = (unsigned char)std::clamp(s + 0.5, 0.0, 255.0);
      }
  }
  return out;
}

double Psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); i++) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return se == 0 ? 99 : 10 * log10(255.0 * 255.0 * double(a.size()) / se);
}

std::vector<unsigned char> Scaled(const std::vector<unsigned char>& px, int w, int h, int n,
                                  int alpha, int tw, int th) {
  pub::ResampleSource s;
  s.u8 = px.data(), s.w = w, s.h = h, s.channels = n, s.alpha = alpha;
  std::vector<unsigned char> out(size_t(tw) * th * n, 7);
  EXPECT_TRUE(pub::Resample(s, tw, th, out.data()));
  return out;
}

/* Photos and noise, down by small and large factors and up: near the
   double-precision filter (the horizontal pass keeps 8-bit levels, as
   the usual reference does: about 50 dB on noise, far more on photos). */
TEST(ResampleTest, NearTheExactFilter) {
  struct {
    int w, h, n, tw, th;
    imgtest::Paint paint;
    double min_db;
  } cases[] = {{2000, 1500, 3, 1072, 804, imgtest::Photo, 50},
               {641, 480, 1, 100, 75, imgtest::Photo, 50},
               {300, 200, 3, 299, 150, imgtest::Noise, 45},
               {97, 61, 3, 300, 190, imgtest::Photo, 50},
               {512, 512, 4, 64, 64, imgtest::Photo, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.tw) +
                 "x" + std::to_string(c.th));
    std::vector<unsigned char> px = c.paint(c.w, c.h, c.n);
    EXPECT_GT(
        Psnr(Reference(px, c.w, c.h, c.n, c.tw, c.th), Scaled(px, c.w, c.h, c.n, -1, c.tw, c.th)),
        c.min_db);
  }
}

/* A flat colour comes out exactly that colour whatever the sizes, 8 and
   16 bits; a transparent pixel lends no colour: opaque red columns among
   transparent green (and grey with alpha) show red (or its grey) wherever
   anything shows. */
TEST(ResampleTest, FlatExactTransparentLendsNoColour) {
  for (int n = 1; n <= 4; n++) {
    std::vector<unsigned char> flat(size_t(37) * 23 * n);
    for (size_t i = 0; i < flat.size(); i++) flat[i] = (unsigned char)(40 + 50 * (i % n));
    for (auto [tw, th] : {std::pair{5, 3}, {36, 22}, {37, 23}, {90, 41}, {1, 1}}) {
      std::vector<unsigned char> out = Scaled(flat, 37, 23, n, -1, tw, th);
      for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], 40 + 50 * (i % n)) << n;
    }
    std::vector<uint16_t> wide(flat.size());
    for (size_t i = 0; i < wide.size(); i++) wide[i] = uint16_t(flat[i] * 257);
    pub::ResampleSource s;
    s.u16 = wide.data(), s.w = 37, s.h = 23, s.channels = n, s.edge_x = 0.4, s.edge_y = 0.7;
    std::vector<unsigned char> out(size_t(11) * 7 * n);
    ASSERT_TRUE(pub::Resample(s, 11, 7, out.data()));
    for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], 40 + 50 * (i % n)) << n;
  }
  for (int n : {2, 4}) {
    std::vector<unsigned char> px;
    for (int y = 0; y < 31; y++)
      for (int x = 0; x < 43; x++) {
        bool red = x % 5 == 0;
        if (n == 4)
          px.insert(px.end(), {(unsigned char)(red ? 255 : 0), (unsigned char)(red ? 0 : 255), 0,
                               (unsigned char)(red ? 255 : 0)});
        else
          px.insert(px.end(), {(unsigned char)(red ? 200 : 10), (unsigned char)(red ? 255 : 0)});
      }
    for (auto [tw, th] : {std::pair{9, 7}, {20, 15}, {43, 31}, {100, 80}}) {
      std::vector<unsigned char> out = Scaled(px, 43, 31, n, n - 1, tw, th);
      for (size_t i = 0; i < out.size(); i += size_t(n)) {
        if (out[i + n - 1] == 0) continue;
        if (n == 4) {
          ASSERT_EQ(out[i], 255) << tw;
          ASSERT_EQ(out[i + 1], 0) << tw;
        } else {
          ASSERT_EQ(out[i], 200) << tw;
        }
      }
    }
  }
}

/* Every pair of sizes up to 64 and a few thousand up to 4096, each to a
   smaller or equal size, on both axes: no fault (the sanitizer build reads
   nothing outside), and a flat row stays flat. */
TEST(ResampleTest, SizePairsUpTo4096) {
  std::vector<std::pair<int, int>> pairs;
  for (int in = 1; in <= 64; in++)
    for (int out = 1; out <= in; out++) pairs.emplace_back(in, out);
  std::mt19937 rnd(17);
  for (int i = 0; i < 3000; i++) {
    int in = int(rnd() % 4096) + 1;
    pairs.emplace_back(in, int(rnd() % unsigned(in)) + 1);
  }
  pairs.emplace_back(4096, 1), pairs.emplace_back(4096, 4095), pairs.emplace_back(4096, 4096);
  std::vector<unsigned char> flat(4096 * 3, 93);
  std::vector<unsigned char> out(4096 * 3);
  for (auto [in, to] : pairs) {
    for (bool across : {true, false}) {
      pub::ResampleSource s;
      s.u8 = flat.data(), s.channels = 3;
      s.w = across ? in : 1, s.h = across ? 1 : in;
      std::fill(out.begin(), out.end(), 0);
      ASSERT_TRUE(pub::Resample(s, across ? to : 1, across ? 1 : to, out.data())) << in;
      for (int i = 0; i < to * 3; i++) ASSERT_EQ(out[i], 93) << in << " to " << to;
    }
  }
  /* and both axes at once, with alpha */
  std::vector<unsigned char> px = imgtest::Noise(300, 300, 4);
  for (int i = 0; i < 200; i++) {
    int w = int(rnd() % 300) + 1, h = int(rnd() % 300) + 1;
    int tw = int(rnd() % unsigned(w)) + 1, th = int(rnd() % unsigned(h)) + 1;
    std::vector<unsigned char> part(px.begin(), px.begin() + size_t(w) * h * 4);
    Scaled(part, w, h, 4, 3, tw, th);
  }
}

}  // namespace
