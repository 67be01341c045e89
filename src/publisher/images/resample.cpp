/*
** The resampler (resample.h): the horizontal pass turns each source row
** into a row of four floats a pixel (premultiplied), kept in a ring of as
** many rows as the vertical filter has taps; the vertical pass sums them
** into each output row. Four floats a pixel make one vector operation a
** tap with GCC's and Clang's vector types, whatever the channel count.
*/
#include "publisher/images/resample.h"

#include <math.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <vector>

namespace pub {
namespace {

typedef Float4 V4;
typedef int I4 __attribute__((vector_size(16)));
using Taps = FilterTaps;

/* The passes' loops are compiled twice on x86-64 Linux: for the baseline
   and for AVX2 (its 256-bit registers take two taps, or two pixels, an
   operation, where the baseline takes two operations), the loader
   picking one for the processor. The same operations on every lane in
   the same order, with no fused multiply-add: the pixels are the same
   either way. Not under the thread sanitizer, whose runtime is not up yet
   when the loader runs the resolvers that pick a copy. */
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define QV_PASS __attribute__((target_clones("avx2", "default")))
#else
#define QV_PASS
#endif

/* Three lobes of sinc: sinc(x) sinc(x / 3) for |x| < 3. */
double Lanczos3(double x) {
  x = fabs(x);
  if (x < 1e-8) return 1;
  if (x >= 3) return 0;
  double px = M_PI * x;
  return 3 * sin(px) * sin(px / 3) / (px * px);
}

/* The filter of an axis from in samples (the last covering edge of one) to
   out: the window cut at the edges and its weights made to sum to one. */
void MakeTaps(int in, double edge, int out, Taps* t) {
  double extent = std::max(in - 1 + edge, 1e-9);
  double scale = extent / out, stretch = std::max(scale, 1.0), support = 3 * stretch;
  t->width = int(ceil(support)) * 2 + 1;
  t->first.assign(size_t(out), 0);
  t->count.assign(size_t(out), 0);
  t->weight.assign(size_t(out) * t->width, 0);
  for (int i = 0; i < out; i++) {
    double centre = (i + 0.5) * scale;
    int lo = std::max(int(floor(centre - support + 0.5)), 0);
    int hi = std::min(int(floor(centre + support + 0.5)), in);
    hi = std::max(hi, lo + 1);
    hi = std::min(hi, lo + t->width);
    float* w = &t->weight[size_t(i) * t->width];
    double sum = 0;
    for (int x = lo; x < hi; x++) sum += w[x - lo] = float(Lanczos3((x + 0.5 - centre) / stretch));
    if (fabs(sum) < 1e-12) { /* nothing in reach: the nearest sample */
      lo = std::min(std::max(int(centre), 0), in - 1), hi = lo + 1;
      w[0] = 1, sum = 1;
    }
    for (int x = 0; x < hi - lo; x++) w[x] = float(w[x] / sum);
    t->first[i] = lo, t->count[i] = hi - lo;
  }
  /* the window's bound is a tap wider than any output takes: every pass
     goes over width taps, so it is cut to the most that one takes */
  int most = *std::max_element(t->count.begin(), t->count.end());
  for (int i = 1; i < out && most < t->width; i++)
    std::copy_n(&t->weight[size_t(i) * t->width], most, &t->weight[size_t(i) * most]);
  if (most < t->width) t->weight.resize(size_t(out) * most), t->width = most;
}

typedef unsigned char B4 __attribute__((vector_size(4)));
/* Two pixels' four floats: two taps of the horizontal pass, or two pixels
   of the vertical one, in one operation where the processor has 256-bit
   registers and in two elsewhere (the same sums either way). */
typedef float V8 __attribute__((vector_size(32)));

/* Two pixels from p (no vector passes by value: its ABI would differ
   between the two compilations). */
struct Pair {
  V8 v;
  explicit Pair(const V4* p) { memcpy(&v, p, sizeof v); }
};

/* The sum of a pair's two halves. */
inline V4 Halves(const V8& v) {
  V4 lo, hi;
  memcpy(&lo, &v, sizeof lo);
  memcpy(&hi, reinterpret_cast<const char*>(&v) + sizeof lo, sizeof hi);
  return lo + hi;
}

/* The four bytes at p as four ints, read in one load (the compiler's own
   conversion of a vector of bytes takes them out one by one). */
inline I4 Bytes4(const unsigned char* p) {
#if defined(__SSE2__)
  int32_t v;
  memcpy(&v, p, 4);
  __m128i zero = _mm_setzero_si128();
  __m128i b = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
  return I4(b);
#else
  B4 b;
  memcpy(&b, p, 4);
  return __builtin_convertvector(b, I4);
#endif
}

/* One source row as four floats a pixel, 0-255, colour times alpha (the
   last channel when A); the vector made whole, never lane by lane. Bytes
   of three or four channels are read four at a time (for RGB the fourth
   is the next pixel's red, cleared; the last pixel is read byte by byte,
   so nothing past the row is read). */
template <int N, bool A, typename T>
void WidenRow(const T* in, int w, float unit, V4* out) {
  const V4 scale = {unit, unit, unit, unit};
  auto put = [&scale, out](I4 i, int x) {
    V4 v = __builtin_convertvector(i, V4) * scale;
    if (A) {
      float a = v[N - 1] * (1 / 255.0f);
      V4 k = {N - 1 > 0 ? a : 1.0f, N - 1 > 1 ? a : 1.0f, N - 1 > 2 ? a : 1.0f, 1.0f};
      v *= k;
    }
    out[x] = v;
  };
  int x = 0;
  if constexpr (sizeof(T) == 1 && N >= 3) {
    const I4 keep = {-1, -1, -1, N > 3 ? -1 : 0};
    for (; x < w - (N == 3 ? 1 : 0); x++, in += N) put(Bytes4(in) & keep, x);
  }
  for (; x < w; x++, in += N)
    put(I4{int(in[0]), N > 1 ? int(in[N > 1 ? 1 : 0]) : 0, N > 2 ? int(in[N > 2 ? 2 : 0]) : 0,
           N > 3 ? int(in[N > 3 ? 3 : 0]) : 0},
        x);
}

template <typename T>
inline void Widen(const T* in, int w, int n, int alpha, float unit, V4* out) {
  switch (n * 2 + (alpha >= 0)) {
    case 2:
      return WidenRow<1, false>(in, w, unit, out);
    case 4:
      return WidenRow<2, false>(in, w, unit, out);
    case 5:
      return WidenRow<2, true>(in, w, unit, out);
    case 6:
      return WidenRow<3, false>(in, w, unit, out);
    case 8:
      return WidenRow<4, false>(in, w, unit, out);
    case 9:
      return WidenRow<4, true>(in, w, unit, out);
    default: { /* alpha elsewhere than last: lane by lane */
      for (int x = 0; x < w; x++, in += n) {
        V4 v = {0, 0, 0, 0};
        for (int c = 0; c < n; c++) v[c] = float(in[c]) * unit;
        if (alpha >= 0)
          for (int c = 0; c < n; c++)
            if (c != alpha) v[c] *= v[alpha] * (1 / 255.0f);
        out[x] = v;
      }
    }
  }
}

/* A sum of the horizontal pass rounded to a level of 0-255, as a filter
   with 8-bit passes keeps it (the usual reference resize is one): for
   pixels of 8 bits this gives that filter's result, where a float sum
   would be as far from it as it is from the exact one (about 58 dB, a
   few hundredths of a dB once encoded). Pixels of 16 bits (a box's means)
   and colours times alpha, whose ratio the rounding would move, keep
   their sums whole. */
inline V4 Level(V4 v) {
  const V4 zero = {0, 0, 0, 0}, top = {255, 255, 255, 255}, half = {0.5f, 0.5f, 0.5f, 0.5f};
  v += half;
  v = v < zero ? zero : v;
  v = v > top ? top : v;
  return __builtin_convertvector(__builtin_convertvector(v, I4), V4);
}

/* The horizontal pass of one widened row (padded with t.width pixels):
   four outputs at a time, so that four sums run side by side instead of
   each waiting on its own last addition, and two taps an operation (each
   sum in two halves, the even taps and the odd ones, added at the end);
   every tap of the filter's width is summed (the weights past an
   output's own taps are zero). */
template <bool L>
inline void Across(const V4* in, const Taps& t, int out_w, V4* out) {
  int pairs = (t.width + 1) / 2, i = 0;
  const V4* w = t.pairs.data(); /* two weights a pair, each in four lanes */
  for (; i + 4 <= out_w; i += 4, w += 8 * pairs) {
    const V4 *p0 = in + t.first[i], *p1 = in + t.first[i + 1], *p2 = in + t.first[i + 2],
             *p3 = in + t.first[i + 3];
    const V4 *w1 = w + 2 * pairs, *w2 = w1 + 2 * pairs, *w3 = w2 + 2 * pairs;
    V8 a0 = {0, 0, 0, 0, 0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0;
    for (int k = 0; k < 2 * pairs; k += 2) {
      a0 += Pair(w + k).v * Pair(p0 + k).v;
      a1 += Pair(w1 + k).v * Pair(p1 + k).v;
      a2 += Pair(w2 + k).v * Pair(p2 + k).v;
      a3 += Pair(w3 + k).v * Pair(p3 + k).v;
    }
    V4 s0 = Halves(a0), s1 = Halves(a1), s2 = Halves(a2), s3 = Halves(a3);
    out[i] = L ? Level(s0) : s0, out[i + 1] = L ? Level(s1) : s1;
    out[i + 2] = L ? Level(s2) : s2, out[i + 3] = L ? Level(s3) : s3;
  }
  for (; i < out_w; i++, w += 2 * pairs) {
    const V4* p = in + t.first[i];
    V8 a = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 2 * pairs; k += 2) a += Pair(w + k).v * Pair(p + k).v;
    V4 sum = Halves(a);
    out[i] = L ? Level(sum) : sum;
  }
}

QV_PASS void WidenU8(const unsigned char* in, int w, int n, int alpha, V4* out) {
  Widen(in, w, n, alpha, 1.0f, out);
}

QV_PASS void WidenU16(const uint16_t* in, int w, int n, int alpha, V4* out) {
  Widen(in, w, n, alpha, 1 / 257.0f, out);
}

QV_PASS void AcrossRow(const V4* in, const Taps& t, int out_w, bool level, V4* out) {
  if (level)
    Across<true>(in, t, out_w, out);
  else
    Across<false>(in, t, out_w, out);
}

/* Four ints of 0-255 stored as four bytes at p, in one store. */
inline void Store4(I4 i, unsigned char* p) {
#if defined(__SSE2__)
  __m128i w = _mm_packs_epi32(__m128i(i), __m128i(i));
  int32_t v = _mm_cvtsi128_si32(_mm_packus_epi16(w, w));
#else
  B4 v = __builtin_convertvector(i, B4);
#endif
  memcpy(p, &v, 4);
}

/* A pixel's sum back to samples of 0-255: alpha (when A) divided out,
   rounded, kept in range. */
template <bool A>
inline I4 Rounded(V4 v, int alpha) {
  const V4 zero = {0, 0, 0, 0}, top = {255, 255, 255, 255}, half = {0.5f, 0.5f, 0.5f, 0.5f};
  if (A) {
    float a = v[alpha];
    float k = a > 0.5f / 255 ? 255 / a : 0;
    V4 m = {k, k, k, k};
    m[alpha] = 1;
    v *= m;
  }
  v += half;
  v = v < zero ? zero : v;
  v = v > top ? top : v;
  return __builtin_convertvector(v, I4);
}

/* Three or four channels are stored four bytes at a time (for RGB the
   fourth is the next pixel's first, written again after it; the last
   pixel is stored byte by byte). */
template <bool A>
inline void NarrowRow(const V4* in, int w, int n, int alpha, unsigned char* out) {
  int x = 0, whole = n == 4 ? w : n == 3 ? w - 1 : 0;
  for (; x < whole; x++, out += n) Store4(Rounded<A>(in[x], alpha), out);
  for (; x < w; x++, out += n) {
    I4 i = Rounded<A>(in[x], alpha);
    for (int c = 0; c < n; c++) out[c] = (unsigned char)i[c];
  }
}

/* Back to samples of 8 bits. */
QV_PASS void Narrow(const V4* in, int w, int n, int alpha, unsigned char* out) {
  if (alpha >= 0)
    NarrowRow<true>(in, w, n, alpha, out);
  else
    NarrowRow<false>(in, w, n, alpha, out);
}

/* The vertical pass: out[x] is the sum of rows[k][x] times weight[k],
   eight pixels at a time, each pair of pixels' sums in a register. */
QV_PASS void Down(const V4* const* rows, const float* weight, int count, int w, V4* out) {
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    V8 a0 = {0, 0, 0, 0, 0, 0, 0, 0}, a1 = a0, a2 = a0, a3 = a0;
    for (int k = 0; k < count; k++) {
      const V4* r = rows[k] + x;
      float wk = weight[k];
      a0 += wk * Pair(r).v, a1 += wk * Pair(r + 2).v, a2 += wk * Pair(r + 4).v;
      a3 += wk * Pair(r + 6).v;
    }
    memcpy(out + x, &a0, sizeof a0), memcpy(out + x + 2, &a1, sizeof a1);
    memcpy(out + x + 4, &a2, sizeof a2), memcpy(out + x + 6, &a3, sizeof a3);
  }
  for (; x < w; x++) {
    V4 a = {0, 0, 0, 0};
    for (int k = 0; k < count; k++) a += weight[k] * rows[k][x];
    out[x] = a;
  }
}

}  // namespace

bool RowScaler::Start(const ResampleSource& src, int out_w, int out_h, unsigned char* out) {
  w_ = src.w, h_ = src.h, n_ = src.channels, out_w_ = out_w, out_h_ = out_h;
  if (w_ <= 0 || h_ <= 0 || out_w <= 0 || out_h <= 0 || n_ < 1 || n_ > 4) return false;
  alpha_ = src.alpha >= 0 && src.alpha < n_ ? src.alpha : -1;
  out_ = out, rows_in_ = 0, next_ = 0;
  MakeTaps(w_, src.edge_x, out_w, &across_);
  MakeTaps(h_, src.edge_y, out_h, &down_);
  slots_ = down_.width;
  int pairs = (across_.width + 1) / 2;
  across_.pairs.assign(size_t(out_w) * pairs * 2, V4{0, 0, 0, 0});
  for (int i = 0; i < out_w; i++)
    for (int k = 0; k < across_.width; k++) {
      float wk = across_.weight[size_t(i) * across_.width + k];
      across_.pairs[size_t(i) * pairs * 2 + k] = V4{wk, wk, wk, wk};
    }
  /* zeros past the row, as far as the last output's pairs of taps reach */
  wide_.assign(size_t(w_) + 2 * pairs, V4{0, 0, 0, 0});
  ring_.resize(size_t(slots_) * out_w);
  sum_.resize(size_t(out_w));
  rows_.resize(size_t(slots_));
  return true;
}

void RowScaler::Across(bool level) {
  V4* to = &ring_[size_t(rows_in_ % slots_) * out_w_];
  AcrossRow(wide_.data(), across_, out_w_, level, to);
  rows_in_++;
  /* every output row whose taps have all come in */
  while (next_ < out_h_ && down_.first[next_] + down_.count[next_] <= rows_in_) {
    int first = down_.first[next_], count = down_.count[next_];
    for (int k = 0; k < count; k++) rows_[k] = &ring_[size_t((first + k) % slots_) * out_w_];
    Down(rows_.data(), &down_.weight[size_t(next_) * down_.width], count, out_w_, sum_.data());
    Narrow(sum_.data(), out_w_, n_, alpha_, out_ + size_t(next_) * out_w_ * n_);
    next_++;
  }
}

void RowScaler::Add(const unsigned char* row) {
  if (rows_in_ >= h_) return;
  WidenU8(row, w_, n_, alpha_, wide_.data());
  Across(alpha_ < 0);
}

void RowScaler::Add(const uint16_t* row) {
  if (rows_in_ >= h_) return;
  WidenU16(row, w_, n_, alpha_, wide_.data());
  Across(false);
}

RowScaler* ThreadRowScaler() {
  thread_local RowScaler scaler;
  return &scaler;
}

bool Resample(const ResampleSource& src, int out_w, int out_h, unsigned char* out) {
  if (!src.u8 == !src.u16) return false;
  RowScaler* s = ThreadRowScaler();
  if (!s->Start(src, out_w, out_h, out)) return false;
  size_t stride = size_t(src.w) * src.channels;
  for (int y = 0; y < src.h; y++) {
    if (src.u8)
      s->Add(src.u8 + y * stride);
    else
      s->Add(src.u16 + y * stride);
  }
  return true;
}

}  // namespace pub
