/*
** Pixel operations on decoded images (raster.h): resampling (Catmull-Rom,
** two separable passes), colour profiles with lcms2.
*/
#include "publisher/raster.h"

#include <lcms2.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace pub {

/* Applies EXIF orientation o (2-8) to the pixels. */
void Orient(Raster* r) {
  int o = r->orientation, w = r->w, h = r->h, n = r->channels;
  if (o <= 1 || o > 8) return;
  bool swap = o >= 5;
  int ow = swap ? h : w, oh = swap ? w : h;
  std::vector<unsigned char> out(r->px.size());
  for (int y = 0; y < oh; y++) {
    for (int x = 0; x < ow; x++) {
      int sx = x, sy = y;
      switch (o) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x, sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y, sy = x;
          break;
        case 6:
          sx = y, sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y, sy = h - 1 - x;
          break;
        case 8:
          sx = w - 1 - y, sy = x;
          break;
      }
      memcpy(&out[(size_t(y) * ow + x) * n], &r->px[(size_t(sy) * w + sx) * n], size_t(n));
    }
  }
  r->px.swap(out);
  r->w = ow, r->h = oh, r->orientation = 1;
}

namespace {

/* The Catmull-Rom cubic (B = 0, C = 1/2) at distance x, zero from 2 on. */
float CatmullRom(float x) {
  x = std::fabs(x);
  if (x < 1) return (1.5f * x - 2.5f) * x * x + 1;
  if (x < 2) return ((-0.5f * x + 2.5f) * x - 4) * x + 2;
  return 0;
}

/* The taps of one axis: output i reads count source positions from
   first[i], weighted by weights[i * count ...]. When shrinking, the kernel
   is widened by the factor, so every source pixel counts; positions past an
   edge take the edge pixel's value. */
struct Taps {
  int count = 0;
  std::vector<int> first;
  std::vector<float> weights;
};

Taps MakeTaps(int in, int out) {
  Taps t;
  double scale = double(out) / in, stretch = scale < 1 ? 1 / scale : 1;
  double support = 2 * stretch;
  t.count = std::min(in, int(std::ceil(support * 2)) + 1);
  t.first.resize(size_t(out));
  t.weights.assign(size_t(out) * t.count, 0.0f);
  for (int o = 0; o < out; o++) {
    double center = (o + 0.5) / scale - 0.5;
    int lo = int(std::floor(center - support)) + 1, hi = int(std::ceil(center + support)) - 1;
    int first = std::clamp(lo, 0, in - t.count);
    t.first[size_t(o)] = first;
    float* w = &t.weights[size_t(o) * t.count];
    double sum = 0;
    for (int x = lo; x <= hi; x++) {
      float k = CatmullRom(float((x - center) / stretch));
      int at = std::clamp(x, 0, in - 1) - first;
      if (k == 0 || at < 0 || at >= t.count) continue;
      w[at] += k;
      sum += k;
    }
    if (sum != 0)
      for (int k = 0; k < t.count; k++) w[k] = float(w[k] / sum);
  }
  return t;
}

/* Four floats in one vector register (GCC and Clang vector extension). */
typedef float Float4 __attribute__((vector_size(16)));

/* Resamples one row of n channels horizontally into w * n floats. The row
   is first made floats in *wide (colour premultiplied by alpha when the
   channel at index alpha is one, else alpha is -1); with three or four
   channels a tap then adds one pixel as one vector (with three, the fourth
   lane carries the next pixel's first channel and is dropped). */
template <int n, int alpha>
void Horizontal(const unsigned char* row, int iw, const Taps& t, int w, std::vector<float>* wide,
                float* to) {
  wide->resize(size_t(iw) * n + 4);
  float* f = wide->data();
  for (int x = 0; x < iw; x++) {
    const unsigned char* p = row + size_t(x) * n;
    float scale = alpha >= 0 ? p[alpha] * (1.0f / 255) : 1.0f;
    for (int c = 0; c < n; c++) f[x * n + c] = c == alpha ? p[c] : p[c] * scale;
  }
  for (int c = 0; c < 4; c++) f[size_t(iw) * n + c] = 0;
  for (int x = 0; x < w; x++) {
    const float* src = f + size_t(t.first[size_t(x)]) * n;
    const float* wt = &t.weights[size_t(x) * t.count];
    if constexpr (n >= 3) {
      Float4 acc = {0, 0, 0, 0};
      for (int k = 0; k < t.count; k++) {
        Float4 px;
        memcpy(&px, src + k * n, sizeof px);
        acc += wt[k] * px;
      }
      for (int c = 0; c < n; c++) to[x * n + c] = acc[c];
    } else {
      float acc[n] = {};
      for (int k = 0; k < t.count; k++)
        for (int c = 0; c < n; c++) acc[c] += wt[k] * src[k * n + c];
      for (int c = 0; c < n; c++) to[x * n + c] = acc[c];
    }
  }
}

using HorizontalFn = void (*)(const unsigned char*, int, const Taps&, int, std::vector<float>*,
                              float*);

unsigned char ToByte(float v) { return (unsigned char)std::clamp(int(v + 0.5f), 0, 255); }

}  // namespace

/* Scales the pixels to w x h with Catmull-Rom in two passes (rows, then
   columns), colour premultiplied by alpha so that transparent pixels lend
   no colour to their neighbours. */
bool Resize(Raster* r, int w, int h) {
  int n = r->channels;
  if (w <= 0 || h <= 0 || r->w <= 0 || r->h <= 0 || n < 1 || n > 4) return false;
  int alpha = r->cmyk ? -1 : n == 2 ? 1 : n == 4 ? 3 : -1;
  HorizontalFn across_row = n == 1   ? Horizontal<1, -1>
                            : n == 2 ? Horizontal<2, 1>
                            : n == 3 ? Horizontal<3, -1>
                            : alpha < 0 ? Horizontal<4, -1>
                                        : Horizontal<4, 3>;
  Taps across = MakeTaps(r->w, w), down = MakeTaps(r->h, h);
  /* The rows the columns' taps read, scaled across as they are first
     needed: the taps of one output row span down.count source rows, and
     those of the next start no earlier, so a ring of that many rows holds
     every row still to be read. */
  size_t line = size_t(w) * n;
  std::vector<float> ring(line * size_t(down.count));
  std::vector<int> held(size_t(down.count), -1);
  std::vector<unsigned char> out(line * h);
  std::vector<float> acc(line), wide;
  for (int y = 0; y < h; y++) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const float* wt = &down.weights[size_t(y) * down.count];
    for (int k = 0; k < down.count; k++) {
      int sy = down.first[size_t(y)] + k;
      size_t slot = size_t(sy % down.count);
      float* src = &ring[slot * line];
      if (held[slot] != sy) {
        across_row(&r->px[size_t(sy) * r->w * n], r->w, across, w, &wide, src);
        held[slot] = sy;
      }
      float f = wt[k];
      if (f == 0) continue;
      for (size_t i = 0; i < line; i++) acc[i] += f * src[i];
    }
    unsigned char* to = &out[size_t(y) * line];
    if (alpha < 0) {
      for (size_t i = 0; i < line; i++) to[i] = ToByte(acc[i]);
      continue;
    }
    for (size_t i = 0; i < line; i += size_t(n)) {
      float a = acc[i + size_t(alpha)];
      float undo = a > 0.5f ? 255.0f / a : 0.0f; /* fully transparent: no colour */
      for (int c = 0; c < n; c++) to[i + c] = ToByte(c == alpha ? a : acc[i + c] * undo);
    }
  }
  r->px.swap(out);
  r->w = w, r->h = h;
  return true;
}

namespace {

/* Whether an embedded profile describes sRGB itself (nothing to do). */
bool IsSrgb(cmsHPROFILE prof) {
  char desc[256] = "";
  cmsGetProfileInfoASCII(prof, cmsInfoDescription, "en", "US", desc, sizeof desc);
  return strstr(desc, "sRGB") != nullptr;
}

}  // namespace

/* Converts the pixels to sRGB: through their colour profile when they
   have one (RGB or CMYK), CMYK without one by the usual ink formula. A
   profile that cannot be used is ignored, with a note. */
void ToSrgb(Raster* r, std::vector<std::string>* notes) {
  cmsHPROFILE in = r->icc.empty()
                       ? nullptr
                       : cmsOpenProfileFromMem(r->icc.data(), cmsUInt32Number(r->icc.size()));
  if (!r->icc.empty() && !in) notes->push_back("its colour profile cannot be read and was ignored");
  cmsColorSpaceSignature space = in ? cmsGetColorSpace(in) : cmsSigRgbData;
  bool rgb = !r->cmyk && r->channels >= 3 && space == cmsSigRgbData && in && !IsSrgb(in);
  bool cmyk = r->cmyk && in && space == cmsSigCmykData;
  size_t count = size_t(r->w) * r->h;
  if (rgb || cmyk) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    bool alpha = rgb && r->channels == 4;
    cmsUInt32Number fin = cmyk    ? (r->cmyk_inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8)
                          : alpha ? TYPE_RGBA_8
                                  : TYPE_RGB_8;
    cmsUInt32Number fout = alpha ? TYPE_RGBA_8 : TYPE_RGB_8;
    cmsHTRANSFORM t =
        cmsCreateTransform(in, fin, srgb, fout, INTENT_PERCEPTUAL, alpha ? cmsFLAGS_COPY_ALPHA : 0);
    if (t) {
      std::vector<unsigned char> out(count * (alpha ? 4 : 3));
      cmsDoTransform(t, r->px.data(), out.data(), cmsUInt32Number(count));
      cmsDeleteTransform(t);
      r->px.swap(out);
      r->channels = alpha ? 4 : 3;
      r->cmyk = false;
    } else {
      notes->push_back("its colour profile cannot be used and was ignored");
    }
    cmsCloseProfile(srgb);
  }
  if (in) cmsCloseProfile(in);
  if (r->cmyk) {
    std::vector<unsigned char> out(count * 3);
    for (size_t i = 0; i < count; i++) {
      const unsigned char* p = &r->px[i * 4];
      int k = r->cmyk_inverted ? p[3] : 255 - p[3];
      for (int c = 0; c < 3; c++) {
        int ink = r->cmyk_inverted ? p[c] : 255 - p[c];
        out[i * 3 + c] = (unsigned char)((ink * k + 127) / 255);
      }
    }
    r->px.swap(out);
    r->channels = 3;
    r->cmyk = false;
  }
}

/* RGB to grey by the luma weights JPEG uses, alpha kept. */
void ToGrey(Raster* r) {
  if (r->channels < 3) return;
  size_t count = size_t(r->w) * r->h;
  int n = r->channels;
  std::vector<unsigned char> out(count * (n - 2));
  for (size_t i = 0; i < count; i++) {
    const unsigned char* p = &r->px[i * n];
    out[i * (n - 2)] = (unsigned char)((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
    if (n == 4) out[i * 2 + 1] = p[3];
  }
  r->px.swap(out);
  r->channels = n - 2;
}

bool HasAlpha(const Raster& r) {
  if (r.channels != 2 && r.channels != 4) return false;
  for (size_t i = size_t(r.channels) - 1; i < r.px.size(); i += size_t(r.channels))
    if (r.px[i] != 255) return true;
  return false;
}

void DropAlpha(Raster* r) {
  int n = r->channels;
  size_t count = size_t(r->w) * r->h;
  for (size_t i = 0; i < count; i++) memmove(&r->px[i * (n - 1)], &r->px[i * n], size_t(n - 1));
  r->px.resize(count * (n - 1));
  r->channels = n - 1;
}

/* The colours of RGB or RGBA pixels, sorted, when there are at most 256;
   false as soon as there are more. */
bool FewColours(const Raster& r, std::vector<uint32_t>* colours) {
  if (r.channels < 3) return false;
  std::unordered_set<uint32_t> seen;
  for (size_t i = 0; i < r.px.size(); i += size_t(r.channels)) {
    const unsigned char* p = &r.px[i];
    seen.insert(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
                (r.channels == 4 ? p[3] : 255u));
    if (seen.size() > 256) return false;
  }
  colours->assign(seen.begin(), seen.end());
  std::sort(colours->begin(), colours->end());
  return true;
}

}  // namespace pub
