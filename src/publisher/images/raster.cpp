/*
** Pixel operations on decoded images (raster.h): resampling with
** the engine's own Lanczos filter (resample.h), colour profiles with lcms2.
*/
#include "publisher/images/raster.h"

#include <lcms2.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#endif

#include <algorithm>

#include "publisher/images/resample.h"

namespace pub {

namespace {

thread_local std::vector<std::vector<unsigned char>> t_buffers;

}  // namespace

std::vector<unsigned char> TakeBuffer(size_t size) {
  std::vector<unsigned char> out;
  size_t best = t_buffers.size();
  for (size_t i = 0; i < t_buffers.size(); i++) /* the smallest that holds size */
    if (t_buffers[i].capacity() >= size &&
        (best == t_buffers.size() || t_buffers[i].capacity() < t_buffers[best].capacity()))
      best = i;
  if (best < t_buffers.size()) {
    out.swap(t_buffers[best]);
    t_buffers.erase(t_buffers.begin() + long(best));
  }
  out.clear();
  out.resize(size);
  return out;
}

void GiveBuffer(std::vector<unsigned char>* buffer) {
  if (buffer->capacity() == 0) return;
  std::vector<unsigned char> kept;
  kept.swap(*buffer);
  t_buffers.push_back(std::move(kept));
  if (t_buffers.size() > size_t(kKeptBuffers)) { /* the smallest goes */
    auto least = std::min_element(t_buffers.begin(), t_buffers.end(),
                                  [](auto& a, auto& b) { return a.capacity() < b.capacity(); });
    t_buffers.erase(least);
  }
}

void ReleaseBuffers() { std::vector<std::vector<unsigned char>>().swap(t_buffers); }

double ThreadSeconds() {
#ifdef _WIN32
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
  auto ticks = [](const FILETIME& f) {
    return double(uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime);
  };
  return (ticks(kernel) + ticks(user)) / 1e7; /* 100 ns ticks */
#else
  struct timespec t;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
#endif
}

WorkClock::WorkClock(double limit_seconds)
    : limit_(limit_seconds), start_(ThreadSeconds()), lap_(start_) {}

bool WorkClock::Over() {
  if (!over_ && limit_ > 0) over_ = ThreadSeconds() - start_ > limit_;
  return over_;
}

double WorkClock::Lap() {
  double now = ThreadSeconds(), spent = now - lap_;
  lap_ = now;
  return spent;
}

std::string WorkClock::Why() const {
  char text[96];
  snprintf(text, sizeof text, "it takes more than %g seconds of processor time to process", limit_);
  return text;
}

/* Applies EXIF orientation o (2-8) to the pixels. */
void Orient(Raster* r) {
  int o = r->orientation, w = r->w, h = r->h, n = r->channels;
  if (o <= 1 || o > 8) return;
  bool swap = o >= 5;
  int ow = swap ? h : w, oh = swap ? w : h;
  std::vector<unsigned char> out = TakeBuffer(r->px.size());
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
  GiveBuffer(&out);
  r->w = ow, r->h = oh, r->orientation = 1;
}

/* ---- the box before the filter ---- */

int BoxFactor(int w, int h, int tw, int th) {
  if (tw <= 0 || th <= 0) return 1;
  /* k = floor(ratio / 2) leaves between two and three times the target */
  int k = std::min(w / tw, h / th) / 2;
  return std::clamp(k, 1, 128); /* at 128 a block's sums still fit 32 bits */
}

void ColourCount::Add(const unsigned char* px, size_t count, int channels) {
  /* a run of one colour (a row, at best) is one colour, found by memcmp */
  if (count > 1 && !memcmp(px + channels, px, (count - 1) * size_t(channels))) count = 1;
  for (size_t i = 0; i < count && size_ <= 256; i++, px += channels) {
    uint32_t c = uint32_t(px[0]) << 24 | uint32_t(px[1]) << 16 | uint32_t(px[2]) << 8 |
                 (channels == 4 ? px[3] : 255u);
    if (have_last_ && c == last_) continue;
    last_ = c, have_last_ = true;
    uint32_t at = (c * 2654435761u) >> 22; /* 1024 slots, never more than a quarter used */
    while (used_[at] && seen_[at] != c) at = (at + 1) & 1023;
    if (used_[at]) continue;
    used_[at] = 1, seen_[at] = c, size_++;
  }
}

std::vector<uint32_t> ColourCount::Sorted() const {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < seen_.size(); i++)
    if (used_[i]) out.push_back(seen_[i]);
  std::sort(out.begin(), out.end());
  return out;
}

BoxRows::BoxRows(int w, int h, int channels, bool alpha, int k, bool count_colours)
    : w_(w),
      h_(h),
      n_(channels),
      k_(std::max(k, 1)),
      ow_((w + k_ - 1) / k_),
      alpha_(alpha && (channels == 2 || channels == 4)),
      count_(count_colours && channels >= 3) {
  sum_.assign(size_t(ow_) * n_, 0);
  out_.reserve(size_t(ow_) * ((h + k_ - 1) / k_) * n_);
}

namespace {

/* Adds a row of w pixels of N channels to the sums of its blocks of k,
   colour times alpha when A. */
template <int N, bool A>
void AddBlocks(const unsigned char* p, int w, int k, uint32_t* sum) {
  for (int x0 = 0; x0 < w; x0 += k, sum += N) {
    uint32_t acc[N] = {};
    for (int x = x0, end = std::min(x0 + k, w); x < end; x++, p += N) {
      if (A) {
        uint32_t a = p[N - 1];
        for (int c = 0; c < N - 1; c++) acc[c] += uint32_t(p[c]) * a;
        acc[N - 1] += a;
      } else {
        for (int c = 0; c < N; c++) acc[c] += p[c];
      }
    }
    for (int c = 0; c < N; c++) sum[c] += acc[c];
  }
}

}  // namespace

void BoxRows::Add(const unsigned char* row) {
  if (rows_ >= h_) return;
  if (count_ && !colours_.over()) colours_.Add(row, size_t(w_), n_);
  uint32_t* s = sum_.data();
  switch (n_ * 2 + alpha_) {
    case 2:
      AddBlocks<1, false>(row, w_, k_, s);
      break;
    case 4:
      AddBlocks<2, false>(row, w_, k_, s);
      break;
    case 5:
      AddBlocks<2, true>(row, w_, k_, s);
      break;
    case 6:
      AddBlocks<3, false>(row, w_, k_, s);
      break;
    case 8:
      AddBlocks<4, false>(row, w_, k_, s);
      break;
    case 9:
      AddBlocks<4, true>(row, w_, k_, s);
      break;
  }
  rows_++, band_++;
  if (band_ == k_ || rows_ == h_) Flush();
}

/* Writes the band's means as a row of pixels of 16 bits a sample (255
   becomes 65535) and starts the next band. */
void BoxRows::Flush() {
  size_t at = out_.size();
  out_.resize(at + size_t(ow_) * n_);
  uint16_t* o = &out_[at];
  for (int ox = 0; ox < ow_; ox++, o += n_) {
    uint32_t* s = &sum_[size_t(ox) * n_];
    uint32_t count = uint32_t(std::min(k_, w_ - ox * k_)) * uint32_t(band_);
    /* (x * 257 + count / 2) / count through a reciprocal: exact, since the
       dividend stays below 2^32 (x is at most 255 * 128 * 128) and count
       at most 128 * 128, which keeps the product's error (under 1e-6)
       below the margin added and the margin below 1 / count */
    double inv = 1.0 / count;
    auto mean = [inv, count](uint32_t x) {
      return uint16_t(double(x * 257 + count / 2) * inv + 2e-5);
    };
    if (alpha_) {
      uint64_t a = s[n_ - 1];
      for (int c = 0; c < n_ - 1; c++) o[c] = uint16_t(a ? (s[c] * uint64_t(257) + a / 2) / a : 0);
      o[n_ - 1] = mean(uint32_t(a));
    } else {
      for (int c = 0; c < n_; c++) o[c] = mean(s[c]);
    }
  }
  std::fill(sum_.begin(), sum_.end(), 0);
  band_ = 0;
}

void BoxRows::Finish(Raster* r) {
  r->w = ow_, r->h = (h_ + k_ - 1) / k_, r->channels = n_;
  r->edge_x = double(w_) / (double(ow_) * k_);
  r->edge_y = double(h_) / (double(r->h) * k_);
  out_.resize(size_t(r->w) * r->h * n_); /* rows never given stay black */
  r->px16.swap(out_);
  std::vector<uint16_t>().swap(out_);
  std::vector<unsigned char>().swap(r->px);
  if (count_) r->colours = colours_.size();
}

/* Scales the pixels to w x h: by a box first when they are large, then
   with the resampler's Lanczos filter, alpha premultiplied. The box's means keep 16 bits a
   sample until the filter is done: rounded to 8 bits in between, they
   would cost about half a dB of PSNR. */
bool Resize(Raster* r, int w, int h) {
  int alpha = r->cmyk ? -1 : r->channels == 2 ? 1 : r->channels == 4 ? 3 : -1;
  int k = r->px16.empty() ? BoxFactor(r->w, r->h, w, h) : 1;
  if (k > 1) {
    BoxRows box(r->w, r->h, r->channels, alpha >= 0, k, false);
    size_t stride = size_t(r->w) * r->channels;
    for (int y = 0; y < r->h; y++) box.Add(&r->px[y * stride]);
    box.Finish(r);
  }
  std::vector<unsigned char> out = TakeBuffer(size_t(w) * h * r->channels);
  ResampleSource src;
  src.w = r->w, src.h = r->h, src.channels = r->channels, src.alpha = alpha;
  src.edge_x = r->edge_x, src.edge_y = r->edge_y;
  if (r->px16.empty())
    src.u8 = r->px.data();
  else
    src.u16 = r->px16.data();
  if (!Resample(src, w, h, out.data())) return GiveBuffer(&out), false;
  r->px.swap(out);
  GiveBuffer(&out);
  std::vector<uint16_t>().swap(r->px16);
  r->w = w, r->h = h, r->edge_x = r->edge_y = 1;
  return true;
}

namespace {

/* Whether an RGB profile maps colours as sRGB does: a cube of test colours
   (9 levels a channel, so primaries, secondaries and greys at nine levels
   among them) goes through profile to sRGB and must come out within 1.5
   levels of 255 everywhere. What a profile calls itself says nothing. */
bool MapsAsSrgb(cmsHPROFILE prof) {
  if (cmsGetColorSpace(prof) != cmsSigRgbData) return false;
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t =
      srgb ? cmsCreateTransform(prof, TYPE_RGB_16, srgb, TYPE_RGB_16, INTENT_PERCEPTUAL, 0)
           : nullptr;
  bool same = t != nullptr;
  if (t) {
    static const int kLevels[] = {0, 32, 64, 96, 128, 160, 192, 224, 255};
    std::vector<uint16_t> in, out(9 * 9 * 9 * 3);
    for (int r : kLevels)
      for (int g : kLevels)
        for (int b : kLevels)
          in.insert(in.end(), {uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257)});
    cmsDoTransform(t, in.data(), out.data(), cmsUInt32Number(in.size() / 3));
    for (size_t i = 0; same && i < in.size(); i++) same = std::abs(int(out[i]) - int(in[i])) <= 385;
    cmsDeleteTransform(t);
  }
  if (srgb) cmsCloseProfile(srgb);
  return same;
}

}  // namespace

bool IsSrgbProfile(const std::string& icc) {
  cmsHPROFILE p = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  if (!p) return false;
  bool same = MapsAsSrgb(p);
  cmsCloseProfile(p);
  return same;
}

/* Converts the pixels to sRGB: through their colour profile when they
   have one (RGB or CMYK), CMYK without one by the usual ink formula. A
   profile that cannot be used is ignored, with a note. */
void ToSrgb(Raster* r, std::vector<std::string>* notes) {
  cmsHPROFILE in = r->icc.empty()
                       ? nullptr
                       : cmsOpenProfileFromMem(r->icc.data(), cmsUInt32Number(r->icc.size()));
  if (!r->icc.empty() && !in) notes->push_back("its colour profile cannot be read and was ignored");
  cmsColorSpaceSignature space = in ? cmsGetColorSpace(in) : cmsSigRgbData;
  bool rgb = !r->cmyk && r->channels >= 3 && space == cmsSigRgbData && in && !MapsAsSrgb(in);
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
      std::vector<unsigned char> out = TakeBuffer(count * (alpha ? 4 : 3));
      cmsDoTransform(t, r->px.data(), out.data(), cmsUInt32Number(count));
      cmsDeleteTransform(t);
      r->px.swap(out);
      GiveBuffer(&out);
      r->channels = alpha ? 4 : 3;
      r->cmyk = false;
    } else {
      notes->push_back("its colour profile cannot be used and was ignored");
    }
    cmsCloseProfile(srgb);
  }
  if (in) cmsCloseProfile(in);
  if (r->cmyk) {
    std::vector<unsigned char> out = TakeBuffer(count * 3);
    for (size_t i = 0; i < count; i++) {
      const unsigned char* p = &r->px[i * 4];
      int k = r->cmyk_inverted ? p[3] : 255 - p[3];
      for (int c = 0; c < 3; c++) {
        int ink = r->cmyk_inverted ? p[c] : 255 - p[c];
        out[i * 3 + c] = (unsigned char)((ink * k + 127) / 255);
      }
    }
    r->px.swap(out);
    GiveBuffer(&out);
    r->channels = 3;
    r->cmyk = false;
  }
}

/* RGB to grey by the luma weights JPEG uses, alpha kept. */
void ToGrey(Raster* r) {
  if (r->channels < 3) return;
  size_t count = size_t(r->w) * r->h;
  int n = r->channels;
  std::vector<unsigned char> out = TakeBuffer(count * (n - 2));
  for (size_t i = 0; i < count; i++) {
    const unsigned char* p = &r->px[i * n];
    out[i * (n - 2)] = (unsigned char)((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
    if (n == 4) out[i * 2 + 1] = p[3];
  }
  r->px.swap(out);
  GiveBuffer(&out);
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
  ColourCount count;
  count.Add(r.px.data(), r.px.size() / size_t(r.channels), r.channels);
  if (count.over()) return false;
  *colours = count.Sorted();
  return true;
}

}  // namespace pub
